/*
 * Runs the master output through the imager and the chain's blocks, then measures loudness, peak,
 * correlation and scope samples from the result. Settings come in through setSettings and wait
 * behind a spin lock; process picks them up at the start of a block without waiting, so the audio
 * thread works from its own copy. Measured values go out through atomics, and a meter restart
 * comes in as a flag. Until prepare has run, process leaves the audio alone. Over lasting silence
 * the blocks are skipped while the meters run on.
 */
#include "mixer/MasterChain.h"
#include "effects/dsp/DspCommon.h"
#include "effects/dsp/SimdDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr double pi = 3.141592653589793;

    double validRate (double rate) noexcept
    {
        return (std::isfinite (rate) && rate > 1000.0) ? rate : 48000.0;
    }

    float finiteSample (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    float held (float v, float lo, float hi) noexcept
    {
        return std::isfinite (v) ? std::clamp (v, lo, hi) : lo;
    }

    // The peaking and shelving sections of the EQ block (cookbook forms).
    void setEqSection (MasterBiquad& s, int shape, float gainDb, float frequency, float q, double rate) noexcept
    {
        // The frequency is held between 20 Hz and 0.45 of the rate, 21600 Hz at 48 kHz, so w0
        // stays below pi, where the formulas hold.
        const double f = (! std::isfinite (frequency) || frequency < 20.0f) ? twoPi * 20.0
                                                                            : twoPi * std::min ((double) frequency, 0.45 * rate);
        const double w0 = f / rate;
        // A is the square root of the linear gain, because the sections apply it twice: +12 dB
        // gives A = 1.995 and a gain of A * A = 3.98 at the peak's centre or on the shelf.
        const double A = std::pow (10.0, (double) held (gainDb, -12.0f, 12.0f) / 40.0);
        const double c = std::cos (w0);
        const double sn = std::sin (w0);

        if (shape == 1)
        {
            const double alpha = sn / (2.0 * (double) held (q, 0.2f, 8.0f));
            const double a0 = 1.0 + alpha / A;
            s.b0 = (1.0 + alpha * A) / a0;
            s.b1 = -2.0 * c / a0;
            s.b2 = (1.0 - alpha * A) / a0;
            s.a1 = -2.0 * c / a0;
            s.a2 = (1.0 - alpha / A) / a0;
            return;
        }

        // The shelves have a fixed slope, so q matters to the peaking shape alone. Shape 0 works
        // on the lows; what is neither 0 nor 1 works on the highs.
        const double alpha = sn / 1.4142135623730951;
        const double rootA2 = 2.0 * std::sqrt (A) * alpha;
        if (shape == 0)
        {
            const double a0 = (A + 1.0) + (A - 1.0) * c + rootA2;
            s.b0 = A * ((A + 1.0) - (A - 1.0) * c + rootA2) / a0;
            s.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c) / a0;
            s.b2 = A * ((A + 1.0) - (A - 1.0) * c - rootA2) / a0;
            s.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c) / a0;
            s.a2 = ((A + 1.0) + (A - 1.0) * c - rootA2) / a0;
        }
        else
        {
            const double a0 = (A + 1.0) - (A - 1.0) * c + rootA2;
            s.b0 = A * ((A + 1.0) + (A - 1.0) * c + rootA2) / a0;
            s.b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c) / a0;
            s.b2 = A * ((A + 1.0) + (A - 1.0) * c - rootA2) / a0;
            s.a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c) / a0;
            s.a2 = ((A + 1.0) - (A - 1.0) * c - rootA2) / a0;
        }
    }

    CompressorSettings compressorOnly (float threshold, float ratio, float attack, float release, float makeup) noexcept
    {
        CompressorSettings s;
        s.compOn = true;
        s.compThreshold = threshold;
        s.compRatio = ratio;
        s.compAttack = attack;
        s.compRelease = release;
        s.compMakeup = makeup;
        s.deEssOn = false;
        s.deEssFreq = 6000.0f;
        s.deEssThreshold = -30.0f;
        s.deEssRange = 6.0f;
        return s;
    }

    // Sum and count of the 400 ms windows (four 100 ms entries each) whose
    // mean power is above `gate`, over entries copied to plain floats. Four
    // lanes of sums (window j adds to lane j % 4) keep the loop free of one
    // long chain of additions; on AVX2 the four lanes are one register.
    using Doubles4 = double __attribute__ ((vector_size (32)));
    using Floats4 = float __attribute__ ((vector_size (16)));
    using Counts4 = long long __attribute__ ((vector_size (32)));

    // (The helper lambda is not built for AVX2 itself, but is always inlined
    // into it, so the note about passing AVX vectors does not apply.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
    __attribute__ ((target ("avx2"))) void gateWindowsAvx2 (const float* v, int m, double gate, double* sums, long long* counts) noexcept
    {
        Doubles4 sum {}, gateLanes = Doubles4 {} + gate;
        Counts4 count {};
        // Loads four neighbouring entries, with no alignment needed. Adding the loads at j to j +
        // 3 gives lane l the entries j + l to j + l + 3, which is its own window, so v must hold
        // three entries beyond m.
        auto at = [v] (int k) {
            Floats4 f;
            __builtin_memcpy (&f, v + k, sizeof (f));
            return __builtin_convertvector (f, Doubles4);
        };
        for (int j = 0; j + 4 <= m; j += 4)
        {
            const Doubles4 p = (((at (j) + at (j + 1)) + at (j + 2)) + at (j + 3)) * 0.25;
            const Counts4 pass = p > gateLanes;
            sum += pass ? p : Doubles4 {};
            // A passing lane compares to -1, so subtracting the mask adds one to its count.
            count -= pass;
        }
        for (int l = 0; l < 4; ++l)
        {
            sums[l] += sum[l];
            counts[l] += count[l];
        }
    }

