/*
 * Keeps the level and mute flag of each volume and turns them into gains for the input tap, the
 * preview transport, the page and the engine. Dial events change the level, apply it at once and
 * save it when the drag is over; mute clicks go through the save functions. In match mode the
 * preview level is worked out from the page level and matchTrim, so page changes pass through
 * applyPreviewGain. At start-up the restore functions load the values and finishVolumeRestore then
 * applies the preview gain and updates the display.
 */
#include "app/MainComponent.h"
#include "ui/MainWidgets.h"
#include "base/SettingsStore.h"
#include "browser/PageBrowser.h"
#include "browser/PageScripts.h"
#include "base/JsonReaders.h"
#include "mixer/MixerPanel.h"
#include "mixer/VolumeRules.h"

#include <cmath>

// The page, Out, In and Desktop volumes with their mutes, the master
// volume's mute, the "Match browser volume" mode and the start-up restores
// of the engine levels and the vocoder. Everything runs on the message
// thread; the audio side only reads the atomics the recorder, the engine
// and the preview transport publish.

namespace
{
    // "session.json" read once for a whole restore: numbers that are missing,
    // not numbers or not finite give the default; the rest is clamped.
    struct StoredSettings
    {
        // Read when the object is made, so settings written later in the same restore are not seen
        // through it.
        juce::var object = SettingsStore::loadSession();

        // With limits 0 and 1, a stored 1.7 gives 1.0, while a stored text "0.5" gives the
        // fallback.
        double number (const char* key, double fallback, double lo, double hi) const
        {
            const auto* v = ClipJson::property (object, key);
            if (v == nullptr || ! (v->isInt() || v->isInt64() || v->isDouble()))
                return fallback;
            const double d = *v;
            return std::isfinite (d) ? juce::jlimit (lo, hi, d) : fallback;
        }
        double unit (const char* key, double fallback) const { return number (key, fallback, 0.0, 1.0); }
        float level (const char* key, float fallback, float most) const
        {
            return (float) number (key, fallback, 0.0, most);
        }
        bool flag (const char* key) const { return JsonFields::jsonBool (object, key); }
        juce::String text (const char* key) const { return JsonFields::jsonString (object, key); }
    };

    void writePair (const char* volumeKey, const char* muteKey, bool muted, double volume)
    {
        SettingsStore::setSessionVolume (volumeKey, muteKey, muted, (float) volume);
    }
}

//==============================================================================
void MainComponent::restorePageVolume()
{
    const StoredSettings stored;
    pageVolume = stored.unit ("pageVolume", 1.0);
    pageMuted = stored.flag ("pageMuted");
    // The level a later unmute returns to.
    lastPageVolume = VolumeRules::restoredLevel (pageVolume);
}

juce::String MainComponent::pageVolumeScript() const
{
    return MainHelpers::pageVolumeGlobals (pageVolume, pageMuted);
}

