/*
 * Sets up a transparent one-line text editor and makes sure it ends only once. Return and loss of
 * focus lead to commit(), Escape to cancel(). Whichever comes first sets the closed flag, so a
 * focus loss caused by taking the editor away afterwards does nothing.
 */
#include "ui/NameEditor.h"

namespace MainHelpers
{

NameEditor::NameEditor() : juce::TextEditor (juce::String())
{
    setMultiLine (false, false);
    setReturnKeyStartsNewLine (false);
    setPopupMenuEnabled (false);
    setSelectAllWhenFocused (false);
    setScrollbarsShown (false);
    setOpaque (false);
    setJustification (juce::Justification::centredLeft);
    setFont (juce::Font (13.5f));
    setBorder (juce::BorderSize<int> (0));
    setIndents (leftIndent, 0);
    setColour (backgroundColourId, juce::Colour (0x00000000));
    setColour (textColourId, juce::Colour (0xffe7e9ea));
    setColour (highlightColourId, juce::Colour (0xff6e7681));
    setColour (highlightedTextColourId, juce::Colour (0xffe7e9ea));
    setColour (outlineColourId, juce::Colours::transparentBlack);
    setColour (focusedOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffe7e9ea));
    onReturnKey = [this] { commit(); };
    onFocusLost = [this] { commit(); };
    onEscapeKey = [this] { cancel(); };
}

void NameEditor::commit()
{
    if (closed)
        return;
    closed = true;
    // Copied while the editor still exists, as the callback receives this copy.
    const auto text = getText();
    // The losing callback is dropped too, which releases whatever it captured.
    onCancel = nullptr;
    // Moved out first: the callback may end up deleting this editor.
    auto callback = std::move (onCommit);
    onCommit = nullptr;
    if (callback)
        callback (text);
}

void NameEditor::cancel()
{
    if (closed)
        return;
    closed = true;
    onCommit = nullptr;
    auto callback = std::move (onCancel);
    onCancel = nullptr;
    if (callback)
        callback();
}

void NameEditor::resized()
{
    // leftIndent is public and may change after construction; a new value takes effect at the next
    // resize.
    if (getLeftIndent() != leftIndent || getTopIndent() != 0)
        setIndents (leftIndent, 0);
    juce::TextEditor::resized();
}
}
