// The check of a tool call's arguments against the tool's declared input
// schema, made before the tool runs: a call whose arguments do not fit is
// refused as a whole, so no tool ever sees a value of another type.
#include "ai/McpServer.h"
#include "ai/McpToolArgs.h"

#include <cmath>

namespace
{
    // JSON may carry a whole number as a double, so 3.0 passes like 3 while 3.5 does not.
    bool isWholeNumber (const juce::var& value)
    {
        if (value.isInt() || value.isInt64())
            return true;
        if (! value.isDouble())
            return false;
        const double d = value;
        // Infinity equals its own floor, so the comparison alone would let it through.
        return std::isfinite (d) && d == std::floor (d);
    }

    using McpToolArgs::isNumber;

    // Whole numbers reach a tool as 64-bit integers: a double past that
    // range (2^63 and up) is no whole number a tool can take.
    constexpr double twoTo63 = 9223372036854775808.0;

    bool hasType (const juce::var& value, const juce::String& type)
    {
        if (type == "integer") return isWholeNumber (value);
        if (type == "number")  return isNumber (value);
        if (type == "boolean") return value.isBool();
        if (type == "string")  return value.isString();
        if (type == "array")   return value.isArray();
        if (type == "object")  return value.isObject() && value.getDynamicObject() != nullptr;
        if (type == "null")    return value.isVoid();
        return true; // a type this check does not know is not held against the caller
    }

    juce::String typeWords (const juce::String& type)
    {
        if (type == "integer") return "a whole number";
        if (type == "number")  return "a number";
        if (type == "boolean") return "true or false";
        if (type == "string")  return "a text";
        if (type == "array")   return "an array";
        if (type == "object")  return "an object";
        // Reached only for "null": hasType() accepts types it does not know, so they never need
        // words.
        return type;
    }

    // What is wrong with one value (named `name`), or an empty text.
    juce::String checkValue (const juce::var& schema, const juce::var& value, const juce::String& name)
    {
        // No schema means no limits. This also covers arrays whose schema has no "items".
        if (! schema.isObject())
            return {};
        const auto quoted = "\"" + name + "\"";

        const auto type = schema.getProperty ("type", {});
        if (type.isString() && ! hasType (value, type.toString()))
            return quoted + " must be " + typeWords (type.toString()) + ".";
        // The two bounds differ on purpose. 2^63 is one past the largest 64-bit integer and is
        // refused, while -2^63 is exactly the smallest and passes. The type check above has
        // already turned away fractions and infinities.
        if (type.toString() == "integer" && value.isDouble() && ((double) value >= twoTo63 || (double) value < -twoTo63))
            return quoted + " is " + McpToolArgs::figure (value)
                   + ((double) value > 0 ? ", past the largest whole number Orvex takes, 9223372036854775807."
                                         : ", past the smallest whole number Orvex takes, -9223372036854775808.");

        if (const auto* allowed = schema.getProperty ("enum", {}).getArray())
        {
            bool found = false;
            juce::StringArray texts;
            for (const auto& a : *allowed)
            {
                texts.add (a.toString());
                // Comparing two vars converts between types, so the text "5" would equal the
                // number 5. Requiring both or neither to be a string keeps them apart.
                found = found || (a.isString() == value.isString() && a == value);
            }
            if (! found)
                return quoted + " must be one of " + texts.joinIntoString (", ") + ".";
        }

        // Bounds are inclusive: with a minimum of 1, the value 1 passes and 0 does not. A bound
        // that is absent or not a number is ignored.
        if (isNumber (value))
        {
            const auto minimum = schema.getProperty ("minimum", {});
            if (isNumber (minimum) && (double) value < (double) minimum)
                return quoted + " must be at least " + McpToolArgs::figure (minimum) + ".";
            const auto maximum = schema.getProperty ("maximum", {});
            if (isNumber (maximum) && (double) value > (double) maximum)
                return quoted + " must be at most " + McpToolArgs::figure (maximum) + ".";
        }

        if (const auto* elements = value.getArray())
        {
            const auto items = schema.getProperty ("items", {});
            // Elements are checked in order and the first problem ends the check. The index joins
            // the name, so the third element of "ids" is reported as "ids[2]".
            for (int i = 0; i < elements->size(); ++i)
                if (auto problem = checkValue (items, elements->getReference (i), name + "[" + juce::String (i) + "]");
                    problem.isNotEmpty())
                    return problem;
        }

        if (auto* object = value.getDynamicObject(); object != nullptr && value.isObject())
        {
            // Only presence counts here: a required member holding null passes this step and is
            // judged by its own schema below.
            if (const auto* required = schema.getProperty ("required", {}).getArray())
                for (const auto& r : *required)
                    if (! object->hasProperty (juce::Identifier (r.toString())))
                        return "\"" + r.toString() + "\" is missing.";
            // Walks the schema's members, not the caller's, so a member the schema does not
            // declare is let through and an absent optional one is skipped. The recursion passes
            // on just the member's own name, so a fault in a nested object names the inner member
            // without its parents.
            if (auto* properties = schema.getProperty ("properties", {}).getDynamicObject())
                for (const auto& p : properties->getProperties())
                    if (object->hasProperty (p.name))
                        if (auto problem = checkValue (p.value, object->getProperty (p.name), p.name.toString());
                            problem.isNotEmpty())
                            return problem;
        }
        return {};
    }
}

// handleRpc() calls this before callTool() and turns any text returned into error -32602. For an
// unknown tool the schema is void and the check passes, leaving callTool() to answer that no such
// tool exists. The name "arguments" appears in a message when the top-level value itself does not
// fit.
juce::String McpServer::checkArguments (const juce::var& schema, const juce::var& arguments)
{
    if (! schema.isObject())
        return {};
    const auto problem = checkValue (schema, arguments, "arguments");
    return problem.isEmpty() ? problem : "Invalid arguments: " + problem;
}
