#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ai/AiControlHost.h"

// The content of the "AI control (MCP)" window: the switch, the port, the
// key (never shown in clear) and the Claude Code setup line. It keeps no
// state of its own: every control reads and writes its host's settings.
class AiControlPanel : public juce::Component
{
public:
    explicit AiControlPanel (AiControlHost& main);
    ~AiControlPanel() override;

    // Shows the current state in every control.
    void refresh();
    // Takes the port typed into the port editor (clamped to 1024..65535).
    void applyPort();

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label description, portLabel, keyLabel, status;
    juce::ToggleButton enable { "Let AI apps control Orvex" };
    juce::TextEditor portEditor;
    juce::TextEditor keyEditor;
    juce::TextButton copyKey { "Copy key" };
    juce::TextButton newKey { "New key" };
    juce::TextButton copySetup { "Copy setup for Claude Code" };

private:
    AiControlHost& main;
};

// Black, a close button only, not resizable, centred on its host's window.
// Closing leaves AI control as it is.
class AiControlWindow : public juce::DocumentWindow
{
public:
    explicit AiControlWindow (AiControlHost& main);
    ~AiControlWindow() override;
    void closeButtonPressed() override;
    // Escape closes it as the close button does.
    bool keyPressed (const juce::KeyPress&) override;
    AiControlPanel& getPanel() { return *panel; }

private:
    AiControlHost& main;
    AiControlPanel* panel = nullptr;
};
