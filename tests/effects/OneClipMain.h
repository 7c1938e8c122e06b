#pragma once

#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

// The main component over a fresh data folder, with one selected clip that
// has audio (a mono "a" unless a derived fixture sets other values in its
// constructor): the fixture of the main-window tests of the device panels.
struct OneClipMain : UiTest::Themed
{
    TempFolder data { true };
    std::unique_ptr<MainComponent> main;
    juce::String clipId = "a", clipName = "Loop";
    int clipChannels = 1, clipSamples = 800;

    void SetUp() override
    {
        UiTest::Themed::SetUp();
        main = std::make_unique<MainComponent>();
        Clip c;
        c.id = clipId;
        c.name = clipName;
        c.sampleRate = 8000;
        c.channels = clipChannels;
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (clipChannels, clipSamples, 8000, 300, 0.5f));
        main->insertClip (0, c);
        main->selectClipRow (0);
    }

    void TearDown() override
    {
        main.reset();
        UiTest::Themed::TearDown();
    }

    Clip& clip() { return main->clips[(size_t) main->clipIndexById (clipId)]; }
};
