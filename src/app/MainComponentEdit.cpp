/*
 * Applies the Edit section's controls to the selected clip and shows its values on them. A gesture
 * runs in three parts: beginSelectedClipEdit opens a history step, setClipPitch or applySampleEdit
 * changes the clip and, if it is playing, the player, and the finishing call commits the step and
 * saves the clip list. shownPad decides who is edited: 0 or more means a drum pad, a negative
 * value the selected clip. The panel and the two bars edit the same values, so a change in one
 * refreshes the other. The master volume methods at the end keep the output dial and the mixer
 * faders alike.
 */
#include "app/MainComponent.h"
#include "ui/PanBar.h"
#include "clips/WaveStrip.h"
#include "clips/EditSection.h"
#include "mixer/MixerPanel.h"
#include "mixer/VolumeRules.h"
#include "ui/MainWidgets.h"

#include <cmath>

// The clip half of the Edit section: the drum rack edit panel's clip hooks,
// the pan and width bars, the Mono tick and the output volume dial.

namespace
{
    // Pan runs from -1 to 1 and width from 1 to 2. A value that is not finite becomes the neutral
    // one, 0 for pan and 1 for width, before the clamp, which cannot order a NaN. Differences
    // under 0.0005 are dropped to spare a repaint: 0.3002 over 0.3000 leaves the bar as it is.
    void showBarValue (MainComponent::PanBar& bar, float value)
    {
        const float lo = bar.isWidthMode() ? 1.0f : -1.0f;
        const float hi = bar.isWidthMode() ? 2.0f : 1.0f;
        const float v = juce::jlimit (lo, hi, std::isfinite (value) ? value : (bar.isWidthMode() ? 1.0f : 0.0f));
        if (std::abs (v - bar.getValue()) >= 0.0005f)
        {
            bar.setValue (v);
            bar.repaint();
        }
    }
}

// Null when no row is selected, the clip has no audio or it is still being captured. The pointer
// leads into the clips container, so do not keep it across anything that adds or removes clips.
Clip* MainComponent::selectedEditableClip()
{
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return nullptr;
    auto& clip = clips[(size_t) row];
    if (! clip.hasAudio() || clip.status == "capturing")
        return nullptr;
    return &clip;
}

bool MainComponent::clipEditTargetAvailable()
{
    return shownPad < 0 && selectedEditableClip() != nullptr;
}

// Unlike selectedEditableClip this also reads a clip that cannot be edited, so the panel can still
// show its values. With no valid row it returns a default SampleEdit.
DrumRack::SampleEdit MainComponent::selectedClipEditValues()
{
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return {};
    return EditSection::shownOfClip (clips[(size_t) row]);
}

void MainComponent::setupEditSection()
{
    drumRack.isClipTarget = [this] { return clipEditTargetAvailable(); };
    drumRack.targetPitch = [this]
    {
        if (shownPad >= 0)
            return drumRack.padPitch (shownPad);
        const int row = selectedClipRow();
        return row >= 0 && row < (int) clips.size() ? clips[(size_t) row].pitch : 0;
    };
    drumRack.beginClipPitchEdit = [this] { beginSelectedClipEdit(); };
    drumRack.setClipPitch = [this] (int semitones) { setClipPitch (semitones); };
    drumRack.finishClipPitchEdit = [this] { notePitchChange(); };
    drumRack.clipEdit = [this] { return selectedClipEditValues(); };
    drumRack.beginClipEdit = [this] { beginSelectedClipEdit(); };
    drumRack.applyClipEdit = [this] (DrumRack::SampleEdit values)
    {
        applySampleEdit (values);
        // Brings the pan and width bars in line with values that came from the panel; the bars'
        // own onChange refreshes the panel in return.
        refreshEditControls();
    };
    drumRack.finishClipEdit = [this] { finishClipEdit(); };
    drumRack.isClipEditOn = [this]
    {
        const int row = selectedClipRow();
        // No selected clip counts as on, so the switch reads off just for a clip whose editOff is
        // set.
        return row < 0 || row >= (int) clips.size() || ! clips[(size_t) row].editOff;
    };
    drumRack.setClipEditOn = [this] (bool on) { setClipEditOn (on); };
    drumRack.clipTargetName = [this]
    {
        if (shownPad >= 0)
            return juce::String();
        const int row = selectedClipRow();
        return row >= 0 && row < (int) clips.size() ? clips[(size_t) row].name : juce::String();
    };
    drumRack.revealClip = [this] (const juce::String& id) { revealClipById (id, true); };

    // The bars hand one value over through the panel's values.
    const auto wireBar = [this] (PanBar& bar, bool width)
    {
        bar.setWidthMode (width);
        bar.setValue (width ? 1.0f : 0.0f);
        bar.onDragStart = [this] { beginSelectedClipEdit(); };
        // width is captured by value because wireBar's argument is gone by the time the bar calls
        // back. The handler reads all the clip's values, replaces the one this bar stands for and
        // applies the whole set, so the other edits stay.
        bar.onChange = [this, width] (float v)
        {
            auto values = selectedClipEditValues();
            (width ? values.width : values.pan) = v;
            applySampleEdit (values);
            drumRack.refreshEditPanel();
        };
        bar.onDragEnd = [this] { finishClipEdit(); };
    };
    panBar = std::make_unique<PanBar>();
    widthBar = std::make_unique<PanBar>();
    wireBar (*panBar, false);
    wireBar (*widthBar, true);
    panBar->setTooltip ("Pan of the selected clip. Drag up for right, down for left. Double-click returns to the "
                        "centre. The same as Pan in Edit.");
    widthBar->setTooltip ("Width of the Mono clip: 100 % stays mono, up to 200 % opens it back out into stereo. Drag up "
                          "or down. Double-click returns to 100 %. The same as Width in Edit.");

    outputDial = std::make_unique<VolumeDial> ("Output");
    outputDial->setShowsIcon (true, true);
    outputDial->setTooltip ("Everything you hear, the same as Master in the Mixer.");
    // Passes false for save while the dial moves; masterDialDragEnded runs once, when the drag is
    // over.
    outputDial->onChange = [this] { setMasterVolume (false, outputDial->getValue()); };
    outputDial->onDragEnd = [this] { masterDialDragEnded(); };
    outputDial->onMuteClick = [this] { toggleMasterMute(); };
    refreshMasterDial();
}

