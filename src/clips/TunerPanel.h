#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The tuner section: the note heard with a needle for its cents, the key,
// the A4 reference, the source chooser and the On switch, with the
// Auto-Tune panel on a second tab. The main component hands it readings
// (setReading) and wires its controls. Message thread only.
class TunerPanel : public juce::Component, public juce::Timer
{
public:
    TunerPanel();
    ~TunerPanel() override;

    // The note name ("" when none), the key text and the fractional MIDI
    // note; a negative note or an empty name is a missing reading. A new
    // note shows after 4 readings in a row (6 for a jump of 8 semitones or
    // more); a held note stays through 7 missing readings.
    void setReading (const juce::String& note, const juce::String& key, double midi);
    // Back to the resting state: A4 at the centre, nothing held.
    void reset();
    // Adds the Auto-Tune panel as a child when it is new and shows the
    // Auto-Tune tab (autoTune, with a panel) or the Tuner tab.
    void showAutoTune (juce::Component* panel, bool autoTune);

    bool isOn() const { return onButton.getToggleState(); }
    void setOn (bool on);
    bool tunerTabShown() const { return tunerTab.getToggleState(); }
    // The source box's id (1 Auto, 2 Clip, 3.. the rings).
    int sourceId() const { return sourceBox.getSelectedId(); }

    // The last reading handed over, as given.
    const juce::String& getNoteText() const noexcept { return lastNote; }
    const juce::String& getKeyText() const noexcept { return lastKey; }
    double getMidi() const noexcept { return lastMidi; }

    void paint (juce::Graphics&) override;
    void resized() override;
    // The needle's 30 ms step.
    void timerCallback() override;

    juce::ComboBox a4Box, sourceBox;
    juce::TextButton tunerTab { "Tuner" }, autoTuneTab { "Auto-Tune" };
    juce::TextButton onButton { "On" };
    // Called by the On button with its new state.
    std::function<void (bool)> onToggle;
    juce::Component* autoTunePanel = nullptr;
    // The Auto-Tune tab is shown (the section is then at least 168 px tall).
    bool autoTuneShown = false;
    juce::Label aCaption { {}, "A" }, keyLabel { {}, "Key  -" };

    // The shown note.
    juce::String noteText { "A4" };
    int note = 69;
    double needle = 0.0;  // shown cents, eased
    double target = 0.0;  // cents of the last reading from the shown note, -50..50
    bool held = false;
    int misses = 0;
    int candidate = -1;
    int candidateCount = 0;

private:
    juce::String lastNote, lastKey;
    double lastMidi = -1.0;
};
