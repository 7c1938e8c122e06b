/*
 * Reads single fields from parsed JSON without failing: a value that is no object, or lacks the
 * key, gives an empty string or false.
 */
#include "base/JsonFields.h"

#include <cmath>

namespace JsonFields
{

juce::String jsonString (const juce::var& object, const juce::Identifier& key)
{
    if (auto* o = object.getDynamicObject())
        if (o->hasProperty (key))
            return o->getProperty (key).toString();
    return {};
}

bool jsonBool (const juce::var& v)
{
    if (v.isBool())
        return (bool) v;
    if (v.isInt() || v.isInt64())
        return (juce::int64) v != 0;
    if (v.isDouble())
    {
        const double d = v;
        // NaN differs from 0.0 and would otherwise count as true.
        return d != 0.0 && ! std::isnan (d);
    }
    // Text such as "1" or "yes" is false.
    if (v.isString())
        return v.toString().equalsIgnoreCase ("true");
    return false;
}

bool jsonBool (const juce::var& object, const juce::Identifier& key)
{
    if (auto* o = object.getDynamicObject())
        if (o->hasProperty (key))
            return jsonBool (o->getProperty (key));
    return false;
}

}
