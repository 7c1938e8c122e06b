#pragma once

#include "support/AudioTestTools.h"
#include "support/TempFolder.h"
#include "support/UiTestSupport.h"

#include <gtest/gtest.h>

// The master section's panel tests: the program's look and a fresh data
// folder whose "session.json" jq reads back.
struct MasterPanelsTest : UiTest::Themed
{
    TempFolder data { true };

    juce::File sessionFile() const { return data / "session.json"; }

    // A key as jq prints it ("null" when absent).
    juce::String key (const juce::String& name) const
    {
        return TestTools::run ({ "jq", "-r", "." + name, sessionFile().getFullPathName() }).trimEnd();
    }

    static void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
