#include "AnalysisPanelsSupport.h"
#include "AnalysisTestSupport.h"
#include "effects/EqPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

using AnalysisPanels::RingTone;
using AnalysisPanels::Shown;

namespace
{
    Clip toneClip (const juce::String& id, double hz, int samples, double rate = 44100.0)
    {
        Clip c;
        c.id = c.name = id;
        c.sampleRate = rate;
        c.audio = std::make_shared<juce::AudioBuffer<float>> (AnalysisTest::sine (hz, rate, samples));
        c.status = "ready";
        return c;
    }
}

TEST (SpectrumPanel, ControlsAndSources)
{
    SpectrumPanel panel;
    panel.setSize (500, 170);
    juce::StringArray items;
    for (int i = 0; i < panel.sourceBox.getNumItems(); ++i)
        items.add (panel.sourceBox.getItemText (i));
    EXPECT_EQ (items.joinIntoString (","), "Clip,Sampler,Sequencer,Piano roll,Drums,Looper,Vocoder,Mic,Output");
    const struct { int id, ring; } rings[] = { { 10, 9 }, { 9, 8 }, { 3, 2 }, { 1, 0 } };
    for (auto& r : rings)
    {
        panel.sourceBox.setSelectedId (r.id, juce::dontSendNotification);
        EXPECT_EQ (panel.liveRing(), r.ring) << r.id;
    }

    const struct { int given, kept; } a4[] = { { 390, 440 }, { 480, 480 }, { 400, 400 }, { 481, 440 }, { 432, 432 } };
    for (auto& c : a4)
    {
        panel.setConcertA (c.given);
        EXPECT_EQ (panel.a4, c.kept) << c.given;
    }

    // Layout: On at the left, Live at the right end, Clip left of it; the
    // source box only in Live mode.
    EXPECT_EQ (panel.onButton.getBounds(), juce::Rectangle<int> (8, 4, 44, 22));
    EXPECT_EQ (panel.liveButton.getBounds(), juce::Rectangle<int> (444, 4, 48, 22));
    EXPECT_EQ (panel.clipButton.getBounds(), juce::Rectangle<int> (392, 4, 48, 22));
    EXPECT_FALSE (panel.sourceBox.isVisible());
    panel.setLive (true);
    EXPECT_TRUE (panel.sourceBox.isVisible());
    EXPECT_TRUE (panel.liveButton.getToggleState());
    EXPECT_FALSE (panel.clipButton.getToggleState());
    EXPECT_EQ (panel.sourceBox.getBounds(), juce::Rectangle<int> (274, 4, 112, 22));
}

