#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <atomic>
#include <cstdint>

// The capture recorder (MainComponent::InputTap): a lock-free single-producer,
// single-consumer store of captured samples. The audio thread writes (device
// input, the engine's "Resample" mix, the vocoder and Auto-Tune takes); the
// message thread drains it into the recording clip. Samples that do not fit
// are dropped and counted, so the take can report the loss.
//
// The message thread resets the store (resetCapture) and sets the flags
// before it sets `recording`; it clears `recording` before its last read.
class InputTap : public juce::AudioIODeviceCallback
{
public:
    // The smallest store: 4 seconds at 48 kHz.
    static constexpr int minimumSlots = 192000;
    static constexpr int tempLength = 8192;
    static constexpr int resampleLength = 48000;

    InputTap();
    ~InputTap() override;

    // ---- Message thread ----
    // Makes the store hold at least 4 seconds at the rate (never below 192000
    // slots). Only while no recording runs; true when the store has the size.
    bool setCaptureRate (double deviceRate);
    // Empties the store and zeroes the dropped-frame count.
    void resetCapture() noexcept;
    // Reads up to maxFrames of the channels kept into dest (the reader's own
    // buffer of at least `channels` channels); returns the frames read.
    int readCapture (float* const* dest, int channels, int maxFrames) noexcept;
    // The same read without the copy: hands each contiguous span of the next
    // maxFrames frames (at most two, the second from the store's start) to
    // use (const float* const* store, int offset, int count), where store
    // points at the span in both channels and offset is the span's place in
    // the read. The frames count as read once the spans were handed over.
    // Returns the frames read.
    template <typename Use>
    int readCaptureSpans (int maxFrames, Use&& use) noexcept
    {
        if (maxFrames < 1)
            return 0;
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        captureFifo.prepareToRead (maxFrames, start1, size1, start2, size2);
        if (size1 > 0)
        {
            const float* span[2] = { captureBuffer.getReadPointer (0, start1), captureBuffer.getReadPointer (1, start1) };
            use (span, 0, size1);
        }
        if (size2 > 0)
        {
            const float* span[2] = { captureBuffer.getReadPointer (0, start2), captureBuffer.getReadPointer (1, start2) };
            use (span, size1, size2);
        }
        captureFifo.finishedRead (size1 + size2);
        return size1 + size2;
    }
    int capturedFrames() const noexcept { return captureFifo.getNumReady(); }
    int captureCapacity() const noexcept { return captureFifo.getTotalSize() - 1; }
    std::int64_t droppedFrames() const noexcept { return dropped.load(); }
    // "The recording lost 0.8 s." for a loss of frames at the rate; empty
    // when nothing was lost.
    static juce::String lostText (std::int64_t frames, double rate);

    // Resets the second stream and sizes its working buffers.
    void prepareSecondStream (double rate);
    void stopMixingSecondStream() noexcept { mixSecond.store (false); }

    // ---- Audio thread ----
    // The engine's "Resample" entry: the pre-master mix of one block.
    void pushBlock (const float* const* channels, int channelCount, int sampleCount) noexcept;
    // Writes into the store; gain below 0 means the stored gain (or none
    // while unityGain is set). A null channel writes silence.
    void writeBlock (const float* const* channels, int channelCount, int sampleCount, float gainArgument) noexcept;
    void writeBlockWithSecondStream (const float* const* channels, int channelCount, int sampleCount) noexcept;
    void mixSecondStream (juce::AudioBuffer<float>& chunk, int n) noexcept;
    // The In meters: raises the peaks (finite ones only) and the stereo flag.
    void meterInput (const float* const* channels, int channelCount, int sampleCount) noexcept;

    // ---- juce::AudioIODeviceCallback (not registered with a device here) ----
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override;
    void audioDeviceStopped() override {}

    // ---- Shared state ----
    std::atomic<bool> recording { false };
    std::atomic<bool> paused { false };
    std::atomic<bool> resampling { false };
    std::atomic<bool> unityGain { false };
    std::atomic<float> gain { 1.0f };
    std::atomic<float> secondLevel { 1.0f };
    std::atomic<float> inPeakLeft { 0.0f }, inPeakRight { 0.0f };
    std::atomic<bool> inStereo { false };
    std::atomic<float> desktopPeakLeft { 0.0f }, desktopPeakRight { 0.0f };
    std::atomic<bool> desktopStereo { false };
    std::atomic<int> captureChannels { 1 };
    std::atomic<bool> mixSecond { false };
    std::atomic<double> deviceRate { 48000.0 };
    std::atomic<double> secondRate { 0.0 };

    juce::AbstractFifo secondFifo { minimumSlots };
    juce::AudioBuffer<float> secondBuffer { 2, minimumSlots };

private:
    static void applyGain (float* samples, int n, float gain) noexcept;
    static void raisePeak (std::atomic<float>& peak, float value) noexcept;

    juce::AbstractFifo captureFifo { minimumSlots };
    juce::AudioBuffer<float> captureBuffer { 2, minimumSlots };
    std::atomic<std::int64_t> dropped { 0 };
    juce::AudioBuffer<float> tempBuffer { 2, tempLength };
    juce::AudioBuffer<float> resampleBuffer { 2, resampleLength };
    double resamplePos = 0.0;
};
