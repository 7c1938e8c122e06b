#pragma once

#include "instruments/SamplePiano.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <memory>

// A Sampler with its own folder under a fresh data folder, its status texts
// collected, and helpers that make sound files with sox.
namespace samplertest
{
    struct Fixture : ::testing::Test
    {
        TempFolder temp { true };
        juce::AudioFormatManager formats;
        std::unique_ptr<SamplePiano> piano;
        juce::StringArray statuses;

        Fixture()
        {
            formats.registerBasicFormats();
            piano = makePiano();
        }

        juce::File folder() const { return temp / "sampler"; }

        std::unique_ptr<SamplePiano> makePiano (bool withFolder = true)
        {
            auto p = std::make_unique<SamplePiano>();
            if (withFolder)
                p->setFolder (folder());
            p->setFormatManager (&formats);
            p->onStatus = [this] (const juce::String& text) { statuses.add (text); };
            return p;
        }

        // A fresh Sampler that reads the folder, as after a restart.
        void restart()
        {
            piano = makePiano();
            piano->loadState();
        }

        juce::String lastStatus() const { return statuses.isEmpty() ? juce::String() : statuses[statuses.size() - 1]; }

        // Runs sox with the arguments after "sox"; the output file is in the temp folder.
        juce::File sox (const juce::String& name, const juce::String& args)
        {
            const auto file = temp / name;
            int code = 1;
            TestTools::shell ("sox " + args.replace ("OUT", TestTools::quoted (file)) + " 2>&1", &code);
            EXPECT_EQ (code, 0) << args;
            return file;
        }

        static double soxDuration (const juce::File& file)
        {
            return TestTools::shell ("soxi -D " + TestTools::quoted (file)).trim().getDoubleValue();
        }

        int frames() const
        {
            const juce::SpinLock::ScopedLockType sl (piano->lock);
            return piano->sample != nullptr ? piano->sample->getNumSamples() : 0;
        }
    };
}
