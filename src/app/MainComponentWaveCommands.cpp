/*
 * Turns strip gestures, typed times and preview commands into changes to the Sampler, a drum pad
 * or the selected clip, with the Sampler and pad tested before the clip. A drag arrives as
 * repeated setCropRegion or setFades calls and ends with finishCropRegion or finishFades: the
 * first call opens an undo step or a drum change, and the finishing call closes it. Positions are
 * samples for the strip and clips, fractions for Sampler and pad regions, and seconds for pad
 * fades. Zooming and scrolling alter only the strip's view and then supply peaks to match it.
 */
#include "app/MainComponent.h"
#include "audio/CaptureLength.h"
#include "browser/PageCaptureHelpers.h"
#include "clips/WaveStrip.h"
#include "clips/MetadataLines.h"

#include <cmath>
#include <cstring>

// What the wave strip's gestures do to the shown sound: crop edges, fades,
// loop, zoom and scroll, the crop time fields and the pad preview.

namespace
{
    // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3. The limits keep the value inside
    // the range of int, since converting a double beyond it is undefined.
    int roundHalfAway (double v) { return (int) juce::jlimit (-2.0e9, 2.0e9, std::round (v)); }

    // The end of an edge or fade drag: closes an open drum change (-1), clears
    // the pending step without a selected clip (-1), else the selected row.
    int finishDragTarget (MainComponent& main)
    {
        // Pairs with the beginChange call in setCropRegion or setFades, so a whole pad drag counts
        // as one drum change.
        if (main.drumChangeOpen)
        {
            main.drumChangeOpen = false;
            main.drumRack.endChange();
            return -1;
        }
        const int row = main.selectedClipRow();
        if (row < 0)
            main.editHistory.clipEditPending = false;
        return row;
    }
}

//==============================================================================
int MainComponent::waveMouseBinding (const juce::MouseEvent& event) const
{
    // The result is a code: 1 zooms in, 2 zooms out, 3 pans and 0 means no match. The order
    // decides when one event matches several bindings, so zooming in wins.
    if (mouseBindingMatches (waveZoomIn, event))
        return 1;
    if (mouseBindingMatches (waveZoomOut, event))
        return 2;
    return mouseBindingMatches (wavePan, event) ? 3 : 0;
}

// Uses the same codes as waveMouseBinding, without the one for panning.
int MainComponent::waveWheelZoom (const juce::ModifierKeys& mods, float delta) const
{
    if (wheelBindingMatches (mods, delta, waveZoomIn))
        return 1;
    return wheelBindingMatches (mods, delta, waveZoomOut) ? 2 : 0;
}

int MainComponent::waveZoomModifiersHeld() const
{
    const auto mods = juce::ModifierKeys::getCurrentModifiers();
    // Here the numbers are bits, not codes: 3 means the modifiers of both zoom bindings are held,
    // not a pan.
    return (bindingModifiersHeld (mods, waveZoomIn) ? 1 : 0) | (bindingModifiersHeld (mods, waveZoomOut) ? 2 : 0);
}

void MainComponent::trimModeChanged (bool on)
{
    trimOn = on;
    // The stored flag is the inverse of trimOn, so whatever reads "trimOff" has to turn it round
    // again.
    SettingsStore::setSessionBool ("trimOff", ! on);
    if (waveStrip != nullptr)
        waveStrip->setTrimMode (on);
    setStatus (on ? "Trim: drag the edges to change where a clip starts and ends."
                      : "Trim off: the edges stay where they are.");
}

