/*
 * Offers each icon as a text constant with a matching length, plus two parallel lists and two
 * lookups for code that knows an icon only by name. A caller can walk namedResourceList up to
 * namedResourceListSize and pass each entry to getNamedResource for the SVG text, or to the other
 * lookup for the file name. Everything refers to static storage, so nothing has to be created or
 * released.
 */
#pragma once

#include <juce_core/juce_core.h>

// The embedded SVG icons, found by resource name ("info_svg") or through
// the file names they were made from ("info.svg").
namespace AppIcons
{
    // The arrays are declared without a bound, so sizeof cannot be applied to them here and each
    // has its own length constant. The extern also matters to the definitions: a namespace-level
    // const would otherwise be local to its source file.
    extern const char arrowdowntoline_svg[];
    extern const int arrowdowntoline_svgSize;
    extern const char arrowleftright_svg[];
    extern const int arrowleftright_svgSize;
    extern const char arrowlefttoline_svg[];
    extern const int arrowlefttoline_svgSize;
    extern const char arrowrighttoline_svg[];
    extern const int arrowrighttoline_svgSize;
    extern const char astroid_svg[];
    extern const int astroid_svgSize;
    extern const char chevronleft_svg[];
    extern const int chevronleft_svgSize;
    extern const char chevronright_svg[];
    extern const int chevronright_svgSize;
    extern const char circle_svg[];
    extern const int circle_svgSize;
    extern const char info_svg[];
    extern const int info_svgSize;
    extern const char folderopen_svg[];
    extern const int folderopen_svgSize;
    extern const char menu_svg[];
    extern const int menu_svgSize;
    extern const char pause_svg[];
    extern const int pause_svgSize;
    extern const char play_svg[];
    extern const int play_svgSize;
    extern const char plus_svg[];
    extern const int plus_svgSize;
    extern const char minus_svg[];
    extern const int minus_svgSize;
    extern const char pencil_svg[];
    extern const int pencil_svgSize;
    extern const char headphones_svg[];
    extern const int headphones_svgSize;
    extern const char repeat_svg[];
    extern const int repeat_svgSize;
    extern const char globe_svg[];
    extern const int globe_svgSize;
    extern const char layoutdashboard_svg[];
    extern const int layoutdashboard_svgSize;
    extern const char cable_svg[];
    extern const int cable_svgSize;
    extern const char slidershorizontal_svg[];
    extern const int slidershorizontal_svgSize;
    extern const char paperclip_svg[];
    extern const int paperclip_svgSize;
    extern const char share_svg[];
    extern const int share_svgSize;
    extern const char mic_svg[];
    extern const int mic_svgSize;
    extern const char tarrow_svg[];
    extern const int tarrow_svgSize;
    extern const char tarrowmark_svg[];
    extern const int tarrowmark_svgSize;
    extern const char eighthnote_svg[];
    extern const int eighthnote_svgSize;
    extern const char rotatecw_svg[];
    extern const int rotatecw_svgSize;
    extern const char rewind_svg[];
    extern const int rewind_svgSize;
    extern const char square_svg[];
    extern const int square_svgSize;
    extern const char star_svg[];
    extern const int star_svgSize;
    extern const char volumelow_svg[];
    extern const int volumelow_svgSize;
    extern const char volumemax_svg[];
    extern const int volumemax_svgSize;
    extern const char volumemute_svg[];
    extern const int volumemute_svgSize;
    extern const char volumeverylow_svg[];
    extern const int volumeverylow_svgSize;
    extern const char save_svg[];
    extern const int save_svgSize;

    // Must equal the number of entries in both lists below. It bounds the loop in the file name
    // lookup, so a larger value would read past their ends and a smaller one would hide the last
    // icons.
    constexpr int namedResourceListSize = 37;
    // Resource names and file names in the same order, so one index serves both.
    extern const char* namedResourceList[];
    extern const char* originalFilenames[];

    // The icon's SVG text and its length in bytes; null and 0 for a name that
    // is not in the set, an empty name or a null pointer.
    const char* getNamedResource (const char* resourceName, int& dataSizeInBytes);
    // Takes the resource name, not the file name: "info_svg" gives "info.svg". A null pointer or
    // an unlisted name gives null.
    const char* getNamedResourceOriginalFilename (const char* resourceName);
}