// Loads the levels and applies those of the inputs and the engine. The preview gain is left to
// finishVolumeRestore, after matchPageVolume and matchTrim have been read here.
void MainComponent::restoreVolumes()
{
    const StoredSettings stored;
    previewVolume = (float) stored.unit ("previewVolume", 1.0);
    previewMuted = stored.flag ("previewMuted");
    lastPreviewVolume = VolumeRules::restoredLevel (previewVolume);

    inputVolume = stored.unit ("inputVolume", 0.0);
    inputMuted = stored.flag ("inputMuted");
    // Taken as it is, without restoredLevel, so an input stored at 0 has no other level to come
    // back to.
    lastInputVolume = inputVolume;

    // The desktop stream starts silent once, on the very first start.
    desktopVolume = stored.unit ("desktopVolume", 0.0);
    desktopMuted = stored.flag ("desktopMuted");
    // Without this flag a stored level of 0.8 is replaced by 0 and saved that way. The flag is
    // then set, so later starts keep the user's level.
    if (! stored.flag ("desktopStartsSilent"))
    {
        desktopVolume = 0.0;
        desktopMuted = false;
        SettingsStore::setSessionBool ("desktopStartsSilent", true);
        writePair ("desktopVolume", "desktopMuted", false, 0.0);
    }
    lastDesktopVolume = VolumeRules::restoredLevel (desktopVolume);

    applyInputGain();
    applyDesktopGain();

    setupMaxSecondsField();

    matchPageVolume = stored.flag ("matchPageVolume");
    matchTrim = stored.number ("matchTrim", 1.0, 0.0, 64.0);

    // The engine's own levels; the drum rack, Sampler and arrange tracks
    // read theirs when they are set up.
    masterVolume = stored.level ("masterVolume", 1.0f, VolumeRules::mostLevel);
    lastMasterVolume = VolumeRules::restoredLevel (masterVolume);
    engine.setMasterGain ((float) masterVolume);
    engine.setVocoderLevel (stored.level ("vocoderLevel", 1.0f, VolumeRules::mostLevel));
}

// The preview gain goes first because match mode recalculates previewVolume, which the displays
// should then show.
void MainComponent::finishVolumeRestore()
{
    applyPreviewGain();
    refreshPageVolumeIcon();
    refreshMasterDial();
    if (showVolumes)
        showVolumes();
}

//==============================================================================
void MainComponent::applyInputGain()
{
    inputTap.gain.store (VolumeRules::gainOf (inputVolume, inputMuted));
}

void MainComponent::applyDesktopGain()
{
    inputTap.secondLevel.store (VolumeRules::gainOf (desktopVolume, desktopMuted));
}

// The level at which the browser would play the current clip: page volume times the site player's
// gain. At 0.8 and 0.5 that is 0.4, but 0.8 for a "rec-" or "in-" clip. The page's mute is not
// part of it, and a result that is not finite counts as silence.
double MainComponent::clipPlaybackGain() const
{
    double g = sitePlayerGain;
    if (playingRow >= 0 && playingRow < (int) clips.size())
    {
        // The program's own recordings never went through the page's player.
        const auto& id = clips[(size_t) playingRow].id;
        if (id.startsWith ("rec-") || id.startsWith ("in-"))
            g = 1.0;
    }
    const double level = pageVolume * g;
    return std::isfinite (level) ? juce::jlimit (0.0, 1.0, level) : 0.0;
}

void MainComponent::setMatchTrim (bool save, double wantedLevel)
{
    const double browserLevel = clipPlaybackGain();
    if (browserLevel > 0.001 && std::isfinite (wantedLevel))
        matchTrim = juce::jlimit (0.0, 64.0, wantedLevel / browserLevel);
    if (save)
        SettingsStore::setSessionDouble ("matchTrim", matchTrim);
}

// In match mode this overwrites previewVolume. A browser level of 0.8 with a trim of 1.5 is held
// at 1.0, but the trim keeps its value, so the ratio is back once the page is turned down.
void MainComponent::applyPreviewGain()
{
    if (matchPageVolume)
    {
        previewVolume = (float) juce::jlimit (0.0, 1.0, clipPlaybackGain() * matchTrim);
        if (showVolumes)
            showVolumes();
    }
    previewTransport.setGain (VolumeRules::gainOf (previewVolume, previewMuted));
}

void MainComponent::setPageVolume()
{
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript (MainHelpers::pageVolumeCall (pageVolume, pageMuted));
}

void MainComponent::refreshPageVolumeIcon()
{
    juce::String name;
    if (pageVolume <= 0.001 || pageMuted)
        name = "volume-mute.svg";
    else if (pageVolume <= 0.33)
        name = "volume-very-low.svg";
    else if (pageVolume <= 0.66)
        name = "volume-low.svg";
    else
        name = "volume-max.svg";
    // Dragging calls this for each step; the callback runs when the icon really changes.
    if (name == pageVolumeIconName)
        return;
    pageVolumeIconName = name;
    if (onPageVolumeIcon)
        onPageVolumeIcon (name);
}

