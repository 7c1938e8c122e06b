#pragma once

#include "app/MainComponent.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

// The main component over a fresh data folder, with one selected clip "a"
// that has audio: the fixture of the effect panels' main-window tests.
struct OneClipMain : UiTest::Themed
{
    TempFolder data { true };
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        UiTest::Themed::SetUp();
        main = std::make_unique<MainComponent>();
        Clip c;
        c.id = "a";
        c.name = "Loop";
        c.sampleRate = 8000;
        c.channels = 1;
        c.status = "ready";
        c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 800, 8000, 300, 0.5f));
        main->insertClip (0, c);
        main->selectClipRow (0);
    }

    void TearDown() override
    {
        main.reset();
        UiTest::Themed::TearDown();
    }

    Clip& clip() { return main->clips[(size_t) main->clipIndexById ("a")]; }
};
