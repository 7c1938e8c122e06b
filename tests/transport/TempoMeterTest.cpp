// Tempo, meter and grids: the rules, the tempo box and metronome knob
// gestures, and the main component's commands with their session keys
// (read back with jq).

#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "transport/TempoMath.h"
#include "transport/TransportWidgets.h"

#include <gtest/gtest.h>

namespace
{
    // A typed entry, the tempo it gives and the text the box then shows.
    struct TypedCase
    {
        const char* typed;
        double tempo;
        const char* shown;
    };

    // Builds a mouse event by hand, so gestures run without a real pointer. The last argument
    // marks the event as dragged as soon as its position differs from the press, and the click
    // count is what tells a double click from a single one.
    juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down, int clicks)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 down, juce::Time::getCurrentTime(), clicks, at != down);
    }

    // With -r jq prints strings without quotes, and trim drops the line end, so results compare
    // with plain text. A boolean arrives as "true" or "false".
    juce::String jq (const juce::File& file, const juce::String& filter)
    {
        return TestTools::run ({ "jq", "-r", filter, file.getFullPathName() }).trim();
    }

    struct TransportMain : ::testing::Test
    {
        // Declared before the component so that it is destroyed after it: the folder is still
        // there while the component shuts down.
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        juce::File session() const { return data / "session.json"; }
        void SetUp() override { main = std::make_unique<MainComponent>(); }
    };
}

TEST (TempoRules, TypedTempoNormalisesAndFormats)
{
    for (const TypedCase& c : { TypedCase { "88.54", 88.5, "88.5" }, TypedCase { "120.04", 120.0, "120" },
                                TypedCase { "abc", 120, "120" }, TypedCase { "0", 120, "120" }, TypedCase { "", 120, "120" },
                                TypedCase { "500", 300, "300" }, TypedCase { "5", 20, "20" },
                                TypedCase { "99.95", 100.0, "100" }, TypedCase { "-3", 120, "120" } })
    {
        // The same two steps turn any text into a tempo: parse, then normalise to tenths within 20
        // to 300. "5" is a tempo and is raised to 20, while "0", "-3" and "abc" are none and give
        // 120.
        const double t = normaliseTempo (typedTempo (c.typed));
        EXPECT_DOUBLE_EQ (t, c.tempo) << c.typed;
        EXPECT_EQ (tempoText (t), c.shown) << c.typed;
    }
    // Infinity counts as no tempo and gives 120, not the upper limit of 300.
    EXPECT_EQ (normaliseTempo (std::numeric_limits<double>::infinity()), 120.0);
    EXPECT_EQ (normaliseTempo (std::nan ("")), 120.0);
}

TEST (TempoRules, MeterUnitSnapsWithTiesToTheLargerUnit)
{
    // 3 lies midway between 2 and 4 and goes to 4, and likewise 6 goes to 8 and 12 to 16. 5 is
    // nearer to 4. Numbers outside the units are held to 2 and 16.
    const std::pair<int, int> cases[] = { { 3, 4 }, { 6, 8 }, { 12, 16 }, { 1, 2 }, { 0, 2 }, { -3, 2 },
                                          { 99, 16 }, { 8, 8 }, { 5, 4 } };
    for (auto [n, unit] : cases)
        EXPECT_EQ (snapMeterUnit (n), unit) << n;
}

TEST (TempoRules, GridFitsTheMeter)
{
    // Requested 1, 4, 8, 16, 32 under each meter.
    struct Case
    {
        int beats, unit;
        int results[5];
    };
    // A bar has beats * grid / unit steps, and the results here keep that a whole number of at
    // most 32. 9/4 at grid 16 would need 36 steps, so it falls to 8 with 18 steps. 5/4 at grid 1
    // would give 1.25 steps, so it rises to 4.
    const Case cases[] = { { 4, 4, { 1, 4, 8, 16, 32 } },  { 5, 4, { 4, 4, 8, 16, 16 } },
                           { 9, 4, { 4, 4, 8, 8, 8 } },    { 12, 4, { 1, 4, 8, 8, 8 } },
                           { 6, 8, { 8, 8, 8, 16, 32 } },  { 9, 8, { 8, 8, 8, 16, 16 } },
                           { 9, 2, { 4, 4, 4, 4, 4 } },    { 12, 16, { 16, 16, 16, 16, 32 } } };
    const int grids[] = { 1, 4, 8, 16, 32 };
    for (const auto& c : cases)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (MainHelpers::fitGridDivision (c.beats, c.unit, grids[i]), c.results[i])
                << c.beats << "/" << c.unit << " grid " << grids[i];

    // 128 stands for the grid switched off, so it is returned unchanged although 9/8 would need
    // 144 steps at that division.
    EXPECT_EQ (MainHelpers::fitGridDivision (9, 8, 128), 128);
    EXPECT_EQ (MainHelpers::fitGridDivision (4, 4, 7), 16);   // odd grids count as 16
    EXPECT_EQ (MainHelpers::fitGridDivision (4, 4, 0), 16);

    // Only the offered grids are choices; the fit turns others into 16.
    for (const auto& [grid, offered] : std::vector<std::pair<int, bool>> {
             { 1, true }, { 4, true }, { 8, true }, { 16, true }, { 32, true }, { 128, true },
             { 0, false }, { 2, false }, { 12, false }, { 64, false }, { -16, false } })
        EXPECT_EQ (MainHelpers::isGridChoice (grid), offered) << grid;
}