//==============================================================================
void MainComponent::setCropRegion (int start, int end)
{
    // The beat has no adjustable region. Without this return the edit would fall through to the
    // selected clip, which is not the sound on the strip.
    if (waveShowsBeat)
        return;
    if (waveShowsSampler)
    {
        // The count is at least 1, which keeps the divisions below defined when no buffer is held.
        const double n = juce::jmax (samplerPeaksFor != nullptr ? samplerPeaksFor->getNumSamples() : 1, 1);
        const float startFraction = (float) juce::jlimit (0.0, 0.999, start / n);
        // The end stays at least 8 samples after the start, but never beyond 1.0. With n = 1000, a
        // drag to 500 and 502 gives 0.5 and 0.508.
        const float endFraction = (float) juce::jlimit (juce::jmin (startFraction + 8.0 / n, 1.0), 1.0, end / n);
        samplerBusy = true;
        samplePiano.setStart (startFraction);
        samplePiano.setEnd (endFraction);
        samplerBusy = false;
        // Remembering the edges just written lets a later showSamplerWave see them as already
        // shown.
        samplerStartShown = startFraction;
        samplerEndShown = endFraction;
        return;
    }
    if (shownPad >= 0)
    {
        // A pad without samples takes no region.
        if (padSampleCount < 1)
            return;
        // Opened by the first movement only; the flag stays set until finishDragTarget ends the
        // change, so later movements join it.
        if (! drumChangeOpen)
        {
            drumRack.beginChange();
            drumChangeOpen = true;
        }
        const float n = (float) padSampleCount;
        // The pad takes a start and a length as fractions: 250 to 750 of 1000 samples becomes 0.25
        // and 0.5. The length is at least one sample, even if the edges meet or cross.
        drumRack.setRegion (shownPad, (float) start / n, (float) juce::jmax (1, end - start) / n);
        return;
    }

    const int row = selectedClipRow();
    if (row < 0 || ! clips[(size_t) row].hasAudio())
        return;
    auto& clip = clips[(size_t) row];
    // One undo step covers the whole drag. A step still pending for another clip is committed
    // first, and a new one is begun only when none is pending, so the state from before the first
    // movement is kept. Restoring history must not record steps of its own, and a take in progress
    // gets none.
    if (! editHistory.restoringHistory && clip.status != "capturing")
    {
        if (editHistory.clipEditPending && editHistory.pendingClipState.id != clip.id)
            commitPendingClipEdit();
        if (! editHistory.clipEditPending)
            beginClipEditStep (clip);
    }
    const int n = clip.numSamples();
    // The crop is at least 5 ms and at least 16 samples long, or the whole clip if that is
    // shorter. At 44100 Hz, 220.5 rounds to 221; in a clip of 44100 samples, edges at 44000 and
    // 44050 become 43879 and 44100.
    const int shortest = juce::jmin (juce::jmax (16, roundHalfAway (0.005 * clip.sampleRate)), n);
    clip.cropStart = juce::jlimit (0, juce::jmax (n - shortest, 0), start);
    clip.cropEnd = juce::jmin (juce::jmax (end, clip.cropStart + shortest), n);
    // The length follows the crop, not the buffer. Saving the list and committing the step are
    // left to finishClipRegionEdit, so they do not run on each mouse movement.
    clip.seconds = (clip.cropEnd - clip.cropStart) / clip.sampleRate;
    ClipRules::deriveKind (clip);
    clip.lengthText = {};
    MainHelpers::writeClipInfoLines (clip);
    if (waveStrip != nullptr)
        waveStrip->setRegion (clip.cropStart, clip.cropEnd, MainHelpers::trimCaption (clip));
    refreshCropTimeFields();
    clipTable.updateContent();
    clipTable.repaint();
}

void MainComponent::finishCropRegion()
{
    if (waveShowsSampler)
    {
        // No real start equals -1, so showSamplerWave cannot take its shortcut and draws the
        // region in full.
        samplerStartShown = -1.0f;
        showSamplerWave();
        float start = 0;
        double rate = 0;
        juce::String name;
        std::shared_ptr<juce::AudioBuffer<float>> audio;
        // Start and end are read back from samplePiano, so the status tells what it holds and not
        // what the drag asked for.
        samplePiano.getSampleForView (audio, rate, name, start);
        const auto percent = [] (float f) { return juce::String ((int) std::nearbyint (f * 100.0f)); };
        setStatus ("Sampler start " + percent (start) + "%, end " + percent (samplePiano.getEnd()) + "%.");
        return;
    }
    const int row = finishDragTarget (*this);
    if (row < 0)
        return;
    finishClipRegionEdit (row);
}

