/*
 * Tracks which saves are failing now, so repeated failures of one thing are logged and shown once
 * until a save of it succeeds. One mutex guards the lists and the shower; logging and showing
 * happen after it is released.
 */
#include "base/SaveFailures.h"
#include "base/Log.h"

#include <mutex>

namespace
{
    std::mutex lock;
    // Parallel lists: the message at an index belongs to the name at that index, so both must
    // change together.
    juce::StringArray failing, messages;   // what failed, and its message
    std::function<void (const juce::String&)> shower;
}

namespace SaveFailures
{
    juce::String message (const juce::String& what, const juce::String& reason)
    {
        auto because = reason.trim();
        // "Disk full. ." becomes "Disk full"; a reason made only of stops ends up empty and takes
        // the fallback.
        while (because.endsWithChar ('.'))
            because = because.dropLastCharacters (1).trimEnd();
        if (because.isEmpty())
            because = "the system gave no reason";
        return "Could not save " + what + ": " + because + ".";
    }

    void failed (const juce::String& what, const juce::String& reason)
    {
        std::function<void (const juce::String&)> show;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (failing.contains (what))
                return;
            failing.add (what);
            messages.add (message (what, reason));
            // Copied here and called outside the lock, so the shower may call back into this
            // namespace without deadlock. The copy can still run just after setShower has replaced
            // it.
            show = shower;
        }
        const auto text = message (what, reason);
        writeLogLine ("ERROR", text);
        if (show)
            show (text);
    }

    void succeeded (const juce::String& what)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const int index = failing.indexOf (what);
        if (index >= 0)
        {
            failing.remove (index);
            messages.remove (index);
        }
    }

    juce::String currentMessage (const juce::String& what)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const int index = failing.indexOf (what);
        return index >= 0 ? messages[index] : juce::String();
    }

    juce::StringArray failingNow()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return failing;
    }

    bool isFailing (const juce::String& what)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return failing.contains (what);
    }

    void setShower (std::function<void (const juce::String&)> show)
    {
        const std::lock_guard<std::mutex> guard (lock);
        shower = std::move (show);
    }

    void reset()
    {
        // The shower stays set; only the failures are dropped.
        const std::lock_guard<std::mutex> guard (lock);
        failing.clear();
        messages.clear();
    }
}
