// What the clip table takes typed into a cell: which columns, and the one
// line a typed text becomes.

#include "clips/ClipTableParts.h"

#include <gtest/gtest.h>

TEST (ClipTableTyping, EditableColumnsAndTypedTextAsOneLine)
{
    for (const auto& column : ClipTable::columns)
    {
        const bool editable = column.id != ClipTable::number && column.id != ClipTable::metadata
                              && column.id != ClipTable::quality;
        EXPECT_EQ (ClipTable::isEditableColumn (column.id), editable) << column.title;
    }
    EXPECT_FALSE (ClipTable::isEditableColumn (0));
    EXPECT_FALSE (ClipTable::isEditableColumn (12));

    struct Case { juce::String typed, line; } cases[] = {
        { "plain", "plain" },
        { "  two  words \t", "two  words" },
        { "line one\r\nline two", "line one  line two" },
        { "a\tb\x1b" "c\x7f" "d", "a b c d" },
        { juce::String ("x") + juce::String::charToString (1) + "y", "x y" },
        { "\n\t \r", "" },
        // Only C0 controls and DEL change; other characters stay.
        { juce::String::fromUTF8 ("caf\xc3\xa9\xc2\x85n\xe2\x80\x8f\xf0\x9f\x8e\xb5"),
          juce::String::fromUTF8 ("caf\xc3\xa9\xc2\x85n\xe2\x80\x8f\xf0\x9f\x8e\xb5") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        EXPECT_EQ (ClipTable::oneLine (c.typed), c.line);
    }
}
