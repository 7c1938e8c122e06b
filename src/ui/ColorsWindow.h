#pragma once

#include "ui/Accents.h"

#include <juce_gui_extra/juce_gui_extra.h>
#include <array>
#include <functional>
#include <memory>

// The Colors window: one row per accent colour (the pen has none) with a
// preview, four preset swatches, "Custom" and "Default", and "Reset all".
// Every change goes straight into Accents::current and is reported through
// onChange.
class ColorsPanel : public juce::Component
{
public:
    ColorsPanel();
    ~ColorsPanel() override;

    // The colour preview of a row.
    class Shown : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        juce::Colour colour;
    };

    // A round preset button; ringed while hovered or chosen.
    class Swatch : public juce::Button
    {
    public:
        Swatch (const juce::String& name, juce::Colour colourToUse);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        const juce::Colour colour;
    };

    struct Row
    {
        juce::Label label;
        Shown shown;
        std::array<std::unique_ptr<Swatch>, 4> swatches;
        juce::TextButton custom { "Custom" }, standard { "Default" };
    };

    // The free colour picker; its changes arrive through onColour, opaque.
    class Picker : public juce::ColourSelector, private juce::ChangeListener
    {
    public:
        explicit Picker (juce::Colour initial);
        ~Picker() override;
        std::function<void (juce::Colour)> onColour;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
    };

    static constexpr juce::uint32 presetColours[4] { 0xffff783e, 0xff9566d6, 0xff2ec4b6, 0xffe400f5 };
    static constexpr const char* presetNames[4] { "Orange", "Purple", "Teal", "Fuchsia" };

    // Called after every change with the slot that changed.
    std::function<void (Accents::Slot)> onChange;

    // Every row in line with Accents::current.
    void refresh();
    // A slot takes a colour (opaque): stored, shown, reported.
    void choose (Accents::Slot slot, juce::Colour colour);
    void openPicker (Accents::Slot slot, juce::Component& anchor);
    void resetAll();
    // The slot's row, null for the pen.
    Row* row (Accents::Slot slot) { return rows[(size_t) slot].get(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    // The picker last opened (tests drive it); it lives in its call-out box.
    juce::Component::SafePointer<Picker> lastPicker;

private:
    std::array<std::unique_ptr<Row>, Accents::count> rows;
    juce::Label note;
    juce::TextButton resetButton { "Reset all" };
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorsPanel)
};

class ColorsWindow : public juce::DocumentWindow
{
public:
    ColorsWindow (ColorsPanel* panel, juce::LookAndFeel* look, juce::Component& centreOn);
    ~ColorsWindow() override;
    void closeButtonPressed() override;
    // Escape closes it as the close button does.
    bool keyPressed (const juce::KeyPress&) override;
    std::function<void()> onClose;
};
