#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

// The main window's controls that the constructor wires last: the
// module buttons of the top bar, the tempo field's typing filter, the Tap
// button's clicks.
namespace MainControls
{
    // The hover hint of a module button; empty for a section without one.
    juce::String moduleHint (int section);

    // The module buttons' look, hints and click actions, the "Arrange" button
    // on the menu row, the meter fields' hints, the Tap button's look and
    // click, and the tempo field's filter. Run once, late in construction.
    void setupModuleButtons (MainComponent& main);

    // A module button's click: its section's shown flag, its lit state, the
    // section's own refresh and a relayout.
    void moduleButtonClicked (MainComponent& main, int section);

    // The tempo field's text kept to at most five characters, one point
    // (never leading) and one decimal: "1000" stays, "88.55" -> "88.5",
    // ".5" -> "5". Anything but ASCII digits and the point is dropped.
    juce::String filterTempoText (const juce::String& text);

    // Applies filterTempoText to the tempo field without a change
    // notification; the caret stays where it was, or at the new end.
    void filterTempoField (MainComponent& main);

    // True when the last press on the Tap button was a right-click or held
    // Control (a plain click otherwise).
    bool tapWasPopupClick (MainComponent& main);
}
