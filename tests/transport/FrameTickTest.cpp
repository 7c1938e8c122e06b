// The display-frame tick on a fake clock: the looping pad's re-hits, the
// looper beat's playhead, the Sampler's smoothed playhead and the strip
// being touched only when the drawn value changes.

#include "app/MainComponent.h"
#include "clips/WaveStrip.h"
#include "transport/PlayheadStamp.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <cmath>

namespace
{
    struct FrameTick : UiTest::Themed
    {
        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
        double clock = 1000.0;
        // The Sampler's report: position, speed (fractions per second) and stamp.
        bool playing = false;
        float position = 0.0f;
        double speed = 1.0, stampMs = 0.0;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            main = std::make_unique<MainComponent>();
            main->waveStrip->setSize (496, 152);
            main->outputLatencyOverride = 0;
            main->frameClock = [this] { return clock; };
            main->samplerReport = [this] (float& p, double& r, double& t)
            {
                p = position;
                r = speed;
                t = stampMs;
                return playing;
            };
        }

        void TearDown() override
        {
            main.reset();
            UiTest::Themed::TearDown();
        }

        float shown() const { return main->waveStrip->getPlayhead(); }

        void showSampler()
        {
            main->shownPad = -1;
            main->waveShowsBeat = false;
            main->waveShowsSampler = true;
            main->waveSourceKey = "sampler";
        }

        // A Sampler report at the current clock, then one frame.
        void report (double p, double r = 1.0)
        {
            playing = true;
            position = (float) p;
            speed = r;
            stampMs = clock;
            main->frameTick (0.0);
        }
    };
}

TEST_F (FrameTick, LoopingPadIsHitAgainNoSoonerThan60Ms)
{
    // 40 ms at 48 kHz on pad 1, shown on the strip and looping.
    juce::AudioBuffer<float> hit (1, 1920);
    hit.clear();
    hit.setSample (0, 0, 0.9f);
    ASSERT_TRUE (main->drumRack.assignAudio (0, hit, 48000, "Hit", {}));
    main->shownPad = 0;
    main->showPadWave();
    main->setLoop (true);
    ASSERT_TRUE (main->previewPad (0));
    EXPECT_EQ (main->getLastStatusText(), "Looping pad 1.");
    EXPECT_EQ (main->padStruckMs, 1000.0);

    // The voice plays its 40 ms out.
    juce::AudioBuffer<float> out (2, 2048);
    main->drumRack.renderBlock (out, 0, 2048, nullptr, nullptr, 48000.0, 120.0);
    ASSERT_LT (main->drumRack.padPlayFraction (0), 0.0f);

    const struct { double at, struck; } frames[] {
        { 1040.0, 1000.0 },   // silent but only 40 ms after the hit
        { 1060.0, 1000.0 },   // 60 ms is not more than 60
        { 1061.0, 1061.0 },   // hit again
        { 1100.0, 1061.0 },
    };
    for (const auto& f : frames)
    {
        clock = f.at;
        main->drumRack.renderBlock (out, 0, 2048, nullptr, nullptr, 48000.0, 120.0);
        main->frameTick (0.0);
        EXPECT_EQ (main->padStruckMs, f.struck) << f.at;
    }

    // Looping off: a silent pad stays silent.
    main->setLoop (false);
    main->drumRack.renderBlock (out, 0, 2048, nullptr, nullptr, 48000.0, 120.0);
    clock = 2000.0;
    main->frameTick (0.0);
    EXPECT_EQ (main->padStruckMs, 1061.0);
    EXPECT_LT (main->drumRack.padPlayFraction (0), 0.0f);
}

TEST_F (FrameTick, BeatPlayheadHidesAtLengthZeroAndTouchesTheStripOnlyOnAChange)
{
    main->shownPad = -1;
    main->waveShowsSampler = false;
    main->waveShowsBeat = true;
    auto& engine = main->engine;
    engine.beatPlayingShared = true;
    engine.beatPositionShared = 250;
    engine.beatLengthShared = 1000;
    main->frameTick (0.0);
    EXPECT_FLOAT_EQ (shown(), 0.25f);

    // The same value again: the strip is left alone.
    main->waveStrip->setPlayhead (true, 0.9f);
    main->frameTick (0.0);
    EXPECT_FLOAT_EQ (shown(), 0.9f);

    const struct { bool playing; int position, length; float want; } cases[] {
        { true, 500, 1000, 0.5f },
        { true, 1500, 1000, 1.0f },   // held to the end
        { true, 10, 0, -1.0f },       // no length: hidden
        { false, 10, 1000, -1.0f },
        { true, -20, 1000, 0.0f },
    };
    for (const auto& c : cases)
    {
        engine.beatPlayingShared = c.playing;
        engine.beatPositionShared = c.position;
        engine.beatLengthShared = c.length;
        main->frameTick (0.0);
        EXPECT_FLOAT_EQ (shown(), c.want) << c.position << "/" << c.length;
        EXPECT_FLOAT_EQ (main->beatHeadShown, c.want);
    }
}