TEST (SpectrumPanel, ClipModeShowsTheSelectedRegion)
{
    Shown shown;
    auto& main = *shown.main;
    auto& panel = shown.spectrum();
    ASSERT_TRUE (main.spectrumOn);
    main.clips.push_back (toneClip ("high", 1200.0, 88200));
    main.clips.push_back (toneClip ("short", 1200.0, 2047));
    main.clips.push_back (toneClip ("enough", 1200.0, 2048));

    const struct { const char* id; bool data; const char* header; } cases[] = {
        { "high", true, "D6 +37 ct  1.20 kHz" },
        { "short", false, "" },
        { "enough", true, nullptr },
        { "gone", false, "" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        main.selectedClipId = c.id;
        main.tickAnalysis();   // a new selection shows at the next tick
        EXPECT_EQ (panel.hasClipData, c.data);
        if (c.header != nullptr)
            EXPECT_EQ (panel.peakText(), c.header);
    }

    // Cropping to 2047 samples takes the reading away.
    main.selectedClipId = "high";
    main.clips[0].cropStart = 1000;
    main.clips[0].cropEnd = 3047;
    main.tickAnalysis();
    EXPECT_FALSE (panel.hasClipData);

    // The picture: "No reading" over black, then with data the peak marker
    // in the Spectrum accent at 1.2 kHz.
    main.clips[0].cropStart = main.clips[0].cropEnd = -1;
    main.tickAnalysis();
    ASSERT_TRUE (panel.hasClipData);
    const auto area = panel.graphArea();
    const double t = std::log (panel.peakHz / panel.lowHz) / std::log (panel.highHz / panel.lowHz);
    const int x = (int) std::floor (area.getX() + area.getWidth() * t);
    const auto withData = UiTest::pixelsAt (UiTest::snapshot (panel), { { x, (int) area.getY() + 4 }, { 2, (int) area.getCentreY() } });
    EXPECT_EQ (withData[0], 0xffff783eu);
    EXPECT_EQ (withData[1], 0xff000000u);

    // The On button off: no reading, stored, announced.
    auto& on = panel.onButton;
    on.setToggleState (false, juce::dontSendNotification);
    on.onClick();
    EXPECT_FALSE (panel.hasClipData);
    EXPECT_EQ (main.getLastStatusText(), "Spectrum off.");
    EXPECT_EQ (shown.jq (".spectrumOff"), "true");
}

TEST (SpectrumPanel, LiveModeFollowsTheRingAndDecays)
{
    Shown shown;
    auto& main = *shown.main;
    auto& panel = shown.spectrum();
    main.engine.sharedSampleRate.store (48000.0);
    panel.setLive (true);
    ASSERT_EQ (panel.liveRing(), EngineRoute::master);

    RingTone out { main.engine.analysisRings[EngineRoute::master], 1000.0, 48000.0, 1.0f };
    for (int i = 0; i < 8; ++i)
    {
        out.write (1440);
        main.tickAnalysis();
    }
    ASSERT_EQ (panel.liveValues.size(), 168u);
    const auto top = std::max_element (panel.liveValues.begin(), panel.liveValues.end());
    EXPECT_NEAR (*top, 0.0f, 1.5f);
    // The header names the loudest point's centre frequency.
    const double centre = 20.0 * std::pow (1000.0, ((top - panel.liveValues.begin()) + 0.5) / 168.0);
    EXPECT_NEAR (panel.peakFrequency(), centre, 1e-9);
    EXPECT_EQ (panel.peakText(), MainHelpers::noteTextOfHz (centre, 440) + "  " + MainHelpers::formatHz (centre));

    // No new samples: the display falls 2.2 dB a tick; the peak holds.
    const float before = *top, peak = panel.livePeaks[(size_t) (top - panel.liveValues.begin())];
    main.tickAnalysis();
    EXPECT_NEAR (panel.liveValues[(size_t) (top - panel.liveValues.begin())], before - 2.2f, 1e-3f);
    EXPECT_EQ (panel.livePeaks[(size_t) (top - panel.liveValues.begin())], peak);

    // Mic as the source asks for the microphone; a mode change clears the values.
    panel.sourceBox.setSelectedId (9, juce::sendNotificationSync);
    EXPECT_TRUE (main.spectrumOnMicrophone);
    EXPECT_TRUE (panel.liveValues.empty());
    panel.setLive (false);
    EXPECT_FALSE (main.spectrumOnMicrophone);
}

// The EQ graph's background: a still target clip's spectrum is computed once
// per crop region; a bus route reads that bus's ring live.
TEST (SpectrumPanel, EqBackgroundFollowsItsRoute)
{
    Shown shown;
    auto& main = *shown.main;
    shown.open (MainComponent::sectionEq);
    main.resized();
    ASSERT_TRUE (main.eqPanel->isShowing());
    main.engine.sharedSampleRate.store (48000.0);
    main.clips.push_back (toneClip ("eq", 1000.0, 44100));
    main.selectedClipId = "eq";
    main.clipSelection = { "eq" };
    main.effectRoutes[0].bus = -1;

    main.tickAnalysis();
    ASSERT_EQ (main.eqPanel->spectrum.size(), 200u);
    EXPECT_FALSE (main.eqPanel->spectrumLive);
    EXPECT_EQ (main.eqSpectrumIdentity, "eq:0:44100");
    main.eqPanel->spectrum.clear();
    main.tickAnalysis();
    EXPECT_TRUE (main.eqPanel->spectrum.empty());   // not computed again
    main.clips[0].cropEnd = 22050;
    main.tickAnalysis();
    EXPECT_EQ (main.eqPanel->spectrum.size(), 200u);
    EXPECT_EQ (main.eqSpectrumIdentity, "eq:0:22050");

    // Routed to the Sampler bus (4): ring 2, live.
    main.effectRoutes[0].bus = 4;
    RingTone sampler { main.engine.analysisRings[EngineRoute::sampler], 1000.0, 48000.0, 1.0f };
    sampler.write (4096);
    main.tickAnalysis();
    EXPECT_TRUE (main.eqPanel->spectrumLive);
    ASSERT_EQ (main.eqPanel->spectrum.size(), 200u);
    const auto top = std::max_element (main.eqPanel->spectrum.begin(), main.eqPanel->spectrum.end());
    EXPECT_NEAR (20.0 * std::pow (1000.0, ((top - main.eqPanel->spectrum.begin()) + 0.5) / 200.0), 1000.0, 60.0);

    // No target clip: the graph is emptied.
    main.effectRoutes[0].bus = -1;
    main.clipSelection.clear();
    main.selectedClipId.clear();
    main.tickAnalysis();
    EXPECT_TRUE (main.eqPanel->spectrum.empty());
}
