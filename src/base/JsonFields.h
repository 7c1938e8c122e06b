#pragma once

#include <juce_core/juce_core.h>

namespace JsonFields
{
    // A property of a JSON object as text; empty when absent.
    juce::String jsonString (const juce::var& object, const juce::Identifier& key);

    // A property as a flag: true for a boolean true, a non-zero number, or
    // the text "true" in any letter case; false when absent.
    bool jsonBool (const juce::var& object, const juce::Identifier& key);
    bool jsonBool (const juce::var& value);
}
