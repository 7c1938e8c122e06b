/*
 * Draws the toolbars' image toggle and edge cursors, builds the bar-count pop-up and sets button
 * colours and icons. The pop-up uses the count itself as the item id, so the number the menu hands
 * back on closing goes straight through barCountHandler to the caller's function. The edge cursors
 * are made on first use, kept in one shared holder and handed out as copies. The icon functions
 * pass four pictures per button through setLooks.
 */
#include "ui/ToolbarParts.h"

#include "ui/ArcKnob.h"
#include "ui/SharedWidgets.h"

// ---- ToolIcon ------------------------------------------------------------------

ToolIcon::ToolIcon() : juce::Button ({})
{
    setClickingTogglesState (true);
    setMouseClickGrabsKeyboardFocus (false);
}

ToolIcon::~ToolIcon() = default;

void ToolIcon::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, juce::Colours::transparentBlack, highlighted, down);
    if (! image.isValid())
        return;
    // Leaves 4 px at the sides and 3 px above and below: a 30 x 24 button gets a 22 x 18 area. A
    // button narrower than 8 px gets width 0, not a negative one.
    const juce::Rectangle<float> area (4.0f, 3.0f, (float) juce::jmax (getWidth() - 8, 0), (float) juce::jmax (getHeight() - 6, 0));
    g.setOpacity (highlighted || getToggleState() ? 1.0f : 0.55f);
    g.drawImage (image, area, juce::RectanglePlacement::centred);
}

// ---- Bar-count pop-up -----------------------------------------------------------

namespace ButtonRow
{
    const std::vector<int>& barsOnScreenChoices()
    {
        static const std::vector<int> choices { 1, 2, 4, 8, 12, 16, 20, 24, 32 };
        return choices;
    }

    const std::vector<int>& lengthChoices()
    {
        static const std::vector<int> choices { 1, 2, 4, 8, 12, 16, 20, 24, 32 };
        return choices;
    }

    juce::String barCountText (int count, bool measures)
    {
        if (! measures)
            return juce::String (count);
        return juce::String (count) + (count == 1 ? " m" : " mm");
    }

    juce::PopupMenu barCountMenu (int current, const std::vector<int>& choices, bool measures)
    {
        juce::PopupMenu menu;
        // Choices must be above 0: JUCE reports a dismissed menu as 0, and the handler ignores
        // that.
        for (const int b : choices)
            menu.addItem (b, barCountText (b, measures), true, b == current);
        return menu;
    }

    std::function<void (int)> barCountHandler (juce::Component& button, std::function<void (int)> choose)
    {
        // The menu closes after showBarCount has returned, so the button may be gone by then; the
        // safe pointer is null in that case and the choice is dropped.
        return [safe = juce::Component::SafePointer<juce::Component> (&button), choose = std::move (choose)] (int result)
        {
            if (result > 0 && safe != nullptr && choose)
                choose (result);
        };
    }

    void showBarCount (juce::Component& button, int current, const std::vector<int>& choices, bool measures,
                       std::function<void (int)> choose)
    {
        barCountMenu (current, choices, measures)
            .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button),
                            barCountHandler (button, std::move (choose)));
    }
}

// ---- Cursors --------------------------------------------------------------------

juce::Image makeNoteEdgeImage (bool startEdge)
{
    juce::Image image (juce::Image::ARGB, 48, 48, true);
    juce::Graphics g (image);
    auto transform = juce::AffineTransform::scale (2.0f);
    // Mirrors x to 24 - x before doubling: the spine at 12 stays at pixel 24, while the arm ends
    // at 16 move to 8, which is pixel 16.
    if (! startEdge)
        transform = juce::AffineTransform::scale (-1.0f, 1.0f).translated (24.0f, 0.0f).scaled (2.0f);
    g.addTransform (transform);
    juce::Path bracket;
    bracket.startNewSubPath (16.0f, 5.0f);
    bracket.lineTo (12.0f, 5.0f);
    bracket.lineTo (12.0f, 19.0f);
    bracket.lineTo (16.0f, 19.0f);
    g.setColour (juce::Colours::black);
    // The wider black stroke goes first; the white one covers its middle and leaves a rim of 1.2
    // units, or 2.4 pixels, on each side.
    g.strokePath (bracket, juce::PathStrokeType (5.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
    g.setColour (juce::Colours::white);
    g.strokePath (bracket, juce::PathStrokeType (2.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
    return image;
}

namespace
{
    // Kept until the window system's objects go at shutdown, like the hands.
    struct EdgeCursors final : juce::DeletedAtShutdown
    {
        // JUCE's singleton needs its pointer cleared here, or it would go on pointing at the
        // deleted object.
        ~EdgeCursors() override { clearSingletonInstance(); }

        // At scale 2 the 48 pixel picture measures 24 units, so the hot spot (12, 12) is the
        // middle of the spine for both brackets.
        const juce::MouseCursor start { juce::ScaledImage (makeNoteEdgeImage (true), 2.0), { 12, 12 } };
        const juce::MouseCursor end { juce::ScaledImage (makeNoteEdgeImage (false), 2.0), { 12, 12 } };

        JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EdgeCursors)
    };

    JUCE_IMPLEMENT_SINGLETON (EdgeCursors)
}

juce::MouseCursor noteEdgeCursor (bool startEdge)
{
    auto* cursors = EdgeCursors::getInstance();
    return startEdge ? cursors->start : cursors->end;
}

juce::MouseCursor dragHandCursor()
{
    return makeHandCursor (false);
}

juce::MouseCursor grabbingHandCursor()
{
    return makeHandCursor (true);
}

// ---- Button looks ---------------------------------------------------------------

void styleToolbarButton (juce::Button& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c0c));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff22282a));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9197a1));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    button.setMouseClickGrabsKeyboardFocus (false);
}

namespace
{
    constexpr juce::uint32 grey = 0xff9197a1, light = 0xffe7e9ea, white = 0xffffffff;

    struct IconLook
    {
        const char* file;
        juce::uint32 colour, hover;
    };

    void setLooks (IconButton& button, IconLook off, IconLook on, bool filled)
    {
        // The `off` file fills the first two places, normal and hovered, and the `on` file the
        // last two.
        button.setIcons (loadTickIcon (off.file, juce::Colour (off.colour), filled),
                         loadTickIcon (off.file, juce::Colour (off.hover), filled),
                         loadTickIcon (on.file, juce::Colour (on.colour), filled),
                         loadTickIcon (on.file, juce::Colour (on.hover), filled));
    }
}

void styleTransportIcons (IconButton& play, IconButton& record, IconButton& loop)
{
    setLooks (play, { "play.svg", grey, white }, { "square.svg", light, white }, true);
    // The shape is the same on and off, so only the colour shows the state.
    setLooks (record, { "circle.svg", grey, white }, { "circle.svg", 0xffef0101, 0xffff5a5a }, true);
    setLooks (loop, { "repeat.svg", grey, white }, { "repeat.svg", light, white }, false);
}

void styleRewindIcon (IconButton& rewind)
{
    // Equal looks for off and on, so the toggle state does not change the picture.
    setLooks (rewind, { "rewind.svg", grey, white }, { "rewind.svg", grey, white }, true);
}
