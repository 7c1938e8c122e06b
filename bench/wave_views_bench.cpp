// Wave strip speed: the full render of a 10-minute 48 kHz stereo sound at
// 1920 x 152 physical pixels (the whole sound and a 2^20-sample zoom), beside
// ffmpeg's showwavespic on the same WAV when ffmpeg is installed, and one
// playhead step with the narrow repaint it asks for.

#include "clips/WaveStrip.h"
#include "browser/PageCaptureHelpers.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>

namespace
{
    // Builds the sound on the first call and hands out the same buffer afterwards, so no timed
    // loop pays for it. Two channels of 28,800,000 floats take about 230 MB, held until the
    // program ends.
    std::shared_ptr<juce::AudioBuffer<float>> tenMinutes()
    {
        static auto audio = []
        {
            const int n = 48000 * 600;
            auto b = std::make_shared<juce::AudioBuffer<float>> (2, n);
            // The fixed seed gives the same noise on every run, so timings of separate runs
            // compare.
            juce::Random random (7);
            for (int c = 0; c < 2; ++c)
            {
                auto* d = b->getWritePointer (c);
                for (int i = 0; i < n; ++i)
                    d[i] = 0.6f * (float) std::sin (i * 0.031 + c) * (0.5f + 0.5f * (float) std::sin (i * 2.0e-5))
                         + 0.05f * (random.nextFloat() - 0.5f);
            }
            return b;
        }();
        return audio;
    }

    std::unique_ptr<WaveformStrip> makeStrip (int zoomLength)
    {
        BenchMain::juceGui();
        auto audio = tenMinutes();
        auto strip = std::make_unique<WaveformStrip>();
        // 1920 pixels of wave plus 8 at each side; BM_PlayheadStep adds the same 8 when it works
        // out x.
        strip->setSize (1936, 152);
        strip->setAudio (audio);
        strip->setWave (MainHelpers::wavePeaks (*audio, 480), audio->getNumSamples(), 0, audio->getNumSamples(), false,
                        "Ten minutes", false, true);
        // Zero keeps the whole sound in view; 1 << 20 starts at sample 9,600,000 and shows
        // 1,048,576 samples, about 22 seconds.
        if (zoomLength > 0)
            strip->setView (audio->getNumSamples() / 3, zoomLength);
        return strip;
    }

    void render (benchmark::State& state, int zoomLength)
    {
        auto strip = makeStrip (zoomLength);
        juce::Image target (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
        for (auto _ : state)
        {
            strip->setPeaks (strip->getPeaks());   // forgets the columns: a full render
            juce::Graphics g (target);
            strip->paintEntireComponent (g, false);
            benchmark::DoNotOptimize (target.getPixelAt (100, 70));
        }
    }

    void BM_StripRenderWhole (benchmark::State& state) { render (state, 0); }
    void BM_StripRenderZoomed (benchmark::State& state) { render (state, 1 << 20); }

    void BM_PlayheadStep (benchmark::State& state)
    {
        auto strip = makeStrip (0);
        juce::Image target (juce::Image::ARGB, strip->getWidth(), strip->getHeight(), true);
        {
            // This first paint, outside the timed loop, makes the one wave render that the count
            // below allows.
            juce::Graphics g (target);
            strip->paintEntireComponent (g, false);
        }
        float fraction = 0.0f;
        for (auto _ : state)
        {
            // A step is 0.0007 of 1920, about 1.3 pixels; past 0.99 the playhead starts over at
            // the left.
            fraction = fraction > 0.99f ? 0.0f : fraction + 0.0007f;
            strip->setPlayhead (false, fraction);
            const int x = (int) (8 + 1920 * fraction);
            juce::Graphics g (target);
            // Ten columns from x - 4 cover the old and new positions of a forward step: fraction
            // 0.5 gives x = 968 and a clip from 964 to 973.
            g.reduceClipRegion (x - 4, 0, 10, strip->getHeight());
            strip->paintEntireComponent (g, false);
        }
        // Any other count means the timed steps included full renders, so the run reports an error
        // instead of a misleading time.
        if (strip->imageRenders() != 1)
            state.SkipWithError ("a playhead step drew the wave again");
    }

    // ffmpeg's picture of the same sound, for scale (one run a round).
    void BM_FfmpegShowwavespic (benchmark::State& state)
    {
        BenchMain::juceGui();
        const auto ffmpeg = juce::File ("/usr/bin/ffmpeg");
        if (! ffmpeg.existsAsFile())
        {
            state.SkipWithError ("ffmpeg is not installed");
            return;
        }
        const auto dir = juce::File::createTempFile ("wave-bench");
        dir.createDirectory();
        const auto wav = dir.getChildFile ("ten.wav"), png = dir.getChildFile ("ten.png");
        {
            // The inner scope destroys the writer before ffmpeg starts, which completes the WAV
            // header and closes the stream the writer owns.
            auto audio = tenMinutes();
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                new juce::FileOutputStream (wav), 48000, 2, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (*audio, 0, audio->getNumSamples());
        }
        for (auto _ : state)
        {
            juce::ChildProcess p;
            // Each round times a whole process: start, WAV decoding, drawing and PNG writing. With
            // -y, later rounds overwrite the first round's picture.
            p.start (juce::StringArray { ffmpeg.getFullPathName(), "-v", "quiet", "-y", "-i", wav.getFullPathName(),
                                         "-filter_complex", "showwavespic=s=1920x152", "-frames:v", "1",
                                         png.getFullPathName() });
            p.waitForProcessToFinish (60000);
        }
        dir.deleteRecursively();
    }
}

BENCHMARK (BM_StripRenderWhole)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_StripRenderZoomed)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PlayheadStep)->Unit (benchmark::kMicrosecond);
// Wall time is the figure to read, since this thread mostly waits for ffmpeg.
BENCHMARK (BM_FfmpegShowwavespic)->Unit (benchmark::kMillisecond)->Iterations (3);

ORVEX_BENCH_MAIN()
