#pragma once

#include "instruments/SamplePiano.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

// Shared pieces of the Sampler engine tests: a Sampler with a sample put in
// place directly, block and roll renders into plain vectors, and the
// sampler_render tool with its outside witnesses.
namespace samplertest
{
    inline juce::AudioBuffer<float> ramp (int frames, float top = 0.5f)
    {
        juce::AudioBuffer<float> b (1, frames);
        for (int i = 0; i < frames; ++i)
            b.setSample (0, i, top * (float) i / (float) juce::jmax (1, frames - 1));
        return b;
    }

    inline void install (SamplePiano& piano, const juce::AudioBuffer<float>& audio, double rate)
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (audio);
        auto levels = SamplePiano::buildMipLevels (*buffer);
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        piano.sample = buffer;
        piano.mipLevels = levels;
        piano.sampleRate = rate;
    }

    // A plain, unshaped engine: instant attack, full sustain, no velocity
    // response, unit gains.
    inline void plainSettings (SamplePiano& piano, int root = 60)
    {
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        piano.settings = SamplePiano::Settings {};
        piano.settings.level = 1.0f;
        piano.settings.attack = 0.001f;
        piano.settings.sustain = 1.0f;
        piano.settings.velocity = 0.0f;
        piano.settings.root = root;
    }

    template <typename Fn>
    void edit (SamplePiano& piano, Fn&& fn)
    {
        const juce::SpinLock::ScopedLockType sl (piano.lock);
        fn (piano);
    }

    // Renders n samples of the key voices (channel 0) in blocks.
    inline std::vector<float> renderKeys (SamplePiano& piano, int n, double rate = 48000.0, double bpm = 120.0, int block = 64)
    {
        juce::AudioBuffer<float> out (2, n);
        out.clear();
        for (int i = 0; i < n; i += block)
            piano.renderBlock (out, i, juce::jmin (block, n - i), rate, bpm);
        return std::vector<float> (out.getReadPointer (0), out.getReadPointer (0) + n);
    }

    inline std::vector<float> renderRoll (SamplePiano& piano, int n, double rate = 48000.0)
    {
        std::vector<float> out ((size_t) n);
        for (auto& s : out)
            s = piano.renderRollFrame (rate);
        return out;
    }

    inline int countVoices (SamplePiano& piano, bool gatedOnly = false)
    {
        int n = 0;
        edit (piano, [&] (SamplePiano& p)
        {
            for (auto& v : p.voices)
                n += (v.active && (! gatedOnly || v.gate)) ? 1 : 0;
        });
        return n;
    }

    inline juce::File tool (const juce::String& name)
    {
        return juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/" + name);
    }

    // Runs sampler_render in folder; returns its standard output, or fails
    // the test on a non-zero exit.
    inline juce::String renderTool (const juce::File& folder, const juce::StringArray& args)
    {
        juce::StringArray all { "/bin/sh", "-c", {} };
        juce::String line = "cd " + TestTools::quoted (folder) + " && " + TestTools::quoted (tool ("sampler_render"));
        for (auto& a : args)
            line << " '" << a << "'";
        all.set (2, line);
        int code = -1;
        const auto out = TestTools::run (all, &code, 120000);
        EXPECT_EQ (code, 0) << line;
        return out;
    }

    // Runs a python3 script (numpy and scipy at hand) in folder; returns its
    // trimmed standard output.
    inline juce::String python (const juce::File& folder, const juce::String& script)
    {
        const auto file = folder.getChildFile ("check.py");
        file.replaceWithText (script);
        int code = -1;
        const auto out = TestTools::run ({ "/bin/sh", "-c", "cd " + TestTools::quoted (folder) + " && /usr/bin/python3 check.py" },
                                         &code, 120000);
        EXPECT_EQ (code, 0) << script;
        return out.trim();
    }
}
