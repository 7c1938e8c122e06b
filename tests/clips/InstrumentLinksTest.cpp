/*
 * Drives the instruments and MIDI tools through the callbacks the main component has put on them,
 * then looks for the effect elsewhere: a status text, a selection, a held note, a pad's file or a
 * value in session.json. Calling a callback directly stands for the drag, click or key that would
 * fire it. The fixture supplies the readers for files, session and held notes. Tests of start-up
 * destroy the component and build another over the same data folder, so the new one has to take
 * its settings from the file.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "effects/OneClipMain.h"
#include "midi/MidiMapOverlay.h"
#include "midi/MidiCatch.h"
#include "transport/TransportWidgets.h"

#include <gtest/gtest.h>
#include <cmath>

// The main component's wiring of the drum rack, the keyboard synth with its
// piano roll, the Sampler, the Note Grabber and the MIDI tools.

using namespace TestTools;

namespace
{
    struct InstrumentLinks : OneClipMain
    {
        juce::File padFile (int pad) const
        {
            return DataFolders::dataFolder().getChildFile ("drum-rack").getChildFile (DrumRack::padFileName (pad));
        }

        juce::String jq (const juce::String& filter)
        {
            // The output is compact JSON, so a string keeps its quotes and a missing key reads as
            // null. The expected values in the tests are written that way.
            return run ({ "jq", "-c", filter, (data / "session.json").getFullPathName() }).trim();
        }

        bool synthHolds (int note)
        {
            // The 128 MIDI notes are bits in two 64-bit words: note 67 is bit 3 of word 1.
            std::uint64_t held[2] {};
            main->keyboardSynth.getHeldNotes (held);
            return ((held[note / 64] >> (note % 64)) & 1u) != 0;
        }

        bool samplerHolds (int note)
        {
            // The voices are read under the Sampler's own lock. A voice counts while its gate is
            // open, so a released note is no longer held even if its voice is still active.
            const juce::SpinLock::ScopedLockType sl (main->samplePiano.lock);
            for (auto& v : main->samplePiano.voices)
                if (v.active && v.gate && v.note == note)
                    return true;
            return false;
        }

        // Hands the message to the input callback with no device behind it, so the tests need no
        // MIDI hardware.
        void midiIn (const juce::MidiMessage& message) { main->midiCatch->handleIncomingMidiMessage (nullptr, message); }
    };
}

// Every callback and query the instruments and MIDI tools offer is filled.
TEST_F (InstrumentLinks, EveryMemberIsWired)
{
    auto& d = main->drumRack;
    auto& k = main->keyboardSynth;
    auto& s = main->samplePiano;
    auto& g = main->noteGrabberPanel;
    auto& t = main->midiToolsPanel;
    ASSERT_NE (main->midiMapOverlay, nullptr);
    auto& o = *main->midiMapOverlay;
    // A std::function converts to true when it holds a target. The list is kept by hand, so a
    // callback added to one of these classes is covered once it gets an entry here.
    const std::vector<std::pair<const char*, bool>> members {
        { "DrumRack::onUndoStep", (bool) d.onUndoStep }, { "DrumRack::onCountIn", (bool) d.onCountIn },
        { "DrumRack::onClipToPad", (bool) d.onClipToPad }, { "DrumRack::onPlayingChanged", (bool) d.onPlayingChanged },
        { "DrumRack::onBounce", (bool) d.onBounce }, { "DrumRack::onStatus", (bool) d.onStatus },
        { "DrumRack::onPencilChanged", (bool) d.onPencilChanged }, { "DrumRack::onPadSelected", (bool) d.onPadSelected },
        { "DrumRack::onPadEdit", (bool) d.onPadEdit }, { "DrumRack::onLearnPadNote", (bool) d.onLearnPadNote },
        { "DrumRack::onPadNotesChanged", (bool) d.onPadNotesChanged },
        { "DrumRack::onPadSampleChanged", (bool) d.onPadSampleChanged },
        { "DrumRack::onGridRequest", (bool) d.onGridRequest }, { "DrumRack::onGridChanged", (bool) d.onGridChanged },
        { "DrumRack::isClipTarget", (bool) d.isClipTarget }, { "DrumRack::targetPitch", (bool) d.targetPitch },
        { "DrumRack::clipEdit", (bool) d.clipEdit }, { "DrumRack::beginClipEdit", (bool) d.beginClipEdit },
        { "DrumRack::applyClipEdit", (bool) d.applyClipEdit }, { "DrumRack::finishClipEdit", (bool) d.finishClipEdit },
        { "DrumRack::isClipEditOn", (bool) d.isClipEditOn }, { "DrumRack::setClipEditOn", (bool) d.setClipEditOn },
        { "DrumRack::clipTargetName", (bool) d.clipTargetName }, { "DrumRack::revealClip", (bool) d.revealClip },
        { "DrumRack::beginClipPitchEdit", (bool) d.beginClipPitchEdit }, { "DrumRack::setClipPitch", (bool) d.setClipPitch },
        { "DrumRack::finishClipPitchEdit", (bool) d.finishClipPitchEdit },
        { "KeyboardSynth::onStatus", (bool) k.onStatus }, { "KeyboardSynth::onUndoStep", (bool) k.onUndoStep },
        { "KeyboardSynth::onGridStore", (bool) k.onGridStore }, { "KeyboardSynth::onPlayState", (bool) k.onPlayState },
        { "KeyboardSynth::onRecording", (bool) k.onRecording }, { "KeyboardSynth::onRecordHook", (bool) k.onRecordHook },
        { "KeyboardSynth::onKeyNote", (bool) k.onKeyNote }, { "KeyboardSynth::onClipDrop", (bool) k.onClipDrop },
        { "KeyboardSynth::onBounce", (bool) k.onBounce }, { "KeyboardSynth::onPencil", (bool) k.onPencil },
        { "KeyboardSynth::onGridChoice", (bool) k.onGridChoice },
        { "SamplePiano::onNote", (bool) s.onNote }, { "SamplePiano::onStatus", (bool) s.onStatus },
        { "SamplePiano::onChanged", (bool) s.onChanged }, { "SamplePiano::onClipDropped", (bool) s.onClipDropped },
        { "NoteGrabberPanel::onClipDropped", (bool) g.onClipDropped }, { "NoteGrabberPanel::onToRoll", (bool) g.onToRoll },
        { "NoteGrabberPanel::tempoFn", (bool) g.tempoFn }, { "NoteGrabberPanel::onUseScale", (bool) g.onUseScale },
        { "NoteGrabberPanel::onPreviewNote", (bool) g.onPreviewNote }, { "NoteGrabberPanel::appTempo", (bool) g.appTempo },
        { "NoteGrabberPanel::onStatus", (bool) g.onStatus },
        { "MidiToolsPanel::onFxChanged", (bool) t.onFxChanged }, { "MidiToolsPanel::onMapMode", (bool) t.onMapMode },
        { "MidiToolsPanel::onUnmapAll", (bool) t.onUnmapAll }, { "MidiToolsPanel::onKeysTarget", (bool) t.onKeysTarget },
        { "MidiToolsPanel::onRecordArp", (bool) t.onRecordArp }, { "MidiToolsPanel::onLayoutChanged", (bool) t.onLayoutChanged },
        { "MidiMapOverlay::onStatus", (bool) o.onStatus }, { "MidiMapOverlay::onLinksChanged", (bool) o.onLinksChanged },
        { "MidiMapOverlay::onChanged", (bool) o.onChanged },
    };
    for (auto& [name, set] : members)
        EXPECT_TRUE (set) << name << " is left empty";

    // A sequence that starts or stops leaves "Drums" and "Seq" lit exactly
    // while their sections show.
    for (int section : { (int) MainComponent::sectionDrums, (int) MainComponent::sectionSeq })
    {
        auto* button = main->deviceButton (section);
        ASSERT_NE (button, nullptr);
        // The button is first put in the wrong state, so the callback has to correct it; a
        // callback that did nothing would fail. No notification is sent, which keeps the button's
        // own handler out of the test.
        button->setToggleState (! main->isSectionOpen (section), juce::dontSendNotification);
        d.onPlayingChanged (true);
        EXPECT_EQ (button->getToggleState(), main->isSectionOpen (section));
    }
}

// A clip dropped on a pad puts its resolved crop region there; clips that
// cannot give one change nothing and say why.
TEST_F (InstrumentLinks, ClipOnPadTakesTheCropRegion)
{
    struct Row
    {
        const char* name;
        juce::String id;
        int cropStart, cropEnd;
        double rate;
        int samples;   // on the pad; 0: the pad stays empty
        const char* refusal = "";
    };
    // Clip "a" has 800 samples: a start of 200 with no end leaves 600, and a start of 5000 is held
    // at the last sample. An end at or before the start is refused here, although
    // resolveCropRegion alone would make one sample of it, so the drop has to check the fields
    // before it resolves them.
    const std::vector<Row> rows {
        { "a crop start past the end keeps one sample", "a", 5000, -1, 8000, 1 },
        { "crop end -1 runs to the end", "a", 200, -1, 8000, 600 },
        { "a region inside the audio", "a", 100, 300, 8000, 200 },
        { "a crop past the end of the audio keeps one sample", "a", 5000, 6000, 8000, 1 },
        { "a crop that ends before it starts is refused", "a", 300, 100, 8000, 0, "That sample's crop is empty." },
        { "an empty crop is refused", "a", 300, 300, 8000, 0, "That sample's crop is empty." },
        { "800 Hz is refused", "a", 0, -1, 800, 0, "That sample's rate is below 1000 Hz." },
        { "a rate that is not a number is refused", "a", 0, -1, std::nan (""), 0, "That sample's rate is below 1000 Hz." },
        { "an unknown id", "zz", 0, -1, 8000, 0, "That sample is no longer in the list." },
        { "an empty id", "", 0, -1, 8000, 0, "That sample is no longer in the list." },
        { "a clip without audio", "silent", 0, -1, 8000, 0, "That sample has no sound yet." },
    };
    // The status is "ready" on purpose: the refusal has to come from the missing audio and not
    // from the status.
    Clip silent;
    silent.id = "silent";
    silent.name = "Nothing";
    silent.status = "ready";
    main->insertClip (1, silent);

    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        // Every row has a pad to itself, so a refused drop meets an empty pad and no file from an
        // earlier row can pass for its result.
        const int pad = (int) i;
        clip().cropStart = row.cropStart;
        clip().cropEnd = row.cropEnd;
        clip().sampleRate = row.rate;
        // Clears the text of the row before, which could otherwise satisfy the check on this one.
        main->setStatus ("-");
        main->drumRack.onClipToPad (pad, row.id);
        if (row.samples == 0)
        {
            // A refusal has to leave all three traces alone or in order: no file, no source clip,
            // and a message that gives the reason and names the pad counted from 1.
            EXPECT_FALSE (padFile (pad).existsAsFile());
            EXPECT_EQ (main->drumRack.padClipId (pad), "");
            EXPECT_EQ (main->getLastStatusText(), juce::String (row.refusal) + " Pad " + juce::String (pad + 1) + " keeps its sound.");
            continue;
        }
        ASSERT_TRUE (padFile (pad).existsAsFile());
        // soxi -s prints the number of samples, so the length is read from the file on disk and
        // not from the rack's memory.
        EXPECT_EQ (run ({ "soxi", "-s", padFile (pad).getFullPathName() }).trim(), juce::String (row.samples));
        EXPECT_EQ (main->getLastStatusText(), "Pad " + juce::String (pad + 1) + ": Loop.");
        EXPECT_EQ (main->drumRack.padClipId (pad), "a");
    }

    // A drop on the Sampler, or on the roll, loads the same region there;
    // a clip that cannot give one leaves the Sampler as it was.
    clip().cropStart = 100;
    // The loop left the values of its last row on the clip, so the region is set anew: 300 - 100 =
    // 200 samples.
    clip().cropEnd = 300;
    clip().sampleRate = 8000;
    main->samplePiano.onClipDropped ("a");
    std::shared_ptr<juce::AudioBuffer<float>> loaded;
    double rate = 0;
    juce::String name;
    float start = 0;
    ASSERT_TRUE (main->samplePiano.getSampleForView (loaded, rate, name, start));
    ASSERT_NE (loaded, nullptr);
    EXPECT_EQ (loaded->getNumSamples(), 200);
    EXPECT_EQ (name, "Loop");
    // This drop goes in through the roll with a clip that has no audio. The 200 samples loaded
    // before have to be there still.
    main->keyboardSynth.onClipDrop ("silent");
    ASSERT_TRUE (main->samplePiano.getSampleForView (loaded, rate, name, start));
    EXPECT_EQ (loaded->getNumSamples(), 200);

    // Undoing a drum change adds no step of its own, although the rack
    // reports the change it makes.
    const int steps = main->editHistory.undoCount();
    // The accepted drops above have left steps to undo. If the rack's report during the undo were
    // recorded as a new step, the count would not go down by one.
    ASSERT_GT (steps, 0);
    ASSERT_TRUE (main->undo());
    EXPECT_EQ (main->editHistory.undoCount(), steps - 1);
    EXPECT_EQ (main->editHistory.redoCount(), 1);
}

// Selecting a pad makes it the Edit target; a pad whose sample came from a
// clip also selects that clip, without taking the Edit section off the pad.
TEST_F (InstrumentLinks, PadSelectionSelectsItsSourceClip)
{
    Clip other;
    other.id = "b";
    other.name = "Other";
    other.sampleRate = 8000;
    other.status = "ready";
    other.audio = std::make_shared<juce::AudioBuffer<float>> (sine (1, 400, 8000, 500, 0.5f));
    main->insertClip (1, other);
    auto& rack = main->drumRack;
    rack.onClipToPad (2, "a");
    rack.onClipToPad (5, "b");

    // Starts on "b", so that choosing pad 2 has to move the selection to "a" and cannot pass by
    // standing still.
    main->selectClipRow (main->clipIndexById ("b"));
    ASSERT_EQ (main->selectedClipId, "b");
    rack.selectPad (2);
    EXPECT_EQ (main->selectedClipId, "a");
    EXPECT_EQ (main->shownPad, 2);
    // The clip is now selected in the list, but the Edit section still works on the pad, so there
    // is no clip target and no target name.
    EXPECT_FALSE (rack.isClipTarget());
    EXPECT_EQ (rack.clipTargetName(), "");

    // A pad loaded from a file keeps the clip selection.
    rack.assignAudio (7, sine (1, 100, 8000, 200, 0.5f), 8000.0, "File", {});
    // This pad has no clip in the list behind it, so the selection stays on "a" from the step
    // before while the shown pad moves on.
    rack.selectPad (7);
    EXPECT_EQ (main->selectedClipId, "a");
    EXPECT_EQ (main->shownPad, 7);

    // The pad menu's Edit shows the Edit section on that pad.
    main->deviceOpen[MainComponent::sectionEdit] = false;
    // The section was marked closed just before, so the callback has to open it, light its button
    // and switch from pad 7 to pad 5.
    rack.onPadEdit (5);
    EXPECT_TRUE (main->isSectionOpen (MainComponent::sectionEdit));
    EXPECT_TRUE (main->deviceButton (MainComponent::sectionEdit)->getToggleState());
    EXPECT_EQ (main->shownPad, 5);
}

// The roll's recording brings the metronome and takes back only what it
// switched on; the saved metronome setting is never written. "Piano" is lit
// while the roll plays, even with its section hidden.
TEST_F (InstrumentLinks, RollTakeFollowsTheMetronome)
{
    auto& knob = *main->metronomeKnob;
    main->deviceOpen[MainComponent::sectionRoll] = false;
    auto& piano = *main->deviceButton (MainComponent::sectionRoll);
    // Both starting states are needed: a take that simply switched the metronome off at its end
    // would pass the first round and fail the second.
    for (bool onBefore : { false, true })
    {
        SCOPED_TRACE (onBefore ? "already on" : "off");
        main->setMetronomeOn (onBefore);
        // A marker that no real setting would have. It is written after setMetronomeOn, so that
        // call cannot replace it, and a save made during the take would.
        SettingsStore::setSessionString ("metronomeOn", "untouched");
        main->keyboardSynth.setRollRecording (true);
        EXPECT_TRUE (knob.on);
        EXPECT_TRUE (main->engine.metronomeOn.load());
        // Starting the recording also starts the roll, which is why the Piano button has to light
        // here.
        EXPECT_TRUE (main->keyboardSynth.isRollPlaying());
        EXPECT_TRUE (piano.getToggleState());
        main->keyboardSynth.setRollRecording (false);
        // The playback is ended as well before the button is checked, because the button follows
        // the playing and not the recording.
        main->keyboardSynth.setRollPlaying (false);
        EXPECT_FALSE (piano.getToggleState());
        EXPECT_EQ (knob.on, onBefore);
        EXPECT_EQ (main->engine.metronomeOn.load(), onBefore);
        EXPECT_EQ (jq (".metronomeOn"), "\"untouched\"");
    }
}

// The roll and the sequencer share one pencil, whichever side switches it.
TEST_F (InstrumentLinks, PencilIsSharedByRollAndSequencer)
{
    auto& rack = main->drumRack;
    auto& synth = main->keyboardSynth;
    // Switched on from the roll and off from the rack, so the link is tested in both directions.
    // The state is read on the side that was not touched.
    synth.setRollPencil (true);
    EXPECT_TRUE (rack.getPencil());
    EXPECT_EQ (main->getLastStatusText(),
               "Pencil. Draw on the roll and the sequencer. Click the pen, or press B, to put the cursor back.");
    rack.setPencil (false);
    EXPECT_FALSE (synth.rollPencil.load());
    EXPECT_EQ (main->getLastStatusText(), "Pencil off.");
}

// The Note Grabber's results go to the roll, the MIDI scale and the
// instrument the keys box names.
TEST_F (InstrumentLinks, NoteGrabberFeedsRollScaleAndAudition)
{
    main->setTempo (100.0, false);
    main->deviceOpen[MainComponent::sectionRoll] = false;
    // Two notes a beat apart at 100 BPM: four steps of 1/16 apart.
    const std::vector<NoteGrab::Note> grabbed { { 0.0, 0.3, 60, 90 }, { 0.6, 0.3, 64, 90 } };
    // None of these tempos is usable, so the 100 BPM set above has to take over: 0.6 s is one beat
    // there, or four sixteenths.
    for (double bpm : { 0.0, std::nan (""), -5.0 })
    {
        SCOPED_TRACE (bpm);
        {
            // The inner braces give the lock back before onToRoll runs. A juce::SpinLock cannot be
            // taken twice by one thread, so holding it across a call that takes it again would
            // hang.
            const juce::SpinLock::ScopedLockType sl (main->keyboardSynth.lock);
            main->keyboardSynth.notes.clear();
        }
        main->noteGrabberPanel.onToRoll (grabbed, bpm);
        const juce::SpinLock::ScopedLockType sl (main->keyboardSynth.lock);
        const auto& notes = main->keyboardSynth.notes;
        ASSERT_EQ (notes.size(), 2u);
        // The difference is taken without its sign, so the order in which the roll keeps the notes
        // does not matter.
        EXPECT_EQ (std::abs (notes[1].s - notes[0].s), 4);
    }
    // The section was closed before the first hand-over, so the notes themselves have brought the
    // roll into view.
    EXPECT_TRUE (main->isSectionOpen (MainComponent::sectionRoll));
    EXPECT_TRUE (main->deviceButton (MainComponent::sectionRoll)->getToggleState());

    main->midiToolsSettings.scaleOn = false;
    // The key -1 wraps round to 11, which is B. The mask has a thirteenth bit set; the lower
    // twelve, one for each semitone, are kept, so 0x1ABC becomes 0xABC.
    main->noteGrabberPanel.onUseScale (14, -1, 0x1ABC);
    EXPECT_EQ (main->getLastStatusText(), "MIDI Scale is now B Custom. Turn Scale on to keep the keys in it.");
    EXPECT_EQ (main->midiToolsPanel.settings.customMask, 0xABC);
    EXPECT_EQ (main->midiToolsPanel.settings.key, 11);
    // The shared scale does not belong to this test's component, so it is put back to its defaults
    // for the tests that run after this one.
    sharedMidiScale().set (MidiFxSettings());

    // Auditions sound on the keys target; a release ends both instruments.
    for (int target : { 0, 1 })
    {
        SCOPED_TRACE (target);
        main->keysTarget = target;
        main->noteGrabberPanel.onPreviewNote (67, true);
        // Target 0 is the synth and 1 the Sampler. The instrument that is not the target has to
        // stay silent, and after the release neither may hold the note.
        EXPECT_EQ (synthHolds (67), target == 0);
        EXPECT_EQ (samplerHolds (67), target == 1);
        main->noteGrabberPanel.onPreviewNote (67, false);
        EXPECT_FALSE (synthHolds (67));
        EXPECT_FALSE (samplerHolds (67));
    }
}

// The keys box chooses where a MIDI keyboard plays, and a restart keeps it.
TEST_F (InstrumentLinks, KeysBoxChoosesTheInstrumentAcrossRestarts)
{
    // The ids in the box are one above the target values, because a juce::ComboBox uses 0 for no
    // selection: target 0 is id 1 and target 1 is id 2.
    ASSERT_EQ (main->keysTarget.load(), 1);
    ASSERT_EQ (main->midiToolsPanel.keysBox.getSelectedId(), 2);
    ASSERT_EQ (main->midiToolsPanel.keysBox.getItemText (0), "Keys play Synth");
    ASSERT_EQ (main->midiToolsPanel.keysBox.getItemText (1), "Keys play Sampler");

    // The synchronous notification runs the handler before the call returns, so the status and the
    // file can be read on the next lines.
    main->midiToolsPanel.keysBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (main->getLastStatusText(), "A MIDI keyboard plays the synth.");
    EXPECT_EQ (jq (".midiKeysTarget"), "0");
    // Reads both instruments between the note on and the note off, then makes sure that the note
    // off has reached whichever one played.
    const auto playSixty = [this]
    {
        midiIn (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        const bool synth = synthHolds (60), sampler = samplerHolds (60);
        midiIn (juce::MidiMessage::noteOff (1, 60));
        EXPECT_FALSE (synthHolds (60) || samplerHolds (60));
        return std::pair { synth, sampler };
    };
    EXPECT_EQ (playSixty(), std::pair (true, false));

    // The old component is destroyed first. Assigning the new one directly would build it while
    // the old one was still alive over the same data folder.
    main.reset();
    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->keysTarget.load(), 0);
    EXPECT_EQ (main->midiToolsPanel.keysBox.getSelectedId(), 1);
    // The box could show the right entry while the notes went elsewhere, so the restart is checked
    // with a played note too.
    EXPECT_EQ (playSixty(), std::pair (true, false));

    main->midiToolsPanel.keysBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (main->getLastStatusText(), "A MIDI keyboard plays the Sampler.");
    EXPECT_EQ (jq (".midiKeysTarget"), "1");
    EXPECT_EQ (playSixty(), std::pair (false, true));
}

// Saved values out of range or of the wrong kind start at the default or
// the nearest end, and start-up writes nothing back.
TEST_F (InstrumentLinks, DamagedMidiSettingsFallBack)
{
    struct Row
    {
        const char* json;
        int keysTarget;
    };
    // Numbers are held to 0..1, so 7 gives 1 and -2 gives 0. Text, an array and a missing key give
    // the default, 1.
    const std::vector<Row> rows {
        { R"({"midiKeysTarget":7,"midiTap":200,"midiDrum":-5})", 1 },
        { R"({"midiKeysTarget":"x"})", 1 },
        { R"({"midiKeysTarget":-2})", 0 },
        { R"({"midiKeysTarget":[0]})", 1 },
        { R"({})", 1 },
    };
    // The fixture's component goes before the first file is written, so it cannot save over the
    // row's content.
    main.reset();
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.json);
        const auto session = data / "session.json";
        session.replaceWithText (row.json);
        // Taken before start-up and compared after it: the damaged value has to be in the file
        // unchanged, not replaced by the repaired one.
        const auto before = jq (".midiKeysTarget");
        main = std::make_unique<MainComponent>();
        EXPECT_EQ (main->keysTarget.load(), row.keysTarget);
        EXPECT_EQ (main->midiToolsPanel.keysBox.getSelectedId(), row.keysTarget == 1 ? 2 : 1);
        EXPECT_TRUE (main->midiDrumsOn.load());   // no "midiDrums" key: on
        EXPECT_EQ (jq (".midiKeysTarget"), before);
        if (juce::String (row.json).contains ("midiTap"))
        {
            // The same repair for the other two keys: 200 is held at 127, the highest MIDI note,
            // and -5 at 0.
            EXPECT_EQ (main->midiTapNote.load(), 127);
            EXPECT_EQ (main->midiDrumBase.load(), 0);
        }
        main.reset();
    }
}

// Learning a pad note arms the learn for that pad once a MIDI input is open; the link label counts
// the links under the help text, and Unmap all empties "midiLinks".
TEST_F (InstrumentLinks, PadLearnAndLinkLabel)
{
    // No MIDI input open: the learn is not armed.
    main->drumRack.onLearnPadNote (15);
    // No learn is running and no pad is chosen. The pad index counts from 0, so index 15 is pad 16
    // in the message.
    EXPECT_EQ (main->midiLearn.load(), 0);
    EXPECT_EQ (main->midiLearnPad.load(), -1);
    EXPECT_EQ (main->getLastStatusText(), "Choose your MIDI device in Options > MIDI first, then pick Learn MIDI note for pad 16 again.");
    // Replaces the query for an open input, so the same call can take the other path without a
    // device.
    main->midiInputReady = [] { return true; };
    main->drumRack.onLearnPadNote (15);
    EXPECT_EQ (main->midiLearnPad.load(), 15);
    EXPECT_EQ (main->midiLearn.load(), 3);
    EXPECT_EQ (main->getLastStatusText(), "Play a key or pad on your MIDI device for pad 16.");
    // Ends the learn by hand, since no MIDI message is going to complete it.
    main->midiLearn = 0;

    const juce::String help = "\n\nClick Map, click a lit knob or slider, then move a knob, fader, or key on your MIDI device. "
                              "Right-click a lit control to unlink it. A key flips the control between its lowest and highest setting.";
    auto& overlay = *main->midiMapOverlay;
    // Links are separated by "|". One and two links cover both the singular and the plural of the
    // label.
    const std::vector<std::pair<juce::String, juce::String>> rows {
        { "263=MainComponentTempoPanel:0", "1 control is linked to MIDI." },
        { "263=MainComponentTempoPanel:0|4420=MainComponentTempoPanel:1", "2 controls are linked to MIDI." },
    };
    for (auto& [links, count] : rows)
    {
        overlay.linksFromString (links);
        // Both callbacks are called by hand after the links are loaded, in place of the user
        // linking a control, and the label has to show the new count.
        overlay.onLinksChanged (overlay.linksToString());
        overlay.onChanged();
        EXPECT_EQ (main->midiToolsPanel.linkText.getText(), count + help);
    }
    // The two links of the last row have to be in the file first; otherwise Unmap all would have
    // nothing to clear and its check would prove nothing.
    ASSERT_EQ (jq (".midiLinks"), "\"263=MainComponentTempoPanel:0|4420=MainComponentTempoPanel:1\"");
    main->midiToolsPanel.unmapButton.onClick();
    EXPECT_EQ (main->getLastStatusText(), "Every MIDI link is gone.");
    EXPECT_EQ (main->midiToolsPanel.linkText.getText(), "No MIDI links yet." + help);
    // The key stays in the file with an empty text; had it been removed, jq would print null.
    EXPECT_EQ (jq (".midiLinks"), "\"\"");
}
