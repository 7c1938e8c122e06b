#include "SamplerPanelTestUtil.h"
#include "midi/MidiMapOverlay.h"

#include <cmath>

// The Sampler panel's controls: value texts, Reset, the LFO buttons, MIDI
// links and drops, checked in the settings and in "sampler.json".

using SamplerPanel = samplertest::PanelFixture;
using samplertest::clickNow;

TEST_F (SamplerPanel, SpeedAndRootTexts)
{
    auto& speed = knob (SamplePiano::speedKnob);
    EXPECT_EQ (speed.getText(), "3.1 Hz");
    clickNow (piano->syncButton);
    EXPECT_TRUE (piano->settings.lfoSync);
    EXPECT_EQ (jq (".lfoSync"), "true");
    struct Row { double v; const char* text; };
    for (auto r : { Row { 0.65, "1/8" }, Row { 0.0, "4 bars" }, Row { 1.0, "1/64" }, Row { 0.5, "1/4" } })
    {
        speed.setValue (r.v);
        EXPECT_EQ (speed.getText(), r.text) << r.v;
    }
    clickNow (piano->syncButton);
    speed.setValue (1.0);
    EXPECT_EQ (speed.getText(), "20.0 Hz");

    auto& root = knob (SamplePiano::rootKnob);
    piano->settings.rootCents = 19.6f;
    root.setValue (69);
    EXPECT_EQ (root.getText(), "A4 +20");
    piano->settings.rootCents = -0.4f;
    EXPECT_EQ (root.getText(), "A4");
    piano->settings.rootCents = -12.0f;
    root.setValue (60);
    EXPECT_EQ (root.getText(), "C4 -12");
}

// Reset puts the knobs and switches back, keeps the sample, its Root and
// the found note that a double-click on Root returns to.
TEST_F (SamplerPanel, ResetKeepsTheSampleAndItsRoot)
{
    piano->loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    ASSERT_EQ (piano->settings.root, 69);
    knob (SamplePiano::speedKnob).changeTo (0.2);
    knob (SamplePiano::levelKnob).changeTo (0.3);
    clickNow (piano->monoButton);
    clickNow (piano->reverseToggle);
    EXPECT_EQ (jq (".voiceMode, .reverse"), "1,true");

    clickNow (piano->resetButton);
    EXPECT_EQ (lastStatus(), "Sampler reset. The sample and its Root stay.");
    EXPECT_NEAR (piano->settings.lfoRatePosition, 0.738, 0.001);
    EXPECT_NEAR (piano->settings.lfoRate, 5.0, 1e-3);
    EXPECT_EQ (jq (".level, .voiceMode, .reverse, .root, .name"), "0.8,0,false,69,a4");
    EXPECT_TRUE (piano->forwardToggle.getToggleState());
    EXPECT_TRUE (piano->polyButton.getToggleState());
    EXPECT_TRUE (piano->hasSample());

    auto& root = knob (SamplePiano::rootKnob);
    const juce::Point<float> down (20, 30);
    root.mouseDown (UiTest::mouseAt (root, down, down));
    root.mouseDrag (UiTest::mouseAt (root, { 20, 0 }, down));
    root.mouseUp (UiTest::mouseAt (root, { 20, 0 }, down));
    EXPECT_GT (piano->settings.root, 90);
    root.mouseDown (UiTest::mouseAt (root, down, down, 2));
    root.mouseUp (UiTest::mouseAt (root, down, down, 2));
    EXPECT_EQ (piano->settings.root, 69);
    EXPECT_EQ (jq (".root"), "69");
}

// Vib while Depth is 0 sets Depth to 30 %; Vib again turns the LFO off and
// keeps Depth; Trem selects level; Poly and Mono light in turn.
TEST_F (SamplerPanel, LfoTargetAndVoiceButtons)
{
    clickNow (piano->vibButton);
    EXPECT_EQ (piano->settings.lfoTarget, 0);
    EXPECT_NEAR (knob (SamplePiano::depthKnob).value, 0.3, 1e-9);
    EXPECT_EQ (jq (".lfoTarget, .lfoDepth"), "0,0.3");
    EXPECT_TRUE (piano->vibButton.getToggleState());

    clickNow (piano->vibButton);
    EXPECT_EQ (piano->settings.lfoTarget, -1);
    EXPECT_FALSE (piano->vibButton.getToggleState());
    EXPECT_EQ (jq (".lfoTarget, .lfoDepth"), "-1,0.3");

    knob (SamplePiano::depthKnob).changeTo (0.6);
    clickNow (piano->tremButton);
    EXPECT_EQ (jq (".lfoTarget, .lfoDepth"), "2,0.6");
    EXPECT_TRUE (piano->tremButton.getToggleState());
    EXPECT_FALSE (piano->vibButton.getToggleState());

    clickNow (piano->monoButton);
    EXPECT_TRUE (piano->monoButton.getToggleState());
    EXPECT_FALSE (piano->polyButton.getToggleState());
    EXPECT_EQ (jq (".voiceMode"), "1");
}

