/*
 * Shows the current target as a chip and lets the user pick another from a popup menu or by
 * dropping a clip on it. setChoices() supplies the menu rows and the shown text; a pick or a drop
 * is only reported through a callback, and the chip's look changes when the owner calls
 * setChoices() again.
 */
#include "effects/ClipChip.h"

namespace
{
    // Marks a drag as a clip; the rest of the description is the id that itemDropped() passes on.
    const juce::String clipPrefix ("clip:");

    bool isClipDrag (const juce::var& description)
    {
        return description.isString() && description.toString().startsWith (clipPrefix);
    }
}

ClipChip::ClipChip()
{
    setRepaintsOnMouseActivity (true);
}

ClipChip::~ClipChip() = default;

// ids and labels are matched by index, and the id "|" stands for a separator.
void ClipChip::setChoices (const juce::StringArray& ids, const juce::StringArray& labels,
                                          const juce::String& current, const juce::String& newText, bool isRoutedNow)
{
    const bool markChanged = routed != isRoutedNow;
    choiceIds = ids;
    choiceLabels = labels;
    currentChoice = current;
    text = newText;
    routed = isRoutedNow;
    repaint();
    if (markChanged)
        repaint();
}

juce::PopupMenu ClipChip::buildMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    for (int i = 0; i < choiceIds.size(); ++i)
    {
        const auto& id = choiceIds[i];
        if (id == "|")
        {
            menu.addSeparator();
            continue;
        }
        const auto label = i < choiceLabels.size() ? choiceLabels[i] : id;
        // Item numbers start at 1 because JUCE returns 0 for a dismissed menu. Separators use up a
        // number too: in A, |, B the last is item 3, which menuAnswered() finds at ids[2].
        menu.addItem (i + 1, label, true, id == currentChoice);
    }
    return menu;
}

void ClipChip::menuAnswered (juce::Component::SafePointer<ClipChip> chip, const juce::StringArray& ids, int result)
{
    // The menu answers later, when the chip may already be deleted; the SafePointer is null then.
    if (chip == nullptr || result < 1 || result > ids.size())
        return;
    const auto id = ids[result - 1];
    if (id != "|" && chip->onTargetChosen)
        chip->onTargetChosen (id);
}

bool ClipChip::isInterestedInDragSource (const SourceDetails& details)
{
    return isClipDrag (details.description);
}

void ClipChip::itemDropped (const SourceDetails& details)
{
    if (! isClipDrag (details.description))
        return;
    if (onClipDropped)
        onClipDropped (details.description.toString().substring (clipPrefix.length()));
}

void ClipChip::mouseUp (const juce::MouseEvent& e)
{
    // Ignores the end of a drag and any right or Ctrl click.
    if (! e.mouseWasClicked() || e.mods.isPopupMenu() || e.mods.isCtrlDown())
        return;
    if (choiceIds.isEmpty())
    {
        if (onClickEmpty)
            onClickEmpty (e);
        return;
    }
    // The answer must be read against the list that was shown, even if setChoices() replaces it
    // while the menu is open.
    const auto ids = choiceIds;
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMinimumWidth (getWidth()),
                               [chip = juce::Component::SafePointer<ClipChip> (this), ids] (int result)
                               { menuAnswered (chip, ids, result); });
}

void ClipChip::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> r (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (bounds.getWidth() - 2.0f, 0.0f),
                                    juce::jmax (bounds.getHeight() - 2.0f, 0.0f));
    g.setColour (juce::Colour (0xff0c0c0c));
    g.fillRoundedRectangle (r, 6.0f);

    const juce::Colour lineColour (routed ? 0xffe7e9ea : (isMouseOver() ? 0xff9197a1 : 0xff6e7681));
    g.setColour (lineColour);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const auto shown = text.isEmpty() ? juce::String ("Clip") : text;
    g.setColour (juce::Colour (shown == "Clip" ? 0xff9197a1 : 0xffe7e9ea));
    g.setFont (juce::Font (12.0f));
    const float inner = juce::jmax (r.getWidth() - 16.0f, 0.0f);
    // Leaves 8 pixels at each side and 14 for the arrow: a chip body of 100 gives 84 - 14 = 70 for
    // the text.
    const juce::Rectangle<float> textBox (r.getX() + 8.0f, r.getY() + 1.0f, inner - juce::jmin (inner, 14.0f),
                                          juce::jmax (r.getHeight() - 2.0f, 0.0f));
    g.drawText (shown, textBox.getSmallestIntegerContainer(), juce::Justification::centredLeft, true);

    g.setColour (lineColour);
    const float right = r.getRight(), centre = r.getCentreY();
    juce::Path arrow;
    arrow.startNewSubPath (right - 14.0f, centre - 2.0f);
    arrow.lineTo (right - 10.0f, centre + 2.0f);
    arrow.lineTo (right - 6.0f, centre - 2.0f);
    g.strokePath (arrow, juce::PathStrokeType (1.2f));
}
