/*
 * Carries captured audio from the audio thread to a reader through a two-channel ring buffer whose
 * positions are kept by a juce::AbstractFifo. A block enters through pushBlock and is either
 * written straight into the store or cut into chunks that get the gain, then a resampled second
 * stream, and then go into the store. The reader drains frames with readCapture, and frames that
 * found no room are counted in `dropped`. Resizing and resetting touch both ends of the fifo, so
 * they must not overlap a read or a write.
 */
#include "audio/InputTap.h"

#include <algorithm>
#include <cmath>

InputTap::InputTap() = default;
InputTap::~InputTap() = default;

bool InputTap::setCaptureRate (double rate)
{
    const double usable = (std::isfinite (rate) && rate > 0.0) ? rate : 48000.0;
    // The extra slot is there because AbstractFifo keeps one slot free to tell full from empty. At
    // 96000 Hz this gives 384001 slots; 44100 Hz would give 176401 and is raised to minimumSlots.
    // The 4.0e6 cap keeps the product within int.
    const int wanted = std::max (minimumSlots, (int) std::ceil (std::min (usable, 4.0e6) * 4.0) + 1);
    // The store only grows. One that is already large enough is left alone, so this succeeds even
    // during a recording.
    if (captureFifo.getTotalSize() >= wanted)
        return true;
    if (recording.load())
        return false;
    // The buffer and the fifo must have the same size, because the fifo's indices are used
    // directly as sample positions in the buffer.
    captureBuffer.setSize (2, wanted, false, true, false);
    captureFifo.setTotalSize (wanted);
    resetCapture();
    return true;
}

void InputTap::resetCapture() noexcept
{
    captureFifo.reset();
    dropped.store (0);
}

int InputTap::readCapture (float* const* dest, int channels, int maxFrames) noexcept
{
    if (dest == nullptr || channels < 1 || maxFrames < 1)
        return 0;
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The fifo clips the request to what is ready and splits it in two where it runs past the end
    // of the store.
    captureFifo.prepareToRead (maxFrames, start1, size1, start2, size2);
    const int kept = std::min (channels, captureBuffer.getNumChannels());
    for (int ch = 0; ch < kept; ++ch)
    {
        if (dest[ch] == nullptr)
            continue;
        if (size1 > 0)
            juce::FloatVectorOperations::copy (dest[ch], captureBuffer.getReadPointer (ch, start1), size1);
        if (size2 > 0)
            juce::FloatVectorOperations::copy (dest[ch] + size1, captureBuffer.getReadPointer (ch, start2), size2);
    }
    // The frames are consumed for both channels, so a channel skipped for a null pointer cannot be
    // read afterwards.
    captureFifo.finishedRead (size1 + size2);
    return size1 + size2;
}

juce::String InputTap::lostText (std::int64_t frames, double rate)
{
    if (frames <= 0)
        return {};
    const double seconds = (double) frames / ((std::isfinite (rate) && rate > 0.0) ? rate : 48000.0);
    // The floor of 0.1 keeps a tiny loss from reading as "0.0 s": 100 frames at 48000 Hz show as
    // 0.1, 38400 as 0.8.
    return "The recording lost " + juce::String (std::max (seconds, 0.1), 1) + " s.";
}

void InputTap::prepareSecondStream (double rate)
{
    secondFifo.reset();
    resamplePos = 0.0;
    deviceRate.store (rate > 0.0 ? rate : 48000.0);
    // A rate of 0 makes mixSecondStream return early until a real rate is stored.
    secondRate.store (0.0);
    if (tempBuffer.getNumSamples() < tempLength)
        tempBuffer.setSize (2, tempLength);
    if (resampleBuffer.getNumSamples() < resampleLength)
        resampleBuffer.setSize (2, resampleLength);
}

void InputTap::applyGain (float* samples, int n, float g) noexcept
{
    // A gain up to 0.0005 (about -66 dB) becomes true silence. From 0.9995 upwards the samples
    // stay as they are, so this never amplifies.
    if (g <= 0.0005f)
        juce::FloatVectorOperations::clear (samples, n);
    else if (g < 0.9995f)
        juce::FloatVectorOperations::multiply (samples, g, n);
}

void InputTap::pushBlock (const float* const* channels, int channelCount, int sampleCount) noexcept
{
    if (channels == nullptr || channelCount < 1 || sampleCount < 1)
        return;
    if (mixSecond.load())
        writeBlockWithSecondStream (channels, channelCount, sampleCount);
    else
        writeBlock (channels, channelCount, sampleCount, -1.0f);
}

