/*
 * Gives the clip table its columns, cell texts, colours and drop positions, along with helpers for
 * sorting files, cutting slices and showing a clip's flags. The column ids tie the table functions
 * together: a new column needs its row in the list and a case in the switches that should know it.
 * For slicing, sliceSpans turns start points into bounded ranges, cutSlice copies and fades one
 * range, and sliceReport words the outcome. The header class adds one menu entry of its own and
 * leaves the others to JUCE.
 */
#include "clips/ClipTableParts.h"
#include "clips/Clip.h"
#include "clips/MetadataLines.h"

#include <algorithm>
#include <cmath>

namespace ClipTable
{
// In each row the first number lies between the second and the third. The last value is false only
// for # and Name, the two columns that the header hint leaves out of moving.
const std::array<Column, 11> columns { {
    { number, "#", 44, 36, 72, false },
    { name, "Name", 190, 90, 4000, false },
    { quality, "Quality", 132, 70, 260, true },
    { type, "Type", 72, 60, 100, true },
    { length, "Length", 68, 56, 90, true },
    { bpm, "BPM", 58, 48, 90, true },
    { key, "Key", 54, 46, 80, true },
    { rate, "Rate", 68, 56, 90, true },
    { bit, "Bit", 52, 44, 72, true },
    { metadata, "Metadata", 86, 70, 120, true },
    { description, "Description", 200, 90, 4000, true },
} };

const juce::String& headerHint()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const juce::String text ("Drag a column after Name to move it. Right-click the header to show or hide "
                                    "columns, or Reset columns.");
    return text;
}

juce::Font cellFont() { return juce::Font (13.5f); }
juce::Font titleFont() { return juce::Font (14.0f, juce::Font::bold); }

namespace
{
    // Takes the first line whose label is exactly "Description". Each return and line feed becomes
    // one space, so the replacement text must stay as long as the set of characters it replaces.
    juce::String descriptionLine (const FileTagList& lines)
    {
        for (const auto& line : lines)
            if (line.label == "Description")
                return line.value.replaceCharacters ("\r\n", "  ").trim();
        return {};
    }
}

// The description comes from the metadata lines, not from the clip's description field. An unknown
// column gives an empty text.
juce::String cellText (const Clip& clip, int row, int columnId)
{
    switch (columnId)
    {
        case name:        return clip.name;
        case type:        return clip.kind;
        case length:      return MainHelpers::clipLengthText (clip);
        case rate:        return MainHelpers::clipRateText (clip);
        case key:         return clip.key;
        case bpm:         return MainHelpers::bpmLineText (clip.bpm);
        // Rows count from 0 and the table shows them from 1; the sum is made in 64 bits so that it
        // cannot overflow.
        case number:      return juce::String ((juce::int64) row + 1);
        case bit:         return MainHelpers::clipBitText (clip);
        case metadata:    return MainHelpers::hasOwnMetadata (clip.fileTags) ? "Yes" : "No";
        case description: return descriptionLine (clip.fileTags);
        case quality:     return clip.quality;
        default:          return {};
    }
}

juce::String tooltip (int columnId)
{
    switch (columnId)
    {
        case name:
            return "Double-click to play. Right-click Rename, or Ctrl+R, changes the name.";
        case type: case length: case rate: case key: case bpm: case bit:
            return "Double-click to edit. The value is kept in Metadata.";
        case metadata:
            return "Right-click, then Metadata. View reads the lines. Edit changes them. Update writes the captured reading.";
        case description:
            return "Double-click to type a description. It is saved as the Description line in Metadata.";
        case quality:
            return "What was grabbed: the format, the bitrate for MP3 and other lossy files, and the sample rate.";
        default:
            return {};
    }
}

// Looks for the letters anywhere in the text, whatever their case, so "Couldn't open" and "Read
// failed" both match.
bool readsLikeFailure (const juce::String& text)
{
    return text.containsIgnoreCase ("could") || text.containsIgnoreCase ("fail") || text.containsIgnoreCase ("error");
}

// Has to agree with the tooltips that offer a double-click to edit. The name is editable as well,
// though a double-click there plays the clip.
bool isEditableColumn (int columnId)
{
    switch (columnId)
    {
        case name: case type: case length: case rate: case key: case bpm: case bit: case description: return true;
        default: return false;
    }
}

// Control characters become one space each and runs are not joined, so a return and line feed
// between two words leave two spaces. The bytes reserved up front suffice, because a replaced
// character never takes more room than before.
juce::String oneLine (const juce::String& text)
{
    juce::String line;
    line.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        line << ((c < 0x20 || c == 0x7f) ? (juce::juce_wchar) ' ' : c);
    }
    return line.trim();
}