// Completes a region change for both a drag and a typed time. A clip that is playing is started
// again at the end.
void MainComponent::finishClipRegionEdit (int row)
{
    auto& clip = clips[(size_t) row];
    // An edge dragged back to where it began leaves the clip equal to the pending state, and the
    // analysis is skipped. The comparison has to come before commitClipEditStep, while that state
    // still belongs to this edit.
    if (! editHistory.clipEditPending || ! MainHelpers::sameClipState (editHistory.pendingClipState, clip))
        quickAnalyzeClip (clip);
    clipTable.repaint();
    saveClipList();
    commitClipEditStep (clip);
    setStatus (MainHelpers::trimCaption (clip));
    refreshTuner();
    // wire: the clip spectrum reads the new region
    if (row == playingRow && previewTransport.isPlaying())
        playClip (row, true, 0.0);
}

void MainComponent::setFades (int fadeIn, int fadeOut)
{
    if (waveShowsSampler || waveShowsBeat)
        return;
    fadeIn = juce::jmax (0, fadeIn);
    fadeOut = juce::jmax (0, fadeOut);
    if (shownPad >= 0)
    {
        // A pad whose rate cannot time a fade takes none.
        if (padSampleRate < 1000)
            return;
        if (! drumChangeOpen)
        {
            drumRack.beginChange();
            drumChangeOpen = true;
        }
        // Samples become seconds, so 441 samples at 44100 Hz are 0.01 s; showPadWave multiplies by
        // the rate to get back.
        drumRack.setAttackRelease (shownPad, (float) (fadeIn / padSampleRate), (float) (fadeOut / padSampleRate));
        return;
    }
    const int row = selectedClipRow();
    if (row < 0 || ! clips[(size_t) row].hasAudio())
        return;
    auto& clip = clips[(size_t) row];
    // A take still arriving keeps its fades.
    if (clip.status == "capturing")
        return;
    if (! editHistory.restoringHistory)
    {
        // The same step handling as in setCropRegion: the calls of one fade drag share the step
        // that the first one opened.
        if (editHistory.clipEditPending && editHistory.pendingClipState.id != clip.id)
            commitPendingClipEdit();
        if (! editHistory.clipEditPending)
            beginClipEditStep (clip);
    }
    clip.fadeIn = fadeIn;
    clip.fadeOut = fadeOut;
    // A clip that is playing gets the new fades during the drag, without waiting for finishFades.
    if (row == playingRow)
        syncPlayerFadesAndEnvelope();
}

void MainComponent::finishFades()
{
    const int row = finishDragTarget (*this);
    if (row < 0)
        return;
    // Commits only a step that belongs to this clip. With nothing pending, the drag changed
    // nothing that needs saving.
    if (editHistory.clipEditPending && editHistory.pendingClipState.id == clips[(size_t) row].id)
    {
        commitClipEditStep (clips[(size_t) row]);
        saveClipList();
    }
}