void InputTap::writeBlock (const float* const* channels, int channelCount, int sampleCount, float gainArgument) noexcept
{
    if (channels == nullptr || channelCount < 1 || sampleCount < 1)
        return;
    const int toWrite = std::min ({ channelCount, captureChannels.load(), captureBuffer.getNumChannels() });
    if (toWrite < 1)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    captureFifo.prepareToWrite (sampleCount, start1, size1, start2, size2);
    const int written = size1 + size2;
    // The regions cover the start of the block, so it is the tail that is lost: with 500 slots
    // free, a block of 512 stores 500 frames and counts 12.
    if (written < sampleCount)
        dropped.fetch_add (sampleCount - written);

    bool useGain = true;
    float g = gainArgument;
    if (gainArgument < 0.0f)
    {
        useGain = ! unityGain.load();
        g = gain.load();
    }

    // A write that wraps has two regions; `offset` carries the place in the source from the first
    // to the second.
    const int starts[2] = { start1, start2 };
    const int sizes[2] = { size1, size2 };
    int offset = 0;
    for (int region = 0; region < 2; ++region)
    {
        if (sizes[region] <= 0)
            continue;
        for (int ch = 0; ch < toWrite; ++ch)
        {
            float* dest = captureBuffer.getWritePointer (ch, starts[region]);
            if (channels[ch] != nullptr)
                juce::FloatVectorOperations::copy (dest, channels[ch] + offset, sizes[region]);
            else
                juce::FloatVectorOperations::clear (dest, sizes[region]);
            if (useGain)
                applyGain (dest, sizes[region], g);
        }
        offset += sizes[region];
    }
    // The reader can see the frames only from here on, so this has to follow the copying.
    captureFifo.finishedWrite (written);
}

void InputTap::writeBlockWithSecondStream (const float* const* channels, int channelCount, int sampleCount) noexcept
{
    if (channels == nullptr || channelCount < 1 || sampleCount < 1)
        return;
    if (tempBuffer.getNumSamples() < 8)
    {
        writeBlock (channels, channelCount, sampleCount, -1.0f);
        return;
    }
    const double second = secondRate.load(), device = deviceRate.load();
    const double ratio = (second >= 1000.0 && device >= 1000.0) ? second / device : 1.0;
    // A chunk needs its length times the ratio in second-stream samples, plus spare ones for the
    // fraction and the interpolation. With 48000 slots and a ratio of 6 the limit is 47996 / 6 =
    // 7999 frames; at a ratio of 1 the temp buffer's length decides.
    const int chunkLength = juce::jlimit (1, tempBuffer.getNumSamples(),
                                          (int) ((resampleBuffer.getNumSamples() - 4) / std::max (ratio, 0.25)));
    const bool unity = unityGain.load();
    const float g = gain.load();

    for (int done = 0; done < sampleCount; done += chunkLength)
    {
        const int n = std::min (chunkLength, sampleCount - done);
        tempBuffer.clear (0, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            // A mono input feeds both sides. A null channel leaves the silence cleared above.
            const float* src = channels[channelCount > 1 ? ch : 0];
            if (src != nullptr)
                tempBuffer.copyFrom (ch, 0, src + done, n);
            // The gain comes before the mix, so it scales the input alone; the second stream has
            // its own level.
            if (! unity)
                applyGain (tempBuffer.getWritePointer (ch), n, g);
        }
        mixSecondStream (tempBuffer, n);
        const float* chunk[2] = { tempBuffer.getReadPointer (0), tempBuffer.getReadPointer (1) };
        // An explicit gain of 1 keeps writeBlock from applying the stored gain a second time.
        writeBlock (chunk, 2, n, 1.0f);
    }
}

