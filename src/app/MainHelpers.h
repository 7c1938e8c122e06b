#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <functional>

// Free helpers shared by the main component's sources: settings store,
// folders, small text helpers and the "work" thread-pool job.
namespace MainHelpers
{
    // ---- Folders ---------------------------------------------------------
    // The folder that holds every state file of the program.
    juce::File dataFolder();

    // Tests point the data folder somewhere of their own; an empty file
    // puts the normal rules back.
    void setDataFolderOverride (const juce::File& folder);

    // ---- Session settings store ("session.json" in the data folder) -----
    juce::var loadSession();
    void saveSession (const juce::var& object);

    int sessionInt (const juce::String& key, int defaultValue, int minValue, int maxValue);
    bool sessionBool (const juce::String& key);
    double sessionUnit (const juce::String& key, double defaultValue);
    double sessionDouble (const juce::String& key, double defaultValue, double minValue, double maxValue);
    float sessionLevel (const juce::String& key, float defaultValue, float maxValue);
    juce::String sessionString (const juce::String& key);

    void setSessionBool (const juce::String& key, bool value);
    void setSessionInt (const juce::String& key, int value);
    void setSessionDouble (const juce::String& key, double value);
    void setSessionLevel (const juce::String& key, float value, float maxValue);
    void setSessionVolume (const juce::String& volumeKey, const juce::String& muteKey, bool muted, float value);
    void setSessionString (const juce::String& key, const juce::String& value);

    // ---- Background work -------------------------------------------------
    // A thread-pool job named "work" that runs one function object.
    class FnJob : public juce::ThreadPoolJob
    {
    public:
        explicit FnJob (std::function<void()> fn) : juce::ThreadPoolJob ("work"), function (std::move (fn)) {}
        JobStatus runJob() override
        {
            if (function)
                function();
            return jobHasFinished;
        }

    private:
        std::function<void()> function;
    };
}
