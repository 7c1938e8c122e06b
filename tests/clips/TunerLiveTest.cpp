/*
 * Drives the live tuner of a whole main window without audio hardware. Tones are written straight
 * into the engine's analysis rings, and the tuner's timer step is called by hand, so elapsed time
 * is counted in ticks and samples. The tests then read the tuner panel and the window's state to
 * check the note shown, the source followed and the settings stored. A sample rate has to be
 * stored in the engine before ticking, as it tells the tuner how to read the ring.
 */
#include "AnalysisPanelsSupport.h"

#include <gtest/gtest.h>

using AnalysisPanels::RingTone;
using AnalysisPanels::Shown;

namespace
{
    // Ticks as the analysis timer does, with `perTick` new ring samples before each.
    void feed (MainComponent& main, RingTone& tone, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            // Writing comes before the tick so that each tick finds new sound. 0.03 s at 44100 Hz
            // is 1323 samples.
            tone.write ((int) std::lround (tone.rate * 0.03));
            main.tickTuner();
        }
    }
}

TEST (TunerLive, ASineInARingReadsAsItsNoteAtEveryRate)
{
    // 0xfffff000 is 4096 below the wrap of a 32-bit count. At 48000 Hz a tick adds 1440 samples,
    // so the count passes zero in the third of the 12 ticks.
    const struct { double rate; std::uint32_t startCount; bool readable; } cases[] = {
        { 44100.0, 0u, true },
        { 96000.0, 0u, true },
        { 192000.0, 0u, true },             // read from the tuner's own history
        { 48000.0, 0xfffff000u, true },     // the ring's count wraps on the way
        { 0.0, 0u, false },
        { std::nan (""), 0u, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Shown shown;
        auto& main = *shown.main;
        ASSERT_TRUE (shown.tuner().isShowing());
        main.engine.sharedSampleRate.store (c.rate);
        auto& ring = main.engine.analysisRings[EngineRoute::sampler];
        ring.writeCount.store (c.startCount);
        // The synchronous notification runs the box's change handler before the call returns, so
        // the source can be checked on the next line.
        shown.tuner().sourceBox.setSelectedId (4, juce::sendNotificationSync);   // Sampler
        EXPECT_EQ (main.tunerLiveSource, EngineRoute::sampler);

        // For the unusable rates the tone is still made at 48000 Hz, so the ring holds real sound
        // and the stored rate alone makes it unreadable.
        RingTone tone { ring, 440.0, std::isfinite (c.rate) && c.rate > 0 ? c.rate : 48000.0 };
        feed (main, tone, 12);
        EXPECT_EQ (shown.tuner().held, c.readable);
        // "A4" is also what the panel shows at rest, so this holds for unreadable rates too; the
        // held flag above tells the two apart.
        EXPECT_EQ (shown.tuner().noteText, "A4");
        if (c.readable)
            EXPECT_LT (std::abs (shown.tuner().target), 5.0);
    }
}

TEST (TunerLive, SilenceDropsTheNoteAndShortSoundsAskNoKey)
{
    Shown shown;
    auto& main = *shown.main;
    main.engine.sharedSampleRate.store (44100.0);
    shown.tuner().sourceBox.setSelectedId (4, juce::sendNotificationSync);
    // 466.16 Hz is Bb4, chosen so that a held note differs from the "A4" the panel falls back to.
    RingTone tone { main.engine.analysisRings[EngineRoute::sampler], 466.16, 44100.0 };
    feed (main, tone, 40);   // 1.2 s: too short for a key
    EXPECT_EQ (shown.tuner().noteText, "Bb4");
    EXPECT_FALSE (main.tunerKeyBusy);
    feed (main, tone, 20);   // past 1.5 s, at the 30th tick
    EXPECT_TRUE (main.tunerKeyBusy);

    // Silent ticks: 8 change nothing, then missing readings, and the held
    // note outlasts 7 of those.
    for (int i = 0; i < 15; ++i)
    {
        tone.silence (2048);
        main.tickTuner();
        EXPECT_EQ (shown.tuner().noteText, "Bb4") << i;
    }
    // The sixteenth silent tick brings the eighth missing reading, which drops the note.
    tone.silence (2048);
    main.tickTuner();
    EXPECT_EQ (shown.tuner().noteText, "A4");
    EXPECT_FALSE (shown.tuner().held);
}

TEST (TunerLive, AutoFollowsASoundingSamplerThenReturnsToTheClip)
{
    Shown shown;
    auto& main = *shown.main;
    main.engine.sharedSampleRate.store (48000.0);
    ASSERT_EQ (shown.tuner().sourceId(), 1);
    RingTone sampler { main.engine.analysisRings[EngineRoute::sampler], 440.0, 48000.0 };

    sampler.write (4096);
    main.tickTuner();
    EXPECT_EQ (main.tunerLiveSource, EngineRoute::sampler);

    // Fallen silent: the Sampler stays for 1.5 s after it was last heard.
    sampler.silence (4096);
    main.tickTuner();
    EXPECT_EQ (main.tunerLiveSource, EngineRoute::sampler);
    // Moving the last-heard time back 1.6 s passes the 1.5 s hold without waiting.
    main.tunerHeardMs -= 1600.0;
    main.tickTuner();
    EXPECT_EQ (main.tunerLiveSource, 0);

    // A microphone ring counts only while it delivers.
    RingTone mic { main.engine.analysisRings[EngineRoute::input], 440.0, 48000.0 };
    mic.write (4096);
    EXPECT_EQ (main.tunerSourceNow(), EngineRoute::input);
    // Clearing the followed source leaves the ring alone to decide, and nothing was written since
    // the previous call.
    main.tunerLiveSource = 0;
    EXPECT_EQ (main.tunerSourceNow(), 0);
}

TEST (TunerLive, ControlsStoreTheirSettings)
{
    {
        // 441 is not accepted as a concert pitch, so both the box and the window fall back to 440.
        Shown shown (LayoutTest::sessionOf ({ { "concertA", 441 } }));
        EXPECT_EQ (shown.tuner().a4Box.getSelectedId(), 440);
        EXPECT_EQ (shown.main->concertA, 440);
    }
    {
        // Text where a number belongs also gives 440, and the other setting in the same session is
        // still read.
        Shown shown (LayoutTest::sessionOf ({ { "concertA", "loud" }, { "tunerOff", true } }));
        EXPECT_EQ (shown.tuner().a4Box.getSelectedId(), 440);
        EXPECT_FALSE (shown.tuner().isOn());
        EXPECT_EQ (shown.tuner().onButton.getButtonText(), "Off");
    }

    Shown shown;
    auto& main = *shown.main;
    shown.tuner().a4Box.setSelectedId (432, juce::sendNotificationSync);
    EXPECT_EQ (shown.jq (".concertA"), "432");
    EXPECT_EQ (main.concertA, 432);
    EXPECT_EQ (shown.spectrum().a4, 432);

    auto& on = shown.tuner().onButton;
    // Setting the state silently and then calling onClick runs the handler once, with the new
    // state already in place as after a real click.
    on.setToggleState (false, juce::dontSendNotification);
    on.onClick();
    EXPECT_EQ (main.getLastStatusText(), "Tuner off.");
    EXPECT_EQ (shown.jq (".tunerOff"), "true");
    EXPECT_EQ (on.getButtonText(), "Off");
    on.setToggleState (true, juce::dontSendNotification);
    on.onClick();
    EXPECT_EQ (main.getLastStatusText(), "Tuner on.");
    EXPECT_EQ (shown.jq (".tunerOff"), "false");

    // The microphone counts as wanted only for Mic on the Tuner tab.
    shown.tuner().sourceBox.setSelectedId (10, juce::sendNotificationSync);
    EXPECT_TRUE (main.tunerOnMicrophone);
    shown.tuner().sourceBox.setSelectedId (11, juce::sendNotificationSync);
    EXPECT_FALSE (main.tunerOnMicrophone);
}
