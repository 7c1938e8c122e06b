/*
 * Carries the arranger's changes from the model to the session text and to the engine, and writes
 * the arrangement out as WAV files. A change that is heard goes to the engine through
 * refreshArrangePlayback, which sends regions, volumes, loop, switches and tools in one pass. An
 * export runs from a menu id through a folder chooser to arrangeExportChosen, which renders a
 * short arrangement on the spot and hands a longer one to a background job. Both ways end in
 * renderAndWrite, where an empty text means success. The job works on its own model and clip list
 * and posts its result back to the message thread.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/BackgroundWork.h"
#include "audio/ClipAudioWriter.h"
#include "transport/ArrangeRender.h"
#include "transport/ArrangeView.h"
#include "ui/FileDialog.h"

#include <algorithm>
#include <cmath>
#include <new>

// The arranger's commands on the main component: the model's switches,
// tools and loop range with their saving, the engine snapshot, Play and
// Stop, and the WAV export.

namespace
{
    bool validTrack (int track) noexcept { return track >= 0 && track < ArrangeState::numTracks; }

    // Flips one track's switch; false for a track out of range.
    bool flipTrackFlag (std::array<bool, ArrangeState::numTracks>& flags, int track) noexcept
    {
        if (! validTrack (track))
            return false;
        flags[(size_t) track] = ! flags[(size_t) track];
        return true;
    }

    // Gives one byte per track, 1 for on and 0 for off, so that data() can be passed to the
    // engine. The result has to sit in a named variable while the engine call reads it.
    template <typename Flags>
    std::array<std::uint8_t, ArrangeState::numTracks> asBytes (const Flags& flags)
    {
        std::array<std::uint8_t, ArrangeState::numTracks> out {};
        for (size_t t = 0; t < out.size(); ++t)
            out[t] = flags[t] ? 1 : 0;
        return out;
    }

    const juce::String noMemoryForExport = "Not enough memory to export the arrangement.";

    // Exports longer than this many seconds render and write in a "work" job.
    constexpr double inlineExportSeconds = 10.0;

    // The model counts tracks from 0 and the files from 1, so track 0 becomes "Track 1.wav".
    juce::String trackFileName (int track) { return "Track " + juce::String (track + 1) + ".wav"; }

    // Renders and writes one file; empty on success, else the status text.
    // A stop (a close) writes nothing and leaves no part of a file.
    juce::String renderAndWrite (const ArrangeState& state, const std::vector<Clip>& clips, int track, double tempo,
                                 int meterBeats, int meterUnit, const juce::File& target,
                                 const std::function<bool()>& shouldStop = {})
    {
        juce::AudioBuffer<float> audio;
        // The render can need more memory than there is. The throw becomes a status text here, so
        // it does not escape into the caller or the export job.
        try
        {
            audio = ArrangeRender::render (state, clips, track, tempo, meterBeats, meterUnit, shouldStop);
        }
        catch (const std::bad_alloc&)
        {
            return noMemoryForExport;
        }
        // The flag is asked again after the render, since a stop during it means the audio must
        // not be written. The inline export passes no function, and calling an empty std::function
        // throws, hence the first test.
        if (shouldStop && shouldStop())
            return "Stopped before " + target.getFileName() + " was written";
        juce::String error;
        if (writeClipWav (target, audio, 24, {}, error, ArrangeRender::exportRate, shouldStop))
            return {};
        // The writer can fail without giving a reason. Returning its empty text would count as
        // success, so a text with the file name replaces it.
        return error.isNotEmpty() ? error : "Could not write " + target.getFileName();
    }
}

// ---- Model ----------------------------------------------------------------------------

void MainComponent::setupArranger()
{
    // The volumes are read before refreshArrangePlayback below sends them to the engine. Each has
    // its own session key, "trackVolume0" for the first track.
    for (int t = 0; t < numTracks; ++t)
        arrangeTrackVolume[(size_t) t] = SettingsStore::sessionLevel ("trackVolume" + juce::String (t), 1.0f, 1.9953f);

    loadArrangement();
    refreshArrangePlayback();
    // Without the key in the session, arrangeLoopOn keeps the value it already had. The refresh
    // above sent the value from before this read, so the engine is told again afterwards.
    if (SettingsStore::loadSession().hasProperty ("arrangeLoop"))
        arrangeLoopOn = SettingsStore::sessionBool ("arrangeLoop");
    engine.setArrangeLoop (arrangeLoopOn);
    setupArrangeView();
}

void MainComponent::loadArrangement()
{
    arrangeFromText (SettingsStore::sessionString ("arrange"));
}

void MainComponent::saveArrangement()
{
    SettingsStore::setSessionString ("arrange", arrangeToText());
}

// Arming decides what a recording fills, not what is heard, so it is saved without a new engine
// snapshot.
void MainComponent::toggleArrangeArm (int track)
{
    if (flipTrackFlag (arrangeArm, track))
        saveArrangement();
}

void MainComponent::toggleArrangeMute (int track)
{
    // A track out of range leaves here, before the session is written or the engine is touched.
    // Solo and mono follow the same steps.
    if (! flipTrackFlag (arrangeMute, track))
        return;
    saveArrangement();
    refreshArrangePlayback();
}

void MainComponent::toggleArrangeSolo (int track)
{
    if (! flipTrackFlag (arrangeSolo, track))
        return;
    saveArrangement();
    refreshArrangePlayback();
}

void MainComponent::toggleArrangeMono (int track)
{
    if (! flipTrackFlag (arrangeMono, track))
        return;
    saveArrangement();
    refreshArrangePlayback();
}

// One call has three outcomes: a tool that is off goes on, a tool that is on and selected goes
// off, and a tool that is on but not selected becomes the selection. With tools 1 and 2 of track 0
// on and 2 selected, a call for tool 1 selects it and a second call switches it off.
void MainComponent::selectArrangeTool (int track, int kind)
{
    if (! validTrack (track) || kind < 0 || kind >= ArrangeToolKind::count)
        return;
    if (! arrangeToolIsOn (arrangeTools[(size_t) track], kind))
        setArrangeToolOn (track, kind, true);
    else if (arrangeSelectedTrack == track && arrangeSelectedTool == kind)
        setArrangeToolOn (track, kind, false);
    else
    {
        // Selecting does not change the sound, so only the view is refreshed.
        arrangeSelectedTrack = track;
        arrangeSelectedTool = kind;
        refreshArrangeView();
    }
}

void MainComponent::setArrangeToolOn (int track, int kind, bool on)
{
    if (! applyArrangeToolOn (track, kind, on))
        return;
    saveArrangement();
    refreshArrangePlayback();
    // The state is read back from the model instead of trusting the argument, so the status text
    // tells what the track now holds.
    const bool nowOn = arrangeToolIsOn (arrangeTools[(size_t) track], kind);
    setStatus ("Track " + juce::String (track + 1) + " " + ArrangeToolKind::name (kind) + (nowOn ? " on." : " off."));
    refreshArrangeView();
}

// The new value is heard at once but not saved, so a run of values costs no session write for
// each. Call commitArrangeTools after the last one to store it.
void MainComponent::setArrangeToolValue (int knob, float value)
{
    if (! applyArrangeToolValue (knob, value))
        return;
    refreshArrangePlayback();
}

void MainComponent::commitArrangeTools()
{
    saveArrangement();
}

void MainComponent::setArrangeLoopRange (bool save, double a, double b)
{
    // NaN or an infinite end stops here, before it can reach the model, the saved text or the
    // engine.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return;
    applyArrangeLoopRange (a, b);
    engine.setArrangeLoop (true);
    // The engine gets the ends held by the model after applyArrangeLoopRange, not the raw
    // arguments, so that both work with the same range.
    engine.setArrangeLoopRange (arrangeLoopFrom, arrangeLoopTo);
    // Without save the range is heard but not stored, so a caller that is still changing it can
    // save once at the end.
    if (save)
    {
        SettingsStore::setSessionBool ("arrangeLoop", true);
        saveArrangement();
    }
}

bool MainComponent::arrangeTrackHasAudio (int track) const
{
    // A track of -1 asks about the whole arrangement, as exportArrange does.
    return ArrangeRender::trackHasAudio (arrangeRegions, clips, track);
}

// ---- Snapshot, Play and Stop ---------------------------------------------------------------

void MainComponent::refreshArrangePlayback()
{
    // Only the first count slots belong to this snapshot. The slots and the byte arrays below are
    // locals, so their pointers are good only until this method returns.
    std::array<ArrangeSlot, ArrangePlayer::maxRegions> slots;
    const int count = ArrangeRender::buildSnapshot (arrangeRegions, clips, slots);
    engine.setArrangeRegions (slots.data(), count);
    engine.setArrangeTrackVolumes (arrangeTrackVolume.data());
    engine.setArrangeLoop (arrangeLoopOn);
    engine.setArrangeLoopRange (arrangeLoopFrom, arrangeLoopTo);
    const auto mute = asBytes (arrangeMute), solo = asBytes (arrangeSolo), mono = asBytes (arrangeMono);
    const auto audible = arrangeAudibleFlags();
    engine.setArrangeMutes (mute.data());
    engine.setArrangeSolos (solo.data());
    engine.setArrangeAudible (audible.data());
    engine.setArrangeMono (mono.data());
    engine.setArrangeTrackTools (arrangeTools.data());
}

void MainComponent::toggleArrangePlay()
{
    if (engine.isArrangePlaying())
        engine.stopArrangement();
    else
    {
        // The snapshot goes first, so that playback starts on the current regions, clips and
        // switches.
        refreshArrangePlayback();
        engine.setArrangeLoop (arrangeLoopOn);
        engine.setArrangePlaying (true);
    }
    refreshArrangeButton();
}

void MainComponent::stopArrangement()
{
    // A take in progress is placed and its input closed before playback stops, so Stop keeps what
    // was recorded.
    if (arrangeRecording)
        finishArrangeRecording (true);
    engine.stopArrangement();
    refreshArrangeButton();
}

void MainComponent::refreshArrangeButton()
{
    // dontSendNotification keeps this refresh from acting like a press of the button.
    arrangeButton.setToggleState (arrangeSectionShown || engine.isArrangePlaying(), juce::dontSendNotification);
    if (arrangeView != nullptr)
        arrangeView->repaint();
}

// ---- Export -------------------------------------------------------------------------------

bool MainComponent::runArrangeExportItem (int itemId)
{
    // Id 48 writes one mix, 49 a file for each track with audio, and 50 to 57 a single track: 52
    // gives track 2, saved as "Track 3.wav". False tells the caller that the id is not an arranger
    // export.
    if (itemId == 48)
        exportArrange (-1);
    else if (itemId == 49)
        exportArrange (-2);
    else if (itemId >= 50 && itemId <= 57)
        exportArrange (itemId - 50);
    else
        return false;
    return true;
}

void MainComponent::exportArrange (int which)
{
    // Any open folder or file chooser holds the export back, as it does the
    // other exports.
    if (folderChooserOpen || exportChooserOpen || importChooserOpen || workChooserOpen || which < -2 || which >= numTracks)
        return;
    const bool one = which >= 0;
    // Both -1 and -2 test the whole arrangement here, so an empty one is refused before a folder
    // is asked for.
    if (! arrangeTrackHasAudio (one ? which : -1))
    {
        setStatus (one ? "That track is empty." : "The arrangement is empty.");
        return;
    }
    // Set before the chooser opens and cleared in its callback. Until then a further export
    // returns at the top.
    exportChooserOpen = true;
    const auto title = one ? "Export track " + juce::String (which + 1)
                           : (which == -2 ? juce::String ("Export arrange tracks") : juce::String ("Export arrangement"));
    FileDialog::Request request;
    request.title = title;
    request.purpose = "export";
    request.kind = FileDialog::Kind::chooseFolder;
    request.fallbacks.add (saveFolder);
    arrangeChooser = std::make_unique<FileDialog> (request, this);
    // The component may be gone when the chooser answers; the SafePointer then reads as null and
    // the callback does nothing.
    juce::Component::SafePointer<MainComponent> safe (this);
    arrangeChooser->launch ([safe, which] (const juce::Array<juce::File>& chosen)
                            {
                                if (safe == nullptr)
                                    return;
                                safe->exportChooserOpen = false;
                                safe->arrangeExportChosen (which, chosen.isEmpty() ? juce::File() : chosen[0]);
                            });
}

void MainComponent::arrangeExportChosen (int which, const juce::File& folder)
{
    exportChooserOpen = false;
    // A cancelled chooser arrives as an empty File. A folder that does not exist yet is created,
    // and the export ends if that fails.
    if (folder == juce::File() || (! folder.isDirectory() && ! folder.createDirectory().wasOk()))
        return;

    // An entry of -1 stands for the whole mix. With audio on tracks 0 and 3 only, a request of -2
    // lists 0 and 3 and leaves the silent tracks without files.
    std::vector<int> tracks;
    if (which == -2)
    {
        for (int t = 0; t < numTracks; ++t)
            if (arrangeTrackHasAudio (t))
                tracks.push_back (t);
    }
    else
        tracks.push_back (which < 0 ? -1 : which);

    // The loop state is captured now, because a background export may ask for this text after the
    // loop has been switched. An empty result means nothing was written, and the status is then
    // left alone.
    const auto success = [which, looped = arrangeLoopOn && arrangeLoopRangeSet()] (int written) -> juce::String
    {
        if (which == -2)
            return written > 0 ? "Exported " + juce::String (written) + " tracks." : juce::String();
        if (written < 1)
            return {};
        if (which < 0)
            return looped ? "Exported the looped arrangement." : "Exported the arrangement.";
        return "Exported track " + juce::String (which + 1) + ".";
    };
    const auto length = ArrangeRender::renderLength (*this, clips, tempo, meter.beats, meter.unit);
    if (length < 1)
    {
        setStatus (noMemoryForExport);
        return;
    }
    // The length is in frames, so dividing by the export rate gives seconds. Exactly 10 seconds
    // still runs here; anything longer goes to the job.
    if ((double) length / ArrangeRender::exportRate <= inlineExportSeconds)
    {
        int written = 0;
        for (int t : tracks)
            written += writeArrangeExport (folder, t, t < 0 ? juce::String ("Arrange.wav") : trackFileName (t)) ? 1 : 0;
        if (const auto text = success (written); text.isNotEmpty())
            setStatus (text);
        return;
    }

    // Long exports: the render and the write leave the message thread.
    if (arrangeExportPool == nullptr)
        arrangeExportPool = std::make_unique<BackgroundWork::Pool> (1);
    // The job reads these objects and the copied tempo and meter instead of the members, which the
    // message thread may change during the export.
    auto state = std::make_shared<ArrangeState> (ArrangeRender::exportModel (*this));
    auto used = std::make_shared<std::vector<Clip>> (ArrangeRender::regionClips (arrangeRegions, clips));
    juce::Component::SafePointer<MainComponent> safe (this);
    const double bpm = tempo;
    const int beats = meter.beats, unit = meter.unit;
    setStatus ("Exporting the arrangement...");
    arrangeExportPool->addJob (new BackgroundWork::FnJob ([safe, state, used, tracks, folder, bpm, beats, unit, success]
    {
        // A close stops the export between and inside its renders.
        auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        const std::function<bool()> stop = [job] { return job != nullptr && job->shouldExit(); };
        int written = 0;
        juce::String failure;
        for (int t : tracks)
        {
            // A stop between two tracks ends the job without a status text.
            if (stop())
                return;
            const auto target = folder.getChildFile (t < 0 ? juce::String ("Arrange.wav") : trackFileName (t));
            const auto error = renderAndWrite (*state, *used, t, bpm, beats, unit, target, stop);
            // A failed track does not end the export. The last failure is the one reported.
            if (error.isEmpty())
                ++written;
            else
                failure = error;
        }
        if (stop())
            return;
        // Status texts belong to the message thread. By the time this runs the component may be
        // deleted or closing, so both are checked there.
        juce::MessageManager::callAsync ([safe, written, failure, success]
        {
            if (safe == nullptr || safe->closeBegun)
                return;
            if (failure.isNotEmpty())
                safe->setStatus (failure);
            if (const auto text = success (written); text.isNotEmpty())
                safe->setStatus (text);
        });
    }), true);
}

juce::AudioBuffer<float> MainComponent::renderArrangement (int track)
{
    return ArrangeRender::render (*this, clips, track, tempo, meter.beats, meter.unit);
}

bool MainComponent::writeArrangeExport (const juce::File& folder, int track, const juce::String& fileName)
{
    // No stop function is passed, so this runs to its end on the calling thread. A failure has
    // already set the status when false is returned.
    const auto error = renderAndWrite (*this, clips, track, tempo, meter.beats, meter.unit, folder.getChildFile (fileName));
    if (error.isEmpty())
        return true;
    setStatus (error);
    return false;
}