//==============================================================================
void MainComponent::setLoop (bool on)
{
    if (waveShowsSampler)
    {
        samplePiano.setLoop (on);
        return;
    }
    if (shownPad >= 0)
    {
        // padLoop is the chosen setting, while padLooping says that a struck pad is being
        // repeated. A pad already sounding starts repeating at once; a silent one waits for
        // previewPad to copy the setting.
        padLoop = on;
        const auto number = juce::String (shownPad + 1);
        if (on)
        {
            if (drumRack.padPlayFraction (shownPad) >= 0)
            {
                padLooping = true;
                previewedPad = shownPad;
            }
            setStatus ("Looping pad " + number + ": Play repeats it until Stop.");
        }
        else
        {
            padLooping = false;
            setStatus ("Pad " + number + " plays once.");
        }
        return;
    }
    const int row = selectedClipRow();
    if (row < 0)
        return;
    auto& clip = clips[(size_t) row];
    if (! editHistory.restoringHistory)
    {
        // Any open edit is closed first, so the loop change becomes an undo step of its own.
        commitPendingClipEdit();
        if (clip.status != "capturing")
            beginClipEditStep (clip);
    }
    clip.loop = on;
    ClipRules::deriveKind (clip);
    MainHelpers::writeClipInfoLines (clip);
    commitClipEditStep (clip);
    // The running source is told directly, so the change reaches the clip without a restart.
    if (row == playingRow && previewSource != nullptr)
        previewSource->setLooping (on);
    clipTable.repaint();
    saveClipList();
    setStatus (on ? "Looping the cropped section." : "The cropped section plays once.");
}

void MainComponent::toggleLoop()
{
    if (waveStrip == nullptr)
        return;
    const bool was = waveStrip->loopTicked();
    // Set without a notification because setLoop is called directly on the next line; a
    // notification could run the change twice.
    waveStrip->loopTick().setToggleState (! was, juce::dontSendNotification);
    setLoop (! was);
    if (! was && ! waveStrip->loopTicked())
        setStatus ("Pick a clip to loop it.");
    refreshLoopButton();
}

//==============================================================================
bool MainComponent::previewPad (int kind)
{
    // Returns false when neither a pad nor the beat is shown, and true once one of them has taken
    // the command, even if nothing had to change.
    if (shownPad < 0)
    {
        if (! waveShowsBeat)
            return false;
        // toggleBeatPlay only flips the state, so starting and stopping first check whether the
        // beat is playing. Kind 3 sends the beat to the engine again and starts it only if it is
        // silent.
        const bool playing = engine.beatPlayingShared.load();
        if (kind == 0 && ! playing)
            toggleBeatPlay();
        else if (kind == 1 && playing)
            toggleBeatPlay();
        else if (kind == 3)
        {
            sendBeatToEngine (true);
            if (! engine.beatPlayingShared.load())
                toggleBeatPlay();
        }
        return true;
    }
    const auto number = juce::String (shownPad + 1);
    if (kind == 1)
    {
        padLooping = false;
        drumRack.stopPad (shownPad);
        setStatus ("Pad " + number + " stopped.");
        return true;
    }
    // For a pad, every kind except 1 strikes it from here, at full level.
    drumRack.hitPad (shownPad, 1.0f);
    padLooping = padLoop;
    previewedPad = shownPad;
    // The time comes from frameClock when one is set, so that clock also governs the moment of the
    // strike.
    padStruckMs = frameClock ? frameClock() : juce::Time::getMillisecondCounterHiRes();
    setStatus ((padLooping ? "Looping pad " : "Playing pad ") + number + ".");
    return true;
}