// A controller linked to the Level knob moves it as an edit would: the
// engine's settings and "sampler.json" follow, and a NaN from anywhere never
// reaches them.
TEST_F (SamplerPanel, MidiLinkedKnobRewritesTheFile)
{
    juce::Component window;
    window.setSize (1280, 430);
    window.addAndMakeVisible (*piano);
    MidiMapOverlay overlay (window);
    const auto path = overlay.pathOf (&knob (SamplePiano::levelKnob));
    EXPECT_EQ (path, "SamplePiano:0/SamplePianoKnob:0");
    EXPECT_EQ (overlay.pathOf (&piano->modWheelControl), "SamplePiano:0/PerformanceWheel:1");
    overlay.linksFromString (juce::String (MidiMapOverlay::controllerKey (0, 7)) + "=" + path);
    ASSERT_TRUE (overlay.takeMidi (juce::MidiMessage::controllerEvent (16, 7, 127)));
    overlay.tick();
    EXPECT_FLOAT_EQ (piano->settings.level, 1.0f);
    EXPECT_EQ (jq (".level"), "1");

    knob (SamplePiano::levelKnob).setNormalisedValue (std::nanf (""));
    knob (SamplePiano::endKnob).changeTo (std::nan (""));
    piano->setStart (std::nanf (""));
    EXPECT_EQ (jq (".level, .start, .end"), "1,0,1");
    EXPECT_EQ (jq (".level"), "1");
}

// Sound files are taken by their lower-cased extension; of several dropped
// files the first sound file loads. Clip drags hand over the text after
// "clip:", an empty id included.
TEST_F (SamplerPanel, FileAndClipDrops)
{
    EXPECT_TRUE (piano->isInterestedInFileDrag ({ "/x/Kick.WAV" }));
    EXPECT_TRUE (piano->isInterestedInFileDrag ({ "/x/notes.txt", "/x/b.Opus" }));
    EXPECT_FALSE (piano->isInterestedInFileDrag ({ "/x/notes.txt", "/x/wav" }));

    const auto text = temp / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    const auto kick = sox ("Kick.WAV", "-n -r 44100 -c 1 OUT synth 0.3 sine 110");
    piano->fileDragEnter ({ text.getFullPathName() }, 5, 5);
    EXPECT_TRUE (piano->dropHover);
    piano->filesDropped ({ text.getFullPathName(), kick.getFullPathName() }, 5, 5);
    EXPECT_FALSE (piano->dropHover);
    EXPECT_EQ (piano->sampleName, "Kick");
    EXPECT_EQ (piano->nameLabel.getText(), "Kick");
    EXPECT_EQ (jq (".name"), "Kick");

    // A text file renamed as a sound is reported and the sample stays.
    const auto fake = temp / "fake.wav";
    ASSERT_TRUE (fake.replaceWithText ("not a sound"));
    piano->filesDropped ({ fake.getFullPathName() }, 5, 5);
    EXPECT_EQ (lastStatus(), SamplePiano::notReadText);
    EXPECT_EQ (piano->sampleName, "Kick");

    juce::StringArray ids;
    piano->onClipDropped = [&ids] (const juce::String& id) { ids.add (id); };
    juce::Component source;
    const auto details = [&source] (const juce::String& d) { return SamplePiano::SourceDetails (d, &source, {}); };
    EXPECT_TRUE (piano->isInterestedInDragSource (details ("clip:c42")));
    EXPECT_FALSE (piano->isInterestedInDragSource (details ("row:3")));
    piano->itemDragEnter (details ("clip:c42"));
    EXPECT_TRUE (piano->dropHover);
    piano->itemDropped (details ("clip:c42"));
    piano->itemDropped (details ("clip:"));
    EXPECT_FALSE (piano->dropHover);
    EXPECT_EQ (ids.joinIntoString ("|"), "c42|");
}

// The slicing sensitivity slider in its own colours: a 0xff22282a track, a
// 0xff9197a1 fill up to the thumb and a 0xffe7e9ea thumb.
TEST_F (SamplerPanel, SensitivitySliderTakesItsColours)
{
    piano->loadFromBuffer (juce::AudioBuffer<float> (1, 48000), "hits", 48000.0);
    piano->sliceModeBox.setSelectedId (1, juce::dontSendNotification);
    piano->setSlicing (true);
    auto& slider = piano->sensitivitySlider;
    ASSERT_TRUE (slider.isVisible());
    ASSERT_GT (slider.getWidth(), 40);
    const auto picture = UiTest::snapshot (*piano).getClippedImage (slider.getBounds());
    EXPECT_GT (UiTest::countColour (picture, 0xff22282a, 2), 40) << "the track beyond the thumb";
    EXPECT_GT (UiTest::countColour (picture, 0xff9197a1, 2), 40) << "the fill up to the thumb";
    EXPECT_GT (UiTest::countColour (picture, 0xffe7e9ea, 2), 12) << "the thumb";
}