TEST (TempoRules, TapsAveragePlainIntervals)
{
    // Times are passed in milliseconds, so the test sets the intervals itself and need not wait.
    // The tempo is 60000 divided by the mean interval: 500 ms gives 120.
    TapSeries taps;
    double bpm = 0.0;
    EXPECT_EQ (taps.tap (1000.0, bpm), TapSeries::Result::needMore);
    EXPECT_EQ (taps.tap (1500.0, bpm), TapSeries::Result::tempo);
    EXPECT_DOUBLE_EQ (bpm, 120.0);
    EXPECT_EQ (taps.tap (1600.0, bpm), TapSeries::Result::ignored);   // 100 ms: dropped
    // The dropped tap is not stored. The next interval is therefore measured from 1500, which
    // makes 4100 come 2600 ms later.
    EXPECT_EQ (taps.times.size(), 2u);
    EXPECT_EQ (taps.tap (4100.0, bpm), TapSeries::Result::needMore);  // 2.6 s pause: a new series
    for (int i = 1; i <= 8; ++i)
        taps.tap (4100.0 + 400.0 * i, bpm);
    // The new series received nine taps, the one at 4100 and eight more, but only six are kept.
    // Their five intervals of 400 ms give 60000 / 400 = 150.
    EXPECT_EQ (taps.times.size(), 6u);
    EXPECT_DOUBLE_EQ (bpm, 150.0);
}

TEST (TempoRules, MinutesAndSeconds)
{
    // Seconds are cut, not rounded, so a clock never shows a second that has not passed: 75.9
    // stays at 1:15.
    EXPECT_EQ (formatMinutesSeconds (75.9), "1:15");
    EXPECT_EQ (formatMinutesSeconds (0.0), "0:00");
    EXPECT_EQ (formatMinutesSeconds (std::nan ("")), "0:00");
    EXPECT_EQ (formatMinutesSeconds (900.0), "15:00");
}

TEST (TempoWidgets, TempoBoxDragsOneTenthPerPixel)
{
    TempoBox box;
    box.setSize (60, 24);
    std::vector<std::pair<double, bool>> calls;
    // Plays the owner's part. Live values are written back to the box during the drag, and the
    // second argument tells them from the one final value at release.
    box.onTempo = [&] (double bpm, bool final)
    {
        calls.emplace_back (bpm, final);
        if (! final)
            box.value = bpm;
    };
    // One press, one move and one release, so a drag that counts gives exactly one live call and
    // one final call. The text is set without a change message and supplies the tempo the drag
    // starts from.
    const auto drag = [&] (const juce::String& text, float dy)
    {
        calls.clear();
        box.setText (text, false);
        const juce::Point<float> down { 20.0f, 100.0f };
        box.mouseDown (eventAt (box, down, down, 1));
        box.mouseDrag (eventAt (box, down.translated (0, dy), down, 1));
        box.mouseUp (eventAt (box, down.translated (0, dy), down, 1));
    };

    // 30 pixels up at a tenth each raise 120 to 123. The release reports the same value again,
    // marked final.
    drag ("120", -30.0f);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_DOUBLE_EQ (calls[0].first, 123.0);
    EXPECT_FALSE (calls[0].second);
    EXPECT_DOUBLE_EQ (calls[1].first, 123.0);
    EXPECT_TRUE (calls[1].second);

    // Two pixels are too little to count as a drag, so not even the release reports a tempo. A
    // slightly shaky click therefore leaves the tempo as it was.
    drag ("120", -2.0f);
    EXPECT_TRUE (calls.empty());

    // 400 pixels down would take 25 to -15, and the value is held at 20.
    drag ("25", 400.0f);
    ASSERT_FALSE (calls.empty());
    EXPECT_DOUBLE_EQ (calls[0].first, 20.0);
}