#pragma GCC diagnostic pop

    // The same lanes as plain scalars: the baseline build spreads the wide
    // vector type over pairs of registers less well than this.
    void gateWindowsBaseline (const float* v, int m, double gate, double* sums, long long* counts) noexcept
    {
        double sum[4] {};
        long long count[4] {};
        for (int j = 0; j + 4 <= m; j += 4)
            for (int l = 0; l < 4; ++l)
            {
                const int k = j + l;
                const double p = ((((double) v[k] + (double) v[k + 1]) + (double) v[k + 2]) + (double) v[k + 3]) * 0.25;
                const bool pass = p > gate;
                sum[l] += pass ? p : 0.0;
                count[l] += pass ? 1 : 0;
            }
        for (int l = 0; l < 4; ++l)
        {
            sums[l] += sum[l];
            counts[l] += count[l];
        }
    }

    template <typename Entry>
    void gatedWindowSum (const Entry* history, int windows, double gate, double& sumOut, int& countOut) noexcept
    {
        // The copy into a small stack buffer lets the same loops serve plain floats and atomics.
        // Windows overlap, so a chunk brings along the three entries after it: 2050 windows run as
        // 2048 and 2, and the second chunk reads entries 2048 to 2052. The history must hold
        // windows + 3 entries.
        constexpr int chunk = 2048;
        float v[chunk + 3];
        double sums[4] {};
        long long counts[4] {};
        const auto lanes = SimdDispatch::avx2() ? gateWindowsAvx2 : gateWindowsBaseline;
        for (int start = 0; start < windows; start += chunk)
        {
            const int m = std::min (chunk, windows - start);
            for (int i = 0; i < m + 3; ++i)
                v[i] = (float) history[start + i];
            const int whole = m & ~3;
            lanes (v, whole, gate, sums, counts);
            // 2048 divides by four, so only the last chunk can leave one to three windows over;
            // they go to lane 0.
            for (int j = whole; j < m; ++j)
            {
                const double p = ((double) v[j] + (double) v[j + 1] + (double) v[j + 2] + (double) v[j + 3]) * 0.25;
                if (p > gate)
                {
                    sums[0] += p;
                    ++counts[0];
                }
            }
        }
        sumOut = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        countOut = (int) ((counts[0] + counts[1]) + (counts[2] + counts[3]));
    }

    template <typename Entry>
    float gatedLoudness (const Entry* history, int count) noexcept
    {
        if (history == nullptr || count <= 3)
            return -120.0f;

        // Compared as powers: L > -70 is P > 10^((-70 + 0.691) / 10).
        const double absoluteGate = std::pow (10.0, (-70.0 + 0.691) / 10.0);
        // A window spans four entries and starts one entry after the last, so four entries make
        // the first window and ten make seven.
        const int windows = count - 3;
        double sum = 0.0;
        int n = 0;
        gatedWindowSum (history, windows, absoluteGate, sum, n);
        if (n == 0)
            return -120.0f;

        // Relative gate: 10 dB under the absolutely gated mean.
        const double relativeGate = std::max (std::max (sum / n, 1.0e-12) * 0.1, absoluteGate);
        // A second pass over all windows, now with the higher gate: a first mean of 0.01 sets it
        // to 0.001, so windows 10 dB or more under the mean drop out. sum and n are overwritten,
        // not added to.
        gatedWindowSum (history, windows, relativeGate, sum, n);
        if (n == 0)
            return -120.0f;
        return (float) (10.0 * std::log10 (std::max (sum / n, 1.0e-12)) - 0.691);
    }
}

MasterChain::MasterChain()
    : loudnessHistory ((size_t) historyLength)
{
    for (auto& s : blockStates)
        s.sampleRate = 48000.0;
    kWeighting (meterRate, kShelf, kHighPass);
}

MasterChain::~MasterChain()
{
    for (auto& p : fxPublished)
        p.store (nullptr, std::memory_order_relaxed);
}

MasterChain::MatchCapture::MatchCapture (int frames)
    : capacity (std::max (frames, 1)), left ((size_t) capacity, true), right ((size_t) capacity, true)
{
}

void MasterChain::enableMatchCapture (int frames)
{
    // Only the first successful call has an effect, even if a later one asks for another size: the
    // audio thread may be using the pointer, so the store is not replaced. The release below pairs
    // with the acquire in keepForMatch, which so finds the store fully built.
    if (matchCaptureOwned != nullptr || frames < 1)
        return;
    matchCaptureOwned = std::make_unique<MatchCapture> (frames);
    matchCapture.store (matchCaptureOwned.get(), std::memory_order_release);
}

