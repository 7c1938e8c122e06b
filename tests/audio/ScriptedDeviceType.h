/*
 * Stands in for an audio driver so that device handling can be tested without hardware. A device
 * type lists and creates devices from a shared script, and each device reads that script again at
 * every open to decide whether to refuse, then records what was asked for. A test keeps its own
 * pointer to the script, so it can change the behaviour between opens and read the record
 * afterwards. No audio blocks are delivered: callbacks hear only that a device is about to start
 * or has stopped.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <functional>
#include <memory>
#include <vector>

// A device driver for tests: scripted device names, channel names, rates,
// buffer sizes and failures. Devices never run a thread; start() only tells
// the callback that the device is about to start.
struct ScriptedDevice
{
    juce::String name;
    // An input-only device must set this to an empty list, or it is listed as an output too.
    juce::StringArray outputs { "Out 1", "Out 2" };
    juce::StringArray inputs;
    juce::Array<double> rates { 44100.0, 48000.0 };
    // The last entry is reported as the default size.
    juce::Array<int> sizes { 128, 256, 512 };
};

struct DeviceScript
{
    // A device copies its entry when it is created, so later edits reach only devices created
    // after them.
    std::vector<ScriptedDevice> devices;
    bool failEveryOpen = false;     // every open returns an error
    juce::Array<int> refusedSizes;  // sizes whose open fails
    // Drops by one with each refusal, so 1 lets a retry through and 2 refuses the retry as well.
    int refuseNextOpens = 0;        // this many next opens fail
    bool dropInputs = false;        // opens succeed but give no input channel
    // What the last open asked for (refused ones too).
    juce::BigInteger lastOpenInputs;
    int lastOpenSize = 0;
    // Counts refused opens too.
    int opens = 0;
    // Called as each open starts.
    std::function<void()> onOpen;
};

class ScriptedIODevice : public juce::AudioIODevice
{
public:
    ScriptedIODevice (const ScriptedDevice& d, std::shared_ptr<DeviceScript> s, const juce::String& typeName)
        : juce::AudioIODevice (d.name, typeName), device (d), script (std::move (s)) {}
    // Closing also stops, so a callback still attached hears that the device has stopped.
    ~ScriptedIODevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return device.outputs; }
    juce::StringArray getInputChannelNames() override { return device.inputs; }
    juce::Array<double> getAvailableSampleRates() override { return device.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return device.sizes; }
    int getDefaultBufferSize() override { return device.sizes.isEmpty() ? 512 : device.sizes.getLast(); }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        ++script->opens;
        // Runs before the refusal settings are read, so the hook can still change the outcome of
        // this open.
        if (script->onOpen)
            script->onOpen();
        script->lastOpenInputs = ins;
        script->lastOpenSize = size;
        // A refusal returns before the channels, rate, size and open flag are touched.
        if (script->refuseNextOpens > 0)
        {
            --script->refuseNextOpens;
            return "The scripted device refused to open";
        }
        if (script->failEveryOpen || script->refusedSizes.contains (size))
            return "The scripted device refused to open";
        activeIns = ins;
        activeOuts = outs;
        // Drops requested channels that the device does not have: asking for 0b111 on two outputs
        // leaves 0b11.
        activeOuts.setRange (device.outputs.size(), 64, false);
        activeIns.setRange (device.inputs.size(), 64, false);
        if (script->dropInputs)
            activeIns.clear();
        currentRate = rate;
        currentSize = size;
        opened = true;
        return {};
    }
    void close() override { stop(); opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override
    {
        // The callback is told first and stored afterwards, so isPlaying() is still false during
        // this call.
        if (cb != nullptr)
            cb->audioDeviceAboutToStart (this);
        callback = cb;
    }
    void stop() override
    {
        // Clears the pointer before the call, so a second stop, such as the one from close(), does
        // not notify the callback again.
        if (auto* cb = std::exchange (callback, nullptr))
            cb->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    ScriptedDevice device;
    std::shared_ptr<DeviceScript> script;
    juce::BigInteger activeIns, activeOuts;
    double currentRate = 0.0;
    int currentSize = 0;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class ScriptedDeviceType : public juce::AudioIODeviceType
{
public:
    ScriptedDeviceType (const juce::String& name, std::shared_ptr<DeviceScript> s)
        : juce::AudioIODeviceType (name), script (std::move (s)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        juce::StringArray names;
        // A device appears only on a side where it has channels. The list is read from the script
        // each time, which is why scanning has nothing to do.
        for (const auto& d : script->devices)
            if ((wantInputNames ? d.inputs : d.outputs).size() > 0)
                names.add (d.name);
        return names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool asInput) const override
    {
        return d == nullptr ? -1 : getDeviceNames (asInput).indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        // The output name wins when both are given. With neither, the first device that has
        // outputs is taken.
        const auto wanted = outputName.isNotEmpty() ? outputName : inputName;
        for (const auto& d : script->devices)
        {
            if (! (wanted.isEmpty() ? d.outputs.size() > 0 : d.name == wanted))
                continue;
            // An input on another device: one device with both sides.
            auto both = d;
            // Speakers with Mic gives a device named Speakers that has the channels L and R and
            // the inputs Mic 1 and Mic 2. An input name that is not in the script leaves the
            // inputs as they were.
            for (const auto& in : script->devices)
                if (inputName.isNotEmpty() && inputName != d.name && in.name == inputName)
                    both.inputs = in.inputs;
            // The caller owns the returned device.
            return new ScriptedIODevice (both, script, getTypeName());
        }
        return nullptr;
    }

private:
    std::shared_ptr<DeviceScript> script;
};