// The failure colour wins over the selected one, so a failed row stays recognisable when selected.
// The quality column is left out of the test.
juce::Colour textColour (const juce::String& text, int columnId, bool selected)
{
    if (columnId != quality && readsLikeFailure (text))
        return juce::Colour (textFailure);
    return juce::Colour (selected ? textSelected : textPlain);
}

juce::Colour rowColour (int row, bool selected)
{
    if (selected)
        return juce::Colour (rowSelected);
    return juce::Colour (row % 2 == 0 ? rowEven : rowOdd);
}

juce::Image dragImage (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 24, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff16181a));
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (13.0f));
    g.drawFittedText (text, image.getBounds().reduced (6, 0), juce::Justification::centredLeft, 1);
    return image;
}

// Finds the gap between rows where a drop lands, from 0 to count. With rows 24 high, a scroll of
// 48 and a pointer 13 below, y is 61: row 2 with 13 left over, more than half, so the gap is 3. At
// exactly 12 it stays 2. Points above the first row give 0, and a height of 0 is taken as 1 to
// keep the division valid.
int insertionRowAt (int scroll, int below, int height, int count)
{
    const juce::int64 h = juce::jmax (1, height);
    const juce::int64 y = juce::jmax<juce::int64> (0, (juce::int64) scroll + below);
    juce::int64 row = y / h;
    if (y % h > h / 2)
        ++row;
    return (int) juce::jlimit<juce::int64> (0, juce::jmax (0, count), row);
}

// Gives, for each new position, the old row that goes there; an empty result means there is
// nothing to move. The target is a gap in the old numbering. With five rows, rows 1 and 3 moving
// and target 4, the order becomes 0, 2, 1, 3, 4.
std::vector<int> movedOrder (const std::vector<bool>& moving, int target)
{
    const int count = (int) moving.size();
    if (target < 0 || target > count)
        return {};
    int first = -1, last = -1, moved = 0;
    for (int r = 0; r < count; ++r)
    {
        if (! moving[(size_t) r])
            continue;
        if (first < 0)
            first = r;
        last = r;
        ++moved;
    }
    if (moved == 0)
        return {};
    const bool oneBlock = last - first + 1 == moved;
    // An unbroken block dropped at either of its edges or inside itself would not change anything.
    // A split selection goes on, since the drop still draws its rows together.
    if (oneBlock && target >= first && target <= last + 1)
        return {};

    std::vector<int> order;
    order.reserve ((size_t) count);
    // Runs one step past the last row so that a target equal to count puts the moved rows at the
    // end.
    for (int r = 0; r <= count; ++r)
    {
        if (r == target)
            for (int m = first; m <= last; ++m)
                if (moving[(size_t) m])
                    order.push_back (m);
        if (r < count && ! moving[(size_t) r])
            order.push_back (r);
    }
    return order;
}

void sortNatural (juce::Array<juce::File>& files)
{
    // Names are taken once: the comparison runs n log n times.
    std::vector<std::pair<juce::String, int>> keyed;
    keyed.reserve ((size_t) files.size());
    for (int i = 0; i < files.size(); ++i)
        keyed.emplace_back (files.getReference (i).getFileName(), i);
    // Numbers in names compare by value, so "take 2" comes before "take 10", and case is ignored.
    // The stable sort keeps files of equal name, as from two folders, in the order they came.
    std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b)
                      { return a.first.compareNatural (b.first, false) < 0; });
    // The indexes point into the old array, so it has to stay unchanged until the sorted copy is
    // complete.
    juce::Array<juce::File> sorted;
    sorted.ensureStorageAllocated (files.size());
    for (const auto& k : keyed)
        sorted.add (files.getReference (k.second));
    files.swapWith (sorted);
}