//==============================================================================
// Mute toggles: the dials' speakers, the page volume button, the mixer strips.

void MainComponent::savePageVolume()
{
    // When flipMute returns true, the remembered level is brought back as if the dial had been set
    // to it, and pageDialChanged applies and saves it. Otherwise the changed state is applied and
    // saved below.
    if (VolumeRules::flipMute (pageVolume, pageMuted, lastPageVolume))
    {
        pageDialChanged (VolumeRules::restoredLevel (lastPageVolume), false);
        if (showVolumes)
            showVolumes();
        return;
    }
    refreshPageVolumeIcon();
    writePair ("pageVolume", "pageMuted", pageMuted, pageVolume);
    setPageVolume();
    applyPreviewGain();
    if (showVolumes)
        showVolumes();
}

void MainComponent::savePreviewVolume()
{
    if (VolumeRules::flipMute (previewVolume, previewMuted, lastPreviewVolume))
    {
        previewDialChanged (VolumeRules::restoredLevel (lastPreviewVolume), false);
        if (showVolumes)
            showVolumes();
        return;
    }
    // Before the save, because match mode may change previewVolume here.
    applyPreviewGain();
    writePair ("previewVolume", "previewMuted", previewMuted, previewVolume);
    if (showVolumes)
        showVolumes();
}

void MainComponent::saveInputVolume()
{
    // In has no remembered level: at 0 it stays 0 until it is dragged up.
    VolumeRules::flipMute (inputVolume, inputMuted, lastInputVolume);
    applyInputGain();
    writePair ("inputVolume", "inputMuted", inputMuted, inputVolume);
    if (showVolumes)
        showVolumes();
}

void MainComponent::saveDesktopVolume()
{
    // Muting leaves desktopVolume as it is, so the dial can keep its position. A click while muted
    // or at silence brings back the remembered level.
    if (! desktopMuted && desktopVolume > VolumeRules::silent)
    {
        lastDesktopVolume = desktopVolume;
        desktopMuted = true;
    }
    else
    {
        desktopMuted = false;
        desktopVolume = VolumeRules::restoredLevel (lastDesktopVolume);
    }
    applyDesktopGain();
    writePair ("desktopVolume", "desktopMuted", desktopMuted, desktopVolume);
    if (showVolumes)
        showVolumes();
}

//==============================================================================
// Dial events.

void MainComponent::previewDialChanged (double value, bool dragging)
{
    value = VolumeRules::dialValue (value, previewVolume);
    // The trim has to follow the dial before applyPreviewGain runs; otherwise match mode would
    // compute the old level again and undo the movement. It is saved once the drag is over.
    if (matchPageVolume)
        setMatchTrim (! dragging, value);
    previewVolume = (float) value;
    // Turning the dial up unmutes. At silence the last audible level is kept for the next unmute.
    if (value > VolumeRules::silent)
    {
        previewMuted = false;
        lastPreviewVolume = value;
    }
    applyPreviewGain();
    refreshMasterDial();
    if (! dragging)
        writePair ("previewVolume", "previewMuted", previewMuted, previewVolume);
}

// The steps of a drag save nothing, so the trim and the level are written here once.
void MainComponent::previewDialDragEnded()
{
    if (matchPageVolume)
        SettingsStore::setSessionDouble ("matchTrim", matchTrim);
    writePair ("previewVolume", "previewMuted", previewMuted, previewVolume);
}

void MainComponent::inputDialChanged (double value, bool dragging)
{
    inputVolume = VolumeRules::dialValue (value, inputVolume);
    if (inputVolume > VolumeRules::silent)
    {
        inputMuted = false;
        lastInputVolume = inputVolume;
    }
    applyInputGain();
    if (! dragging)
        writePair ("inputVolume", "inputMuted", inputMuted, inputVolume);
}

