#include "app/MainComponent.h"
#include "midi/XyFilterPanel.h"
#include "clips/WaveStrip.h"
#include "transport/RecordTake.h"
#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

// The recorder's growing clip: the "capturing" row a take fills, the drain
// of the capture tap at every timer tick, the length limit, and the Stop
// command for everything that runs.

juce::int64 MainComponent::recordCapSamples() const
{
    return RecordTake::capSamples (recordRate, maxCaptureSeconds);
}

void MainComponent::addRecordClip (const juce::String& name)
{
    Clip clip;
    clip.id = "in-" + juce::Uuid().toDashedString().toLowerCase();
    clip.name = name;
    clip.status = "capturing";
    clip.sampleRate = recordRate;
    clip.channels = recordChannels;
    recordClipId = clip.id;
    recordOutOfMemory = false;
    insertClip (0, std::move (clip));
    refreshClipViews();
    // Selecting the new row stops nothing.
    const juce::ScopedValueSetter<bool> guard (selectionGuard, true);
    selectClipRow (0);
}

namespace
{
    // The take's clip with room for `count` more frames at recordFrames
    // (count is cut to the length limit first), or null when no frame can
    // go in: no clip, the limit reached, or no memory to grow (`full` says
    // the take must end).
    Clip* recordTakeRoom (MainComponent& m, int& count, bool& full)
    {
        full = m.recordOutOfMemory;
        if (count <= 0 || m.recordClipId.isEmpty() || m.recordOutOfMemory)
            return nullptr;
        const int row = m.clipIndexById (m.recordClipId);
        if (row < 0)
            return nullptr;
        auto& clip = m.clips[(size_t) row];

        const juce::int64 cap = m.recordCapSamples();
        if (m.recordFrames >= cap)
        {
            full = true;
            return nullptr;
        }
        count = (int) std::min<juce::int64> (count, cap - m.recordFrames);
        const int channels = m.recordChannels < 2 ? 1 : 2;

        try
        {
            if (clip.audio == nullptr)
                clip.audio = std::make_shared<juce::AudioBuffer<float>> (channels, 0);
            auto& audio = *clip.audio;
            if (audio.getNumChannels() != channels)
                audio.setSize (channels, audio.getNumSamples(), true, true, false);
            if (audio.getNumSamples() < m.recordFrames + count)
                audio.setSize (channels, (int) RecordTake::grownLength (m.recordFrames, count, m.recordRate, cap), true,
                               false, false);
        }
        catch (const std::bad_alloc&)
        {
            // The take can not grow: it ends with what it holds.
            m.recordOutOfMemory = true;
            full = true;
            return nullptr;
        }
        return &clip;
    }

    // RecordTake::channelPeak of four whole slices at once. Each slice keeps
    // the steps of JUCE's min and max search (one running minimum and
    // maximum four lanes wide, then the lanes in its order), so every peak
    // has the same bits, NaN included; the four searches only run side by
    // side instead of one after another.
    void fourSlicePeaks (const float* const* slices, float* peaks) noexcept
    {
        static_assert (RecordTake::peakStep % 4 == 0 && RecordTake::peakStep >= 8);
        __m128 mn[4], mx[4];
        for (int j = 0; j < 4; ++j)
            mn[j] = mx[j] = _mm_loadu_ps (slices[j]);
        for (int k = 4; k < RecordTake::peakStep; k += 4)
            for (int j = 0; j < 4; ++j)
            {
                const __m128 v = _mm_loadu_ps (slices[j] + k);
                mn[j] = _mm_min_ps (mn[j], v);
                mx[j] = _mm_max_ps (mx[j], v);
            }
        for (int j = 0; j < 4; ++j)
        {
            float a[4], b[4];
            _mm_storeu_ps (a, mn[j]);
            _mm_storeu_ps (b, mx[j]);
            const juce::Range<float> range (juce::jmin (a[0], a[1], a[2], a[3]), juce::jmax (b[0], b[1], b[2], b[3]));
            peaks[j] = std::max (std::abs (range.getStart()), std::abs (range.getEnd()));
        }
    }

    // The peak of one whole slice that holds no NaN, where every way of
    // searching gives the same bits: the largest absolute value, found as
    // the largest bit pattern of the absolute values (they order as their
    // values do, and a NaN's lies above them all). False when a NaN is there.
    __attribute__ ((target ("avx2"))) bool wholeSlicePeakAvx2 (const float* x, float& peak) noexcept
    {
        static_assert (RecordTake::peakStep % 32 == 0);
        const __m256i mask = _mm256_set1_epi32 (0x7fffffff);
        __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
        const auto* v = reinterpret_cast<const __m256i*> (x);
        for (int k = 0; k < RecordTake::peakStep / 8; k += 4)
        {
            a = _mm256_max_epu32 (a, _mm256_and_si256 (_mm256_loadu_si256 (v + k), mask));
            b = _mm256_max_epu32 (b, _mm256_and_si256 (_mm256_loadu_si256 (v + k + 1), mask));
            c = _mm256_max_epu32 (c, _mm256_and_si256 (_mm256_loadu_si256 (v + k + 2), mask));
            d = _mm256_max_epu32 (d, _mm256_and_si256 (_mm256_loadu_si256 (v + k + 3), mask));
        }
        const __m256i m = _mm256_max_epu32 (_mm256_max_epu32 (a, b), _mm256_max_epu32 (c, d));
        __m128i h = _mm_max_epu32 (_mm256_castsi256_si128 (m), _mm256_extracti128_si256 (m, 1));
        h = _mm_max_epu32 (h, _mm_shuffle_epi32 (h, 0x4e));
        h = _mm_max_epu32 (h, _mm_shuffle_epi32 (h, 0xb1));
        const auto largest = (uint32_t) _mm_cvtsi128_si32 (h);
        if (largest > 0x7f800000u)
            return false;
        std::memcpy (&peak, &largest, sizeof (peak));
        return true;
    }

