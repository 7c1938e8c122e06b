#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the "AI control (MCP)" window reads and changes: the switch, the
// port and key settings, the server's state, and the window that owns it.
// Message thread only.
class AiControlHost
{
public:
    virtual ~AiControlHost() = default;

    // Switches the server on or off (on again: restarts it with the settings).
    virtual void setAiControl (bool on) = 0;
    virtual bool isAiControlOn() const = 0;
    // The user's choice as stored: on also while the server could not start.
    virtual bool isAiControlChosen() const = 0;
    // The port setting, the bearer key, the setup command line, and one
    // line of the server's state.
    virtual int aiControlPort() const = 0;
    virtual juce::String getMcpKey() = 0;
    virtual juce::String aiSetupCommand() = 0;
    virtual juce::String aiControlStatus() const = 0;
    // The window the AI control window is centred on, its look (null: the
    // default), and closing it (posted).
    virtual juce::Component& aiControlOwner() = 0;
    virtual juce::LookAndFeel* aiControlLook() = 0;
    virtual void closeAiControl() = 0;
};
