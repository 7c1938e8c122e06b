/*
 * Builds the JSON schema objects a tool is declared with and reads values back out of a call's
 * arguments. The builders start from makeObject() and add optional words such as "enum" or
 * "required" afterwards. The readers fetch a property by name and convert it by its JSON type, so
 * a value of the wrong type ends in a fallback or an empty text, not in an error.
 */
#include "ai/McpToolArgs.h"
#include "ai/McpServer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

juce::var McpToolArgs::propertySchema (const juce::String& type, const juce::String& description,
                                       const juce::StringArray& allowed)
{
    auto schema = makeObject ({ { "type", type }, { "description", description } });
    // An empty list means no restriction, so the word is left out: an empty "enum" would permit no
    // value at all.
    if (! allowed.isEmpty())
    {
        juce::Array<juce::var> values;
        for (const auto& text : allowed)
            values.add (text);
        schema.getDynamicObject()->setProperty ("enum", values);
    }
    return schema;
}

juce::var McpToolArgs::objectSchema (const std::vector<std::pair<juce::String, juce::var>>& properties,
                                     const juce::StringArray& required)
{
    // The var made below takes over this reference-counted object, so it needs no delete. A name
    // given twice keeps its first place and takes the later schema.
    auto* props = new juce::DynamicObject();
    for (const auto& [name, schema] : properties)
        props->setProperty (name, schema);
    auto schema = makeObject ({ { "type", "object" }, { "properties", juce::var (props) } });
    if (! required.isEmpty())
    {
        juce::Array<juce::var> names;
        for (const auto& name : required)
            names.add (name);
        schema.getDynamicObject()->setProperty ("required", names);
    }
    return schema;
}

juce::var McpToolArgs::wholeNumberSchema (const juce::String& description, int minimum)
{
    auto schema = propertySchema ("integer", description);
    schema.getDynamicObject()->setProperty ("minimum", minimum);
    return schema;
}

int McpToolArgs::wholeNumber (const juce::var& value, int fallback)
{
    // Clamped as 64 bits before the cast, which would otherwise wrap: 3000000000 gives 2147483647,
    // not -1294967296.
    if (value.isInt() || value.isInt64())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);
    // The clamp also comes before the cast here, because converting a double outside the int range
    // is undefined. 2.9 gives 2 and -2.9 gives -2.
    if (value.isDouble() && std::isfinite ((double) value))
        return (int) std::trunc (juce::jlimit ((double) std::numeric_limits<int>::min(),
                                               (double) std::numeric_limits<int>::max(), (double) value));
    return fallback;
}

int McpToolArgs::intArgument (const juce::var& arguments, const char* name, int fallback)
{
    return wholeNumber (arguments.getProperty (name, {}), fallback);
}

bool McpToolArgs::boolArgument (const juce::var& arguments, const char* name, bool fallback)
{
    // A text such as "false" is not read as a bool; it gives the fallback, as a missing argument
    // does.
    const auto value = arguments.getProperty (name, {});
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
        return (bool) value;
    return fallback;
}

juce::String McpToolArgs::textArgument (const juce::var& arguments, const char* name)
{
    const auto value = arguments.getProperty (name, {});
    return value.isString() ? value.toString() : juce::String();
}

bool McpToolArgs::isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || (value.isDouble() && std::isfinite ((double) value));
}

juce::String McpToolArgs::figure (const juce::var& value)
{
    if (value.isInt() || value.isInt64())
        return juce::String ((juce::int64) value);
    if (! value.isDouble())
        return value.toString();
    const double d = value;
    // Zero-filled, and to_chars gets one byte less, because it writes no terminator. A whole
    // number below 1e21 has at most 21 digits and a sign, so it fits.
    char text[64] = {};
    // Catches negative zero too, which would otherwise print as "-0".
    if (d == 0)
        return "0";
    if (std::isfinite (d) && d == std::floor (d) && std::abs (d) < 1e21)
        std::snprintf (text, sizeof (text), "%.0f", d);
    else
        std::to_chars (text, text + sizeof (text) - 1, d);
    return juce::String (text);
}