//==============================================================================
void MainComponent::zoomWave (int sample, bool zoomIn)
{
    if (waveStrip == nullptr)
        return;
    auto& strip = *waveStrip;
    const int total = strip.totalSamples();
    if (total < 2)
        return;
    // Zooming in stops at 256 samples or one sample per pixel of width, whichever is more, but
    // never asks for more than the sound holds.
    const int smallest = juce::jmin (juce::jmax (256, strip.getWidth()), total);
    const int view = strip.viewLength(), viewStart = strip.viewStart();
    if (zoomIn ? view <= smallest : view >= total)
        return;
    const int length = zoomIn ? juce::jmax ((int) std::floor (view / 1.5), smallest)
                              : (int) juce::jmin ((double) total, std::ceil (view * 1.5));
    // Zooming out to nearly everything jumps to the whole wave. With 100000 samples, a view of
    // 60000 would grow to 90000, and 90000 * 1.15 exceeds the total, so the full view is set
    // below.
    if ((zoomIn || length * 1.15 < total) && length < total)
    {
        const double at = juce::jlimit (0, total, sample);
        // The sample under the pointer keeps its relative place. A view of 30000 from 10000,
        // zoomed in at 25000, has place 0.5; the new length is 20000 and the start 15000.
        const double place = view > 0 ? (at - viewStart) / view : 0.5;
        const int start = juce::jlimit (0, total - length, roundHalfAway (at - place * length));
        strip.setView (start, length);
        refreshViewPeaks();
        setStatus (zoomIn ? "Zoomed in." : "Zoomed out.");
        return;
    }
    strip.setView (0, total);
    // The strip still holds peaks of the narrower view, and refreshViewPeaks leaves an unzoomed
    // strip alone, so peaks of the whole sound are passed here. Those of the Sampler and clips are
    // stored; a pad's are measured again.
    std::vector<float> whole;
    if (waveShowsSampler && samplerPeaksFor != nullptr)
        whole = samplerPeaks;
    else if (shownPad >= 0 && padViewAudio != nullptr)
        whole = MainHelpers::wavePeaks (*padViewAudio, 480);
    else if (const int row = selectedClipRow(); row >= 0)
        whole = clips[(size_t) row].peaks;
    strip.setPeaks (std::move (whole));
    setStatus ("The whole wave is visible.");
}

void MainComponent::scrollWaveBy (int delta)
{
    if (waveStrip == nullptr || ! waveStrip->isZoomed())
        return;
    const int length = waveStrip->viewLength();
    // The sum is made in 64 bits so that a large delta cannot overflow before it is limited.
    const auto start = (int) juce::jlimit<juce::int64> (0, waveStrip->totalSamples() - length,
                                                        (juce::int64) waveStrip->viewStart() + delta);
    if (start == waveStrip->viewStart())
        return;
    waveStrip->setView (start, length);
    refreshViewPeaks();
}

void MainComponent::scrollWaveTo (int sample)
{
    // Does nothing while a mouse button is down on the strip, so the view does not move under a
    // drag.
    if (waveStrip == nullptr || ! waveStrip->isZoomed() || waveStrip->isMouseButtonDown())
        return;
    const int length = waveStrip->viewLength();
    // The start moves in whole peak widths. With 200 peaks over 20000 samples the step is 100:
    // centring on 50030 asks for 40030 and gets 40000. Small movements then give the same start,
    // and the peaks are not measured again.
    const double step = juce::jmax ((double) length / juce::jmax ((int) waveStrip->getPeaks().size(), 1), 1.0);
    const int start = juce::jlimit (0, waveStrip->totalSamples() - length,
                                    roundHalfAway (std::round ((sample - length / 2.0) / step) * step));
    if (start == waveStrip->viewStart())
        return;
    waveStrip->setView (start, length);
    refreshViewPeaks();
}

void MainComponent::refreshViewPeaks()
{
    if (waveStrip == nullptr || ! waveStrip->isZoomed())
        return;
    // Borrowed for this call only; the shared pointer it comes from goes on owning the buffer.
    const juce::AudioBuffer<float>* source = nullptr;
    if (waveShowsSampler)
        source = samplerPeaksFor.get();
    else if (shownPad >= 0)
        source = padViewAudio.get();
    else if (const int row = selectedClipRow(); row >= 0 && clips[(size_t) row].hasAudio())
        source = clips[(size_t) row].audio.get();
    if (source == nullptr || source->getNumSamples() < 1)
        return;
    const int n = source->getNumSamples();
    const int s = juce::jlimit (0, n - 1, waveStrip->viewStart());
    const int L = juce::jlimit (1, n - s, waveStrip->viewLength());
    // About one peak for every 4 pixels, at most 960, and no more than there are samples, so that
    // each peak has at least one to read.
    const int k = juce::jmax (1, std::min ({ 960, L, juce::jmax (1, (waveStrip->getWidth() - 16) / 4) }));
    std::vector<float> view ((size_t) k, 0.0f);
    for (int i = 0; i < k; ++i)
    {
        // Neighbouring peaks meet without gaps: L = 1000 and k = 200 give samples 5 to 10 after s
        // for i = 1. The product is made in 64 bits because L * i can exceed an int in a long
        // sound.
        const int from = s + (int) ((juce::int64) L * i / k);
        const int to = juce::jmin (s + juce::jmin (juce::jmax (1, (int) ((juce::int64) L * (i + 1) / k)), L), n);
        float peak = 0;
        for (int c = 0; c < source->getNumChannels() && to > from; ++c)
            peak = juce::jmax (peak, source->getMagnitude (c, from, to - from));
        // The loudest channel decides the peak, and anything above full scale is drawn as 1.
        view[(size_t) i] = juce::jmin (peak, 1.0f);
    }
    waveStrip->setPeaks (std::move (view));
}

