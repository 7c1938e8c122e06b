/*
 * Checks the icons built into the program and the helpers that turn them into tinted drawables and
 * images. Every embedded icon is taken through the whole path in one loop, from its resource name
 * to its text and on to a drawable and an image, and the texts are also written to a temporary
 * folder for a single xmllint run. The other tests cover exact lookup, recolouring on plain SVG
 * text, icons found beside the executable and the styles of buttons and number fields. There is no
 * shared fixture, so a test that writes beside the executable or changes the working folder undoes
 * that itself.
 */
#include <gtest/gtest.h>

#include "ui/AppIcons.h"
#include "ui/DrawingHelpers.h"
#include "support/TempFolder.h"

namespace
{
    // Any alpha above 0 counts, so one faint pixel is enough; an image without pixels gives false.
    bool hasVisiblePixels (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    return true;
        return false;
    }
}

// Every embedded icon is well-formed XML (checked by xmllint), parses as a
// JUCE drawable and is a recolourable 24 x 24 outline icon.
TEST (AppIcons, AllThirtySevenParseAndAreRecolourable)
{
    TempFolder temp;
    // The loop adds one path per icon, so xmllint starts once for the whole set. With --noout it
    // prints only its complaints, which is why empty output means success.
    juce::StringArray command { "xmllint", "--noout" };
    // An exact count, so adding or removing an icon has to be followed here.
    ASSERT_EQ (AppIcons::namedResourceListSize, 37);
    for (int i = 0; i < AppIcons::namedResourceListSize; ++i)
    {
        const juce::String file (AppIcons::originalFilenames[i]);
        SCOPED_TRACE (file);
        // A resource name is the file name without hyphens and with ".svg" turned into "_svg": a
        // file called a-b.svg would be ab_svg.
        EXPECT_EQ (juce::String (AppIcons::namedResourceList[i]), file.removeCharacters ("-").replace (".svg", "_svg"));

        int size = -1;
        const char* data = AppIcons::getNamedResource (AppIcons::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);
        // Holds only if the text has no zero byte inside and is closed by one right after its last
        // byte.
        EXPECT_EQ (size, (int) std::strlen (data));
        const auto text = juce::String::fromUTF8 (data, size);
        EXPECT_EQ (MainHelpers::iconSvgText (file), text);
        EXPECT_TRUE (text.contains ("viewBox=\"0 0 24 24\""));
        // currentColor is the word that recolouring replaces; an icon without it would keep its
        // own colours.
        EXPECT_TRUE (text.contains ("stroke=\"currentColor\""));

        auto drawable = MainHelpers::loadIcon (file, juce::Colours::red, false);
        ASSERT_NE (drawable, nullptr);
        EXPECT_FALSE (drawable->getDrawableBounds().isEmpty());
        EXPECT_TRUE (hasVisiblePixels (MainHelpers::iconImage (file, false)));
        MainHelpers::iconImage (file, true); // line-only icons may have nothing left to fill

        const auto path = temp.folder.getChildFile (file);
        path.replaceWithText (text);
        command.add (path.getFullPathName());
    }

    juce::ChildProcess xmllint;
    ASSERT_TRUE (xmllint.start (command, juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    // Reads until xmllint closes its output, so the exit code is asked for after it has done its
    // work. Errors go to stderr, hence both streams are captured.
    const auto output = xmllint.readAllProcessOutput();
    EXPECT_EQ (xmllint.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.isEmpty()) << output;
}

TEST (AppIcons, LookupByNameIsExact)
{
    int size = -1;
    EXPECT_NE (AppIcons::getNamedResource ("info_svg", size), nullptr);
    EXPECT_GT (size, 0);
    // A file name, an empty name, wrong case and an unknown name all miss. size is set to -1
    // before each call, so the 0 afterwards shows that a miss writes it too.
    for (const char* missing : { "info.svg", "", "Info_svg", "nothing_svg" })
    {
        size = -1;
        EXPECT_EQ (AppIcons::getNamedResource (missing, size), nullptr) << missing;
        EXPECT_EQ (size, 0);
    }
    size = -1;
    EXPECT_EQ (AppIcons::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (DrawingHelpers, RecolouringOutlineAndFilledIcons)
{
    const juce::String outline = R"(<svg fill="none" stroke="currentColor"><path d="M1 1h2" stroke="currentColor"/></svg>)";
    // The alpha 80 does not appear in the text: only the six colour digits are written, in
    // capitals. The fill stays "none" because an outline is asked for.
    EXPECT_EQ (MainHelpers::recolourIcon (outline, juce::Colour (0x80e7e9ea), false),
               R"(<svg fill="none" stroke="#E7E9EA"><path d="M1 1h2" stroke="#E7E9EA"/></svg>)");
    // For a filled icon the two swap: fill="none" takes the colour and each stroke becomes "none".
    // The leading zero of 0A is kept.
    EXPECT_EQ (MainHelpers::recolourIcon (outline, juce::Colour (0xff0a0b0c), true),
               R"(<svg fill="#0A0B0C" stroke="none"><path d="M1 1h2" stroke="none"/></svg>)");
    // No fill="none": only the colour is set and its strokes removed.
    const juce::String noFill = R"(<svg><path stroke="currentColor" fill="#123456" stroke-width="2"/></svg>)";
    // The path's own fill #123456 survives although white is asked for, and stroke-width is left
    // alone although it starts with the word stroke.
    EXPECT_EQ (MainHelpers::recolourIcon (noFill, juce::Colours::white, true),
               R"(<svg><path stroke="none" fill="#123456" stroke-width="2"/></svg>)");
    // A closed outline becomes a solid shape.
    const auto solid = MainHelpers::iconImage ("play.svg", true);
    // An outline alone would leave a point inside the shape clear, so a nearly opaque pixel there
    // shows that it was filled.
    EXPECT_GT (solid.getPixelAt (8, 9).getAlpha(), 200);
}

// Icons that are not embedded come only from the program's own folder,
// never from the current working folder; an unknown name gives nothing.
TEST (DrawingHelpers, IconsOutsideTheSetAndMissingIcons)
{
    EXPECT_EQ (MainHelpers::loadIcon ("no-such-icon.svg", juce::Colours::white, false), nullptr);
    // A missing icon still gives an image of the usual size, only clear, so drawing it shows
    // nothing.
    const auto empty = MainHelpers::iconImage ("no-such-icon.svg", false);
    EXPECT_EQ (empty.getWidth(), 18);
    EXPECT_EQ (empty.getHeight(), 18);
    EXPECT_FALSE (hasVisiblePixels (empty));
    EXPECT_EQ (MainHelpers::loadIcon ("Info.svg", juce::Colours::white, false), nullptr); // case-sensitive
    // The folder part is not stripped to reach the embedded info.svg.
    EXPECT_TRUE (MainHelpers::iconSvgText ("../info.svg").isEmpty());

    // Beside the running test program, which therefore needs to be in a folder it may write to.
    // The file is deleted again right after the check.
    const auto besideExe = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                               .getParentDirectory().getChildFile ("test-beside-icon.svg");
    const juce::String svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24"><circle cx="12" cy="12" r="5" fill="currentColor"/></svg>)";
    besideExe.replaceWithText (svg);
    EXPECT_NE (MainHelpers::loadIcon ("test-beside-icon.svg", juce::Colours::white, false), nullptr);
    besideExe.deleteFile();

    TempFolder cwd;
    // The working folder belongs to the whole process. It is put back before cwd is destroyed at
    // the end of the test, so later tests do not run in a deleted folder.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    cwd.folder.setAsCurrentWorkingDirectory();
    cwd.folder.getChildFile ("cwd-only-icon.svg").replaceWithText (svg);
    EXPECT_TRUE (MainHelpers::iconSvgText ("cwd-only-icon.svg").isEmpty());
    previous.setAsCurrentWorkingDirectory();
}

TEST (DrawingHelpers, ModuleButtonsAndNumberFields)
{
    juce::TextButton button;
    styleModuleButton (button);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff0c0c0c));
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), juce::Colour (0xff22282a));
    EXPECT_TRUE ((bool) button.getProperties()["darkEdge"]);

    // A number field holds a single line, and Return must not start another.
    juce::TextEditor field;
    MainHelpers::styleNumberField (field);
    EXPECT_FALSE (field.isMultiLine());
    EXPECT_FALSE (field.getReturnKeyStartsNewLine());
    EXPECT_EQ (field.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (field.findColour (juce::TextEditor::focusedOutlineColourId), juce::Colour (0xff9197a1));
}
