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

    // Portable installs: the data folder named for this copy in the library
    // folder's "data-folders.txt", else "Data" beside the program.
    juce::File portableDataFolder();
    juce::File mappedDataFolder (const juce::File& application);
    // "library-owner.txt" as text: trimmed, a leading byte-order mark dropped.
    juce::String readOwnerText (const juce::File& file);
    // True when the folder holds one of the program's state files.
    bool holdsData (const juce::File& folder);
    juce::File siblingDataFolder();
    // parent/"Orvex" (or an older product folder that exists), created.
    juce::File productFolderIn (const juce::File& parent);
    // Default folder for new clips.
    juce::File clipsFolder();
    // Crash-restore marker of a working session.
    juce::File sessionMarkerFile();
    // The embedded browser's profile and cache, created.
    juce::File browserProfileFolder();
    // Stores the folder under "saveFolder" when it differs from the stored text.
    void setSaveFolder (const juce::File& folder);
    // The folder where new clips are saved, chosen at start from "saveFolder".
    juce::File saveFolderAtStart();

    // ---- Session settings store ("session.json" in the data folder) -----
    // "session.json" as an object; anything unreadable reads as an empty object.
    juce::var loadSession();
    // Replaces "session.json" whole (owner-only file). Returns false when the
    // write failed; the old file is then left as it was.
    bool saveSession (const juce::var& object);
    // How many times this process has read and parsed "session.json" from
    // disk. Reads are served from memory while the file stays as this process
    // last read or wrote it; the start-up benchmark reports the count.
    int sessionFileReads() noexcept;

    int sessionInt (const juce::String& key, int defaultValue, int minValue, int maxValue);
    bool sessionBool (const juce::String& key);
    double sessionUnit (const juce::String& key, double defaultValue);
    double sessionDouble (const juce::String& key, double defaultValue, double minValue, double maxValue);
    float sessionLevel (const juce::String& key, float defaultValue, float maxValue);
    juce::String sessionString (const juce::String& key);
    // The same reads from an object loadSession gave, for restores that
    // read many keys at once.
    int sessionIntIn (const juce::var& session, const juce::String& key, int defaultValue, int minValue, int maxValue);
    bool sessionBoolIn (const juce::var& session, const juce::String& key);

    void setSessionBool (const juce::String& key, bool value);
    void setSessionInt (const juce::String& key, int value);
    void setSessionDouble (const juce::String& key, double value);
    void setSessionLevel (const juce::String& key, float value, float maxValue);
    void setSessionVolume (const juce::String& volumeKey, const juce::String& muteKey, bool muted, float value);
    void setSessionString (const juce::String& key, const juce::String& value);

    // ---- Small text parsers ----------------------------------------------
    // The leading integer of a text: white space, an optional sign, then
    // digits; 0 when there is no number. Saturates to the int range.
    int leadingInt (const juce::String& text) noexcept;
    // The same, saturated to the 64-bit range.
    juce::int64 leadingInt64 (const juce::String& text) noexcept;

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