void InputTap::mixSecondStream (juce::AudioBuffer<float>& chunk, int n) noexcept
{
    const double second = secondRate.load(), device = deviceRate.load();
    if (n < 1 || second < 1000.0 || device < 1000.0 || chunk.getNumChannels() < 1)
        return;

    int ready = secondFifo.getNumReady();
    // A backlog of more than 0.2 s is cut to its newest 0.04 s, which bounds the second stream's
    // delay. At 48000 Hz, more than 9600 waiting samples become 1920. The old fraction belonged to
    // a skipped sample, so it restarts at 0.
    if (ready > std::max (8, (int) std::lround (second * 0.2)))
    {
        const int keep = std::max (4, (int) std::lround (second * 0.04));
        int s1 = 0, z1 = 0, s2 = 0, z2 = 0;
        secondFifo.prepareToRead (ready - keep, s1, z1, s2, z2);
        secondFifo.finishedRead (z1 + z2);
        resamplePos = 0.0;
        ready = secondFifo.getNumReady();
    }

    const double step = second / device;
    // From 44100 to 48000 Hz the step is 0.91875, so 512 frames from position 0 end at 470.4: 470
    // samples are used up and 0.4 carries into the next chunk.
    const double end = n * step + resamplePos;
    const int whole = (int) std::floor (end);
    // With too few samples ready the chunk goes out without the second stream, and nothing is
    // consumed.
    if (whole < 0 || ready < whole + 2 || resampleBuffer.getNumSamples() < whole + 2)
        return;

    // Peek whole + 2 samples without consuming them yet.
    int s1 = 0, z1 = 0, s2 = 0, z2 = 0;
    secondFifo.prepareToRead (whole + 2, s1, z1, s2, z2);
    if (z1 + z2 < whole + 2)
        return;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (secondBuffer.hasBeenCleared())
        {
            resampleBuffer.clear (ch, 0, whole + 2);
            continue;
        }
        if (z1 > 0)
            resampleBuffer.copyFrom (ch, 0, secondBuffer, ch, s1, z1);
        if (z2 > 0)
            resampleBuffer.copyFrom (ch, z1, secondBuffer, ch, s2, z2);
    }

    const float level = secondLevel.load();
    const int window = whole + 2;
    for (int i = 0; i < n; ++i)
    {
        const double position = i * step + resamplePos;
        const int index = (int) position;
        if (index < 0 || index + 1 >= window)
            break;
        const float frac = (float) (position - index);
        for (int ch = 0; ch < std::min (2, chunk.getNumChannels()); ++ch)
        {
            const float* s = resampleBuffer.getReadPointer (ch);
            // Linear interpolation: position 2.25 gives s[2] plus a quarter of the way to s[3].
            chunk.getWritePointer (ch)[i] += (s[index] + frac * (s[index + 1] - s[index])) * level;
        }
    }
    resamplePos = end - whole;

    // Only the whole steps are consumed. The two further samples that were peeked stay in the
    // fifo, since the next chunk starts its interpolation among them.
    secondFifo.prepareToRead (whole, s1, z1, s2, z2);
    secondFifo.finishedRead (z1 + z2);
}

void InputTap::raisePeak (std::atomic<float>& peak, float value) noexcept
{
    if (! std::isfinite (value))
        return;
    float current = peak.load();
    // A failed exchange reloads `current`, so the loop ends once another thread has stored a peak
    // at least as high.
    while (value > current && ! peak.compare_exchange_weak (current, value))
    {
    }
}

void InputTap::meterInput (const float* const* channels, int channelCount, int sampleCount) noexcept
{
    if (channels == nullptr || channelCount < 1 || sampleCount < 1 || channels[0] == nullptr)
        return;
    const float* left = channels[0];
    // A mono input is compared with itself, so it never raises the stereo flag.
    const float* right = (channelCount > 1 && channels[1] != nullptr) ? channels[1] : left;
    float peakLeft = 0.0f, peakRight = 0.0f, difference = 0.0f;
    for (int i = 0; i < sampleCount; ++i)
    {
        const float l = left[i], r = right[i];
        if (std::isfinite (l))
            peakLeft = std::max (peakLeft, std::abs (l));
        if (std::isfinite (r))
            peakRight = std::max (peakRight, std::abs (r));
        if (std::isfinite (l) && std::isfinite (r))
            difference = std::max (difference, std::abs (l - r));
    }
    raisePeak (inPeakLeft, peakLeft);
    raisePeak (inPeakRight, peakRight);
    // The sides must differ by more than 1 percent of the louder peak: at a peak of 0.5, by more
    // than 0.005. The flag is only raised here, not lowered.
    if (difference > 0.00001f && difference > 0.01f * std::max (peakLeft, peakRight))
        inStereo.store (true);
}

void InputTap::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                 float* const* outputChannelData, int numOutputChannels,
                                                 int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // The outputs are zeroed because a device may hand over buffers with leftover content.
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData != nullptr && outputChannelData[ch] != nullptr && numSamples > 0)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);
    if (recording.load() && ! paused.load() && numInputChannels > 0)
        pushBlock (inputChannelData, numInputChannels, numSamples);
}

void InputTap::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // A device that restarts during a recording must not wipe the frames still waiting to be read.
    if (! recording.load())
        resetCapture();
}
