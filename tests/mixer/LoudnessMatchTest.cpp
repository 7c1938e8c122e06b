// The loudness panel's Match reaches its target on the real output: a
// clip at a known loudness plays through the engine and the master chain on
// a scripted device, Match is pressed, the clip plays again, and ffmpeg's
// ebur128 filter reads the device output. Each built-in preset, measured
// with the chain on and off, from -23 and -30 LUFS, to -14 and -23 LUFS.

#include "mixer/ChainPanel.h"
#include "mixer/ChainPresets.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterChain.h"
#include "support/AudioTestTools.h"
#include "support/DeviceMain.h"
#include "support/TempFolder.h"
#include "tools/WavFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    // Six seconds of a beat: a kick every half second, a noise hat between,
    // a chord that swells, a little wider on the right; scaled to `lufs`
    // with the chain's own meter (ffmpeg checks it below).
    juce::AudioBuffer<float> beat (float lufs)
    {
        const int n = (int) rate * 6;
        juce::AudioBuffer<float> b (2, n);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double twoPi = 2.0 * juce::MathConstants<double>::pi;
        double kickPhase = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const double inBeat = std::fmod (t, 0.5);
            kickPhase += twoPi * (50.0 + 70.0 * std::exp (-inBeat / 0.03)) / rate;
            const double kick = std::sin (kickPhase) * std::exp (-inBeat / 0.09);
            const double inHat = std::fmod (t + 0.25, 0.5);
            const double hat = 0.3 * noise (random) * std::exp (-inHat / 0.02);
            const double swell = 0.5 + 0.5 * std::sin (twoPi * 0.25 * t);
            for (int c = 0; c < 2; ++c)
            {
                double pad = 0.0;
                for (double hz : { 220.0, 277.2, 329.6 })
                    pad += 0.08 * swell * std::sin (twoPi * hz * t + c * 0.7);
                b.setSample (c, i, (float) (kick + hat + pad));
            }
        }
        MasterChain meter;
        meter.prepare (rate);
        auto measured = b;
        meter.process (measured, 0, n, 120.0);
        b.applyGain (std::pow (10.0f, (lufs - integratedLoudness (meter)) / 20.0f));
        return b;
    }

    // ffmpeg's integrated loudness of a file, or NaN.
    double ebur128 (const juce::File& file)
    {
        const auto text = TestTools::shell ("ffmpeg -nostats -hide_banner -i " + TestTools::quoted (file)
                                            + " -af ebur128 -f null - 2>&1");
        const std::string s = text.toStdString();
        static const std::regex integrated (R"(I:\s+(-?[0-9.]+) LUFS)");
        double last = std::nan ("");
        for (auto it = std::sregex_iterator (s.begin(), s.end(), integrated); it != std::sregex_iterator(); ++it)
            last = std::stod ((*it)[1]);
        return last;
    }

    struct LoudnessMatchDevice : ::testing::Test
    {
        DeviceMain device;
        TempFolder files;
        std::unique_ptr<MainComponent>& main = device.main;

        void SetUp() override { ASSERT_EQ (device.open (rate, block), ""); }

        void setClip (const juce::AudioBuffer<float>& audio)
        {
            if (const int row = main->clipIndexById ("b"); row >= 0)
            {
                main->clips[(size_t) row].audio = std::make_shared<juce::AudioBuffer<float>> (audio);
                return;
            }
            Clip c;
            c.id = "b";
            c.name = "Beat";
            c.sampleRate = rate;
            c.bitDepth = 32;
            c.channels = 2;
            c.status = "ready";
            c.audio = std::make_shared<juce::AudioBuffer<float>> (audio);
            main->insertClip (0, c);
            main->selectClipRow (0);
        }
    };

    struct LoudnessMatchMain : LoudnessMatchDevice, ::testing::WithParamInterface<int> {};
}