// Keeps the chain's input, before the imager and the blocks change it, in a ring of stereo frames.
// written counts the frames since the last restart and does not wrap; the place in the ring is
// written modulo capacity. That lets copyMatchCapture tell how far the writer has come.
void MasterChain::keepForMatch (const float* left, const float* right, int numSamples) noexcept
{
    auto* capture = matchCapture.load (std::memory_order_acquire);
    if (capture == nullptr)
        return;
    // A meter restart (taken by measure later in this block) starts the
    // kept input over with this block.
    if (resetRequested.load (std::memory_order_relaxed))
    {
        // The restart count tells copyMatchCapture that the frames it is copying may come from two
        // takes. The flag itself stays up, for measure to take.
        capture->restarts.fetch_add (1, std::memory_order_relaxed);
        capture->written.store (0, std::memory_order_release);
        capture->quietFrames = 0;
    }
    // A block 30 dB under the absolute gate (more than the chain's blocks
    // can add) is a pause: it is counted, not kept, so the silence after a
    // mix never pushes the mix out of the store.
    constexpr double quietPower = 1.17e-10;
    double power = 0.0;
    for (int i = 0; i < numSamples; ++i)
        power += (double) left[i] * left[i];
    if (right != nullptr)
        for (int i = 0; i < numSamples; ++i)
            power += (double) right[i] * right[i];
    // The absolute gate is a power of about 1.17e-7, and the limit here is a thousandth of it. The
    // test is negated so that a block holding NaN, whose sum is NaN too, counts as a pause and is
    // not kept.
    if (! (power >= quietPower * numSamples))
    {
        capture->quietFrames += numSamples;
        return;
    }

    std::int64_t written = capture->written.load (std::memory_order_relaxed);
    int at = (int) (written % capture->capacity);
    const auto keep = [&] (float l, float r) noexcept
    {
        // The reader may be copying meanwhile, so single samples are stored atomically. Their
        // order does not matter, because written is published after them.
        std::atomic_ref<float> (capture->left[at]).store (l, std::memory_order_relaxed);
        std::atomic_ref<float> (capture->right[at]).store (r, std::memory_order_relaxed);
        if (++at == capture->capacity)
            at = 0;
    };
    // The pause before this sound, shortened to what the chain's release
    // and the meter's windows need; none before the first sound.
    const auto pause = written > 0 ? std::min<std::int64_t> (capture->quietFrames,
                                                             std::min (MatchCapture::pauseKept, capture->capacity / 4))
                                   : 0;
    capture->quietFrames = 0;
    for (std::int64_t i = 0; i < pause; ++i)
        keep (0.0f, 0.0f);
    for (int i = 0; i < numSamples; ++i)
    {
        const float l = finiteSample (left[i]);
        keep (l, right != nullptr ? finiteSample (right[i]) : l);
    }
    written += pause + numSamples;
    // Published last, so a reader that sees the new count also sees the frames behind it.
    capture->written.store (written, std::memory_order_release);
}

void MasterChain::copyMatchCapture (juce::AudioBuffer<float>& out) const
{
    // Two channels of no samples are what the caller gets unless a copy succeeds.
    out.setSize (2, 0);
    auto* capture = matchCapture.load (std::memory_order_acquire);
    if (capture == nullptr)
        return;
    // The audio thread goes on writing while this copies: frames within
    // `guard` of being overwritten again are left out.
    const std::int64_t capacity = capture->capacity;
    const std::int64_t guard = std::min<std::int64_t> (65536, capacity / 4);
    const auto restarts = capture->restarts.load (std::memory_order_acquire);
    const std::int64_t end = capture->written.load (std::memory_order_acquire);
    // With a capacity of 480000 and 1000000 frames written, guard is 65536 and the copy starts at
    // 1000000 - 414464 = 585536. The writer then has 65536 frames to go before it reaches the
    // first frame copied.
    std::int64_t first = std::max<std::int64_t> (0, end - (capacity - guard));
    if (end - first < 1)
        return;
    out.setSize (2, (int) (end - first));
    float* l = out.getWritePointer (0);
    float* r = out.getWritePointer (1);
    for (std::int64_t f = first; f < end; ++f)
    {
        const auto at = (size_t) (f % capacity);
        l[f - first] = std::atomic_ref<float> (capture->left[at]).load (std::memory_order_relaxed);
        r[f - first] = std::atomic_ref<float> (capture->right[at]).load (std::memory_order_relaxed);
    }
    const std::int64_t after = capture->written.load (std::memory_order_acquire);
    if (capture->restarts.load (std::memory_order_acquire) != restarts || after < end)
    {
        out.setSize (2, 0);
        return;
    }
    // The writer may have moved on during the copy, so frames now within guard of being
    // overwritten are dropped from the front. With the numbers above, 10000 new frames put
    // safeFirst at 595536 and drop 10000.
    const std::int64_t safeFirst = after + guard - capacity;
    if (safeFirst > first)
    {
        const int drop = (int) std::min (safeFirst - first, end - first);
        const int keep = (int) (end - first) - drop;
        for (int c = 0; c < 2; ++c)
            std::memmove (out.getWritePointer (c), out.getReadPointer (c) + drop, sizeof (float) * (size_t) keep);
        out.setSize (2, keep, true);
    }
}

// Computes the two K-weighting stages used in loudness metering: a shelf that lifts the highs by
// about 4 dB, then a high-pass near 38 Hz. Working from the rate keeps both corners in place at
// 44.1 or 96 kHz. The rate must be positive, and the memories are cleared as well.
void MasterChain::kWeighting (double rate, MasterBiquad& shelf, MasterBiquad& highPass) noexcept
{
    {
        const double K = std::tan (pi * 1681.974450955533 / rate);
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double Q = 0.7071752369554196;
        const double a0 = 1.0 + K / Q + K * K;
        shelf.b0 = (Vh + Vb * K / Q + K * K) / a0;
        shelf.b1 = 2.0 * (K * K - Vh) / a0;
        shelf.b2 = (Vh - Vb * K / Q + K * K) / a0;
        shelf.a1 = 2.0 * (K * K - 1.0) / a0;
        shelf.a2 = (1.0 - K / Q + K * K) / a0;
    }
    {
        const double K = std::tan (pi * 38.13547087602444 / rate);
        const double Q = 0.5003270373238773;
        const double d = 1.0 + K / Q + K * K;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (K * K - 1.0) / d;
        highPass.a2 = (1.0 - K / Q + K * K) / d;
    }
    shelf.clear();
    highPass.clear();
}

