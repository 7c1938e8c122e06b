/*
 * Checks how MIDI messages are linked to on-screen controls and then move them. A message enters
 * through takeMidi on a MIDI thread, which only says whether it was taken; the control moves
 * later, when tick runs on the message thread by hand or by timer. Links are kept as text that
 * pairs a numeric key with a control's path in the component tree, so keys and paths have to stay
 * the same between runs. The later tests run the same path through a whole main component and
 * check when the timer may rest.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "effects/EqPanel.h"
#include "effects/VocoderPanel.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "ui/MidiMappable.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "transport/TempoPanel.h"
#include "transport/TransportWidgets.h"

#include <thread>

// A control that records what the links do to it.
struct MapTestKnob : public juce::Component, public MidiMappable
{
    float value = 0.0f;
    juce::StringArray events;
    float getNormalisedValue() const override { return value; }
    void beginGesture() override { events.add ("begin"); }
    // Logged with three decimals, so the order and the values of a gesture can be compared as one
    // text.
    void setNormalisedValue (float v) override
    {
        value = v;
        events.add (juce::String (v, 3));
    }
    void endGesture() override { events.add ("end"); }
};

// Holds a nested knob type, so that paths can be checked with a type name that has a scope in it.
struct MapTestPanel : public juce::Component
{
    struct Knob : public MapTestKnob
    {
    };
};

namespace
{
    // Runs the code on a thread of its own, as a MIDI driver would, and waits for it. After the
    // join the messages are queued, so the next tick is sure to see them.
    void fromMidiThread (const std::function<void()>& fn)
    {
        std::thread t (fn);
        t.join();
    }

    // A single click without a drag, to be passed straight to mouseDown. Position and component go
    // in as given, so the point must be in the component's own coordinates.
    juce::MouseEvent clickAt (juce::Component& c, juce::Point<int> p, juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, p.toFloat(), mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), p.toFloat(), juce::Time::getCurrentTime(), 1, false);
    }

    // Runs the message loop (the links timer among others) until done, within
    // the test's limit.
    void pumpUntil (const std::function<bool()>& done)
    {
        // Also returns when the time is up, so callers have to check the condition again
        // afterwards.
        while (! done() && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    const auto rightButton = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    const auto leftButton = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}

TEST (MidiMapOverlay, KeysLabelsAndStoredText)
{
    juce::Component root;
    MapTestKnob knob;
    root.addAndMakeVisible (knob);
    MidiMapOverlay overlay (root);

    struct Row
    {
        // The same controller or note on another channel, which the link must not take.
        juce::MidiMessage message, otherChannel;
        int key;
        const char* label;
    };
    // A key holds the number in its low byte, the channel above it and 0x1000 for notes. CC 7 on
    // channel 1 is 256 + 7 = 263, and note 60 on channel 1 is 4096 + 256 + 60 = 4412. Only four
    // bits hold the channel, so channel 16 becomes 0 and its CC 7 is plain 7. The label names the
    // channel unless it is 1.
    const Row rows[] = {
        { juce::MidiMessage::controllerEvent (1, 7, 64), juce::MidiMessage::controllerEvent (2, 7, 64), 263, "CC 7" },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), juce::MidiMessage::noteOn (16, 60, (juce::uint8) 90), 4412, "C3" },
        { juce::MidiMessage::controllerEvent (16, 7, 64), juce::MidiMessage::controllerEvent (1, 7, 64), 7, "CC 7 ch16" },
        { juce::MidiMessage::noteOn (10, 61, (juce::uint8) 90), juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), 0x1a3d, "C#3 ch10" },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        EXPECT_EQ (MidiMapOverlay::linkLabel (row.key), row.label);
        overlay.linksFromString (juce::String (row.key) + "=MapTestKnob:0");
        // Both start with the wrong answer, so a call that never ran cannot pass.
        bool taken = false, otherTaken = true;
        fromMidiThread ([&] {
            taken = overlay.takeMidi (row.message);
            otherTaken = overlay.takeMidi (row.otherChannel);
        });
        EXPECT_TRUE (taken);
        EXPECT_FALSE (otherTaken);
        // Delivers what this row queued before the next row replaces the link.
        overlay.tick();
    }

    // Stored text: bad entries are skipped; key 0 (controller 0 on channel 16) survives.
    overlay.linksFromString ("garbage|-5=A:0|99999999999=A:0|12=nocolon|x1=A:0|=A:0|0=MapTestKnob:0|8191=B:1|8192=B:2| 300 = C:0/D:1 ");
    // 8191 (0x1fff) is the highest key a note can have, so 8192 is dropped. Spaces around the key
    // and the path are trimmed.
    EXPECT_EQ (overlay.linksToString(), "0=MapTestKnob:0|8191=B:1|300=C:0/D:1");
    EXPECT_EQ (overlay.linkCountText(), "3 controls are linked to MIDI.");
    // A million digits without an "=" make no link, and the links from before are gone too:
    // reading a text replaces the whole list.
    overlay.linksFromString (juce::String::repeatedString ("7", 1 << 20));
    EXPECT_EQ (overlay.linkCountText(), "No MIDI links yet.");
    overlay.linksFromString ("263=MapTestKnob:0");
    EXPECT_EQ (overlay.linkCountText(), "1 control is linked to MIDI.");
}

TEST (MidiMapOverlay, BurstIsOneGestureAndKeysFlip)
{
    juce::Component root;
    MapTestKnob knob, toggle;
    root.addAndMakeVisible (knob);
    root.addAndMakeVisible (toggle);
    MidiMapOverlay overlay (root);
    double now = 1000.0;
    // Time moves only when the test moves it, so the end of a gesture needs no real waiting.
    overlay.clock = [&] { return now; };
    // The number after the colon counts siblings of the same type from 0: the knob was added
    // first, the toggle second.
    overlay.linksFromString ("263=MapTestKnob:0|4412=MapTestKnob:1");

    // All four values wait in the queue before the first tick, which has to deliver each of them
    // inside one gesture.
    fromMidiThread ([&] {
        for (int v : { 10, 20, 30, 127 })
            overlay.takeMidi (juce::MidiMessage::controllerEvent (1, 7, v));
    });
    overlay.tick();
    // Controller values are divided by 127: 10 gives 0.079 and 127 gives 1.000.
    EXPECT_EQ (knob.events.joinIntoString (" "), "begin 0.079 0.157 0.236 1.000");
    const double last = now;
    // The gesture ends once no value has come for 350 ms. In steps of 30 ms that is the twelfth,
    // at 360 ms; the limit of 1000 ms stops the loop if no end comes.
    while (! knob.events.contains ("end") && now < last + 1000)
    {
        now += 30.0;
        overlay.tick();
    }
    EXPECT_GE (now - last, 350.0);
    EXPECT_LT (now - last, 380.0);
    EXPECT_EQ (knob.events.size(), 6);

    // A linked key flips its control; the velocity plays no part and the
    // release is taken without a value.
    struct Flip
    {
        float from, to;
    };
    // Below 0.5 the control goes to 1, from 0.5 upwards to 0. The middle case pins the boundary
    // itself.
    for (auto f : { Flip { 0.3f, 1.0f }, Flip { 0.5f, 0.0f }, Flip { 0.9f, 0.0f } })
    {
        toggle.value = f.from;
        bool releaseTaken = false;
        fromMidiThread ([&] {
            overlay.takeMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 5));
            releaseTaken = overlay.takeMidi (juce::MidiMessage::noteOff (1, 60));
        });
        overlay.tick();
        EXPECT_EQ (toggle.value, f.to) << f.from;
        // A release that was not taken would be passed on as an ordinary key release although its
        // press never was.
        EXPECT_TRUE (releaseTaken);
    }

    // A full queue drops values; the MIDI thread never waits.
    fromMidiThread ([&] {
        for (int i = 0; i < 2000; ++i)
            overlay.takeMidi (juce::MidiMessage::controllerEvent (1, 7, i & 127));
    });
    // Drops the record of the earlier gesture, so only what this one tick delivers is counted.
    knob.events.clear();
    overlay.tick();
    EXPECT_EQ (knob.events.size(), 1 + MidiMapOverlay::fifoSize - 1);   // a begin and 511 values
}

TEST (MidiMapOverlay, PathsRoundTrip)
{
    juce::Component root;
    MapTestPanel panel;
    // The hidden knob sits between the two visible ones to show that it takes up a number too.
    MapTestPanel::Knob first, hidden, second;
    juce::Slider slider;
    MapTestKnob outside;
    root.addAndMakeVisible (panel);
    panel.addAndMakeVisible (first);
    panel.addChildComponent (hidden);
    panel.addAndMakeVisible (second);
    panel.addAndMakeVisible (slider);
    MidiMapOverlay overlay (root);

    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (MapTestPanel::Knob)), "MapTestPanelKnob");
    // Index 2, not 1: hidden siblings are counted, so showing or hiding a control does not change
    // the stored path of another.
    EXPECT_EQ (overlay.pathOf (&second), "MapTestPanel:0/MapTestPanelKnob:2");
    // Numbers run per type, so the slider starts at 0 again after three knobs. The scope colons
    // vanish from the name.
    EXPECT_EQ (overlay.pathOf (&slider), "MapTestPanel:0/juceSlider:0");
    for (juce::Component* c : { (juce::Component*) &first, (juce::Component*) &hidden, (juce::Component*) &second,
                                (juce::Component*) &slider })
        EXPECT_EQ (overlay.findControl (overlay.pathOf (c)), c) << overlay.pathOf (c);

    // A control outside the root has no path, and the empty text finds nothing in return.
    EXPECT_EQ (overlay.pathOf (&outside), "");
    EXPECT_EQ (overlay.findControl ("MapTestPanel:0"), nullptr);   // not a control
    // The knobs are numbered 0 to 2, so 3 is one past the last.
    EXPECT_EQ (overlay.findControl ("MapTestPanel:0/MapTestPanelKnob:3"), nullptr);
    EXPECT_EQ (overlay.findControl (""), nullptr);
}

// Links stored by earlier versions name the window's panels and knobs as
// members of the main component: those paths still find their controls.
TEST (MidiMapOverlay, PanelControlsKeepTheirStoredPaths)
{
    juce::Component root;
    EqPanel eq;
    VocoderPanel vocoder;
    TempoPanel tempo;
    MetronomeKnob metronome;
    root.addAndMakeVisible (eq);
    root.addAndMakeVisible (vocoder);
    root.addAndMakeVisible (tempo);
    tempo.addAndMakeVisible (metronome);
    MidiMapOverlay overlay (root);

    // The types now stand on their own, but their paths must keep the MainComponent prefix, or
    // links in existing sessions would lose their controls.
    const std::pair<juce::Component*, const char*> stored[] {
        { &eq.freqKnob, "MainComponentEqPanel:0/MainComponentCompKnob:0" },
        { &eq.qKnob, "MainComponentEqPanel:0/MainComponentCompKnob:2" },
        { &vocoder.sharpBar, "MainComponentVocoderPanel:0/MainComponentVocoderPanelBar:1" },
        { &metronome, "MainComponentTempoPanel:0/MainComponentMetronomeKnob:0" },
    };
    for (const auto& [control, path] : stored)
    {
        EXPECT_EQ (overlay.pathOf (control), path);
        EXPECT_EQ (overlay.findControl (path), control) << path;
    }
    // The prefix is for the window's own types; any other type keeps its plain name.
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (MapTestPanel)), "MapTestPanel");
}

TEST (MidiMapOverlay, ClicksLinkAndUnlinkInMapMode)
{
    juce::Component root;
    root.setBounds (0, 0, 300, 200);
    // Two knobs that can be linked, one only 4 pixels wide and one that is hidden.
    MapTestKnob a, b, tiny, hiddenKnob;
    root.addAndMakeVisible (a);
    root.addAndMakeVisible (b);
    root.addAndMakeVisible (tiny);
    root.addChildComponent (hiddenKnob);
    a.setBounds (10, 10, 40, 40);
    b.setBounds (100, 10, 40, 40);
    tiny.setBounds (200, 10, 4, 40);
    hiddenKnob.setBounds (250, 10, 40, 40);
    MidiMapOverlay overlay (root);
    root.addChildComponent (overlay);
    overlay.setBounds (root.getLocalBounds());
    juce::StringArray statuses, stored;
    overlay.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    overlay.onLinksChanged = [&] (const juce::String& s) { stored.add (s); };
    // JUCE counts a component as showing only when it is inside a desktop window, so the root
    // needs a real one.
    root.addToDesktop (0);
    root.setVisible (true);

    EXPECT_FALSE (overlay.hitTest (20, 20));   // map mode off
    overlay.setMapMode (true);
    // The narrow and the hidden knob are left out.
    EXPECT_EQ (overlay.collectLitControls().size(), 2u);
    EXPECT_TRUE (overlay.hitTest (20, 20));
    // Away from a lit control the overlay reports no hit, so the mouse goes to whatever lies
    // beneath it.
    EXPECT_FALSE (overlay.hitTest (70, 20));
    EXPECT_FALSE (overlay.hitTest (201, 20));

    // One whole link: the click arms the control, the next MIDI message is taken on its own
    // thread, and the tick makes the link and reports it.
    auto linkBy = [&] (juce::Point<int> at, const juce::MidiMessage& m)
    {
        overlay.mouseDown (clickAt (overlay, at, leftButton));
        EXPECT_EQ (statuses[statuses.size() - 1], "Now move a knob, fader, or key on your MIDI device.");
        fromMidiThread ([&] { EXPECT_TRUE (overlay.takeMidi (m)); });
        overlay.tick();
    };
    linkBy ({ 20, 20 }, juce::MidiMessage::controllerEvent (1, 7, 64));
    EXPECT_EQ (statuses[statuses.size() - 1], "Linked CC 7. Click another lit control to link more, or click Map to finish.");
    EXPECT_EQ (stored[stored.size() - 1], "263=MapTestKnob:0");
    EXPECT_TRUE (a.events.isEmpty());   // the linking value moves nothing

    // The same key on another control moves there; a new key replaces a control's old one.
    linkBy ({ 110, 20 }, juce::MidiMessage::controllerEvent (1, 7, 64));
    EXPECT_EQ (stored[stored.size() - 1], "263=MapTestKnob:1");
    // CC 8 on channel 2 is 2 * 256 + 8 = 520. The stored text holds no trace of 263, as a control
    // has one key at a time.
    linkBy ({ 110, 20 }, juce::MidiMessage::controllerEvent (2, 8, 64));
    EXPECT_EQ (stored[stored.size() - 1], "520=MapTestKnob:1");

    // The count is compared because a right click where there is no link has to stay silent.
    const auto before = statuses.size();
    overlay.mouseDown (clickAt (overlay, { 20, 20 }, rightButton));   // no link there
    EXPECT_EQ (statuses.size(), before);
    // With Ctrl held, the left button unlinks instead of arming.
    overlay.mouseDown (clickAt (overlay, { 110, 20 }, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier
                                                                          | juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (statuses[statuses.size() - 1], "Unlinked that control.");
    // The last link is gone, and the change is still reported, as an empty text, so that the
    // stored one is cleared.
    EXPECT_EQ (stored[stored.size() - 1], "");

    overlay.setMapMode (false);
    EXPECT_EQ (statuses[statuses.size() - 1], "Map off. No MIDI links yet.");
    EXPECT_FALSE (overlay.isVisible());
    root.removeFromDesktop();
}

TEST (MidiMapOverlay, MainComponentStoresLinksAndSwallowsLinkedKeys)
{
    TempFolder data (true);
    const auto session = data / "session.json";
    {
        // The block ends this main component before the second one below reads the session.
        MainComponent main;
        MapTestKnob knob;
        main.addAndMakeVisible (knob);
        knob.setBounds (10, 10, 40, 40);
        main.addToDesktop (0);
        main.setVisible (true);

        // No MIDI input open: map mode does not start, and nothing is armed.
        ASSERT_FALSE (main.isMidiInputOpen());
        // The Map button must not stay down when map mode is refused.
        main.setMidiMapMode (true);
        EXPECT_FALSE (main.midiMapOverlay->isMapMode());
        EXPECT_FALSE (main.midiToolsPanel.mapButton.getToggleState());
        EXPECT_EQ (main.getLastStatusText(), "Choose your MIDI device in Options > MIDI first, then press Map.");

        // An input open, then gone while mapping: a click arms nothing and says why.
        bool inputOpen = true;
        // Stands in for an open device. It is asked again at each click, not just when map mode
        // starts.
        main.midiInputReady = [&] { return inputOpen; };
        main.setMidiMapMode (true);
        ASSERT_TRUE (main.midiMapOverlay->isMapMode());
        inputOpen = false;
        main.midiMapOverlay->mouseDown (clickAt (*main.midiMapOverlay, { 20, 20 }, leftButton));
        EXPECT_EQ (main.midiMapOverlay->getArmed(), nullptr);
        EXPECT_FALSE (main.midiMapOverlay->isLearning());
        EXPECT_EQ (main.getLastStatusText(), "Choose your MIDI device in Options > MIDI first, then press Map.");

        inputOpen = true;
        main.midiMapOverlay->mouseDown (clickAt (*main.midiMapOverlay, { 20, 20 }, leftButton));
        ASSERT_EQ (main.midiMapOverlay->getArmed(), &knob);
        ASSERT_TRUE (main.midiMapOverlay->isLearning());
        // Goes in where a device's messages arrive, so the whole route is covered, up to the timer
        // that completes the link.
        fromMidiThread ([&] { main.midiCatch->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80)); });
        pumpUntil ([&] { return ! main.midiMapOverlay->isLearning(); });
        EXPECT_EQ (main.getLastStatusText(), "Linked C3. Click another lit control to link more, or click Map to finish.");
        // Read from the file itself, to show that the link was really stored.
        EXPECT_EQ (TestTools::run ({ "jq", "-r", ".midiLinks", session.getFullPathName() }).trim(), "4412=MapTestKnob:0");

        // A linked key neither sounds nor releases the Sampler.
        main.samplePiano.noteOn (60, 1.0f);
        // Note 60 already sounds on the Sampler. The linked press and release have to flip the
        // knob from 0 to 1 and leave that voice alone.
        fromMidiThread ([&] {
            main.handleMidi (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80));
            main.handleMidi (juce::MidiMessage::noteOff (1, 60));
        });
        pumpUntil ([&] { return knob.value == 1.0f; });
        EXPECT_EQ (knob.value, 1.0f);
        int sounding = 0;
        for (auto& v : main.samplePiano.voices)
            sounding += (v.active && v.gate && v.note == 60) ? 1 : 0;
        // Exactly one voice still held: a release let through would leave none.
        EXPECT_EQ (sounding, 1);

        main.setMidiMapMode (false);
        main.removeFromDesktop();
        // The knob belongs to the test, so it is taken out of the window before either is
        // destroyed.
        main.removeChildComponent (&knob);
    }

    // This window has no MapTestKnob, and the other path is a panel rather than a control. Both
    // links are kept as they stand, so a missing control does not cost its link.
    SettingsStore::setSessionString ("midiLinks", "0=MapTestKnob:0|263=MainComponentTempoPanel:0");
    MainComponent main;
    EXPECT_EQ (main.midiMapOverlay->linksToString(), "0=MapTestKnob:0|263=MainComponentTempoPanel:0");
    main.midiMapOverlay->clearLinks();
    EXPECT_EQ (main.getLastStatusText(), "Every MIDI link is gone.");
    // Clearing is stored at once, so the links do not return at the next start.
    EXPECT_EQ (SettingsStore::sessionString ("midiLinks"), "");
}

// With nothing to do the links timer rests; a value from the MIDI thread
// wakes it at the watch's next look, the gesture still ends, and map mode
// keeps it running.
TEST (MidiMapOverlay, TimerRestsUntilAValueOrMapMode)
{
    juce::Component root;
    MapTestKnob knob;
    root.addAndMakeVisible (knob);
    MidiMapOverlay overlay (root);
    overlay.linksFromString ("263=MapTestKnob:0");

    // The first ticks find an empty queue, after which the timer stops by itself.
    pumpUntil ([&] { return overlay.isTimerResting(); });
    ASSERT_TRUE (overlay.isTimerResting());
    // Runs the watch's look by hand instead of waiting for it. With nothing queued it must not
    // wake the timer.
    TimerRest::runWatchForTesting();
    EXPECT_TRUE (overlay.isTimerResting());

    // The MIDI thread only queues the value; waking the timer is left to the watch.
    fromMidiThread ([&] { overlay.takeMidi (juce::MidiMessage::controllerEvent (1, 7, 127)); });
    TimerRest::runWatchForTesting();
    EXPECT_FALSE (overlay.isTimerResting());
    // The timer has to stay awake past the value itself, until the pause that ends the gesture is
    // over.
    pumpUntil ([&] { return knob.events.contains ("end"); });
    EXPECT_EQ (knob.events.joinIntoString (" "), "begin 1.000 end");
    pumpUntil ([&] { return overlay.isTimerResting(); });
    EXPECT_TRUE (overlay.isTimerResting());

    overlay.setMapMode (true);
    EXPECT_FALSE (overlay.isTimerResting());
    // Some 400 ms of message loop with nothing queued, time enough for an idle timer to have gone
    // to rest.
    for (int i = 0; i < 20; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (overlay.isTimerResting());
    overlay.setMapMode (false);
}
