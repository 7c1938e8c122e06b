#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

struct Clip;

// The clip table's fixed parts: its columns, cell texts, hover texts and
// colours, the header with its "Reset columns" item and the header listener,
// and the pure steps of row moves, folder drops and pad slicing.
namespace ClipTable
{
    // Column ids; they name a column everywhere and are not its place.
    enum ColumnId
    {
        name = 1, type = 2, length = 3, rate = 4, key = 5, bpm = 6, number = 7, bit = 8, metadata = 9,
        description = 10, quality = 11
    };

    struct Column
    {
        int id;
        const char* title;
        int width, minimum, maximum;
        bool movable;      // draggable and listed in the header's menu
    };

    // The eleven columns in their usual order.
    extern const std::array<Column, 11> columns;

    constexpr int rowHeight = 32;
    constexpr int resetColumnsItem = 1000;
    // A selected row stands out from both row fills (contrast 1.7:1 and
    // more) and keeps its text at 9.5:1.
    constexpr juce::uint32 rowEven = 0xff0c0c0c, rowOdd = 0xff000000, rowSelected = 0xff203a5a,
                           rowDragged = 0xff2c3238, textPlain = 0xffd4d6dc, textSelected = 0xffe7e9ea,
                           textFailure = 0xffef0101, lineColour = 0xff22282a, insertionBar = 0xff6e7681,
                           filesOutline = 0xff8eb6d9;

    const juce::String& headerHint();

    juce::Font cellFont();
    juce::Font titleFont();

    // The text of one cell of the clip at `row` (rules of each column); empty
    // for a column id the table does not have.
    juce::String cellText (const Clip& clip, int row, int columnId);

    // The hover text of a column's cells.
    juce::String tooltip (int columnId);

    // True for a text that reads like a failure ("could", "fail", "error", any case).
    bool readsLikeFailure (const juce::String& text);

    // The columns whose cells take typed text: all but number, metadata and
    // quality.
    bool isEditableColumn (int columnId);

    // Text typed into a cell as one line: line breaks, tabs and other
    // control characters become spaces, then the ends are trimmed.
    juce::String oneLine (const juce::String& text);

    // The colour a cell's text is drawn in.
    juce::Colour textColour (const juce::String& text, int columnId, bool selected);

    // Rows while no drag runs: selected, even, odd.
    juce::Colour rowColour (int row, bool selected);

    // The drag picture: 120 x 24, the text on #16181A.
    juce::Image dragImage (const juce::String& text);

    // The insertion row for a point `below` pixels under the header of a
    // list scrolled by `scroll`, held within 0..count.
    int insertionRowAt (int scroll, int below, int height, int count);

    // The new order of a list of `count` rows when the rows flagged in
    // `moving` go to insertion row `target`: the old row of each new place.
    // Empty when nothing would move (one unbroken block dropped on itself
    // or right after itself, no moving row, a target out of range).
    std::vector<int> movedOrder (const std::vector<bool>& moving, int target);

    // Natural order ignoring case (numbers compared by value), for the files
    // of a dropped folder.
    void sortNatural (juce::Array<juce::File>& files);

    // The sound files the clip list takes by their extension (dropped, or
    // found in a dropped folder): every sound format it reads, MP4 sound
    // (.m4a), AAC, WebM sound (.weba) and Matroska sound (.mka) among them.
    // Videos (.mp4, .webm ...) go to the video import.
    bool hasSoundExtension (const juce::File& file);

    // One slice of a sound for a drum pad: the span of every channel, faded
    // in over up to 1 ms and out over up to 4 ms.
    struct SliceSpan
    {
        int start = 0, end = 0;
    };
    // The spans of at most `maxSlices` slices; starts are held inside the
    // buffer, a span never ends before start + 1 or past `length`.
    std::vector<SliceSpan> sliceSpans (const std::vector<int>& starts, int end, int total, int maxSlices);
    juce::AudioBuffer<float> cutSlice (const juce::AudioBuffer<float>& source, SliceSpan span, double rate);
    juce::String sliceReport (int made, int starts);
}

namespace MainHelpers
{
    // The bold face of a clip's option letters.
    juce::Font flagsFont();
    // "N", "M", "S", "D" for normalize, mono, spread and dither, space separated.
    juce::String clipFlagsText (const Clip& clip);
    // The room the letters take before the name: their width rounded up
    // plus 6; 0 without letters.
    int clipFlagsWidth (const Clip& clip);
}

// The clip table's header: its column menu ends with "Reset columns".
class ClipHeader : public juce::TableHeaderComponent
{
public:
    std::function<void()> onReset;
    void addMenuItems (juce::PopupMenu& menu, int columnIdClicked) override;
    void reactToMenuItem (int menuReturnId, int columnIdClicked) override;
};

// Reports header changes: columns moved, shown or hidden (true) or resized (false).
class ColumnWatch : public juce::TableHeaderComponent::Listener
{
public:
    std::function<void (bool)> onChange;
    void tableColumnsChanged (juce::TableHeaderComponent*) override
    {
        if (onChange)
            onChange (true);
    }
    void tableColumnsResized (juce::TableHeaderComponent*) override
    {
        if (onChange)
            onChange (false);
    }
    void tableSortOrderChanged (juce::TableHeaderComponent*) override {}
};