TEST_P (LoudnessMatchMain, MatchReachesTheTargetOrSaysItCannot)
{
    if (! TestTools::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    const int preset = GetParam();
    struct Case { float fileLufs; bool chainOn; float target; };
    const Case cases[] = { { -23, false, -14 }, { -23, true, -14 }, { -23, false, -23 }, { -23, true, -23 },
                           { -30, false, -14 }, { -30, true, -14 }, { -30, false, -23 }, { -30, true, -23 } };
    int reached = 0;
    for (const auto& k : cases)
    {
        const auto name = builtInPresets()[(size_t) preset].name + ", file " + juce::String (k.fileLufs)
                        + ", chain " + (k.chainOn ? "on" : "off") + ", target " + juce::String (k.target);
        SCOPED_TRACE (name);
        const auto source = files / "source.wav";
        const auto audio = beat (k.fileLufs);
        ASSERT_TRUE (WavFiles::writeFloat (source, audio, rate));
        ASSERT_NEAR (ebur128 (source), k.fileLufs, 0.2);
        setClip (audio);

        // Master, Presets, the preset; the chain on or off; the target.
        auto& chain = *main->chainPanel;
        chain.presetBox.setSelectedId (preset + 1, juce::sendNotificationSync);
        if (! k.chainOn)
            chain.turnOff();
        chain.setLufsTarget (k.target);
        ASSERT_EQ (main->lufsPanel->target, k.target);

        // Measure, Match, play again.
        auto& lufs = *main->lufsPanel;
        lufs.resetClicked();
        device.playClip (0, 4);
        lufs.timerCallback();
        ASSERT_GT (lufs.shownIntegrated, -70.0f);
        lufs.matchClicked();
        const auto status = main->getLastStatusText();
        EXPECT_TRUE (main->chainPanel->settings.chainOn) << status;

        const auto output = files / "output.wav";
        ASSERT_TRUE (WavFiles::writeFloat (output, device.playClip (0, 4), rate));
        const double result = ebur128 (output);
        if (status.contains ("could not be reached"))
        {
            // Out of the Limiter's reach: the status names the reading to expect.
            const auto about = status.fromFirstOccurrenceOf ("about ", false, false).getDoubleValue();
            EXPECT_NEAR (result, about, 0.5) << status;
            EXPECT_GT (std::abs (result - k.target), 0.25) << status;
        }
        else
        {
            EXPECT_TRUE (status.startsWith ("Match: the Chain's Limiter pushed ")) << status;
            EXPECT_NEAR (result, k.target, 0.5) << status;
            ++reached;
        }
    }
    EXPECT_GE (reached, 4) << "most cases lie within the Limiter's reach";
}

INSTANTIATE_TEST_SUITE_P (Presets, LoudnessMatchMain, ::testing::Range (0, 6));


// The silence after a mix does not push the mix out of what Match aims
// with: a minute after playback has stopped, Match still brings the same
// mix to the target. The chain is measured off, so the gain its blocks add
// once Match turns it on has to be found on the kept mix.
TEST_F (LoudnessMatchDevice, MatchLongAfterPlaybackStillReachesTheTarget)
{
    if (! TestTools::haveTool ("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is missing";
    setClip (beat (-23.0f));
    auto& chain = *main->chainPanel;
    const auto presets = builtInPresets();
    const auto vintage = std::find_if (presets.begin(), presets.end(), [] (const MasterPreset& p) { return p.name == "Vintage"; });
    ASSERT_NE (vintage, presets.end());
    chain.presetBox.setSelectedId ((int) (vintage - presets.begin()) + 1, juce::sendNotificationSync);
    chain.turnOff();
    chain.setLufsTarget (-16.0f);
    auto& lufs = *main->lufsPanel;
    lufs.resetClicked();
    const int minute = (int) std::ceil (60.0 * rate / block);
    device.playClip (0, minute, minute + 1000);
    lufs.timerCallback();
    ASSERT_GT (lufs.shownIntegrated, -70.0f);
    lufs.matchClicked();
    const auto status = main->getLastStatusText();
    EXPECT_TRUE (status.startsWith ("Match: the Chain's Limiter pushed ")) << status;

    const auto output = files / "output.wav";
    ASSERT_TRUE (WavFiles::writeFloat (output, device.playClip (0, 4), rate));
    EXPECT_NEAR (ebur128 (output), -16.0, 0.5) << status;
}

namespace
{
    // Runs every message posted so far: a marker posted now comes last.
    void settle()
    {
        bool delivered = false;
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        for (int i = 0; i < 4000 && ! delivered; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_TRUE (delivered);
    }

    float peakDb (const juce::AudioBuffer<float>& audio)
    {
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = std::max (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
        return 20.0f * std::log10 (peak);
    }

    // What a label draws of its text, as its look draws it: the characters
    // that are not blanks.
    juce::String drawnText (juce::Label& label)
    {
        const auto font = label.getLookAndFeel().getLabelFont (label);
        const auto area = label.getLookAndFeel().getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label.getText(), 0.0f, 0.0f, (float) area.getWidth(), (float) area.getHeight(),
                              label.getJustificationType(), std::max (1, (int) ((float) area.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        return drawn.removeCharacters (" ");
    }

    // The main window's label that shows `text`.
    juce::Label* labelShowing (juce::Component& window, const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text && label->isVisible())
                return label;
        return nullptr;
    }
}

// Match with nothing heard yet says what to do.
TEST_F (LoudnessMatchDevice, MatchWithNothingPlayedSaysToPlayFirst)
{
    main->setStatus ("before");
    main->lufsPanel->matchButton.triggerClick();
    settle();
    EXPECT_EQ (main->getStatusLineText(), "Play the mix, then press Match.");
}

// After Match the meter starts over, its peak too: the Peak reading is the
// peak of the mix played next, not the louder one before it.
TEST_F (LoudnessMatchDevice, MatchStartsThePeakReadingAgain)
{
    auto& lufs = *main->lufsPanel;
    main->chainPanel->setLufsTarget (-16.0f);
    setClip (beat (-20.0f));
    lufs.resetClicked();
    const auto first = device.playClip (0, 4);
    lufs.timerCallback();
    ASSERT_GT (lufs.shownIntegrated, -70.0f);
    EXPECT_NEAR (lufs.shownPeak, peakDb (first), 0.3f);

    lufs.matchButton.triggerClick();
    settle();
    ASSERT_TRUE (main->getLastStatusText().startsWith ("Match: the Chain's Limiter pushed ")) << main->getLastStatusText();
    setClip (beat (-36.0f));
    const auto second = device.playClip (0, 4);
    lufs.timerCallback();
    ASSERT_LT (peakDb (second), peakDb (first) - 3.0f);
    EXPECT_NEAR (lufs.shownPeak, peakDb (second), 0.3f);
    EXPECT_EQ (LufsPanel::peakText (lufs.shownPeak), LufsPanel::peakText (peakDb (second)));
}

// A target out of the Limiter's reach: the status line shows the whole
// message, the reading to expect included, at the window's first size and
// a narrower one (a second Match finds the Limiter at its most already).
TEST_F (LoudnessMatchDevice, AnUnreachableTargetIsShownWholeWithItsFigure)
{
    auto& lufs = *main->lufsPanel;
    main->chainPanel->setLufsTarget (-9.0f);
    setClip (beat (-45.0f));
    for (int width : { 1280, 1000 })
    {
        SCOPED_TRACE (width);
        main->setSize (width, 800);
        main->setStatus ("Ready");
        main->resized();
        lufs.resetClicked();
        device.playClip (0, 4);
        lufs.timerCallback();
        ASSERT_GT (lufs.shownIntegrated, -70.0f);
        lufs.matchButton.triggerClick();
        settle();
        const auto said = main->getLastStatusText();
        ASSERT_TRUE (said.contains ("could not be reached")) << said;
        EXPECT_TRUE (said.endsWith (" LUFS.")) << said;
        auto* label = labelShowing (*main, said);
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (drawnText (*label), said.removeCharacters (" "));
        EXPECT_TRUE (main->getLocalBounds().contains (label->getBounds()));
    }
}
