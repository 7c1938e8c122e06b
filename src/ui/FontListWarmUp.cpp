/*
 * Builds JUCE's font list on a background thread, after pointing JUCE at the folder of the text
 * family's installed face. start() settles the environment variable first and then launches the
 * thread, which a function-local static holds. finish() joins that thread, and a second start()
 * before then does nothing.
 */
#include "ui/FontListWarmUp.h"
#include "ui/Theme.h"

#include <fontconfig/fontconfig.h>
#include <juce_graphics/juce_graphics.h>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace
{
    // The folder of the installed face fontconfig gives for the family, when
    // that face is of the family itself; empty otherwise.
    juce::String folderOfFamily (const char* family)
    {
        juce::String folder;
        auto* pattern = FcNameParse ((const FcChar8*) family);
        if (pattern == nullptr)
            return folder;
        FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute (pattern);
        FcResult result = FcResultNoMatch;
        // FcFontMatch gives the nearest face even when the family is not installed, hence the name
        // comparison below.
        if (auto* match = FcFontMatch (nullptr, pattern, &result))
        {
            FcChar8* found = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetString (match, FC_FAMILY, 0, &found) == FcResultMatch
                && FcPatternGetString (match, FC_FILE, 0, &file) == FcResultMatch
                && juce::String::fromUTF8 ((const char*) found).equalsIgnoreCase (family))
                folder = juce::File (juce::String::fromUTF8 ((const char*) file)).getParentDirectory().getFullPathName();
            // The found and file strings belong to match, so the folder is copied out before this.
            FcPatternDestroy (match);
        }
        FcPatternDestroy (pattern);
        return folder;
    }

    struct Maker
    {
        std::thread thread;
        // Destroying a std::thread that is still joinable ends the program, so the destructor
        // waits for it.
        ~Maker() { join(); }
        void join()
        {
            if (thread.joinable())
                thread.join();
        }
    };

    Maker& maker()
    {
        static Maker m;
        return m;
    }
}

namespace FontListWarmUp
{

void start()
{
    if (maker().thread.joinable())
        return;
    // Done before the thread exists, because the environment is shared by the whole process.
    if (std::getenv ("JUCE_FONT_PATH") == nullptr)
        if (const auto folder = folderOfFamily (Theme::textFamily); folder.isNotEmpty())
            ::setenv ("JUCE_FONT_PATH", folder.toRawUTF8(), 0);
    try
    {
        maker().thread = std::thread ([] { juce::Font::findAllTypefaceNames(); });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the first text makes the list, as it would.
    }
}

void finish()
{
    maker().join();
}

}
