#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The pieces a tool list is made of: the JSON schemas that declare a tool's
// arguments (McpServer checks every call against them), and the readers a
// tool uses on the arguments it was handed.
namespace McpToolArgs
{
    // "type", "description" and, when there are allowed texts, "enum".
    juce::var propertySchema (const juce::String& type, const juce::String& description,
                              const juce::StringArray& allowed = {});

    // "type" "object", "properties" in the order given and, when some are
    // required, "required".
    juce::var objectSchema (const std::vector<std::pair<juce::String, juce::var>>& properties,
                            const juce::StringArray& required = {});

    // A whole-number argument's schema with its smallest allowed value.
    juce::var wholeNumberSchema (const juce::String& description, int minimum);

    // A whole number: numbers are cut to whole ones and held in the int
    // range; anything else (texts, NaN, infinities, missing) gives the
    // fallback.
    int wholeNumber (const juce::var& value, int fallback);

    // The named argument as a whole number (as above).
    int intArgument (const juce::var& arguments, const char* name, int fallback);

    // The named argument as true or false: a bool or a number (non-zero is
    // true); anything else gives the fallback.
    bool boolArgument (const juce::var& arguments, const char* name, bool fallback);

    // The named argument when it is a text, else empty.
    juce::String textArgument (const juce::var& arguments, const char* name);

    // True for a JSON number (whole or not).
    bool isNumber (const juce::var& value);

    // A number as the caller wrote it, the way JSON writers do: whole
    // numbers below 1e21 in all their digits (1000000000000), others in
    // their shortest form (2.5, 1e+300). Other values as their text.
    juce::String figure (const juce::var& value);
}
