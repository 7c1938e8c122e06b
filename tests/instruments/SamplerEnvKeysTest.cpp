#include "SamplerPanelTestUtil.h"

#include <vector>

// The envelope graph's dots and labels, the on-screen keyboard's size and
// notes, and the panel's picture as ImageMagick reads it.

using SamplerEnvKeys = samplertest::PanelFixture;
using UiTest::mouseAt;
using samplertest::clickNow;

namespace
{
    juce::StringArray labels (const SamplePiano::EnvGraph& graph)
    {
        juce::StringArray texts;
        for (int i = 0; i < SamplePiano::EnvGraph::numDots; ++i)
            texts.add (graph.labelText (i));
        return texts;
    }

    void dragDot (SamplePiano::EnvGraph& graph, int dot, juce::Point<float> to)
    {
        const auto from = graph.geometry().dots[dot];
        graph.mouseDown (mouseAt (graph, from, from));
        ASSERT_EQ (graph.dragged, dot);
        graph.mouseDrag (mouseAt (graph, to, from));
        graph.mouseUp (mouseAt (graph, to, from));
        EXPECT_EQ (graph.dragged, -1);
    }
}

TEST_F (SamplerEnvKeys, EnvelopeDotsMoveTheKnobsAndPutThemBack)
{
    auto& graph = piano->envGraph;
    ASSERT_GT (graph.getWidth(), 100);
    EXPECT_EQ (labels (graph).joinIntoString ("|"), "Attack 10 ms|Decay 120 ms|Sustain 80%|Release 300 ms");
    EXPECT_EQ (SamplePiano::EnvGraph::formatTime (0.9996), "1000 ms");
    EXPECT_EQ (SamplePiano::EnvGraph::formatTime (1.234), "1.23 s");

    // Far right of each segment: the longest times; the decay dot's height is the sustain.
    const auto geo = graph.geometry();
    dragDot (graph, SamplePiano::EnvGraph::attackDot, { geo.left + geo.segment + 30, 0 });
    dragDot (graph, SamplePiano::EnvGraph::decayDot, { graph.getWidth() + 50.0f, geo.top + geo.height * 0.75f });
    dragDot (graph, SamplePiano::EnvGraph::releaseDot, { geo.left + 3.5f * geo.segment, 0 });
    EXPECT_EQ (labels (graph).joinIntoString ("|"), "Attack 1.00 s|Decay 2.00 s|Sustain 25%|Release 500 ms");
    EXPECT_EQ (jq (".attack, .decay, .sustain, .release"), "1,2,0.25,0.5");

    // A double-click more than 14 px from every dot does nothing; on the
    // decay dot it puts back Decay and Sustain, not Attack.
    const juce::Point<float> empty (geo.left + 2.0f * geo.segment, geo.top);
    graph.mouseDown (mouseAt (graph, empty, empty, 2));
    EXPECT_EQ (piano->settings.decay, 2.0f);
    const auto decay = graph.geometry().dots[SamplePiano::EnvGraph::decayDot];
    graph.mouseDown (mouseAt (graph, decay, decay, 2));
    EXPECT_EQ (graph.dragged, -1);
    graph.mouseUp (mouseAt (graph, decay, decay, 2));
    EXPECT_EQ (labels (graph).joinIntoString ("|"), "Attack 1.00 s|Decay 120 ms|Sustain 80%|Release 500 ms");
    EXPECT_EQ (jq (".attack, .decay, .sustain"), "1,0.12,0.8");
}

// Section heights 240, 290 and 430 give no keys, the smallest keys and the
// full keys; widths give 1, 2 and 8 octaves with the top key at 119.
TEST_F (SamplerEnvKeys, KeyboardSizeFollowsThePanel)
{
    struct Row { int w, h, keyHeight, octaves, maxBase; };
    for (auto r : { Row { 1280, 240, 0, 7, 36 }, Row { 1280, 290, 8, 7, 36 }, Row { 1280, 430, 148, 7, 36 },
                    Row { 247, 430, 148, 1, 108 }, Row { 248, 430, 148, 1, 108 }, Row { 416, 430, 148, 2, 96 },
                    Row { 1424, 430, 148, 8, 24 }, Row { 3000, 430, 148, 8, 24 } })
    {
        piano->setSize (r.w, r.h);
        EXPECT_EQ (piano->keyHeight(), r.keyHeight) << r.w << " x " << r.h;
        EXPECT_EQ (piano->keyOctaves(), r.octaves) << r.w;
        EXPECT_EQ (piano->maxKeyBase(), r.maxBase) << r.w;
        const float y = (float) piano->keysTop + 140.0f;
        EXPECT_EQ (piano->keyAt ((float) r.w - 9.0f, y), r.keyHeight < 148 ? -1 : r.maxBase >= 48 ? 48 + 12 * r.octaves - 1
                                                                                                   : r.maxBase + 12 * r.octaves - 1)
            << r.w << " x " << r.h;
        EXPECT_EQ (piano->pitchWheelControl.getHeight(), r.keyHeight);
    }
    piano->setSize (1280, 240);
    EXPECT_EQ (piano->keyAt (200, (float) piano->keysTop), -1);

    // Narrowing below the stored base shows the top octaves and disables
    // octave up; the stored base stays and the next step starts from the shown one.
    piano->setSize (416, 430);
    piano->setKeyBase (96);
    EXPECT_EQ (piano->keyBase, 96);
    EXPECT_FALSE (piano->octaveUpButton.isEnabled());
    piano->setSize (1280, 430);
    EXPECT_EQ (piano->keyBase, 96);
    EXPECT_EQ (piano->shownKeyBase(), 36);
    EXPECT_FALSE (piano->octaveUpButton.isEnabled());
    EXPECT_EQ (piano->keyBaseLabel.getText(), "C2");
    clickNow (piano->octaveDownButton);
    EXPECT_EQ (piano->keyBase, 24);
    EXPECT_EQ (jq (".keyBase"), "24");
}

