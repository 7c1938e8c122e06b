// The main component's share of the level meter and the work bar: their
// set-up, the meter's two places and its hide switch.
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "ui/LevelMeter.h"
#include "ui/WorkBar.h"

namespace
{
    const char* const levelMeterHint =
        "Peak level in dBFS. 0 is full scale, and a positive number is clipping. The number holds that peak while "
        "the top lamp is red. Green is safe and yellow is hot. Each block is one decibel when the window is wide. "
        "There is no peak line. Right-click stands this meter on the right of the list, under the wave. "
        "Right-click again puts it back. Double-click hides it.";

    // Gives both work labels a flat look with no border. A minimum horizontal scale of 1 keeps
    // long text from being squeezed narrower to fit.
    void meterStyleWorkLabel (juce::Label& label, juce::uint32 colour, float fontHeight, juce::Justification justification)
    {
        label.setColour (juce::Label::textColourId, juce::Colour (colour));
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label.setBorderSize ({ 0, 0, 0, 0 });
        label.setMinimumHorizontalScale (1.0f);
        label.setFont (juce::Font (fontHeight));
        label.setJustificationType (justification);
    }
}

// Builds the work bar, its two labels and the meter, and connects their mouse actions. The bar and
// labels are added hidden, while the meter is added visible to workContent. This has to run before
// placeLevelMeter can have an effect.
void MainComponent::setupWorkBarAndMeter()
{
    workBar = std::make_unique<WorkBar>();
    addChildComponent (*workBar);
    workBar->onHover = [this] (bool entered)
    {
        if (! entered)
        {
            clearHint();
            return;
        }
        // The whole list of running jobs, else the label's text.
        auto text = workBarState.fullText.trim();
        if (text.isEmpty())
            text = workLabel.getText().trim();
        // A full stop is added to the job text here, so the text itself should come without one.
        // With no text from either source the hint falls back to a plain word.
        showHint (text.isEmpty() ? juce::String ("Working.") : text + ".");
    };

    meterStyleWorkLabel (workLabel, 0xff9197a1, 13.0f, juce::Justification::centredRight);
    // The label lets the mouse through, so it does not block whatever lies beneath it.
    workLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (workLabel);
    meterStyleWorkLabel (workSideLabel, 0xffe7e9ea, 13.5f, juce::Justification::centredLeft);
    addChildComponent (workSideLabel);

    levelMeter = std::make_unique<LevelMeter>();
    levelMeter->setEngine (&engine);
    levelMeter->setMouseClickGrabsKeyboardFocus (false);
    workContent.addAndMakeVisible (*levelMeter);

    // The meter's saved place; restoring writes nothing.
    meterHidden = SettingsStore::sessionBool ("meterHidden");
    meterVertical = SettingsStore::sessionBool ("meterVertical");
    levelMeter->onDoubleClick = [this] { setMeterHidden (true); };
    levelMeter->onRightClick = [this] { setMeterVertical (! meterVertical); };
    hintOnHover (*levelMeter, levelMeterHint);
}

// Switches the meter on or off, stores the choice and lays the window out again. The change on
// screen comes from that layout, not from here. An unchanged value returns early, so it causes no
// write or status message.
void MainComponent::setMeterHidden (bool hidden)
{
    if (hidden == meterHidden)
        return;
    meterHidden = hidden;
    SettingsStore::setSessionBool ("meterHidden", hidden);
    if (hidden)
        setStatus ("Level meter hidden. Double-click or right-click the status line to show it.");
    else
        setStatus (meterVertical ? "Level meter on the right, under the wave." : "Level meter under the list.");
    resized();
}

// Moves the meter between its two places in the same way: flag, session, status, layout. It leaves
// meterHidden alone, so a hidden meter stays hidden.
void MainComponent::setMeterVertical (bool vertical)
{
    if (vertical == meterVertical)
        return;
    meterVertical = vertical;
    SettingsStore::setSessionBool ("meterVertical", vertical);
    setStatus (vertical ? "Level meter on the right, under the wave." : "Level meter under the list.");
    resized();
}

// Puts the meter into one of the two areas offered by the caller, chosen by meterVertical. Before
// setup has made the meter this does nothing.
void MainComponent::placeLevelMeter (juce::Rectangle<int> underList, juce::Rectangle<int> besideList)
{
    if (levelMeter == nullptr)
        return;
    auto& meter = *levelMeter;
    const auto area = meterVertical ? besideList : underList;
    // An empty area hides the meter for this layout only. meterHidden is not changed, so the meter
    // returns as soon as a later layout has room for it.
    if (meterHidden || area.isEmpty())
    {
        meter.setVisible (false);
        return;
    }
    // The meter is brought back to workContent if it sits elsewhere, because the bounds set next
    // are relative to its parent.
    if (meter.getParentComponent() != &workContent)
        workContent.addChildComponent (meter);
    meter.setBounds (area);
    meter.setVisible (true);
}