//==============================================================================
const juce::String& MainComponent::cropFieldSecondsText (int field, double seconds)
{
    auto& text = cropFieldTexts[field];
    // The text is formatted again only when the value changes. Comparing bytes also lets a NaN
    // match itself, which == would never do. Field 0 is the start and field 1 the end.
    if (std::memcmp (&seconds, &cropFieldSeconds[field], sizeof (seconds)) != 0 || text.isEmpty())
    {
        cropFieldSeconds[field] = seconds;
        text = juce::String (seconds, 2);
    }
    return text;
}

void MainComponent::refreshCropTimeFields()
{
    // Setting or hiding a field can make it lose focus, which calls applyTypedCropTime; that
    // method returns while the guard is set, so no refresh turns into an edit.
    if (cropFieldsGuard)
        return;
    const juce::ScopedValueSetter<bool> guard (cropFieldsGuard, true);
    // The fields belong to the clip the wave strip shows: none while it shows
    // a pad, the Sampler or the beat; the selected take while one records.
    int row = -1;
    if (shownPad < 0 && ! waveShowsSampler && ! waveShowsBeat)
    {
        if (waveView.source == WaveView::Source::clip)
            row = clipIndexById (waveView.clipId);
        else if (waveView.source == WaveView::Source::take)
            row = selectedClipRow();
    }
    const Clip* clip = row >= 0 && clips[(size_t) row].hasAudio() ? &clips[(size_t) row] : nullptr;
    const bool sameClip = clip != nullptr && clip->id == cropFieldsClipId;
    auto fill = [sameClip] (juce::TextEditor& field, const juce::String& text)
    {
        // Text being typed is left alone as long as the fields still belong to the same clip;
        // another clip's time replaces it even under the cursor.
        if (! (field.hasKeyboardFocus (true) && sameClip))
            field.setText (text, juce::dontSendNotification);
    };
    if (clip != nullptr)
    {
        // A take being recorded shows what it holds so far: its buffer
        // grows ahead of the recording.
        const int n = clip->id == recordClipId ? (int) juce::jlimit<juce::int64> (0, clip->numSamples(), recordFrames)
                                               : clip->numSamples();
        // A negative edge stands for an unset one: start 0 and end n. A clip of 44100 samples at
        // 44100 Hz with both unset shows 0.00 and 1.00.
        const int start = clip->cropStart < 0 || n < 1 ? 0 : juce::jmin (clip->cropStart, n - 1);
        const int end = n < 1 ? 0 : juce::jlimit (start + 1, n, clip->cropEnd < 0 ? n : clip->cropEnd);
        fill (cropStartField, cropFieldSecondsText (0, start / clip->sampleRate));
        fill (cropEndField, cropFieldSecondsText (1, end / clip->sampleRate));
        cropStartField.setVisible (true);
        cropEndField.setVisible (true);
        // Remembered so that applyTypedCropTime edits the clip whose times are displayed.
        cropFieldsClipId = clip->id;
        return;
    }
    const bool sameNone = cropFieldsClipId.isEmpty();
    for (auto* field : { &cropStartField, &cropEndField })
    {
        if (! (field->hasKeyboardFocus (true) && sameNone))
            field->setText ({}, juce::dontSendNotification);
        field->setVisible (false);
    }
    cropFieldsClipId = {};
}

