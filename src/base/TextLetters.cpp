/*
 * Asks ICU about single code points; zero and negative values never reach it: they count as
 * neither letter nor mark and come back unchanged.
 */
#include "base/TextLetters.h"

#include <unicode/uchar.h>

namespace TextLetters
{

bool isLetterOrDigit (juce::juce_wchar c) noexcept
{
    return c > 0 && u_isalnum ((UChar32) c) != 0;
}

bool isMark (juce::juce_wchar c) noexcept
{
    return c > 0 && (U_GET_GC_MASK ((UChar32) c) & U_GC_M_MASK) != 0;
}

juce::juce_wchar toLowerCase (juce::juce_wchar c) noexcept
{
    return c > 0 ? (juce::juce_wchar) u_tolower ((UChar32) c) : c;
}

}
