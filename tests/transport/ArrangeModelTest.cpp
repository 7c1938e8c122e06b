/*
 * Tests the arrangement's state by itself, with no component or engine. The first three tests
 * cover its text form: writing and reading back, older or partial text that must leave other
 * fields alone, and malformed text. The last two call the functions behind the tool switches, the
 * knobs and the loop range, and look at how values are clamped and rounded. Each test builds its
 * own state, but within a test the steps often build on what earlier ones left behind.
 */
#include "support/AudioTestTools.h"
#include "transport/ArrangeState.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // Runs jq over a text and returns its compact output.
    juce::String jq (const juce::String& filter, const juce::String& text)
    {
        // The folder has to outlive the shell call, so it is a local of this function. The filter
        // is put between single quotes and must not contain one itself.
        TempFolder temp;
        const auto file = temp.folder.getChildFile ("a.json");
        file.replaceWithText (text);
        return shell ("jq -c '" + filter + "' " + quoted (file)).trim();
    }
}

// Fills a state with values away from the defaults, writes it as text and reads that into a second
// state. Key order needs jq, so that part is left out without it, while the round trip is checked
// either way.
TEST (ArrangeModel, TextKeepsItsKeyOrderAndReadsBack)
{
    ArrangeState a;
    a.arrangeRegions.push_back ({ "r1", "c1", "Verse", 2, 4.5 });
    a.arrangeMute[1] = a.arrangeSolo[2] = a.arrangeMono[3] = a.arrangeArm[7] = true;
    a.arrangeLoopFrom = 2.0;
    a.arrangeLoopTo = 6.25;
    ASSERT_TRUE (a.applyArrangeToolOn (4, ArrangeToolKind::fx, true));
    ASSERT_TRUE (a.applyArrangeToolOn (4, ArrangeToolKind::glitch, true));
    // Sets the first and last of 64 bits. A double holds only 53 bits exactly, so the lowest one
    // would be lost if the value were stored as a plain JSON number.
    a.arrangeTools[4].glitchSteps = 0x8000000000000001ull;
    a.arrangeTools[4].fx.reverb.extra[1] = 0.9f;
    ASSERT_TRUE (a.applyArrangeToolOn (6, ArrangeToolKind::arp, true));
    a.arrangeTools[6].arp.pattern = 5;

    const auto text = a.arrangeToText();
    EXPECT_TRUE (text.contains ("\r\n")) << "multi-line layout";
    if (haveTool ("jq"))
    {
        EXPECT_EQ (jq ("keys_unsorted", text), R"(["regions","mute","solo","mono","arm","loopFrom","loopTo","tools"])");
        EXPECT_EQ (jq (".regions[0]|keys_unsorted", text), R"(["id","clip","name","track","beat"])");
        EXPECT_EQ (jq (".tools[0]|keys_unsorted", text), R"(["eq","fx","glitch","comp","limit","drive","arp"])");
        // These are the values that switching FX on gave the reverb, not ones set by the test.
        EXPECT_EQ (jq (".tools[4].fx.reverb|[.on,.mix,.a,.b]", text), "[true,0.28,0.55,0.35]");
    }

    ArrangeState b;
    b.arrangeFromText (text);
    ASSERT_EQ (b.arrangeRegions.size(), 1u);
    EXPECT_EQ (b.arrangeRegions[0].name, "Verse");
    EXPECT_EQ (b.arrangeRegions[0].track, 2);
    EXPECT_EQ (b.arrangeRegions[0].beat, 4.5);
    EXPECT_EQ (b.arrangeMute, a.arrangeMute);
    EXPECT_EQ (b.arrangeSolo, a.arrangeSolo);
    EXPECT_EQ (b.arrangeMono, a.arrangeMono);
    EXPECT_EQ (b.arrangeArm, a.arrangeArm);
    EXPECT_EQ (b.arrangeLoopTo, 6.25);
    EXPECT_EQ (b.arrangeTools[4].fx.reverb, a.arrangeTools[4].fx.reverb);
    EXPECT_EQ (b.arrangeTools[4].glitchSteps, 0x8000000000000001ull);
    EXPECT_EQ (b.arrangeTools[4].glitchKind, 1);
    EXPECT_EQ (b.arrangeTools[6].arp, a.arrangeTools[6].arp);
    // Writing the second state again must give the same text, which also covers written fields
    // that have no check of their own above.
    EXPECT_EQ (b.arrangeToText(), text);
}