#if JUCE_DEBUG
void MasterChain::checkSettingsThread()
{
    const auto current = juce::Thread::getCurrentThreadId();
    // The first caller decides which thread it is. prepare and setSettings both touch fxStates
    // without a lock, so they may not run side by side.
    if (settingsThread == nullptr)
        settingsThread = current;
    jassert (settingsThread == current);   // prepare and setSettings belong to one thread
}
#endif

// Must not overlap process: the delay line is reallocated and the block states are reset with no
// lock between the threads.
void MasterChain::prepare (double rate)
{
#if JUCE_DEBUG
    checkSettingsThread();
#endif
    const double r = validRate (rate);
    sampleRate = r;

    for (auto& s : blockStates)
        s.prepare (r);
    for (auto& fx : fxStates)
        if (fx != nullptr)
            fx->prepare (r);

    // The longest delay is the imager's second tap at 20 ms * 1.618 = 32.36 ms, 1553 samples at 48
    // kHz; a line of 34 ms holds it with room to spare.
    imagerDelay.assign ((size_t) std::ceil (r * 0.034) + 2, 0.0f);
    imagerWrite = 0;
    imagerLow1 = imagerLow2 = 0.0f;
    quietSamples = 0;
    resting = false;

    meterRate = r;
    kWeighting (r, kShelf, kHighPass);
    // A loudness block lasts 100 ms, 4800 samples at 48 kHz; four of them make one gating window.
    blockLength = std::max (1, (int) std::lround (r * 0.1));
    clearMeter();
    prepared = true;
}

void MasterChain::clearMeter() noexcept
{
    kShelf.clear();
    kHighPass.clear();
    blockEnergy = 0.0;
    blockSamples = 0;
    std::fill (std::begin (recentBlocks), std::end (recentBlocks), 0.0f);
    recentIndex = 0;
    // Setting the count to zero is enough to empty the history: readers look no further than the
    // count, and old entries are overwritten as new blocks close.
    historyCount.store (0, std::memory_order_release);
    momentaryLufs.store (-120.0f, std::memory_order_relaxed);
    shortTermLufs.store (-120.0f, std::memory_order_relaxed);
    peak.store (0.0f, std::memory_order_relaxed);
    correlationSums[0] = correlationSums[1] = correlationSums[2] = 0.0;
}

void MasterChain::setSettings (const MasterSettings& settings)
{
#if JUCE_DEBUG
    checkSettingsThread();
#endif
    // A processor is made the first time a slot holds an FX block and is kept from then on, so the
    // pointer the audio thread reads stays valid. It is prepared and published before the settings
    // that need it are handed over, and outside the lock, because building it takes time the audio
    // thread should not lose.
    for (int i = 0; i < settings.usedBlocks(); ++i)
    {
        if (settings.blocks[(size_t) i].kind != masterFx || fxPublished[i].load (std::memory_order_relaxed) != nullptr)
            continue;
        auto state = std::make_unique<FxProcessor>();
        state->prepare (sampleRate);
        fxPublished[i].store (state.get(), std::memory_order_release);
        fxStates[i] = std::move (state);
    }

    const juce::SpinLock::ScopedLockType hold (settingsLock);
    pendingSettings = settings;
    pendingChanged = true;
}

void MasterChain::takeSettings() noexcept
{
    // The audio thread does not wait: if the lock is taken, it plays this block with the old
    // settings and tries again at the next one.
    if (! settingsLock.tryEnter())
        return;
    if (pendingChanged)
    {
        const int oldCount = activeSettings.usedBlocks();
        for (int i = 0; i < pendingSettings.usedBlocks(); ++i)
        {
            // A slot keeps its memories while its kind stays the same, so a changed parameter does
            // not cut a sounding tail. Putting a Width between an EQ and a Limiter clears slots 1
            // and 2 and leaves the EQ's filters running.
            if (i < oldCount && activeSettings.blocks[(size_t) i].kind == pendingSettings.blocks[(size_t) i].kind)
                continue;
            blockStates[i].reset();
            if (auto* fx = fxPublished[i].load (std::memory_order_acquire))
                fx->reset();
        }
        activeSettings = pendingSettings;
        pendingChanged = false;
        // What was quiet under the old settings may not be under the new ones, so the wait for
        // rest starts over.
        quietSamples = 0;
        resting = false;
    }
    settingsLock.exit();
}