void MainComponent::inputDialDragEnded()
{
    writePair ("inputVolume", "inputMuted", inputMuted, inputVolume);
}

void MainComponent::pageDialChanged (double value, bool dragging)
{
    pageVolume = VolumeRules::dialValue (value, pageVolume);
    if (pageVolume > VolumeRules::silent)
    {
        pageMuted = false;
        lastPageVolume = pageVolume;
    }
    refreshPageVolumeIcon();
    setPageVolume();
    // In match mode the preview follows the page level, so it is recalculated for each step.
    applyPreviewGain();
    if (onPagePercent)
        onPagePercent (pageVolume, false);
    // A change without a drag has no end event, so the save and the final percent call are made
    // here.
    if (! dragging)
        pageDialDragEnded();
}

void MainComponent::pageDialDragEnded()
{
    writePair ("pageVolume", "pageMuted", pageMuted, pageVolume);
    if (onPagePercent)
        onPagePercent (pageVolume, true);
}

void MainComponent::setMasterVolume (double value)
{
    // Checked first because clamping does not stop a NaN, which would then reach the engine.
    if (! std::isfinite (value))
        return;
    masterVolume = juce::jlimit (0.0, (double) VolumeRules::mostLevel, value);
    engine.setMasterGain ((float) masterVolume);
}

void MainComponent::masterDialDragEnded()
{
    SettingsStore::setSessionLevel ("masterVolume", (float) masterVolume, VolumeRules::mostLevel);
}

// The master has no mute flag: muted means a level of 0, and that 0 is what gets saved. The level
// to return to is held in memory.
void MainComponent::toggleMasterMute()
{
    if (masterVolume > VolumeRules::silent)
    {
        lastMasterVolume = masterVolume;
        setMasterVolume (0.0);
    }
    else
    {
        setMasterVolume (VolumeRules::restoredLevel (lastMasterVolume));
    }
    masterDialDragEnded();
    refreshMasterDial();
    if (mixerPanel != nullptr)
        mixerPanel->refreshFaders();
    if (showVolumes)
        showVolumes();
}

void MainComponent::setMatchPageVolume (bool on)
{
    matchPageVolume = on;
    SettingsStore::setSessionBool ("matchPageVolume", on);
    if (on)
    {
        // A trim of 1 makes the preview start out equal to the browser's level, whatever was set
        // by hand before.
        matchTrim = 1.0;
        SettingsStore::setSessionDouble ("matchTrim", 1.0);
        requestPageAudioReport();
    }
    applyPreviewGain();
    // Saved after applyPreviewGain so that the matched level is written, not the one before it.
    // Switching off leaves the preview at its last matched level.
    if (on)
        writePair ("previewVolume", "previewMuted", previewMuted, previewVolume);
    if (showVolumes)
        showVolumes();
}

// The dial must be built first, since the handlers are set on it. This also fills onPagePercent
// and showVolumes, which the other functions test before calling because they are empty until
// then.
void MainComponent::wirePageVolumeDial()
{
    buildPageVolumeDial();
    auto* dial = pageVolumeDial.get();
    // A pressed dial counts as dragging, so its steps are applied but not saved until onDragEnd.
    dial->onChange = [this, dial] { pageDialChanged (dial->getValue(), dial->isPressed()); };
    dial->onDragEnd = [this] { pageDialDragEnded(); };
    dial->onMuteClick = [this] { savePageVolume(); };
    onPagePercent = [this] (double, bool hideSoon)
    {
        showPageVolumePercent();
        if (hideSoon)
            armPageVolumePercentHide();
    };
    showVolumes = [this]
    {
        // The dial is looked up at each call, not captured, so the hook does nothing once the dial
        // is gone.
        if (pageVolumeDial == nullptr)
            return;
        pageVolumeDial->setValue (pageVolume, false);
        pageVolumeDial->setMuted (pageMuted);
    };
}
