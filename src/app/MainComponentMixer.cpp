/*
 * Connects the mixer's strips to the places where their levels live: this class, the drum rack,
 * the piano roll synth, the sampler and the audio engine. A strip number picks the target in each
 * method, so a new strip needs a case in the level, mute and peak methods alike. A level change is
 * heard at once but is written to the session only when the caller commits it. Peaks flow the
 * other way: they are read from atomics and set back to zero as they are taken.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "mixer/MixerPanel.h"
#include "mixer/ScopePanel.h"
#include "mixer/VolumeRules.h"

#include <algorithm>

namespace
{
    // Holds a gain between 0 and VolumeRules::mostLevel: -0.2 becomes 0, and a gain above the top
    // becomes the top.
    float mixerLimitedLevel (double gain) { return (float) juce::jlimit (0.0, (double) VolumeRules::mostLevel, gain); }
}

void MainComponent::setupScopePanel()
{
    // A second call keeps the panel and only sets its meter source and imager settings again.
    if (scopePanel == nullptr)
        scopePanel = std::make_unique<ScopePanel>();
    scopePanel->meterSource = &engine.masterChain;
    scopePanel->setImager (masterSettings.imager);
    // The master section (restoreMasterChain) joins it to the chain panel.
}

void MainComponent::setupMixerPanel()
{
    mixerPanel = std::make_unique<MixerPanel> (*this);
    mixerPanel->refreshFaders();
}

// Reads each level from its owner and keeps no copy for the mixer. An unknown strip reads as 0.
double MainComponent::mixerLevel (int strip) const
{
    switch (strip)
    {
        case MixerPanel::out:     return previewVolume;
        case MixerPanel::in:      return inputVolume;
        case MixerPanel::browser: return pageVolume;
        // The drum voices play levels above 1 as 1.
        case MixerPanel::drums:   return std::min (drumRack.getDrumsLevel(), 1.0f);
        // The sequence level is capped for display in the same way: a stored 1.4 reads as 1.0,
        // while the rack keeps 1.4.
        case MixerPanel::seq:     return std::min (drumRack.getSequenceLevel(), 1.0f);
        case MixerPanel::piano:   return keyboardSynth.rollLevel.load();
        case MixerPanel::sampler: return samplePiano.level.load();
        case MixerPanel::looper:  return beatLevel;
        case MixerPanel::vocoder: return engine.vocoderLevel.load();
        case MixerPanel::master:  return masterVolume;
        default:                  return 0.0;
    }
}

// With commit false the new level is applied without being saved, which suits the steps of a drag.
// With commit true the level also goes to the session, except for the piano roll, which takes no
// notice of commit here.
void MainComponent::setMixerLevel (int strip, double g, bool commit)
{
    switch (strip)
    {
        case MixerPanel::out:
            // While volume matching is on, the trim is set first. During that call previewVolume
            // still holds the old level.
            if (matchPageVolume)
                setMatchTrim (commit, g);
            previewVolume = (float) g;
            // An audible level lifts the mute and becomes the level to return to. A silent one
            // changes neither, so going from 0.8 down to 0 leaves lastPreviewVolume at 0.8. The In
            // and Browser strips follow the same rule.
            if (g > VolumeRules::silent)
            {
                previewMuted = false;
                lastPreviewVolume = g;
            }
            // wire: the Out volume dial: setValue (g) without callback, setMuted (g <= 0.0005 || previewMuted).
            applyPreviewGain();
            refreshMasterDial();
            if (commit)
                SettingsStore::setSessionVolume ("previewVolume", "previewMuted", previewMuted, (float) previewVolume);
            break;

        case MixerPanel::in:
            inputVolume = g;
            if (g > VolumeRules::silent)
            {
                inputMuted = false;
                lastInputVolume = g;
            }
            // wire: the In volume dial: setValue (g) without callback, setMuted (g <= 0.0005 || inputMuted).
            applyInputGain();
            if (commit)
                SettingsStore::setSessionVolume ("inputVolume", "inputMuted", inputMuted, (float) inputVolume);
            break;

        case MixerPanel::browser:
            pageVolume = g;
            if (g > VolumeRules::silent)
            {
                pageMuted = false;
                lastPageVolume = g;
            }
            // The callback may be unset, and calling an empty one would throw, so it is tested
            // along with the dial.
            if (pageVolumeDial != nullptr && showVolumes)
                showVolumes();
            refreshPageVolumeIcon();
            setPageVolume();
            applyPreviewGain();
            if (commit)
                SettingsStore::setSessionVolume ("pageVolume", "pageMuted", pageMuted, (float) pageVolume);
            break;

        case MixerPanel::drums:
            // The level is read back from the rack for saving, so the session stores what the rack
            // holds and not the raw fader value.
            drumRack.setDrumsLevel ((float) g);
            if (commit)
                SettingsStore::setSessionLevel ("drumVolume", drumRack.getDrumsLevel(), VolumeRules::mostLevel);
            break;

        case MixerPanel::seq:
            drumRack.setSequenceLevel ((float) g);
            if (commit)
                SettingsStore::setSessionLevel ("sequenceVolume", drumRack.getSequenceLevel(), VolumeRules::mostLevel);
            break;

        case MixerPanel::piano:
            // Undo for this level is handled by mixerDragStarted and mixerDragEnded, which bracket
            // a drag.
            keyboardSynth.setRollLevel ((float) g);
            break;

        case MixerPanel::sampler:
        {
            // The limited value is used for both the sampler and the session, so the two agree.
            const float level = mixerLimitedLevel (g);
            samplePiano.setLevel (level);
            if (commit)
                SettingsStore::setSessionLevel ("samplerVolume", level, VolumeRules::mostLevel);
            break;
        }

        case MixerPanel::looper:
            // The engine hears the level only while the looper is on.
            beatLevel = mixerLimitedLevel (g);
            // With the looper off, a fader at 0.7 sets beatLevel to 0.7 and sends 0 to the engine.
            // The level is still saved and is there when the looper is next switched on.
            engine.setBeatLevel (beatOn ? beatLevel : 0.0f);
            if (commit)
                SettingsStore::setSessionLevel ("beatLevel", beatLevel, VolumeRules::mostLevel);
            break;

        case MixerPanel::vocoder:
        {
            const float level = mixerLimitedLevel (g);
            engine.setVocoderLevel (level);
            if (commit)
                SettingsStore::setSessionLevel ("vocoderLevel", level, VolumeRules::mostLevel);
            break;
        }

        case MixerPanel::master:
            // The session gets masterVolume as it stands after setMasterVolume, not g itself.
            setMasterVolume (g);
            refreshMasterDial();
            if (commit)
                SettingsStore::setSessionLevel ("masterVolume", (float) masterVolume, VolumeRules::mostLevel);
            break;

        default:
            break;
    }
}

bool MainComponent::mixerMuted (int strip) const
{
    // Only Out, In and Browser have a mute flag; the last test makes every other strip read as not
    // muted.
    return strip == MixerPanel::out ? previewMuted
         : strip == MixerPanel::in ? inputMuted
         : strip == MixerPanel::browser && pageMuted;
}

void MainComponent::mixerCaptionClicked (int strip)
{
    // Strips without a mute flag ignore a click on their caption.
    if (strip == MixerPanel::out)
        savePreviewVolume();
    else if (strip == MixerPanel::in)
        saveInputVolume();
    else if (strip == MixerPanel::browser)
        savePageVolume();
}

bool MainComponent::mixerMatching() const
{
    return matchPageVolume;
}

// One drag of the piano roll level is one undo step.
void MainComponent::mixerDragStarted (int strip)
{
    if (strip == MixerPanel::piano)
        keyboardSynth.beginChange();
}

void MainComponent::mixerDragEnded (int strip)
{
    // Tests the same strip as mixerDragStarted, so each beginChange gets its endChange.
    if (strip == MixerPanel::piano)
        keyboardSynth.endChange();
}

bool MainComponent::anyMixerPeakWaiting() const
{
    // Only looks at the peaks and leaves them in place, so takeMixerPeaks can still collect them.
    if (inputTap.inPeakLeft.load() > 0.0f || inputTap.inPeakRight.load() > 0.0f)
        return true;
    return std::any_of (std::begin (engine.meters), std::end (engine.meters),
                        [] (const MeterSlot& m) { return m.peakLeft.load() > 0.0f || m.peakRight.load() > 0.0f; });
}

bool MainComponent::takeMixerPeaks (int strip, float& left, float& right, bool& stereo)
{
    // Exchange reads and clears in one step. With a separate load and store, a peak written
    // between the two would be lost. A peak of 0.5 is therefore returned once, and the next call
    // gives 0 unless a new one has come in.
    const auto take = [&] (std::atomic<float>& l, std::atomic<float>& r, std::atomic<bool>& s)
    {
        left = l.exchange (0.0f);
        right = r.exchange (0.0f);
        stereo = s.exchange (false);
        return true;
    };
    const auto slot = [&] (MeterSlot& meter) { return take (meter.peakLeft, meter.peakRight, meter.stereo); };
    auto& meters = engine.meters;
    switch (strip)
    {
        // Slot 0 is the Out meter, the engine's buses follow from slot 1 in EngineBus order, and
        // slot 8 is the master. A change to the bus order or count must keep these in step.
        case MixerPanel::out:     return slot (meters[0]);
        case MixerPanel::in:      return take (inputTap.inPeakLeft, inputTap.inPeakRight, inputTap.inStereo);
        case MixerPanel::drums:   return slot (meters[1 + EngineBus::drums]);
        case MixerPanel::seq:     return slot (meters[1 + EngineBus::seq]);
        case MixerPanel::piano:   return slot (meters[1 + EngineBus::piano]);
        case MixerPanel::sampler: return slot (meters[1 + EngineBus::sampler]);
        case MixerPanel::looper:  return slot (meters[1 + EngineBus::looper]);
        case MixerPanel::vocoder: return slot (meters[1 + EngineBus::vocoder]);
        case MixerPanel::master:  return slot (meters[8]);
        // The Browser strip ends up here too. The caller's left, right and stereo are left
        // untouched, so they mean nothing after a false.
        default:                  return false;
    }
}
