// Drum panels speed: painting the step sequencer with every step of 32 bars
// on (at display scales 1 and 2), the pattern copy a paint makes under
// rackLock beside a plain copy of the same size, and one move-drag event
// over 512 selected steps.

#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <memory>

namespace
{
    // A rack showing 32 bars of 16 steps with every step of every pad on.
    std::unique_ptr<DrumRack> fullRack()
    {
        auto rack = std::make_unique<DrumRack>();
        rack->setSequenceLength (32);
        rack->setBarsShown (32);
        rack->beginChange();
        for (int pad = 0; pad < DrumRack::numPads; ++pad)
            for (int bar = 0; bar < 32; ++bar)
                for (int step = 0; step < 16; ++step)
                    rack->setStep (pad, bar, step, true);
        rack->endChange();
        rack->setPencil (false);
        rack->seqPanel().setSize (1280, 420);
        return rack;
    }

    void BM_SeqPanelPaint (benchmark::State& state)
    {
        BenchMain::juceGui();
        auto rack = fullRack();
        const float scale = (float) state.range (0);
        juce::Image image (juce::Image::ARGB, juce::roundToInt (1280 * scale), juce::roundToInt (420 * scale), true);
        for (auto _ : state)
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            rack->seqPanel().paint (g);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_SeqPanelPaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

    // What a paint does under the lock: the view values and one copy of the
    // whole pattern into the panel's own copy.
    void BM_PatternCopyUnderLock (benchmark::State& state)
    {
        BenchMain::juceGui();
        auto rack = fullRack();
        auto& panel = rack->seqPanel();
        for (auto _ : state)
        {
            const auto view = panel.copyForPaint();
            benchmark::DoNotOptimize (&view);
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_PatternCopyUnderLock)->Unit (benchmark::kMicrosecond);

    void BM_PlainCopyOfAPattern (benchmark::State& state)
    {
        auto from = std::make_unique<DrumRack::Pattern>(), to = std::make_unique<DrumRack::Pattern>();
        for (auto _ : state)
        {
            std::memcpy (to.get(), from.get(), sizeof (DrumRack::Pattern));
            benchmark::DoNotOptimize (to.get());
            benchmark::ClobberMemory();
        }
    }
    BENCHMARK (BM_PlainCopyOfAPattern)->Unit (benchmark::kMicrosecond);

    // One drag event of a move of 512 selected steps (two pads of 16 bars).
    void BM_MoveDragEvent (benchmark::State& state)
    {
        BenchMain::juceGui();
        auto rack = fullRack();
        auto& panel = rack->seqPanel();
        rack->setBarsShown (1); // wide steps, so the press grabs the step instead of an edge
        rack->setStepSelection (0, 1, 0, 255);
        const float cw = (float) panel.gridWidth() / (float) panel.view().visibleSteps;
        const float y = (float) panel.gridTop() + (float) panel.rowHeight() / 32.0f;
        const juce::Point<float> press ((float) panel.gridLeft() + cw * 0.5f, y);
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto event = [&] (juce::Point<float> at)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (source, at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel,
                                     now, press, now, 1, at != press);
        };
        panel.mouseDown (event (press));
        int k = 0;
        for (auto _ : state)
        {
            k = (k + 1) % 8; // a different offset each time, so every event moves the steps
            panel.mouseDrag (event (press + juce::Point<float> (cw * (float) (k + 1), 0.0f)));
        }
        state.counters["steps"] = (double) panel.moved.size();
        panel.mouseUp (event (press));
    }
    BENCHMARK (BM_MoveDragEvent)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