// Starts from a state with some fields set and loads two texts over it, to show which fields a
// text replaces and which it leaves.
TEST (ArrangeModel, OlderAndPartialFormsTouchOnlyWhatTheyHold)
{
    ArrangeState s;
    s.arrangeMute[5] = true;
    s.arrangeLoopTo = 9.0;
    s.arrangeTools[0].compOn = true;
    s.arrangeRegions.push_back ({ "old", "c", "x", 0, 0.0 });

    // A bare array: regions only; clamped track and beat, default name.
    s.arrangeFromText (R"([{"id":"r","clip":"c","track":9,"beat":-2}, 5, {"id":"","clip":"c"}, {"id":"q"}])");
    // One of the four entries survives: the others are a number, an entry with an empty id and one
    // without a clip. The old region is gone, track 9 becomes 7 and beat -2 becomes 0.
    ASSERT_EQ (s.arrangeRegions.size(), 1u);
    EXPECT_EQ (s.arrangeRegions[0].track, 7);
    EXPECT_EQ (s.arrangeRegions[0].beat, 0.0);
    EXPECT_EQ (s.arrangeRegions[0].name, "clip");
    EXPECT_TRUE (s.arrangeMute[5]);
    EXPECT_EQ (s.arrangeLoopTo, 9.0);
    EXPECT_TRUE (s.arrangeTools[0].compOn);

    // Three mute flags set tracks 0..2 only; "fx" beats the older top-level
    // block; a missing arp octaves and gate read 2 and 0.7, a small gate 0.15.
    s.arrangeFromText (R"({"mute":[true,true,false],
        "tools":[{"reverb":{"on":true,"mix":0.9},"fx":{"reverb":{"on":true,"mix":0.4}},"arp":{"on":true,"pattern":3}},
                 "skip",
                 {"arp":{"gate":0.05,"octaves":9,"rate":-4}}]})");
    EXPECT_TRUE (s.arrangeMute[0]);
    EXPECT_FALSE (s.arrangeMute[2]);
    EXPECT_TRUE (s.arrangeMute[5]);
    // The bare array above left this at 9. The object form sets the loop ends even when it doesn't
    // name them.
    EXPECT_EQ (s.arrangeLoopTo, 0.0) << "absent loop values read as 0";
    EXPECT_FLOAT_EQ (s.arrangeTools[0].fx.reverb.mix, 0.4f);
    EXPECT_EQ (s.arrangeTools[0].arp.octaves, 2);
    EXPECT_FLOAT_EQ (s.arrangeTools[0].arp.gate, 0.7f);
    EXPECT_TRUE (s.arrangeTools[0].compOn) << "an absent sub-object leaves its tool alone";
    // The text entry "skip" keeps its place in the list, so the third entry still belongs to track
    // 2. Its gate of 0.05 rises to 0.15, 9 octaves become 4 and the rate of -4 becomes 0.
    EXPECT_FLOAT_EQ (s.arrangeTools[2].arp.gate, 0.15f);
    EXPECT_EQ (s.arrangeTools[2].arp.octaves, 4);
    EXPECT_EQ (s.arrangeTools[2].arp.rate, 0);
}

