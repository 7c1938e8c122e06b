/*
 * Gives tests a throwaway data folder, access to command line tools, generated sine buffers and
 * file contents as bytes. haveTool builds on shell and shell on run, with the exit code handed
 * back through a pointer. TempFolder changes state shared through DataFolders, so code that looks
 * up the data folder is redirected while one lives.
 */
#pragma once

#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <cmath>

// Small helpers shared by the clip, export and transport tests.
namespace TestTools
{
    // A fresh temporary folder that is also the data folder while it lives.
    struct TempFolder
    {
        juce::File folder;

        TempFolder()
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("orvex-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            folder.createDirectory();
            DataFolders::setDataFolderOverride (folder);
        }

        ~TempFolder()
        {
            // Clears the override instead of restoring an earlier one, so lifetimes of two
            // TempFolders must not overlap.
            DataFolders::setDataFolderOverride ({});
            folder.deleteRecursively();
        }

        juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    };

    // Runs a command line; returns its standard output (empty on failure).
    inline juce::String run (const juce::StringArray& args, int* exitCode = nullptr, int timeoutMs = 60000)
    {
        juce::ChildProcess process;
        if (! process.start (args, juce::ChildProcess::wantStdOut))
            return {};
        auto out = process.readAllProcessOutput();
        process.waitForProcessToFinish (timeoutMs);
        if (exitCode != nullptr)
            *exitCode = (int) process.getExitCode();
        return out;
    }

    inline juce::String shell (const juce::String& command, int* exitCode = nullptr)
    {
        return run ({ "/bin/sh", "-c", command }, exitCode);
    }

    inline bool haveTool (const juce::String& name)
    {
        // Starts at 1 because run leaves the code untouched when the process cannot start; that
        // then counts as a missing tool.
        int code = 1;
        shell ("command -v " + name + " >/dev/null 2>&1", &code);
        return code == 0;
    }

    // Channels are 0.3 rad apart, so they differ: at i = 0 and the default level, channel 0 holds
    // 0 and channel 1 about 0.148.
    inline juce::AudioBuffer<float> sine (int channels, int length, double rate, double hz, float level = 0.5f)
    {
        juce::AudioBuffer<float> b (channels, length);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < length; ++i)
                b.setSample (ch, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / rate + ch * 0.3));
        return b;
    }

    inline juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock m;
        f.loadFileAsData (m);
        return m;
    }

    // Each single quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s', still one shell word.
    inline juce::String quoted (const juce::File& f) { return "'" + f.getFullPathName().replace ("'", "'\\''") + "'"; }
}