void MasterChain::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double bpm) noexcept
{
    takeSettings();

    if (numSamples < 1 || ! prepared || buffer.getNumChannels() < 1)
        return;
    // A range reaching outside the buffer is clipped to it.
    const int total = buffer.getNumSamples();
    if (startSample < 0 || startSample >= total)
        return;
    numSamples = std::min (numSamples, total - startSample);

    const juce::ScopedNoDenormals noDenormals;
    buffer.setNotClear();
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1, startSample) : nullptr;

    keepForMatch (left, right, numSamples);

    const bool silentInput = restsOverSilence && EffectDsp::allPlusZero (left, numSamples)
                             && (right == nullptr || EffectDsp::allPlusZero (right, numSamples));
    // Resting means that input and output have been quiet for half a second, so the zeros in the
    // buffer can stand as the output. measure still runs, so the readings fall as they would with
    // the chain working.
    if (silentInput && resting)
    {
        gainReduction.store (0.0f, std::memory_order_release);
        measure (left, right, numSamples);
        restingBlocks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto& settings = activeSettings;
    // At width 1 without stereoizing the imager would give back its input, so it is skipped; a
    // single channel has no side signal to work on.
    if (right != nullptr && settings.imager.on
        && (std::abs (settings.imager.width - 1.0f) > 0.001f
            || (settings.imager.stereoize && settings.imager.stereoizeAmount > 0.001f)))
        applyImager (left, right, numSamples, settings.imager);

    float reduction = 0.0f;
    if (settings.chainOn)
    {
        for (int i = 0; i < settings.usedBlocks(); ++i)
        {
            const auto& block = settings.blocks[(size_t) i];
            if (! block.on)
                continue;
            if (block.kind == masterFx)
            {
                if (auto* fx = fxPublished[i].load (std::memory_order_acquire))
                {
                    const auto fxSettings = fxSettingsForBlock (block);
                    fx->process (buffer, startSample, numSamples, fxSettings, bpm);
                }
                continue;
            }
            reduction = std::max (reduction, processBlock (blockStates[i], block, buffer, startSample, numSamples, left, right, scratch));
        }
    }
    gainReduction.store (reduction, std::memory_order_release);

    measure (left, right, numSamples);
    if (restsOverSilence)
        noteRest (silentInput, left, right, numSamples);
}

void MasterChain::noteRest (bool silentInput, const float* left, const float* right, int numSamples) noexcept
{
    const bool quietOutput = EffectDsp::allBelow (left, numSamples, tailSilence)
                             && (right == nullptr || EffectDsp::allBelow (right, numSamples, tailSilence));
    if (! silentInput || ! quietOutput)
    {
        quietSamples = 0;
        resting = false;
        return;
    }
    // Half a second of quiet is 24000 samples at 48 kHz, reached after 47 blocks of 512. Sound at
    // the input or a louder output starts the count over.
    const int hold = (int) (sampleRate * 0.5);
    if (quietSamples < hold)
        quietSamples += numSamples;
    if (quietSamples < hold)
        return;
    // The FX lines are read once the output has stayed quiet; while they
    // still hold an echo to come the chain runs on and looks again later.
    resting = fxMemoriesQuiet();
    // The next look at the FX memories comes after another half second, which spares searching
    // them at every block.
    if (! resting)
        quietSamples = 0;
}

bool MasterChain::fxMemoriesQuiet() const noexcept
{
    const auto& settings = activeSettings;
    if (! settings.chainOn)
        return true;
    for (int i = 0; i < settings.usedBlocks(); ++i)
    {
        const auto& block = settings.blocks[(size_t) i];
        if (! block.on || block.kind != masterFx)
            continue;
        if (auto* fx = fxPublished[i].load (std::memory_order_acquire); fx != nullptr && ! fx->memoryBelow (tailSilence))
            return false;
    }
    return true;
}