    // wholeSlicePeakAvx2 with 16 lanes: the same largest bit pattern.
    __attribute__ ((target ("avx512f"))) bool wholeSlicePeakAvx512 (const float* x, float& peak) noexcept
    {
        static_assert (RecordTake::peakStep % 64 == 0);
        const __m512i mask = _mm512_set1_epi32 (0x7fffffff);
        // (The all-lanes mask forms: GCC 12 warns about the plain ones.)
        const __mmask16 all = 0xffff;
        __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
        for (int k = 0; k < RecordTake::peakStep; k += 64)
        {
            a = _mm512_maskz_max_epu32 (all, a, _mm512_and_si512 (_mm512_loadu_si512 (x + k), mask));
            b = _mm512_maskz_max_epu32 (all, b, _mm512_and_si512 (_mm512_loadu_si512 (x + k + 16), mask));
            c = _mm512_maskz_max_epu32 (all, c, _mm512_and_si512 (_mm512_loadu_si512 (x + k + 32), mask));
            d = _mm512_maskz_max_epu32 (all, d, _mm512_and_si512 (_mm512_loadu_si512 (x + k + 48), mask));
        }
        alignas (64) uint32_t lanes[16];
        _mm512_store_si512 (lanes, _mm512_maskz_max_epu32 (all, _mm512_maskz_max_epu32 (all, a, b), _mm512_maskz_max_epu32 (all, c, d)));
        const uint32_t largest = *std::max_element (lanes, lanes + 16);
        if (largest > 0x7f800000u)
            return false;
        std::memcpy (&peak, &largest, sizeof (peak));
        return true;
    }

    // The widest whole-slice search this processor runs.
    const auto wholeSlicePeak = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx512f") ? &wholeSlicePeakAvx512 : &wholeSlicePeakAvx2;
    }();

    // Appends the peaks of the slices of `count` frames stored at `at` (a
    // slice is 256 frames from `at`, the last may be shorter) to the take's
    // live peaks; returns the loudest.
    float appendSlicePeaks (Clip& clip, int at, int count)
    {
        const auto& audio = *clip.audio;
        const int channels = audio.getNumChannels();
        const int step = RecordTake::peakStep;
        float loudest = 0.0f;
        const auto addPeak = [&] (float peak)
        {
            clip.capturePeaks.push_back (std::min (peak, 1.0f));
            loudest = std::max (loudest, peak);
        };
        int i = 0;
        if (! audio.hasBeenCleared() && SimdDispatch::avx2())
            for (; i + step <= count; i += step)
            {
                float peak = 0.0f;
                for (int ch = 0; ch < channels; ++ch)
                {
                    float one = 0.0f;
                    if (! wholeSlicePeak (audio.getReadPointer (ch, at + i), one))
                        one = RecordTake::channelPeak (audio, ch, at + i, step);
                    peak = std::max (peak, one);
                }
                addPeak (peak);
            }
        // Whole slices, four channel slices per search.
        const int perSearch = channels == 1 ? 4 : 2;
        if (! audio.hasBeenCleared() && channels <= 2)
            for (; i + perSearch * step <= count; i += perSearch * step)
            {
                const float* slices[4];
                for (int j = 0; j < 4; ++j)
                    slices[j] = audio.getReadPointer (j % channels, at + i + (j / channels) * step);
                float peaks[4];
                fourSlicePeaks (slices, peaks);
                for (int slice = 0; slice < perSearch; ++slice)
                {
                    float peak = 0.0f;
                    for (int ch = 0; ch < channels; ++ch)
                        peak = std::max (peak, peaks[slice * channels + ch]);
                    addPeak (peak);
                }
            }
        for (; i < count; i += step)
        {
            const int n = std::min (step, count - i);
            float peak = 0.0f;
            for (int ch = 0; ch < channels; ++ch)
                peak = std::max (peak, RecordTake::channelPeak (audio, ch, at + i, n));
            addPeak (peak);
        }
        return loudest;
    }

    // The bookkeeping of `count` frames just stored at recordFrames, whose
    // slice peaks are in and the loudest of them `loudest`: the output
    // meter, the newest peaks the strip shows, the take's length. True when
    // the take reached its limit.
    bool recordTakeGrew (MainComponent& m, Clip& clip, int count, float loudest)
    {
        const int channels = clip.audio->getNumChannels();
        if (! m.previewTransport.isPlaying())
            m.engine.pushOutputPeak (loudest);

        double width = 0.0, scale = 1.0;
        if (m.waveStrip != nullptr)
        {
            width = m.waveStrip->waveArea().getWidth();
            scale = m.waveStrip->pixelScale();
        }
        const auto keep = (size_t) std::max (480.0, std::round (width * (scale > 0.0f ? scale : 1.0)));
        if (clip.capturePeaks.size() > keep)
            clip.capturePeaks.erase (clip.capturePeaks.begin(), clip.capturePeaks.end() - (std::ptrdiff_t) keep);

        m.recordFrames += count;
        clip.sampleRate = m.recordRate;
        clip.channels = channels;
        clip.seconds = (double) m.recordFrames / m.recordRate;
        return m.recordFrames >= m.recordCapSamples();
    }
}