TEST (TempoWidgets, KnobDoubleClickRestoresTheSwitchAndTheUsualLevel)
{
    MetronomeKnob knob;
    knob.setSize (30, 30);
    knob.setLevel (0.8f);
    std::vector<bool> toggles;
    std::vector<float> levels;
    int gestureEnds = 0;
    knob.onToggle = [&] (bool on) { toggles.push_back (on); };
    knob.onLevel = [&] (float level) { levels.push_back (level); };
    knob.onGestureEnd = [&] { ++gestureEnds; };

    const juce::Point<float> p { 15.0f, 15.0f };
    knob.mouseDown (eventAt (knob, p, p, 1));
    knob.mouseUp (eventAt (knob, p, p, 1));
    EXPECT_TRUE (knob.on);                       // the first click switched it on
    // A double click arrives as a second press with a click count of 2, after the first click has
    // already done its work. The knob has to take back that switch as well as reset the level.
    knob.mouseDown (eventAt (knob, p, p, 2));
    knob.mouseUp (eventAt (knob, p, p, 2));
    EXPECT_FALSE (knob.on);                      // ... and the double click undid that
    EXPECT_FLOAT_EQ (knob.level, 0.46f);
    EXPECT_EQ (toggles, (std::vector<bool> { true, false }));
    ASSERT_EQ (levels.size(), 1u);
    EXPECT_FLOAT_EQ (levels[0], 0.46f);
    // The two clicks together count as one finished gesture, so whoever listens for the end hears
    // of it once.
    EXPECT_EQ (gestureEnds, 1);

    // A drag switches a silent knob on; 140 px up is the whole range.
    toggles.clear();
    knob.mouseDown (eventAt (knob, p, p, 1));
    // The drag starts at the 0.46 left by the double click. 70 of 140 pixels add 0.5, which gives
    // 0.96.
    knob.mouseDrag (eventAt (knob, p.translated (0, -70), p, 1));
    knob.mouseUp (eventAt (knob, p.translated (0, -70), p, 1));
    EXPECT_TRUE (knob.on);
    EXPECT_NEAR (knob.level, 0.96f, 1e-5f);
    EXPECT_EQ (toggles, (std::vector<bool> { true }));

    // A MIDI move never switches it on and reports even without a change.
    knob.setOn (false);
    levels.clear();
    // The knob already stands at 0.96 from the drag, so this call changes nothing and must still
    // report. The NaN after it is reported too, which makes two entries.
    knob.setNormalisedValue (0.96f);
    knob.setNormalisedValue (std::nan (""));
    EXPECT_FALSE (knob.on);
    EXPECT_EQ (levels.size(), 2u);
}

TEST_F (TransportMain, TypedTempoIsSavedNormalised)
{
    struct Case
    {
        const char* typed;
        const char* saved;
    };
    for (const Case& c : { Case { "88.54", "88.5" }, Case { "120.04", "120" }, Case { "abc", "120" },
                           Case { "500", "300" } })
    {
        main->tempoBox->setText (c.typed, false);
        main->applyTypedTempo();
        EXPECT_EQ (jq (session(), ".metronomeBpm"), c.saved) << c.typed;
        // The engine's own copy of the tempo is atomic and must follow each accepted entry, along
        // with the component's value and the session file.
        EXPECT_DOUBLE_EQ (main->engine.hostTempo.load(), main->tempo);
    }
    // The metronome is off: a tempo change shows no status.
    EXPECT_FALSE (main->getLastStatusText().startsWith ("Metronome"));
    main->setMetronomeOn (true);
    // 97.25 lies exactly between two tenths and rounds up to 97.3. With the metronome on, the
    // change now shows a status.
    main->setTempo (97.25, true);
    EXPECT_EQ (main->getLastStatusText(), "Metronome at 97.3.");
    EXPECT_EQ (jq (session(), ".metronomeOn"), "true");
}

