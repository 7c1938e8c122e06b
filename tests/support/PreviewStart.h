#pragma once

#include "app/MainComponent.h"
#include "support/TestLimit.h"

// The clip preview starts once its file is written on a job of its own:
// runs the message loop until the start that Play (or a click on the wave)
// asked for is loaded. False when it is still waiting at the test's limit.
inline bool waitForPreview (MainComponent& main)
{
    while (main.previewStart.has_value() && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    return ! main.previewStart.has_value();
}
