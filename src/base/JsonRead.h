#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// The one way the program reads JSON text: files it stored, and what it is
// handed (AI requests, page messages, the browser's DevTools messages, the
// fetch tool's output). juce::JSON's own writer stays in use; its parser is
// used after three of its faults are mended in the text:
// - a character outside the Basic Multilingual Plane, which the writer (and
//   most others) escapes as a UTF-16 surrogate pair ("\ud83c\udfb5"), is read
//   back as one character; an escaped half without its partner reads as
//   U+FFFD;
// - an escaped NUL ("\u0000"), which the parser takes for the end of the
//   text and refuses, reads as U+FFFD (a text cannot hold NUL);
// - an integer literal past the 64-bit range (which the parser would let
//   wrap) is read as the double it denotes.
// Text that needs none of these mends goes to the parser as it is.
namespace JsonRead
{
    // As juce::JSON::parse (text, result): fails on malformed text.
    juce::Result parse (const juce::String& text, juce::var& result);

    // As juce::JSON::parse (text): void on malformed text.
    juce::var parse (const juce::String& text);

    // The same for UTF-8 bytes that are not in a juce::String yet.
    juce::var parseUtf8 (const char* utf8, size_t size);

    // Any one JSON value (a bare text, number, true, false or null too), as
    // juce::JSON::fromString: void on malformed text and for null.
    juce::var parseValue (const juce::String& text);

    // The mended UTF-8 text handed to juce::JSON.
    std::string prepare (const char* utf8, size_t size);

    // The first text of a JSON value (a member name or a text value) that
    // cannot be read as it was sent: one holding an escaped NUL or an escaped
    // surrogate half without its partner, which the parse reads as U+FFFD.
    // For a reader that must take text exactly as sent or refuse it.
    struct ChangedText
    {
        // From the top: member names, and "[n]" for array elements.
        juce::StringArray path;
        // The member name itself holds it; it is then the path's last step,
        // as written between its quotes.
        bool inName = false;
        // The escape as the text wrote it ("\u0000", "\uD800").
        juce::String escape;
    };
    // Walks text the parser has taken: the first such text of the value, or
    // of each element when the value is an array; empty when every text
    // reads as sent.
    std::vector<ChangedText> findChangedTexts (const char* utf8, size_t size);

    // Walks JSON text from `start`, skipping strings: `bracket` gets the
    // position of each "[" or "{" with +1 and of each "]" or "}" with -1,
    // and returns false to stop there. Returns where the walk stopped, or
    // `size` when it reached the end.
    template <typename Bracket>
    size_t walkBrackets (const char* text, size_t size, size_t start, Bracket&& bracket)
    {
        bool inString = false;
        for (size_t i = start; i < size; ++i)
        {
            const char c = text[i];
            if (inString)
            {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if ((c == '[' || c == '{') && ! bracket (i, 1))
                return i;
            else if ((c == ']' || c == '}') && ! bracket (i, -1))
                return i;
        }
        return size;
    }
}