// Loads text that is broken or has wrong types, expecting usable entries to be kept and odd values
// to be brought into range, then loads a very long list.
TEST (ArrangeModel, BadTextNeverBreaksTheModel)
{
    // regions is the expected count; track and beat describe the first region and are compared
    // only when there is one.
    struct Case { const char* text; size_t regions; int track; double beat; };
    const Case cases[] {
        { "not json {", 0, 0, 0.0 },
        { "42", 0, 0, 0.0 },
        { R"([1, "a", [2], null])", 0, 0, 0.0 },
        { R"({"regions":[{"id":"a","clip":"b","track":"x","beat":"1e400"}]})", 1, 0, 0.0 },
        { R"({"regions":[{"id":"a","clip":"b","track":"6.9","beat":"3.5"}]})", 1, 6, 3.5 },
        { R"({"regions":[{"id":"a","clip":"b","track":-3.7,"beat":1e300}]})", 1, 0, 1e300 },
        { R"({"regions":"x","mute":"y","tools":[1,2,{"eq":{"points":[1,{"on":true,"type":99,"gain":50}]}}]})", 0, 0, 0.0 },
    };
    for (const auto& c : cases)
    {
        ArrangeState s;
        s.arrangeFromText (c.text);
        ASSERT_EQ (s.arrangeRegions.size(), c.regions) << c.text;
        if (c.regions > 0)
        {
            // Numbers written as text are read too: "6.9" is cut to 6, while "x" gives 0 and -3.7
            // is raised to 0.
            EXPECT_EQ (s.arrangeRegions[0].track, c.track) << c.text;
            // "1e400" is too large for a double and reads as 0. 1e300 still fits and is kept, so
            // beats have no upper limit here.
            EXPECT_EQ (s.arrangeRegions[0].beat, c.beat) << c.text;
        }
    }
    ArrangeState s;
    s.arrangeFromText (R"({"tools":[1,2,{"eq":{"points":[1,{"on":true,"type":99,"gain":50}]}}]})");
    // The plain numbers in both lists keep their places, so this is tool 2, point 1. Type 99 comes
    // down to 5 and a gain of 50 to 12.
    EXPECT_EQ (s.arrangeTools[2].eqPoints[1].shape, 5);
    EXPECT_EQ (s.arrangeTools[2].eqPoints[1].gain, 12.0f);

    // A hundred thousand regions all load.
    std::string big ("[");
    for (int i = 0; i < 100000; ++i)
        big += (i > 0 ? ",{\"id\":\"r" : "{\"id\":\"r") + std::to_string (i) + "\",\"clip\":\"c\",\"track\":"
               + std::to_string (i % 8) + ",\"beat\":" + std::to_string (i) + "}";
    big += "]";
    s.arrangeFromText (juce::String (big));
    EXPECT_EQ (s.arrangeRegions.size(), 100000u);
}

