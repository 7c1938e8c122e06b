#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

class IconButton;

// Pieces the drum sequencer's and the piano roll's toolbars share: the
// bar-count pop-up, the image toggle, the button looks and the cursors for
// dragging a step's or note's edges. Message thread only.

// The toggle button of the toolbars that shows one picture (Pencil,
// Headphones): full strength while on or hovered, dimmed otherwise.
class ToolIcon : public juce::Button
{
public:
    ToolIcon();
    ~ToolIcon() override;

    // The picture; the owner sets it and repaints.
    juce::Image image;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

namespace ButtonRow
{
    // The counts offered for bars on screen and for the length in measures.
    const std::vector<int>& barsOnScreenChoices();
    const std::vector<int>& lengthChoices();

    // "1 m" for one measure, "N mm" for more; the plain number without measures.
    juce::String barCountText (int count, bool measures);

    // The pop-up's items: one per choice (id = the count), the current one ticked.
    juce::PopupMenu barCountMenu (int current, const std::vector<int>& choices, bool measures);

    // What the pop-up does when it closes: calls `choose` with the chosen
    // count while the button still exists; a dismissed menu does nothing.
    std::function<void (int)> barCountHandler (juce::Component& button, std::function<void (int)> choose);

    // Opens the pop-up under the button and returns at once; `choose` runs
    // later on the message thread with the count picked.
    void showBarCount (juce::Component& button, int current, const std::vector<int>& choices, bool measures,
                       std::function<void (int)> choose);
}

// The 48 x 48 picture of the bracket cursor for a start edge ("[") or an
// end edge ("]"), drawn at scale 2.
juce::Image makeNoteEdgeImage (bool startEdge);

// The cursor for dragging a step's or note's start edge (true) or end edge.
juce::MouseCursor noteEdgeCursor (bool startEdge);

// The open hand over something that can be grabbed; the closed hand while
// it moves.
juce::MouseCursor dragHandCursor();
juce::MouseCursor grabbingHandCursor();

// The dark toolbar button colours; a click does not take the keyboard focus.
void styleToolbarButton (juce::Button& button);

// Play, record and loop icons (grey while off; play turns into a light
// square, record a red circle, loop light while on; white under the mouse,
// the red circle lighter red).
void styleTransportIcons (IconButton& play, IconButton& record, IconButton& loop);

// The grey rewind icon, white under the mouse.
void styleRewindIcon (IconButton& rewind);
