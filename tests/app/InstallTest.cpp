/*
 * Installs the built program into a temporary prefix and checks what lands there. The program must
 * be executable, desktop-file-validate must pass the desktop entry without printing a word, and
 * ImageMagick must read the icons as PNGs of the size their folder names. The install has to
 * succeed first, since the later checks read files below the prefix.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/AppProcess.h"
#include "support/TempFolder.h"

using apptest::run;

// `cmake --install` puts the program, a valid desktop entry naming it and
// its icon at the icon theme's sizes in the standard folders of the prefix.
TEST (Install, ProgramDesktopEntryAndIcons)
{
    // An empty answer from which means the tool is not on the path, and the test is skipped rather
    // than failed.
    for (auto* tool : { "cmake", "desktop-file-validate", "identify" })
        if (run ({ "which", tool }).trim().isEmpty())
            GTEST_SKIP() << "needs cmake, desktop-file-validate and ImageMagick";
    TempFolder prefix;
    juce::ChildProcess install;
    ASSERT_TRUE (install.start (juce::StringArray { "cmake", "--install", ORVEX_BINARY_DIR, "--prefix", prefix.folder.getFullPathName() },
                                juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // Reading the output to its end before the wait keeps a full pipe from stalling the install.
    const auto log = install.readAllProcessOutput();
    ASSERT_TRUE (install.waitForProcessToFinish (testlimit::remainingMs()));
    ASSERT_EQ (install.getExitCode(), 0u) << log;

    const auto program = prefix / "bin/Orvex";
    EXPECT_TRUE (program.existsAsFile());
    EXPECT_EQ (::access (program.getFullPathName().toRawUTF8(), X_OK), 0);

    const auto entry = prefix / "share/applications/orvex.desktop";
    ASSERT_TRUE (entry.existsAsFile());
    juce::ChildProcess validate;
    ASSERT_TRUE (validate.start (juce::StringArray { "desktop-file-validate", entry.getFullPathName() },
                                 juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto complaints = validate.readAllProcessOutput();
    ASSERT_TRUE (validate.waitForProcessToFinish (testlimit::remainingMs()));
    EXPECT_EQ (validate.getExitCode(), 0u) << complaints;
    EXPECT_EQ (complaints.trim(), "");
    const auto text = entry.loadFileAsString();
    // The newlines on both sides make this a whole-line match, and the path must lie below this
    // run's prefix.
    EXPECT_TRUE (text.contains ("\nExec=" + program.getFullPathName() + "\n")) << text;
    EXPECT_TRUE (text.contains ("\nIcon=orvex\n"));
    EXPECT_TRUE (text.contains ("\nStartupWMClass=Orvex\n"));

    for (int size : { 16, 24, 32, 48, 64, 128, 256 })
    {
        const auto icon = prefix / ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/orvex.png");
        EXPECT_EQ (run ({ "identify", "-format", "%m %wx%h", icon.getFullPathName() }),
                   "PNG " + juce::String (size) + "x" + juce::String (size)) << icon.getFullPathName();
    }
    // The icon is drawn: a dark disc with the light mark on it, transparent corners.
    const auto big = prefix / "share/icons/hicolor/256x256/apps/orvex.png";
    // Alpha runs from 0 to 1, so the scaled value is 0 for a clear pixel and 255 for a solid one.
    EXPECT_EQ (run ({ "convert", big.getFullPathName(), "-format", "%[fx:int(255*p{2,2}.a)]", "info:" }), "0");
    EXPECT_EQ (run ({ "convert", big.getFullPathName(), "-format", "%[fx:int(255*p{128,200}.a)]", "info:" }), "255");
}