// The tempo box holds typed tempos to 20..300 and keeps the tempo it had
// when the entry is not a tempo at all; it looks like the other number fields.
TEST_F (TransportMain, TempoBoxClampsAndKeepsThePreviousTempo)
{
    auto& box = *main->tempoBox;
    EXPECT_EQ (box.getJustificationType().getFlags(), juce::Justification::centred);
    EXPECT_EQ (box.getFont().getHeight(), 13.0f);
    EXPECT_EQ (box.getLeftIndent(), 4);
    EXPECT_EQ (box.getTopIndent(), 0);
    for (auto* field : { &main->meterBeatsField, &main->meterUnitField })
    {
        EXPECT_EQ (field->getJustificationType().getFlags(), juce::Justification::centred);
        EXPECT_EQ (field->getFont().getHeight(), 13.0f);
    }

    // The rows run in order and each starts from the tempo before it. Starting at 96 and going to
    // 300 first shows that "abc", the empty text, "0" and "." keep the current tempo instead of
    // falling back to 120.
    main->setTempo (96.0, false);
    for (const TypedCase& c : { TypedCase { "1000", 300.0, "300" }, TypedCase { "abc", 300.0, "300" },
                                TypedCase { "", 300.0, "300" }, TypedCase { "0", 300.0, "300" }, TypedCase { ".", 300.0, "300" },
                                TypedCase { "12", 20.0, "20" }, TypedCase { "1.2.3", 20.0, "20" },
                                TypedCase { "88.54", 88.5, "88.5" } })
    {
        // Typed as a user types: the field's restrictions and filter see it.
        box.setText ({}, false);
        box.insertTextAtCaret (c.typed);
        // Runs the message loop briefly, so that messages the editor posted on insertion are
        // delivered before the entry is applied.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        main->applyTypedTempo();
        EXPECT_DOUBLE_EQ (main->tempo, c.tempo) << c.typed;
        EXPECT_EQ (box.getText(), c.shown) << c.typed;
    }
}

TEST_F (TransportMain, TimeSignatureFitsOrRefusesGrids)
{
    main->setGridDivision (32);
    main->setRollGrid (16);
    main->meterBeatsField.setText ("9", false);
    main->meterUnitField.setText ("4", false);
    main->setTimeSignature();
    EXPECT_EQ (main->getLastStatusText(), "9/4");
    // A meter change fits both grids instead of refusing. 9/4 would need 72 steps at grid 32 and
    // 36 at grid 16, so both fall to 8, which gives 18.
    EXPECT_EQ (main->meter.gridDivision, 8);
    EXPECT_EQ (main->meter.rollGrid, 8);
    // Joining the four keys into one line checks them from a single read of the file, so they must
    // have been saved together.
    EXPECT_EQ (jq (session(), "[.meterBeats, .meterUnit, .gridDivision, .rollGrid] | map(tostring) | join(\",\")"),
               "9,4,8,8");
    EXPECT_EQ (main->engine.meterBeats.load(), 9);

    main->meterUnitField.setText ("8", false);
    main->setTimeSignature();
    // 9/8 at grid 32 would need 36 steps. Asking for a grid under a fixed meter is refused with a
    // message and the old grid stays, unlike a meter change, which adjusts the grid.
    main->setGridDivision (32);
    EXPECT_EQ (main->getLastStatusText(), "That grid does not fit the time signature.");
    EXPECT_EQ (main->meter.gridDivision, 8);
    main->setGridDivision (128);
    EXPECT_EQ (main->getLastStatusText(), "Sequencer grid off. Steps can start and end anywhere.");
    main->setGridDivision (7);   // not a grid: ignored
    EXPECT_EQ (main->meter.gridDivision, 128);

    // Bad fields: empty beats keep the beats, "99" holds to 12, an empty unit gives 2.
    struct Case
    {
        const char* beats;
        const char* unit;
        int expectBeats, expectUnit;
    };
    // Each row starts from the meter the last one left. The first two keep the 9 set above, and
    // unit "3" snaps to 4.
    for (const Case& c : { Case { "", "4", 9, 4 }, Case { "-3", "3", 9, 4 }, Case { "99", "16", 12, 16 },
                           Case { "4", "", 4, 2 } })
    {
        main->meterBeatsField.setText (c.beats, false);
        main->meterUnitField.setText (c.unit, false);
        main->setTimeSignature();
        EXPECT_EQ (main->meter.beats, c.expectBeats) << c.beats << "/" << c.unit;
        EXPECT_EQ (main->meter.unit, c.expectUnit) << c.beats << "/" << c.unit;
    }
}