bool MainComponent::appendRecordChunk (int tapStart, int count)
{
    bool full = false;
    auto* clip = recordTakeRoom (*this, count, full);
    if (clip == nullptr)
        return full;

    auto& audio = *clip->audio;
    const int at = (int) recordFrames;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        if (recordChunk.hasBeenCleared())
            audio.clear (ch, at, count);
        else
            audio.copyFrom (ch, at, recordChunk, std::min (ch, recordChunk.getNumChannels() - 1), tapStart, count);
    }
    return recordTakeGrew (*this, *clip, count, appendSlicePeaks (*clip, at, count));
}

void MainComponent::flushRecordChunks (bool mayFinish)
{
    if (recordClipId.isEmpty() || inputTap.capturedFrames() < 1)
        return;
    const int channels = recordChannels < 2 ? 1 : 2;
    bool reached = false;
    // The tap is read straight into the take, a chunk at a time; what the
    // take can not hold is read out and dropped.
    for (int ready = inputTap.capturedFrames(); ready > 0; ready = inputTap.capturedFrames())
    {
        const int wanted = std::min (ready, recordChunk.getNumSamples());
        int count = wanted;
        bool full = false;
        int got = 0;
        if (auto* clip = recordTakeRoom (*this, count, full))
        {
            // In pieces of whole slices, each scanned for its peaks while
            // it is fresh in the cache.
            auto& audio = *clip->audio;
            const int at = (int) recordFrames;
            float loudest = 0.0f;
            while (got < count)
            {
                const int piece = std::min (8 * RecordTake::peakStep, count - got);
                float* into[2] = { audio.getWritePointer (0, at + got), audio.getWritePointer (channels - 1, at + got) };
                const int read = inputTap.readCapture (into, channels, piece);
                if (read < 1)
                    break;
                loudest = std::max (loudest, appendSlicePeaks (*clip, at + got, read));
                got += read;
            }
            if (got > 0 && recordTakeGrew (*this, *clip, got, loudest))
                full = true;
        }
        if (got < wanted)
            got += inputTap.readCapture (recordChunk.getArrayOfWritePointers(), channels, wanted - got);
        reached = reached || full;
        if (got < 1)
            break;
    }
    if (clipIndexById (recordClipId) >= 0)
    {
        refreshWave();
        clipTable.repaint();
    }
    updateWorkBar();
    if (reached && mayFinish)
        finishRecording();
}

void MainComponent::cancelRecording()
{
    if (xyFilterPanel != nullptr)
        xyFilterPanel->recordDot.setToggleState (false, juce::dontSendNotification);
    if (! recording.load())
        return;
    engine.resampleTap.store (nullptr);
    inputTap.recording.store (false);
    inputTap.paused.store (false);
    inputTap.resampling.store (false);
    inputTap.unityGain.store (false);
    inputTap.stopMixingSecondStream();
    recording = false;
    recordPaused = false;
    recordClipId = {};
    recordFrames = 0;
    recordFinishing = false;
    recordOutOfMemory = false;
    closeAudioInput();
    refreshMicInput();
    refreshRecordButton();
    if (! previewActive())
        stopTimerUnlessBusy();
}

void MainComponent::stopAll()
{
    padLooping = false;
    drumRack.stopAllVoices();
    if (waveShowsBeat && engine.beatPlayingShared.load())
        toggleBeatPlay();

    const bool r = recording.load(), a = arrangeRecording.load(), p = engine.isArrangePlaying();
    if (a || p)
        stopArrangement();
    if (r)
        finishRecording();

    bool stopped = p;
    for (const auto& clip : clips)
    {
        if (clip.status == "capturing" && ! clip.id.startsWith ("in-"))
        {
            stopCapture (clip.id);
            stopped = true;
            break;
        }
    }
    if (previewActive())
    {
        stopPlayback();
        stopped = true;
    }
    if (! r && ! a)
        setStatus (stopped ? "Stopped" : "Nothing to stop");
}