// left and right point into buffer at startSample, so a case can use either view of the same
// samples; right is null for one channel. The result is a gain reduction, which only the Limiter
// case supplies; the others return 0.
float MasterChain::processBlock (MasterBlockState& state, const MasterBlock& block, juce::AudioBuffer<float>& buffer,
                                 int startSample, int numSamples, float* left, float* right,
                                 juce::AudioBuffer<float>& bands) noexcept
{
    const auto& p = block.params;
    const double r = sampleRate;

    switch (block.kind)
    {
        case masterEq:
        {
            // The coefficients are worked out again at every call while the filter memories run
            // on, so a moving parameter changes the curve without a restart. The shelves get 0 for
            // q, which they do not read.
            setEqSection (state.eqLow, 0, p[0], p[1], 0.0f, r);
            setEqSection (state.eqMid, 1, p[2], p[3], p[4], r);
            setEqSection (state.eqHigh, 2, p[5], p[6], 0.0f, r);
            float* channels[2] = { left, right };
            for (int ch = 0; ch < 2; ++ch)
            {
                float* x = channels[ch];
                if (x == nullptr)
                    continue;
                for (int i = 0; i < numSamples; ++i)
                    x[i] = state.eqHigh.process (ch, state.eqMid.process (ch, state.eqLow.process (ch, x[i])));
            }
            return 0.0f;
        }

        case masterDynamics:
        {
            // p[0] picks compressor, multiband, de-esser or gate, in the order 0 to 3, and the
            // parameters after it change meaning with it.
            const int sub = std::clamp (masterRound (p[0]), 0, 3);
            if (sub == 0)
            {
                state.compressor.process (buffer, startSample, numSamples, compressorOnly (p[1], p[2], p[3], p[4], p[5]));
            }
            else if (sub == 2)
            {
                CompressorSettings s;
                s.compOn = false;
                s.compThreshold = -18.0f;
                s.compRatio = 4.0f;
                s.compAttack = 12.0f;
                s.compRelease = 140.0f;
                s.compMakeup = 0.0f;
                s.deEssOn = true;
                s.deEssFreq = held (p[2], 2000.0f, 16000.0f);
                s.deEssThreshold = held (p[1], -60.0f, 0.0f);
                s.deEssRange = held (p[3], 0.0f, 24.0f);
                state.compressor.process (buffer, startSample, numSamples, s);
            }
            else if (sub == 3)
            {
                state.gate (block, left, right, numSamples);
            }
            else
            {
                // Three bands of two channels need six scratch channels. With less room the block
                // passes the audio through unchanged, since allocating here could stall the audio
                // thread.
                if (bands.getNumChannels() < 6 || bands.getNumSamples() < numSamples)
                    return 0.0f;
                const int channels = right != nullptr ? 2 : 1;
                float* io[2] = { left, right };
                for (int ch = 0; ch < channels; ++ch)
                {
                    float* lowOut = bands.getWritePointer (ch);
                    float* midOut = bands.getWritePointer (ch + 2);
                    float* highOut = bands.getWritePointer (ch + 4);
                    const float* x = io[ch];
                    for (int i = 0; i < numSamples; ++i)
                        state.splitBands (ch, x[i], lowOut[i], midOut[i], highOut[i]);
                    // The channel is emptied once it has been split, because the bands are added
                    // back into it below.
                    juce::FloatVectorOperations::clear (io[ch], numSamples);
                }

                static constexpr float attacks[3] = { 20.0f, 10.0f, 4.0f };
                static constexpr float releases[3] = { 180.0f, 130.0f, 90.0f };
                for (int b = 0; b < 3; ++b)
                {
                    float* views[2] = { bands.getWritePointer (2 * b), bands.getWritePointer (2 * b + 1) };
                    juce::AudioBuffer<float> band (views, channels, numSamples);
                    const float amount = held (p[(size_t) (6 + b)], 0.0f, 1.0f);
                    // One amount drives the whole compressor: 0.5 gives a threshold of -18 dB, a
                    // ratio of 3.75 and 3 dB of makeup. A band at 0 skips the compressor but is
                    // still added back.
                    if (amount > 0.001f)
                        state.bandCompressors[b].process (band, 0, numSamples,
                                                          compressorOnly (-6.0f - 24.0f * amount, 1.5f + 4.5f * amount,
                                                                          attacks[b], releases[b], 6.0f * amount));
                    // A finite level of -100 or lower mutes the band, and a value that is no
                    // number leaves its gain at 1. The rest is held to 6 dB either way, so -20
                    // acts as -6, a gain of 0.501.
                    const float level = p[(size_t) (9 + b)];
                    const float gain = (! std::isfinite (level) || level <= -100.0f)
                                           ? (std::isfinite (level) ? 0.0f : 1.0f)
                                           : (float) std::pow (10.0, std::clamp (level, -6.0f, 6.0f) / 20.0);
                    for (int ch = 0; ch < channels; ++ch)
                        juce::FloatVectorOperations::addWithMultiply (io[ch], views[ch], gain, numSamples);
                }
            }
            return 0.0f;
        }

        case masterColor:
            state.color.process (buffer, startSample, numSamples, colorSettingsForBlock (block));
            return 0.0f;

        case masterWidth:
        {
            if (right == nullptr)
                return 0.0f;
            const float w = held (p[0], 0.0f, 2.0f);
            const float a = (float) (1.0 - std::exp (-twoPi * 120.0 / r));
            const bool monoBass = p[1] > 0.5f;
            float low = state.widthLow;
            for (int i = 0; i < numSamples; ++i)
            {
                const float m = (left[i] + right[i]) * 0.5f;
                const float s = (left[i] - right[i]) * 0.5f;
                // low follows the side signal below about 120 Hz; taking it away leaves the bass
                // alike in both channels. It is updated with monoBass off too, so that switching
                // it on finds the filter settled.
                low += a * (s - low);
                // Width scales only the side: 0.8 left and 0.2 right have a mid of 0.5 and a side
                // of 0.3, and width 2 turns them into 1.1 and -0.1. Their sum stays 1.0.
                const float side = monoBass ? w * (s - low) : w * s;
                left[i] = m + side;
                right[i] = m - side;
            }
            // A NaN left in the filter would spoil the blocks that follow.
            state.widthLow = std::isfinite (low) ? low : 0.0f;
            return 0.0f;
        }

        case masterLimiter:
        {
            LimiterSettings s;
            s.limitOn = true;
            s.limitCeiling = held (p[1], -3.0f, -0.1f);
            s.limitThreshold = s.limitCeiling;
            s.limitRelease = 80.0f;
            s.limitGain = held (p[0], 0.0f, 18.0f);
            return state.limiter.process (buffer, startSample, numSamples, s);
        }

        default:
            return 0.0f;
    }
}