// A drag across three keys moves one held note: each note is released
// before the next starts, all at velocity 0.9; leaving the keys releases it.
TEST_F (SamplerEnvKeys, DragAcrossKeysPlaysOneNoteAtATime)
{
    piano->loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    juce::StringArray events;
    piano->onNote = [&events] (int note, float velocity, bool on)
    {
        events.add ((on ? "on " : "off ") + juce::String (note) + (on ? " " + juce::String (velocity, 2) : juce::String()));
    };
    const float t = (1280.0f - 80.0f) / 49.0f;
    const float y = (float) piano->keysTop + 130.0f;   // white keys only
    const auto atKey = [&] (int i) { return juce::Point<float> (72.0f + t * ((float) i + 0.5f), y); };
    const auto down = atKey (0);
    piano->mouseDown (mouseAt (*piano, down, down));
    piano->mouseDrag (mouseAt (*piano, atKey (0) + juce::Point<float> (3, 0), down));
    piano->mouseDrag (mouseAt (*piano, atKey (1), down));
    piano->mouseDrag (mouseAt (*piano, atKey (2), down));
    piano->mouseDrag (mouseAt (*piano, { atKey (2).x, 20.0f }, down));
    piano->mouseUp (mouseAt (*piano, { atKey (2).x, 20.0f }, down));
    EXPECT_EQ (events.joinIntoString (","), "on 36 0.90,off 36,on 38 0.90,off 38,on 40 0.90,off 40");

    // The black key between the first two whites, in the upper part.
    EXPECT_EQ (piano->keyAt (72.0f + t, (float) piano->keysTop + 10.0f), 37);
    EXPECT_EQ (piano->keyAt (72.0f + t + 1.0f, (float) piano->keysTop + 100.0f), 38);
}

// The picture: black panel, dark outline, drop area outline brighter while
// a drag hovers, white keys 0xffc5cacf, a played key 0xffe7e9ea, black keys
// 0xff0c0c0c and a played black key 0xff6e7681.
TEST_F (SamplerEnvKeys, PanelPicture)
{
    piano->loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    const float t = (1280.0f - 80.0f) / 49.0f;
    const int white = (int) (72.0f + t * 2.5f), black = (int) (72.0f + t * 4.0f);
    const int top = piano->keysTop;
    const auto keyPixels = [&] { return UiTest::pixelsAt (UiTest::snapshot (*piano), {
        { white, top + 130 }, { black, top + 20 }, { 0, 200 }, { 640, 2 }, { 8, piano->dropArea.getCentreY() } }); };

    auto px = keyPixels();
    EXPECT_EQ (UiTest::hex (px[0]), "ffc5cacf");
    EXPECT_EQ (UiTest::hex (px[1]), "ff0c0c0c");
    EXPECT_EQ (UiTest::hex (px[2]), "ff22282a");
    EXPECT_EQ (UiTest::hex (px[3]), "ff000000");
    EXPECT_TRUE (UiTest::near (px[4], 0xff6e7681, 40)) << UiTest::hex (px[4]);

    piano->noteOn (40, 0.9f);   // white key 2 from C2
    piano->noteOn (42, 0.9f);   // the black key between white keys 3 and 4
    piano->fileDragEnter ({ "/x/a.wav" }, 5, 5);
    px = keyPixels();
    EXPECT_EQ (UiTest::hex (px[0]), "ffe7e9ea");
    EXPECT_EQ (UiTest::hex (px[1]), "ff6e7681");
    EXPECT_TRUE (UiTest::near (px[4], 0xffe7e9ea, 40)) << UiTest::hex (px[4]);

    // Released keys go dark again; a key held only by the pedal is not lit.
    piano->setSustainPedal (true);
    piano->noteOff (40);
    piano->noteOff (42);
    px = keyPixels();
    EXPECT_EQ (UiTest::hex (px[0]), "ffc5cacf");
    EXPECT_EQ (UiTest::hex (px[1]), "ff0c0c0c");
}

// Sizes down to nothing lay out without negative sizes; the knobs stay
// inside the panel and a panel too narrow for them gives them no width.
TEST_F (SamplerEnvKeys, TinyPanelsLayOutWithoutNegativeSizes)
{
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (10, 5), juce::Point<int> (70, 100), juce::Point<int> (300, 240) })
    {
        piano->setSize (size.x, size.y);
        for (auto* child : piano->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
        for (int k = 0; k < SamplePiano::numKnobs; ++k)
            if (knob (k).getWidth() > 0)
                EXPECT_LE (knob (k).getRight(), size.x - 8) << k << " at " << size.x << " x " << size.y;
        UiTest::snapshot (*piano);
        EXPECT_EQ (piano->keyAt (40, 40), -1);
    }
    piano->setSize (70, 400);
    EXPECT_EQ (knob (SamplePiano::levelKnob).getWidth(), 0);
}
