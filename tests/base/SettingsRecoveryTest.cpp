/*
 * Damages the settings file at four places and checks that reading it brings back the copy kept by
 * the last write. Two writes come first, because only the second leaves a good previous copy; the
 * first read after the damage then does the recovery, and the files and start notices are checked
 * against it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/SettingsStore.h"

#include "base/DataFolders.h"
#include "base/StartNotices.h"
#include "support/TempFolder.h"

namespace
{
    juce::File settingsFile() { return DataFolders::dataFolder().getChildFile ("session.json"); }
    juce::File previousSettings() { return DataFolders::dataFolder().getChildFile ("session.json.prev"); }
    juce::File damagedSettings() { return DataFolders::dataFolder().getChildFile ("session.json.bad"); }

    void writeRawSettings (const juce::File& f, const juce::String& text)
    {
        // JUCE's output stream appends to an existing file, so without this the cut text would
        // follow the whole one.
        f.deleteFile();
        juce::FileOutputStream out (f);
        out.writeText (text, false, false, nullptr);
    }

    // Gives 0 when the file cannot be examined.
    ino_t settingsInode (const juce::File& f)
    {
        struct stat st {};
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? st.st_ino : 0;
    }
}

// Each settings write keeps the file it replaces as "session.json.prev" by a
// second name (no second write); a file cut short anywhere is replaced by
// that copy at the next read, and the start says so.
TEST (SettingsRecovery, CutSettingsComeBackFromThePreviousCopy)
{
    const char* cuts[] = { "header", "middle", "last", "empty" };
    for (const juce::String cutAt : cuts)
    {
        SCOPED_TRACE (cutAt);
        TempFolder data (true);
        // Empties the notices left by earlier tests or cases, so the check below sees this case's
        // alone.
        StartNotices::take();
        auto object = juce::var (new juce::DynamicObject());
        object.getDynamicObject()->setProperty ("mcpKey", "key-0123456789abcdef");
        object.getDynamicObject()->setProperty ("meterBeats", 7);
        object.getDynamicObject()->setProperty ("url", "https://example.org/");
        ASSERT_TRUE (SettingsStore::saveSession (object));
        const auto goodText = settingsFile().loadFileAsString();
        const auto goodInode = settingsInode (settingsFile());

        SettingsStore::setSessionInt ("meterBeats", 5);
        EXPECT_EQ (previousSettings().loadFileAsString(), goodText);
        EXPECT_EQ (settingsInode (previousSettings()), goodInode);

        const auto text = settingsFile().loadFileAsString();
        // "header" keeps three characters, "middle" ends inside the url's text, "last" loses the
        // closing brace and "empty" keeps nothing.
        const int at = cutAt == "header" ? 3 : cutAt == "middle" ? text.indexOf ("example") : cutAt == "last" ? text.lastIndexOfChar ('}') : 0;
        writeRawSettings (settingsFile(), text.substring (0, at));

        EXPECT_EQ (SettingsStore::sessionString ("mcpKey"), "key-0123456789abcdef");
        // 7 and not 5: the copy predates the last write, so that one change is lost.
        EXPECT_EQ (SettingsStore::sessionInt ("meterBeats", 4, 1, 12), 7);
        EXPECT_EQ (SettingsStore::sessionString ("url"), "https://example.org/");
        EXPECT_EQ (settingsFile().loadFileAsString(), goodText);
        EXPECT_EQ (damagedSettings().loadFileAsString(), text.substring (0, at));
        EXPECT_EQ (StartNotices::take().joinIntoString ("|"),
                   "Settings were damaged and were restored from the last good copy; the damaged file is session.json.bad.");
        // The key came back with the copy, so no new one is announced.
        EXPECT_FALSE (StartNotices::takeAiKeyLost());
    }
}