void MainComponent::beginSelectedClipEdit()
{
    // Undo and redo set clip values themselves, and recording those as new edits would add steps
    // to the history while it is being replayed.
    if (editHistory.restoringHistory)
        return;
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size() || clips[(size_t) row].status == "capturing")
        return;
    // A step left open by an earlier gesture is committed first, so its changes do not merge with
    // the new one into a single undo.
    if (editHistory.clipEditPending)
        commitClipEditStep (clips[(size_t) row]);
    beginClipEditStep (clips[(size_t) row]);
}

// Changes the pitch without opening or closing a history step; the begin and finish hooks around
// it do that. Values are held to 24 semitones either way, so 30 becomes 24. The player is touched
// just when the value really changes and the clip is the one playing.
void MainComponent::setClipPitch (int semitones)
{
    if (editHistory.restoringHistory)
        return;
    auto* clip = selectedEditableClip();
    if (clip == nullptr)
        return;
    const int value = juce::jlimit (-24, 24, semitones);
    if (value != clip->pitch)
    {
        clip->pitch = value;
        if (playingRow == selectedClipRow())
            syncPlayerPitch();
    }
    refreshTuner();
}

// Returns true when the selected row is valid and its step was committed and saved. With no valid
// row it drops the pending step instead, so that a later gesture does not commit it.
bool MainComponent::commitSelectedClipEdit()
{
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
    {
        editHistory.clipEditPending = false;
        return false;
    }
    commitClipEditStep (clips[(size_t) row]);
    saveClipList();
    return true;
}

void MainComponent::notePitchChange()
{
    // A true result means the selected row was in range, so the clip can be indexed here without
    // another check.
    if (commitSelectedClipEdit())
        setStatus (EditSection::pitchText (clips[(size_t) selectedClipRow()].pitch));
}

void MainComponent::applySampleEdit (DrumRack::SampleEdit values)
{
    auto* clip = selectedEditableClip();
    if (clip == nullptr)
        return;
    const auto v = EditSection::clamped (values);
    // Any applied edit switches the clip's edits on and forgets the stashed ones. setClipEditOn
    // depends on this and sets both fields again after its own call.
    clip->editOff = false;
    clip->editStash.clear();
    // Compared before storeInClip, which overwrites the clip's old pitch and fine values.
    const bool pitchChanged = v.transpose != clip->pitch || v.fine != clip->fine;
    EditSection::storeInClip (*clip, v);

    if (playingRow != selectedClipRow())
        return;
    int start = 0, end = 0;
    EditSection::cropRegion (*clip, start, end);
    // Counted from where playback started, not from the crop's start: with playStart at 24000 and
    // the crop ending at 96000, playedLength is given 72000 together with the clip's editLength.
    playLength = EditSection::playedLength (end - playStart, clip->editLength);
    syncPlayerFadesAndEnvelope();
    syncPlayerVolume();
    syncPlayerPanWidth();
    if (pitchChanged)
        syncPlayerPitch();
    else
        syncPlayerEnvelope();
}

