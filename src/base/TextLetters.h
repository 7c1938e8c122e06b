#pragma once

#include <juce_core/juce_core.h>

// Letters, digits and case by the Unicode character database, the same in
// every locale: the C library's wide-character tests only know what the
// process's locale tells them, and the program never sets one.
namespace TextLetters
{
    // A letter of any script (Latin, Greek, Cyrillic, CJK, Hangul, kana ...)
    // or a decimal digit of any script.
    bool isLetterOrDigit (juce::juce_wchar c) noexcept;

    // A combining mark (accents written apart, vowel signs, viramas): part
    // of the letter it follows.
    bool isMark (juce::juce_wchar c) noexcept;

    // The simple lower-case form; characters without one come back as they are.
    juce::juce_wchar toLowerCase (juce::juce_wchar c) noexcept;
}