bool hasSoundExtension (const juce::File& file)
{
    // The extension alone decides and the file is not opened; lower case lets "Take.WAV" through.
    const auto ext = file.getFileExtension().toLowerCase();
    for (auto* known : { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3", ".opus", ".m4a", ".aac", ".weba", ".mka" })
        if (ext == known)
            return true;
    return false;
}

// Each slice ends where the next one starts, the last at the given end. Starts 0, 100 and 250 with
// end 400 and total 300 give 0-100, 100-250 and 250-300.
std::vector<SliceSpan> sliceSpans (const std::vector<int>& starts, int end, int total, int maxSlices)
{
    std::vector<SliceSpan> spans;
    if (total < 1 || starts.empty() || maxSlices < 1)
        return spans;
    const int lastEnd = juce::jlimit (1, total, end);
    const int made = juce::jmin ((int) starts.size(), maxSlices);
    for (int i = 0; i < made; ++i)
    {
        SliceSpan span;
        span.start = juce::jlimit (0, total - 1, starts[(size_t) i]);
        // The next start is looked up among all starts, not just those used, so with maxSlices 2
        // the second slice above still ends at 250.
        const int wanted = i + 1 < (int) starts.size() ? starts[(size_t) i + 1] : lastEnd;
        // Equal or backward starts would give an empty slice; it gets one sample instead, so 100
        // followed by 100 gives 100-101. As the start is at most total - 1, this stays in range.
        span.end = wanted <= span.start ? span.start + 1 : juce::jmin (wanted, total);
        spans.push_back (span);
    }
    return spans;
}

juce::AudioBuffer<float> cutSlice (const juce::AudioBuffer<float>& source, SliceSpan span, double rate)
{
    const int channels = source.getNumChannels();
    // The start must not be negative, which sliceSpans ensures. An end past the buffer is cut
    // back, and a start past it gives an empty slice.
    const int n = juce::jmax (0, juce::jmin (span.end, source.getNumSamples()) - span.start);
    juce::AudioBuffer<float> slice (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        slice.copyFrom (ch, 0, source, ch, span.start, n);
    if (n <= 1)
        return slice;

    // The ends are faded over 1 ms and 4 ms against clicks, 48 and 192 samples at 48000 Hz. Each
    // fade takes at most half the slice, so the two never overlap: 100 samples get 48 and 50.
    const int fadeIn = juce::jmin (juce::jmax (1, (int) std::lround (rate * 0.001)), n / 2);
    const int fadeOut = juce::jmin (juce::jmax (1, (int) std::lround (rate * 0.004)), n / 2);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = slice.getWritePointer (ch);
        for (int i = 0; i < fadeIn; ++i)
            data[i] *= (float) i / (float) fadeIn;
        for (int k = 0; k < fadeOut; ++k)
            data[n - fadeOut + k] *= 1.0f - (float) k / (float) fadeOut;
    }
    return slice;
}

juce::String sliceReport (int made, int starts)
{
    // With 16 made out of 20 starts this reads "16 slices are on pads 1 to 16 (the first 16 of
    // 20)", followed by the undo hint.
    juce::String text (made);
    text << (starts == 1 ? " slice is" : " slices are") << " on pads 1 to " << made;
    if (starts > made)
        text << " (the first " << made << " of " << starts << ")";
    return text + ". Undo puts the old pads back.";
}
}

namespace MainHelpers
{
// clipFlagsWidth measures with this font, so the letters have to be drawn in it to fit.
juce::Font flagsFont() { return juce::Font (13.5f, juce::Font::bold); }

juce::String clipFlagsText (const Clip& clip)
{
    // The letters keep this order whatever was switched on first; normalize and dither give "N D".
    juce::StringArray letters;
    if (clip.normalize)
        letters.add ("N");
    if (clip.mono)
        letters.add ("M");
    if (clip.spread)
        letters.add ("S");
    if (clip.dither != 0)
        letters.add ("D");
    return letters.joinIntoString (" ");
}

int clipFlagsWidth (const Clip& clip)
{
    const auto text = clipFlagsText (clip);
    if (text.isEmpty())
        return 0;
    // Rounded up so that no part of a letter is cut, plus 6 pixels of room: a text 41.3 wide takes
    // 48.
    return (int) std::ceil (flagsFont().getStringWidthFloat (text)) + 6;
}
}

//==============================================================================
void ClipHeader::addMenuItems (juce::PopupMenu& menu, int columnIdClicked)
{
    // The base class puts in its column entries first, so the reset comes last, below a separator.
    juce::TableHeaderComponent::addMenuItems (menu, columnIdClicked);
    menu.addSeparator();
    menu.addItem (ClipTable::resetColumnsItem, "Reset columns");
}

void ClipHeader::reactToMenuItem (int menuReturnId, int columnIdClicked)
{
    // Handled here and not passed on, because the base class does not know this id. It must differ
    // from the column ids, which the base class uses for its own entries.
    if (menuReturnId == ClipTable::resetColumnsItem)
    {
        if (onReset)
            onReset();
        return;
    }
    juce::TableHeaderComponent::reactToMenuItem (menuReturnId, columnIdClicked);
}