// Switching a tool on also selects it, and the knob function acts on whatever track, tool and EQ
// point are selected. The later steps therefore set the selection before they turn a knob.
TEST (ArrangeModel, ToolSwitchesAndKnobs)
{
    ArrangeState s;
    // FX on from all blocks off: the reverb with its starting values.
    ASSERT_TRUE (s.applyArrangeToolOn (0, ArrangeToolKind::fx, true));
    // A reference to the live state, so the checks after the switch-off see the new values.
    const auto& fx = s.arrangeTools[0].fx;
    EXPECT_TRUE (fx.reverb.on);
    EXPECT_FLOAT_EQ (fx.reverb.mix, 0.28f);
    EXPECT_EQ (s.arrangeSelectedTrack, 0);
    EXPECT_EQ (s.arrangeSelectedTool, ArrangeToolKind::fx);
    // With a second block on, the next call shows that switching FX off clears the blocks
    // together. The tool selection then goes to -1.
    s.arrangeTools[0].fx.delay.on = true;
    ASSERT_TRUE (s.applyArrangeToolOn (0, ArrangeToolKind::fx, false));
    EXPECT_FALSE (fx.reverb.on || fx.delay.on || fx.chorus.on);
    EXPECT_EQ (s.arrangeSelectedTool, -1);

    // EQ on turns the fourth point on only when none is on.
    ASSERT_TRUE (s.applyArrangeToolOn (1, ArrangeToolKind::eq, true));
    EXPECT_TRUE (s.arrangeTools[1].eqPoints[3].on);
    s.arrangeTools[2].eqPoints[0].on = true;
    ASSERT_TRUE (s.applyArrangeToolOn (2, ArrangeToolKind::eq, true));
    EXPECT_FALSE (s.arrangeTools[2].eqPoints[3].on);
    // Track 8 is one past the last, and 7 is not accepted as a tool either.
    EXPECT_FALSE (s.applyArrangeToolOn (8, ArrangeToolKind::eq, true));
    EXPECT_FALSE (s.applyArrangeToolOn (0, 7, true));

    // EQ frequency knob: 20 Hz .. 20 kHz on a log scale.
    s.arrangeSelectedTrack = 2;
    s.arrangeSelectedTool = ArrangeToolKind::eq;
    s.arrangeSelectedEqPoint = 3;
    s.applyArrangeToolValue (0, 0.5f);
    // Halfway on the log scale is 20 times the square root of 1000, which is 632.456 Hz.
    EXPECT_NEAR (s.arrangeTools[2].eqPoints[3].freq, 632.456f, 0.01f);
    s.applyArrangeToolValue (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NEAR (s.arrangeTools[2].eqPoints[3].freq, 632.456f, 0.01f) << "a value that is not finite changes nothing";

    // Arp knobs round halves to even and clamp; the gate has a floor.
    s.arrangeSelectedTool = ArrangeToolKind::arp;
    // The rows run in order on one state, and each lists all four values as they stand after its
    // knob moved, so a row depends on those before it. On knob 0, 2.5 goes to 2, 3.5 to 4 and 99
    // to 7.
    const struct { int knob; float value; int pattern, rate, octaves; float gate; } arp[] {
        { 0, 2.5f, 2, 2, 2, 0.7f }, { 0, 3.5f, 4, 2, 2, 0.7f }, { 0, 99.0f, 7, 2, 2, 0.7f },
        { 1, -3.0f, 7, 0, 2, 0.7f }, { 2, 0.4f, 7, 0, 1, 0.7f }, { 3, 0.01f, 7, 0, 1, 0.15f }, { 3, 4.0f, 7, 0, 1, 1.0f },
    };
    for (const auto& c : arp)
    {
        s.applyArrangeToolValue (c.knob, c.value);
        const auto& a = s.arrangeTools[2].arp;
        EXPECT_EQ (a.pattern, c.pattern) << c.knob << " " << c.value;
        EXPECT_EQ (a.rate, c.rate);
        EXPECT_EQ (a.octaves, c.octaves);
        EXPECT_FLOAT_EQ (a.gate, c.gate);
    }
}

// Each case gives two ends in either order and expects them sorted, with negative ones raised to
// 0. -3 and -1 both end at 0, which is no range.
TEST (ArrangeModel, LoopRangeOrdersAndClamps)
{
    // The range from 2 to 2.2 keeps its ends but is too short to count as set.
    const struct { double a, b, from, to; bool set; } cases[] {
        { 12, 4, 4, 12, true }, { -3, -1, 0, 0, false }, { 2, 2.2, 2, 2.2, false }, { -2, 8, 0, 8, true },
    };
    for (const auto& c : cases)
    {
        ArrangeState s;
        // Starts with the switch off, so the check below shows that the call turns it on, even
        // when the range doesn't count as set.
        s.arrangeLoopOn = false;
        s.applyArrangeLoopRange (c.a, c.b);
        EXPECT_EQ (s.arrangeLoopFrom, c.from) << c.a << " " << c.b;
        EXPECT_EQ (s.arrangeLoopTo, c.to);
        EXPECT_TRUE (s.arrangeLoopOn);
        EXPECT_EQ (s.arrangeLoopRangeSet(), c.set);
    }
    ArrangeState s;
    // An infinite end is not stored, and the valid 4 beside it isn't taken over either.
    s.applyArrangeLoopRange (std::numeric_limits<double>::infinity(), 4);
    EXPECT_EQ (s.arrangeLoopTo, 0.0);
}
