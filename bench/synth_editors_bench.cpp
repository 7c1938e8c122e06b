// The synth editors: the "101" editor's paint beside 22 stock JUCE sliders
// in the same bounds, the keys panel's idle timer refresh, one edit step
// (whole and its locked part) and the audio thread's worst wait for the
// synth lock while a fader drags at 1 kHz over 16 rendering voices.

#include "instruments/KeyboardSynthPanels.h"
#include "ui/Theme.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
void paintInto (juce::Component& c, juce::Image& image)
{
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
}

void BM_Sh101PanelPaint (benchmark::State& state)
{
    BenchMain::juceGui();
    Theme theme;
    juce::LookAndFeel::setDefaultLookAndFeel (&theme);
    {
        Sh101Panel panel;
        panel.setSize (1200, 320);
        juce::Image image (juce::Image::ARGB, 1200, 320, true);
        for (auto _ : state)
            paintInto (panel, image);
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (BM_Sh101PanelPaint)->Unit (benchmark::kMicrosecond);

// The reference: 22 vertical JUCE sliders with the stock look, side by side
// in the same 1200 x 320.
void BM_TwentyTwoJuceSlidersPaint (benchmark::State& state)
{
    BenchMain::juceGui();
    juce::LookAndFeel_V4 look;
    juce::Component holder;
    holder.setOpaque (true);
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    for (int i = 0; i < 22; ++i)
    {
        auto s = std::make_unique<juce::Slider> (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
        s->setLookAndFeel (&look);
        s->setRange (0.0, 1.0);
        s->setValue (0.05 * i, juce::dontSendNotification);
        holder.addAndMakeVisible (*s);
        sliders.push_back (std::move (s));
    }
    holder.setSize (1200, 320);
    for (int i = 0; i < 22; ++i)
        sliders[(size_t) i]->setBounds (i * 1200 / 22, 0, 1200 / 22, 320);
    juce::Image image (juce::Image::ARGB, 1200, 320, true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        holder.paintEntireComponent (g, true);
    }
    for (auto& s : sliders)
        s->setLookAndFeel (nullptr);
}
BENCHMARK (BM_TwentyTwoJuceSlidersPaint)->Unit (benchmark::kMicrosecond);

// The synth timer's call on an idle panel shown on screen.
void BM_RefreshKeysAndWheelsIdle (benchmark::State& state)
{
    BenchMain::juceGui();
    KeyboardSynth synth;
    synth.stopTimer();
    auto& panel = *synth.getKeysPanel();
    panel.setSize (1200, 540);
    panel.addToDesktop (0);
    panel.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    for (auto _ : state)
        panel.refreshKeysAndWheels();
    panel.removeFromDesktop();
}
BENCHMARK (BM_RefreshKeysAndWheelsIdle)->Unit (benchmark::kMicrosecond);

// One edit step through the panel: copy, clean, store and apply, mark custom.
void BM_ApplySh101Settings (benchmark::State& state)
{
    BenchMain::juceGui();
    KeyboardSynth synth;
    synth.stopTimer();
    auto& panel = *synth.getKeysPanel();
    auto s = panel.sh101Panel.settings;
    int i = 0;
    for (auto _ : state)
    {
        s.cutoff = (float) (i++ % 100) / 100.0f;
        panel.applySh101Settings (s);
    }
}
BENCHMARK (BM_ApplySh101Settings)->Unit (benchmark::kMicrosecond);

// The part of an edit step that holds the synth lock: store and apply.
void BM_EditStepLockedPart (benchmark::State& state)
{
    BenchMain::juceGui();
    KeyboardSynth synth;
    synth.stopTimer();
    for (int n = 0; n < 16; ++n)
        synth.noteOn (48 + n, 0.8f);
    auto copy = KeyboardSynth::sanitizeSettings (synth.patch);
    int i = 0;
    for (auto _ : state)
    {
        copy.sh101.cutoff = (float) (i++ % 100) / 100.0f;
        const juce::SpinLock::ScopedLockType sl (synth.lock);
        synth.patch = copy;
        synth.applySettings();
    }
}
BENCHMARK (BM_EditStepLockedPart)->Unit (benchmark::kMicrosecond);

// A fader drags at 1 kHz while an audio thread renders 16 voices in blocks
// of 256; the audio thread's longest wait for the lock is reported.
void BM_AudioWaitWhileFaderDrags (benchmark::State& state)
{
    BenchMain::juceGui();
    KeyboardSynth synth;
    synth.stopTimer();
    auto& panel = *synth.getKeysPanel();
    for (int n = 0; n < 16; ++n)
        synth.noteOn (48 + n, 0.8f);
    Sh101Panel::Fader* fader = nullptr;
    for (auto* c : panel.sh101Panel.getChildren())
        if (auto* f = dynamic_cast<Sh101Panel::Fader*> (c); f != nullptr && f->caption == "Freq")
            fader = f;

    double worstUs = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        std::atomic<bool> running { true };
        std::atomic<double> worst { 0.0 };
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> out (2, 256), keys (2, 256), roll (2, 256);
            while (running.load())
            {
                const auto t0 = std::chrono::steady_clock::now();
                {
                    const juce::SpinLock::ScopedLockType sl (synth.lock);
                }
                const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - t0).count();
                if (us > worst.load())
                    worst.store (us);
                out.clear();
                synth.render (out, 0, 256, &keys, &roll, 48000.0, 120.0);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });
        fader->beginGesture();
        for (int i = 0; i < 500; ++i)
        {
            fader->setNormalisedValue ((float) (i % 100) / 100.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        fader->endGesture();
        running.store (false);
        audio.join();
        worstUs = std::max (worstUs, worst.load());
    }
    state.counters["worstWaitUs"] = worstUs;
    state.counters["blocks"] = (double) blocks;
}
BENCHMARK (BM_AudioWaitWhileFaderDrags)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace

ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION()