TEST_F (FrameTick, SamplerHeadHidesWhenStaleJumpsFarAndEasesNear)
{
    showSampler();
    report (0.1);
    EXPECT_FLOAT_EQ (shown(), 0.1f);

    // No new report: the anchor runs on at the voice's speed.
    clock += 16.0;
    main->frameTick (0.0);
    EXPECT_NEAR (shown(), 0.116, 1e-6);

    // 0.2 ahead of the prediction at speed 1: a jump.
    clock = 1020.0;
    report (0.1 + 0.020 + 0.2);
    EXPECT_NEAR (shown(), 0.32, 1e-6);

    // 0.1 off after 300 ms: 63.2 % of the error is taken.
    EXPECT_NEAR (MainHelpers::playheadEase (300.0), 0.632, 0.0005);
    clock = 1320.0;
    report (0.32 + 0.3 + 0.1);
    EXPECT_NEAR (shown(), 0.62 + 0.1 * MainHelpers::playheadEase (300.0), 1e-5);

    // The same error at speed 0.25 is more than 0.15 x speed: a jump.
    clock = 1340.0;
    const double predicted = main->samplerAnchor + 0.020 * 0.25;
    report (predicted + 0.05, 0.25);
    EXPECT_NEAR (shown(), predicted + 0.05, 1e-5);

    // A report 250 ms old hides the playhead; 249 ms does not.
    clock = 2000.0;
    stampMs = 1751.0;
    main->frameTick (0.0);
    EXPECT_GE (shown(), 0.0f);
    stampMs = 1750.0;
    main->frameTick (0.0);
    EXPECT_EQ (shown(), -1.0f);
    EXPECT_EQ (main->samplerAnchorTime, 0.0);

    // Nothing playing hides it too.
    report (0.5);
    EXPECT_FLOAT_EQ (shown(), 0.5f);
    playing = false;
    main->frameTick (0.0);
    EXPECT_EQ (shown(), -1.0f);
}

TEST_F (FrameTick, ForwardPlayNeverStepsBackBetweenJumps)
{
    showSampler();
    // A voice at speed 0.5 whose reports come every 20..45 ms, each lagging
    // the true position by up to 0.07 (under the 0.075 jump threshold).
    juce::Random random (40);
    const double start = clock;
    auto truth = [&] (double t) { return 0.05 + (t - start) / 1000.0 * 0.5; };
    report (truth (clock), 0.5);
    double nextReport = clock + 30.0;
    float last = shown();
    int frames = 0;
    while (clock < start + 1500.0)
    {
        clock += 16.7;
        if (clock >= nextReport)
        {
            position = (float) (truth (clock) - 0.07 * random.nextDouble());
            stampMs = clock;
            nextReport = clock + 20.0 + 25.0 * random.nextDouble();
        }
        main->frameTick (0.0);
        ASSERT_GE (shown(), last) << "frame " << frames;
        last = shown();
        ++frames;
    }
    EXPECT_NEAR (last, truth (clock), 0.08);
}

TEST_F (FrameTick, BadReportsAndClocksKeepTheHeadInRangeOrHidden)
{
    showSampler();
    // A NaN speed hides.
    report (0.5, std::nan (""));
    EXPECT_EQ (shown(), -1.0f);

    // A report stamped in the future, a huge speed, time going backwards.
    const struct { double clockAt, stampAt, p, r; } cases[] {
        { 5000.0, 5400.0, 0.5, 1.0 },
        { 5100.0, 5100.0, 0.9, 1e9 },
        { 4000.0, 5200.0, 0.2, -3.0 },
        { 3000.0, 3000.0, 1.5, 1.0 },
    };
    for (const auto& c : cases)
    {
        clock = c.clockAt;
        playing = true;
        position = (float) c.p;
        speed = c.r;
        stampMs = c.stampAt;
        main->frameTick (0.0);
        const float head = shown();
        EXPECT_TRUE (head == -1.0f || (head >= 0.0f && head <= 1.0f)) << head << " at " << c.clockAt;
    }

    // A component that is going: the tick only keeps the frame time.
    main->alive = false;
    main->waveStrip->setPlayhead (true, 0.3f);
    clock = 9000.0;
    report (0.8);
    EXPECT_EQ (main->lastFrameTime, 9000.0);
    EXPECT_FLOAT_EQ (shown(), 0.3f);
}