void MainComponent::applyTypedCropTime (bool startField)
{
    if (cropFieldsGuard)
        return;
    // The id kept with the fields comes before the selection, because focus may be lost by
    // selecting another clip, and the typed time belongs to the earlier one.
    int row = clipIndexById (cropFieldsClipId);
    if (row < 0)
        row = selectedClipRow();
    if (row < 0)
    {
        refreshCropTimeFields();
        return;
    }
    if (! clips[(size_t) row].hasAudio())
        return;
    const auto seconds = parseTimeText ((startField ? cropStartField : cropEndField).getText());
    if (! seconds)
    {
        refreshCropTimeFields();
        setStatus ("Type a time, such as 1.25 or 1:30.");
        return;
    }
    auto& clip = clips[(size_t) row];
    const int n = clip.numSamples();
    // Seconds become a sample position inside the clip: 1.25 at 44100 Hz is 55125, or n if the
    // clip is shorter.
    const int typed = (int) juce::jlimit (0.0, (double) n, std::round (*seconds * clip.sampleRate));
    // Unset edges are resolved as in refreshCropTimeFields, so the edge that was not typed keeps
    // the position its field displays.
    const int oldStart = clip.cropStart < 0 ? 0 : juce::jmin (clip.cropStart, n - 1);
    const int oldEnd = juce::jlimit (oldStart + 1, n, clip.cropEnd < 0 ? n : clip.cropEnd);
    const int start = startField ? typed : oldStart, end = startField ? oldEnd : typed;
    if (start >= end)
    {
        refreshCropTimeFields();
        setStatus ("The end stays after the start.");
        return;
    }
    // The edit acts on this clip even when the table selects another.
    const auto selectionBefore = clipSelection;
    const auto selectedBefore = selectedClipId;
    // setCropRegion finds its clip through the selection, so the selection is lent to this clip
    // for the call and put back straight after.
    clipSelection = juce::StringArray (clip.id);
    selectedClipId = clip.id;
    setCropRegion (start, end);
    clipSelection = selectionBefore;
    selectedClipId = selectedBefore;
    // Compared after setCropRegion has applied its limits. If both edges ended where they were,
    // the step is only closed, without the analysis, saving and restart of finishClipRegionEdit.
    const bool changed = clip.cropStart != oldStart || clip.cropEnd != oldEnd;
    if (! changed)
        commitClipEditStep (clip);
    else
        finishClipRegionEdit (row);
    {
        // Written directly because refreshCropTimeFields keeps the text of a field that has focus.
        // The typed form is thus replaced by the edge that was really set, in seconds with two
        // decimals.
        const juce::ScopedValueSetter<juce::String> keep (cropFieldsClipId, clip.id);
        const int s = clip.cropStart, e = clip.cropEnd;
        const juce::ScopedValueSetter<bool> guard (cropFieldsGuard, true);
        cropStartField.setText (juce::String (s / clip.sampleRate, 2), juce::dontSendNotification);
        cropEndField.setText (juce::String (e / clip.sampleRate, 2), juce::dontSendNotification);
    }
}

//==============================================================================
void MainComponent::waveMarksChanged (const std::vector<int>& marks)
{
    // Only the Sampler has slices, so marks arriving while another sound is shown are dropped.
    if (waveSourceKey != "sampler")
        return;
    samplePiano.setSlices (marks);
    // Counted from samplePiano after setSlices, so the status gives the number it holds and not
    // the number sent.
    const int count = (int) samplePiano.slicePoints.size();
    setStatus (juce::String (count) + " slices. To Drums puts them on the pads.");
}
