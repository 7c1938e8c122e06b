/*
 * Keeps start-up notices and one flag behind a single lock, so threads can add while another
 * takes. Taking hands back what is held and resets it under the same lock, so a notice added
 * meanwhile is neither lost nor returned twice.
 */
#include "base/StartNotices.h"

#include <mutex>
#include <utility>

namespace
{
    std::mutex noticesLock;
    juce::StringArray pendingNotices;
    bool aiKeyLost = false;
}

namespace StartNotices
{
    void add (const juce::String& text)
    {
        const std::lock_guard<std::mutex> guard (noticesLock);
        pendingNotices.add (text);
    }

    juce::StringArray take()
    {
        const std::lock_guard<std::mutex> guard (noticesLock);
        return std::exchange (pendingNotices, {});
    }

    void noteAiKeyLost()
    {
        const std::lock_guard<std::mutex> guard (noticesLock);
        aiKeyLost = true;
    }

    bool takeAiKeyLost()
    {
        const std::lock_guard<std::mutex> guard (noticesLock);
        return std::exchange (aiKeyLost, false);
    }
}
