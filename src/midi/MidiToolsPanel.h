#pragma once

// The "MIDI" section: a row of five tabs (Arp, Chord, Scale, Note Grabber,
// Map) above the chosen tab's controls. Chord and Scale edit a copy of the
// chord and scale settings and report every edit; the scale Learn state
// lives with the owner, which the Learn button and a 20 ms tick drive
// through callbacks. Message thread only.

#include "effects/MidiFxSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class MidiToolsPanel : public juce::Component, private juce::Timer
{
public:
    MidiToolsPanel();
    ~MidiToolsPanel() override;

    std::function<void (const MidiFxSettings&)> onFxChanged;
    std::function<void (bool)> onMapMode;
    std::function<void()> onUnmapAll;
    std::function<void (bool)> onRecordArp;
    // The keys box beside "Record arp notes": 0 the synth, 1 the Sampler.
    std::function<void (int)> onKeysTarget;
    std::function<void()> onLayoutChanged;
    // Scale Learn switched on or off; the owner then hands back its settings.
    std::function<void (bool)> onLearn;
    // Every 20 ms while Learn is on: the owner takes the notes played.
    std::function<void()> onLearnTick;

    MidiFxSettings settings;
    // Posts clicks on the Chord and Scale On buttons that are on.
    void turnChordAndScaleOff();
    // Hosted panels owned elsewhere; they may go first at shutdown.
    juce::Component::SafePointer<juce::Component> arpPanel;
    juce::Component::SafePointer<juce::Component> noteGrabber;
    int section = 0; // 0 Arp, 1 Chord, 2 Scale, 3 Note Grabber, 4 Map
    bool refreshing = false;
    bool learnOn = false;

    std::array<juce::TextButton, 5> tabs;
    juce::TextButton chordButton;
    juce::ComboBox chordBox, inversionBox, octaveBox, voicingBox;
    juce::TextButton scaleButton;
    juce::ComboBox keyBox, scaleBox, ruleBox;
    std::array<juce::TextButton, 12> noteButtons;
    juce::TextButton learnButton;
    juce::TextButton mapButton, unmapButton;
    juce::TextButton recordArpButton;
    juce::ComboBox keysBox;   // ids 1 "Keys play Synth", 2 "Keys play Sampler"
    juce::Label linkText;

    // Writes every control from settings.
    void refresh();
    void showSection (int s);
    // Hosts a child panel shown in the Arp or the Note Grabber tab.
    void setArpPanel (juce::Component* panel);
    void setNoteGrabber (juce::Component* panel);
    // Lights or darkens Map without calling onMapMode.
    void setMapLit (bool on);
    void setLinkText (const juce::String& countText);
    // Shows where the keys play (0 the synth, 1 the Sampler) without calling onKeysTarget.
    void setKeysTarget (int target);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void edited();
    void learnClicked();

    JUCE_DECLARE_NON_COPYABLE (MidiToolsPanel)
};
