/*
 * Converts a clip's metadata lines to a JSON array and back. The writer only skips lines with an
 * empty side, while the reader also trims, shortens and limits what it takes, skipping elements it
 * cannot use.
 */
#include "clips/FileTag.h"

namespace
{
    constexpr size_t maxLines = 40;
    constexpr int maxValue = 2000;
    constexpr int maxLabel = 48;
}

juce::var fileTagsToVar (const FileTagList& lines)
{
    juce::Array<juce::var> out;
    for (auto& line : lines)
    {
        if (line.label.isEmpty() || line.value.isEmpty())
            continue;
        // The var made from this pointer shares ownership by reference count, so nothing deletes
        // it by hand.
        auto* o = new juce::DynamicObject();
        o->setProperty ("label", line.label);
        o->setProperty ("value", line.value);
        out.add (juce::var (o));
    }
    return juce::var (out);
}

FileTagList fileTagsFromVar (const juce::var& value)
{
    FileTagList lines;
    auto* array = value.getArray();
    if (array == nullptr)
        return lines;

    for (auto& element : *array)
    {
        // Counts kept lines, so skipped elements do not use up the limit.
        if (lines.size() >= maxLines)
            break;
        auto* o = element.getDynamicObject();
        if (o == nullptr)
            continue;
        auto label = o->getProperty ("label").toString().trim();
        auto text = o->getProperty ("value").toString().trim();
        if (label.length() > maxLabel)
            label = label.substring (0, maxLabel).trim();
        // The extra 3 leaves room for the dots: a value already cut to 2003 characters passes
        // unchanged when read again.
        if (text.length() > maxValue + 3)
            text = text.substring (0, maxValue) + "...";
        if (label.isEmpty() || text.isEmpty())
            continue;
        lines.push_back ({ label, text });
    }
    return lines;
}