TEST_F (TransportMain, MeterAndLevelsComeBackAtStartWithTheMetronomeOff)
{
    main->meterBeatsField.setText ("7", false);
    main->meterUnitField.setText ("8", false);
    main->setTimeSignature();
    main->setMetronomeLevel (0.7f, true);
    main->setMetronomeOn (true);
    main->setTempo (133.3, true);
    // The first component is destroyed before the second is built, so that the new one reads the
    // settings as a finished session left them.
    main.reset();

    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->meter.beats, 7);
    EXPECT_EQ (main->meter.unit, 8);
    // A bar of 7/8 in sixteenths has 7 * 16 / 8 = 14 steps. The drum rack must receive the
    // restored meter, not only the component's own field.
    EXPECT_EQ (main->drumRack.meterState().stepsPerBar, 14);
    EXPECT_DOUBLE_EQ (main->tempo, 133.3);
    EXPECT_EQ (main->tempoBox->getText(), "133.3");
    EXPECT_FLOAT_EQ (main->metronomeKnob->level, 0.7f);
    // The metronome was on when the session closed. Its level comes back but its switch does not,
    // in the knob and in the engine alike.
    EXPECT_FALSE (main->metronomeKnob->on);
    EXPECT_FALSE (main->engine.metronomeOn.load());

    // A stored grid that no longer fits the stored meter is fitted to it.
    SettingsStore::setSessionInt ("meterBeats", 12);
    SettingsStore::setSessionInt ("meterUnit", 2);
    SettingsStore::setSessionInt ("gridDivision", 32);
    main.reset();
    main = std::make_unique<MainComponent>();
    EXPECT_EQ (main->meter.beats, 12);
    // 12/2 needs 192 steps at grid 32 and still 48 at grid 8. Grid 4 gives 24, the first of the
    // offered grids to fit on the way down.
    EXPECT_EQ (main->meter.gridDivision, 4);
}

TEST_F (TransportMain, TapTempoSetsTheTempo)
{
    main->setTapTempoMode (true);
    main->tapTempoAt (10000.0);
    EXPECT_EQ (main->getLastStatusText(), "Tap again to set the tempo.");
    main->tapTempoAt (10500.0);
    EXPECT_EQ (main->getLastStatusText(), "Tempo 120.");
    main->tapTempoAt (10900.0);
    main->tapTempoAt (11300.0);
    // The intervals are 500, 400 and 400 ms. Their mean of 433.3 ms gives 138.46, which is
    // normalised to 138.5 before it is shown and saved.
    EXPECT_EQ (main->getLastStatusText(), "Tempo 138.5.");
    EXPECT_EQ (jq (session(), ".metronomeBpm"), "138.5");
    main->setTapTempoMode (false);
    EXPECT_EQ (main->getLastStatusText(), "Tap tempo off.");
}

TEST_F (TransportMain, ThePianoRollFollowsTheMeterItsGridAndTheCountIn)
{
    main->meterBeatsField.setText ("3", false);
    main->meterUnitField.setText ("4", false);
    main->setTimeSignature();
    EXPECT_EQ (main->keyboardSynth.beats, 3);
    EXPECT_EQ (main->keyboardSynth.unit, 4);
    main->setRollGrid (8);
    EXPECT_EQ (main->keyboardSynth.grid, 8);
    EXPECT_EQ (main->meter.rollGrid, 8);

    // The roll asks for the count-in; the recording starts only when it is over.
    main->countIn = true;
    main->keyboardSynth.setRollRecording (true);
    EXPECT_FALSE (main->keyboardSynth.isRollRecording());
    // -1 means that no count-in is pending. The request sets the id and leaves the roll not
    // recording, so the two states must be checked separately.
    EXPECT_EQ (main->pendingCountInId, 1);
    // The same request again stops the count-in.
    main->keyboardSynth.setRollRecording (true);
    EXPECT_EQ (main->getLastStatusText(), "Count-in stopped.");
    EXPECT_EQ (main->pendingCountInId, -1);
    // Without the count-in it starts at once.
    main->countIn = false;
    main->keyboardSynth.setRollRecording (true);
    EXPECT_TRUE (main->keyboardSynth.isRollRecording());
    // Ends the recording before the fixture takes the component down.
    main->keyboardSynth.setRollRecording (false);
}