// Widens by scaling the side signal and, with stereoize on, by adding a delayed, high-passed mid
// to it. The addition goes to the left with a plus and to the right with a minus, so left + right
// stays twice the mid and a mono mixdown does not change.
void MasterChain::applyImager (float* left, float* right, int numSamples, const ImagerSettings& imager) noexcept
{
    const int N = (int) imagerDelay.size();
    if (N < 4)
        return;
    const double r = sampleRate;
    const float a = (float) (1.0 - std::exp (-twoPi * 300.0 / r));
    const float w = held (imager.width, 0.0f, 2.0f);
    const float d = imager.stereoize ? 0.7f * held (imager.stereoizeAmount, 0.0f, 1.0f) : 0.0f;
    const double delayMs = held (imager.stereoizeDelayMs, 1.0f, 20.0f);
    const int d1 = std::clamp ((int) std::lround (r * delayMs * 0.001), 1, N - 2);
    // A delay of 10 ms puts the two taps at 480 and 777 samples at 48 kHz. Both are held between 1
    // and N - 2, so a tap reads neither the sample just written nor outside the line.
    const int d2 = std::clamp ((int) std::lround (r * delayMs * 1.618 * 0.001), 1, N - 2);
    const bool two = imager.stereoizeMode == 1;

    float* line = imagerDelay.data();
    int write = imagerWrite;
    float low1 = imagerLow1, low2 = imagerLow2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float m = (left[i] + right[i]) * 0.5f;
        float s = w * (left[i] - right[i]) * 0.5f;
        // Written whenever the imager runs, even without stereoize, so the line already holds
        // sound when that is switched on.
        line[write] = m;
        if (d > 0.0f)
        {
            int p1 = write - d1;
            if (p1 < 0)
                p1 += N;
            const float t1 = line[p1];
            low1 += a * (t1 - low1);
            const float h1 = t1 - low1;
            if (two)
            {
                int p2 = write - d2;
                if (p2 < 0)
                    p2 += N;
                const float t2 = line[p2];
                low2 += a * (t2 - low2);
                // The second tap is subtracted where the first is added, and 0.7 holds down the
                // level of the two together.
                s += d * 0.7f * (h1 - (t2 - low2));
            }
            else
            {
                s += d * h1;
            }
        }
        if (++write >= N)
            write = 0;
        left[i] = m + s;
        right[i] = m - s;
    }
    imagerWrite = write;
    imagerLow1 = std::isfinite (low1) ? low1 : 0.0f;
    imagerLow2 = std::isfinite (low2) ? low2 : 0.0f;
}

void MasterChain::measure (const float* left, const float* right, int numSamples) noexcept
{
    if (resetRequested.exchange (false))
        clearMeter();

    float pk = 0.0f;
    double sLR = 0.0, sLL = 0.0, sRR = 0.0;
    int scope = scopeWriteIndex.load (std::memory_order_relaxed);

    // Silence into K-weighting filters at rest adds nothing to any sum: the
    // scope takes zeros (only the index once it holds nothing else) and the
    // loudness blocks close where they would.
    const bool silentInput = EffectDsp::allZero (left, numSamples) && (right == nullptr || EffectDsp::allZero (right, numSamples));
    // Over silence, filter memories far below the smallest float a sample
    // can carry give exactly the zeros that memories of zero give (each
    // stage's output is taken as a float, which flushes them): they end
    // there, and the shortcut below takes the block.
    if (silentInput)
        for (auto* f : { &kShelf, &kHighPass })
            if (std::abs (f->z1[0]) < 1.0e-45 && std::abs (f->z1[1]) < 1.0e-45 && std::abs (f->z2[0]) < 1.0e-45
                && std::abs (f->z2[1]) < 1.0e-45)
                f->clear();
    const bool filtersAtRest = kShelf.z1[0] == 0.0 && kShelf.z1[1] == 0.0 && kShelf.z2[0] == 0.0 && kShelf.z2[1] == 0.0
                               && kHighPass.z1[0] == 0.0 && kHighPass.z1[1] == 0.0
                               && kHighPass.z2[0] == 0.0 && kHighPass.z2[1] == 0.0;
    if (filtersAtRest && silentInput)
    {
        // scopeZeros counts the zeros written in a row; from scopeLength on the whole ring is zero
        // and only the index has to move. The mask wraps that index only if scopeLength is a power
        // of two.
        if (scopeZeros < scopeLength)
        {
            for (int j = 0; j < numSamples; ++j)
            {
                scopeLeft[(size_t) scope].store (0.0f, std::memory_order_relaxed);
                scopeRight[(size_t) scope].store (0.0f, std::memory_order_relaxed);
                scope = (scope + 1) & (scopeLength - 1);
            }
            scopeZeros = std::min (scopeLength, scopeZeros + numSamples);
        }
        else
        {
            scope = (int) (((unsigned) scope + (unsigned) numSamples) & (unsigned) (scopeLength - 1));
        }
        // Time passes over silence too: with 4700 of 4800 samples gathered, 512 more close a block
        // after 100 and start the next one with 412.
        for (int remaining = numSamples; remaining > 0;)
        {
            const int step = std::min (remaining, blockLength - blockSamples);
            blockSamples += step;
            remaining -= step;
            if (blockSamples >= blockLength)
                closeLoudnessBlock();
        }
    }
    else
    {
        scopeZeros = 0;
        measureSamples (left, right, numSamples, pk, sLR, sLL, sRR, scope);
    }

    scopeWriteIndex.store (scope, std::memory_order_release);
    if (pk > peak.load (std::memory_order_relaxed))
        peak.store (pk, std::memory_order_relaxed);

    if (numSamples > 0)
    {
        // The decay of a block length at the meter's rate, worked out again
        // only when either changes (the same value every block).
        thread_local int decayLength = 0;
        thread_local double decayRate = 0.0, decay = 1.0;
        if (numSamples != decayLength || meterRate != decayRate)
        {
            decayLength = numSamples;
            decayRate = meterRate;
            decay = std::exp ((double) numSamples / (meterRate * -0.3));
        }
        // The sums fade with a time constant of 300 ms: 480 samples at 48 kHz keep exp(-480 /
        // 14400) = 0.967 of them.
        const double d = decay;
        correlationSums[0] = correlationSums[0] * d + sLR;
        correlationSums[1] = correlationSums[1] * d + sLL;
        correlationSums[2] = correlationSums[2] * d + sRR;
    }
    const double norm = std::sqrt (correlationSums[1] * correlationSums[2]);
    // Identical channels give 1 and opposite ones -1; near silence there is nothing to compare, so
    // it reads 0.
    const float c = norm > 1.0e-9 ? (float) std::clamp (correlationSums[0] / norm, -1.0, 1.0) : 0.0f;
    correlation.store (c, std::memory_order_release);
}

