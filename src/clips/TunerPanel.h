#pragma once

#include "app/MainComponent.h"

// The tuner section: the note heard, its key and the On switch. The
// reading arrives through setReading; the needle and the live sources are
// drawn by the section's view.
class MainComponent::TunerPanel : public juce::Component
{
public:
    TunerPanel();
    ~TunerPanel() override;

    // The note name ("" when none), the key text and the fractional MIDI
    // note (-1 when there is no reading).
    void setReading (const juce::String& note, const juce::String& key, double midi);
    // Back to the resting state (no note, no key).
    void reset();

    bool isOn() const { return onButton.getToggleState(); }
    void setOn (bool on);

    const juce::String& getNoteText() const noexcept { return noteText; }
    const juce::String& getKeyText() const noexcept { return keyText; }
    double getMidi() const noexcept { return midiNote; }

    juce::TextButton onButton { "On" };
    // The Auto-Tune tab is shown (the section is then at least 168 px tall).
    bool autoTuneShown = false;
    // Called by the On button with its new state.
    std::function<void (bool)> onToggle;

private:
    juce::String noteText, keyText;
    double midiNote = -1.0;
};