void MainComponent::setClipEditOn (bool on)
{
    auto* clip = selectedEditableClip();
    // editOff is the opposite of on, so the two differ when the clip is already in the wanted
    // state: on = true with editOff = false returns here.
    if (clip == nullptr || on != clip->editOff)
        return;
    if (! editHistory.restoringHistory)
        beginSelectedClipEdit();
    if (on)
    {
        // The text is parsed into values before the call starts, so applySampleEdit may clear the
        // stash while it applies them.
        applySampleEdit (sampleEditFromString (clip->editStash));
    }
    else
    {
        // The order matters. The current values are written to text first, then the defaults are
        // applied, which clears editOff and the stash, and after that both are set. Setting them
        // earlier would lose the edits.
        const auto text = sampleEditToString (selectedClipEditValues());
        applySampleEdit (DrumRack::SampleEdit {});
        clip->editOff = true;
        clip->editStash = text;
    }
    finishClipEdit();
    refreshEditControls();
    drumRack.refreshEditPanel();
    setStatus (on ? "Edit on." : "Edit off: the clip plays as it was. On brings the edits back.");
}

void MainComponent::finishClipEdit()
{
    if (! commitSelectedClipEdit())
        return;
    refreshWave();
    drumRack.refreshEditPanel();
}

void MainComponent::refreshEditControls()
{
    bool panShown = false, mono = false, monoShown = false;
    float pan = 0.0f, width = 1.0f;
    // A pad is meant here just when the wave view shows neither the sampler nor the beat; in those
    // views the selected clip's settings are shown instead.
    if (shownPad >= 0 && ! waveShowsSampler && ! waveShowsBeat)
    {
        // A pad: no pan bar, its own Mono setting.
        mono = drumRack.isPadMono (shownPad);
        monoShown = true;
    }
    else if (auto* clip = selectedEditableClip())
    {
        panShown = true;
        pan = clip->editPan;
        mono = clip->mono;
        width = std::max (clip->editWidth, 1.0f);
        monoShown = true;
    }
    if (panBar != nullptr)
    {
        showBarValue (*panBar, pan);
        // The bar stays hidden until it has a parent and a size, so it does not appear before it
        // has been laid out.
        panBar->setVisible (panShown && panBar->getParentComponent() != nullptr && ! panBar->getBounds().isEmpty());
    }
    if (widthBar != nullptr)
        showBarValue (*widthBar, width);
    monoTickOn = mono;
    monoTickShown = monoShown;
    if (waveStrip != nullptr)
        waveStrip->setMonoTick (monoTickOn, monoTickShown);
    // The width bar belongs to a Mono clip, not to a pad.
    if (const bool widthShown = mono && panShown; widthShown != widthBarShown)
    {
        // Stored before resized, so layout code that reads it sees the new state. Comparing with
        // the stored value also keeps the layout from running on each refresh.
        widthBarShown = widthShown;
        resized();
    }
}

void MainComponent::setShownMono (bool mono)
{
    if (shownPad >= 0 && ! waveShowsSampler && ! waveShowsBeat)
    {
        drumRack.setPadMono (shownPad, mono);
        setStatus ("Pad " + juce::String (shownPad + 1) + (mono ? " plays in mono." : " plays as it was recorded."));
        refreshEditControls();
        return;
    }
    const int row = selectedClipRow();
    if (row < 0 || row >= (int) clips.size())
        return;
    // A clip goes through the same call that handles several clips, with a list of one id.
    setClipsMono (juce::StringArray (clips[(size_t) row].id), mono);
}

void MainComponent::refreshMasterDial()
{
    if (outputDial == nullptr)
        return;
    // The dial ends at 1.0 although the master can be set higher from elsewhere: a master of 1.4
    // shows as 1.0 and is not lowered by being shown.
    outputDial->setValue (std::min (masterVolume, 1.0), false);
    outputDial->setMuted (masterVolume <= VolumeRules::silent);
}

// Passes the clamped value to the overload that takes the volume alone, then refreshes the faders
// and the dial so both show the result. A value that is not finite is ignored. With save true it
// also runs the step that ends a dial drag.
void MainComponent::setMasterVolume (bool save, double volume)
{
    if (! std::isfinite (volume))
        return;
    setMasterVolume (juce::jlimit (0.0, (double) VolumeRules::mostLevel, volume));
    if (mixerPanel != nullptr)
        mixerPanel->refreshFaders();
    refreshMasterDial();
    if (save)
        masterDialDragEnded();
}