void MasterChain::measureSamples (const float* left, const float* right, int numSamples, float& pk,
                                  double& sLR, double& sLL, double& sRR, int& scope) noexcept
{

    const double s0 = kShelf.b0, s1 = kShelf.b1, s2 = kShelf.b2, sa1 = kShelf.a1, sa2 = kShelf.a2;
    const double h0 = kHighPass.b0, h1 = kHighPass.b1, h2 = kHighPass.b2, ha1 = kHighPass.a1, ha2 = kHighPass.a2;
    double sz1[2] = { kShelf.z1[0], kShelf.z1[1] }, sz2[2] = { kShelf.z2[0], kShelf.z2[1] };
    double hz1[2] = { kHighPass.z1[0], kHighPass.z1[1] }, hz2[2] = { kHighPass.z2[0], kHighPass.z2[1] };

    auto weight = [&] (int ch, float x) noexcept
    {
        const double in = x;
        const double y1 = s0 * in + sz1[ch];
        sz1[ch] = s1 * in - sa1 * y1 + sz2[ch];
        sz2[ch] = s2 * in - sa2 * y1;
        // Rounded to float between the stages, as MasterBiquad::process does. measure relies on
        // this when it treats tiny memories over silence as zero.
        const double u = (float) y1;
        const double y2 = h0 * u + hz1[ch];
        hz1[ch] = h1 * u - ha1 * y2 + hz2[ch];
        hz2[ch] = h2 * u - ha2 * y2;
        const double out = (float) y2;
        return out * out;
    };

    for (int j = 0; j < numSamples; ++j)
    {
        const float l = finiteSample (left[j]);
        // Mono counts as the same signal on both sides. The two channel powers are added below,
        // not averaged, so it reads 3 dB louder than the same signal on one side of a stereo pair.
        const float r = right != nullptr ? finiteSample (right[j]) : l;
        pk = std::max (pk, std::max (std::abs (l), std::abs (r)));

        scopeLeft[(size_t) scope].store (l, std::memory_order_relaxed);
        scopeRight[(size_t) scope].store (r, std::memory_order_relaxed);
        scope = (scope + 1) & (scopeLength - 1);

        blockEnergy += weight (0, l) + weight (1, r);
        if (++blockSamples >= blockLength)
        {
            // The filters' memories live in locals during the loop.
            closeLoudnessBlock();
        }

        sLR += (double) l * r;
        sLL += (double) l * l;
        sRR += (double) r * r;
    }

    kShelf.z1[0] = sz1[0]; kShelf.z1[1] = sz1[1]; kShelf.z2[0] = sz2[0]; kShelf.z2[1] = sz2[1];
    kHighPass.z1[0] = hz1[0]; kHighPass.z1[1] = hz1[1]; kHighPass.z2[0] = hz2[0]; kHighPass.z2[1] = hz2[1];
}

void MasterChain::closeLoudnessBlock() noexcept
{
    const auto ms = (float) (blockEnergy / blockLength);
    blockEnergy = 0.0;
    blockSamples = 0;

    recentBlocks[recentIndex] = ms;
    recentIndex = (recentIndex + 1) % ringBlocks;

    // Once the history is full, the integrated loudness stays with what came first, while
    // momentary and short-term go on. The entry is stored before the count is released, so a
    // reader that sees the new count also sees the entry.
    const int count = historyCount.load (std::memory_order_relaxed);
    if (count < historyLength)
    {
        loudnessHistory[(size_t) count].store (ms, std::memory_order_relaxed);
        historyCount.store (count + 1, std::memory_order_release);
    }

    float momentary = 0.0f;
    // recentIndex already points past the newest block, so k = 1 is the newest and k = 4 ends the
    // 400 ms window. Adding ringBlocks keeps the index from going negative near the start of the
    // ring.
    for (int k = 1; k <= 4; ++k)
        momentary += recentBlocks[(recentIndex - k + ringBlocks) % ringBlocks];
    momentary *= 0.25f;
    float shortTerm = 0.0f;
    // The mean takes in the whole ring. After a restart its unfilled places count as silence, so
    // the reading climbs while the ring fills.
    for (float v : recentBlocks)
        shortTerm += v;
    shortTerm /= (float) ringBlocks;

    // The floor of 1e-12 keeps log10 away from zero, so silence reads -120.691; a mean power of
    // 0.01 reads -20.691.
    momentaryLufs.store ((float) (10.0 * std::log10 (std::max ((double) momentary, 1.0e-12)) - 0.691), std::memory_order_relaxed);
    shortTermLufs.store ((float) (10.0 * std::log10 (std::max ((double) shortTerm, 1.0e-12)) - 0.691), std::memory_order_relaxed);
}

float integratedLoudness (const float* history, int count) noexcept
{
    return gatedLoudness (history, count);
}

float integratedLoudness (const MasterChain& chain) noexcept
{
    // The acquire makes the entries below the count visible to this thread. Blocks that close
    // during the sum wait for the next call.
    const int n = std::min (chain.historyCount.load (std::memory_order_acquire), MasterChain::historyLength);
    return gatedLoudness (chain.loudnessHistory.data(), n);
}
