/*
 * Builds the AI control window and its one panel, whose controls act on the application through an
 * AiControlHost. The handlers pass a change to the host or store it in the session settings, then
 * refresh() reads the state back, so the controls show what was accepted rather than what was
 * typed. A changed port or key reaches a running server only through another setAiControl (true),
 * which restarts it. Closing goes through the message queue, so the host can delete the window
 * outside the window's own callback.
 */
#include "ai/AiControlWindow.h"

#include "ai/McpServer.h"
#include "base/SettingsStore.h"
#include "ui/Theme.h"

namespace
{
    const juce::Colour aiPanelText (0xffe7e9ea);
    const juce::Colour aiPanelGrey (0xff9197a1);

    // The first `height` pixels of the area's top (never more than remains).
    juce::Rectangle<int> aiPanelRow (juce::Rectangle<int>& area, int height)
    {
        return area.removeFromTop (juce::jmin (height, area.getHeight()));
    }
}

AiControlPanel::AiControlPanel (AiControlHost& m) : main (m)
{
    for (auto* label : { &description, &portLabel, &keyLabel, &status })
    {
        label->setColour (juce::Label::textColourId, aiPanelText);
        label->setFont (juce::Font (14.0f));
        addAndMakeVisible (*label);
    }
    description.setText ("Lets an AI app on this computer (Claude Code, Claude Desktop, or another that speaks MCP) "
                         "see and control Orvex: the clip list, playback, the shown areas, and the browser. "
                         "Only this computer can reach it, and only with the key.", juce::dontSendNotification);
    description.setJustificationType (juce::Justification::topLeft);
    description.setColour (juce::Label::textColourId, aiPanelGrey);
    portLabel.setText ("Port", juce::dontSendNotification);
    keyLabel.setText ("Key", juce::dontSendNotification);

    addAndMakeVisible (enable);
    enable.onClick = [this]
    {
        main.setAiControl (enable.getToggleState());
        refresh();
    };

    addAndMakeVisible (portEditor);
    // Five digits still allow 0 to 99999, so applyPort() has to do the range check.
    portEditor.setInputRestrictions (5, "0123456789");
    portEditor.onReturnKey = [this] { applyPort(); };
    // Return followed by a loss of focus calls applyPort() twice. The second call finds the stored
    // port in the editor and does not restart the server.
    portEditor.onFocusLost = [this] { applyPort(); };

    addAndMakeVisible (keyEditor);
    keyEditor.setReadOnly (true);
    keyEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);

    addAndMakeVisible (copyKey);
    copyKey.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (main.getMcpKey());
        status.setText ("The key is copied.", juce::dontSendNotification);
    };

    addAndMakeVisible (newKey);
    newKey.onClick = [this]
    {
        // The key is stored before the restart because the host hands the stored key to the server
        // as it starts. With the server off, the new key simply waits for the next start.
        SettingsStore::setSessionString ("mcpKey", McpServer::makeRandomId());
        if (main.isAiControlOn())
            main.setAiControl (true);
        refresh();
        // Set after refresh(), which would overwrite it with the host's status line.
        status.setText ("A new key. AI apps set up with the old one need the new one.", juce::dontSendNotification);
    };

    addAndMakeVisible (copySetup);
    copySetup.setTooltip ("The command that adds Orvex to Claude Code. Other MCP apps take the address "
                          "http://127.0.0.1:<port>/mcp and the header Authorization: Bearer <key>.");
    copySetup.onClick = [this]
    {
        juce::SystemClipboard::copyTextToClipboard (main.aiSetupCommand());
        status.setText ("Copied. Paste it in a terminal to add Orvex to Claude Code.", juce::dontSendNotification);
    };

    setSize (560, 300);
    refresh();
}

AiControlPanel::~AiControlPanel()
{
    // Leaving the focus must not apply the port once the panel goes.
    portEditor.onFocusLost = nullptr;
}

// Nothing here sends a notification; otherwise setting the switch could run enable.onClick and
// restart the server from inside a refresh. It also replaces port text not yet applied and the
// last message in the status line.
void AiControlPanel::refresh()
{
    enable.setToggleState (main.isAiControlChosen(), juce::dontSendNotification);
    portEditor.setText (juce::String (main.aiControlPort()), juce::dontSendNotification);
    keyEditor.setText (main.getMcpKey(), juce::dontSendNotification);
    status.setText (main.aiControlStatus(), juce::dontSendNotification);
}

// Text without digits reads as 0. A changed number is clamped before it is stored, so 80 becomes
// 1024 and 70000 becomes 65535, and the closing refresh() shows the clamped value.
void AiControlPanel::applyPort()
{
    const int typed = portEditor.getText().getIntValue();
    if (typed != main.aiControlPort())
    {
        SettingsStore::setSessionString ("mcpPort", juce::String (juce::jlimit (1024, 65535, typed)));
        if (main.isAiControlOn())
            main.setAiControl (true);
    }
    refresh();
}

void AiControlPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
}

void AiControlPanel::resized()
{
    // Of the 300 pixels of height the margins leave 272, and the rows and gaps below use 270. A
    // taller row therefore needs a taller setSize() in the constructor, or the status line is cut
    // short.
    auto area = getLocalBounds().reduced (18, 14);
    description.setBounds (aiPanelRow (area, 64));
    aiPanelRow (area, 8);
    enable.setBounds (aiPanelRow (area, 28));
    aiPanelRow (area, 12);
    {
        auto row = aiPanelRow (area, 28);
        portLabel.setBounds (row.removeFromLeft (juce::jmin (50, row.getWidth())));
        portEditor.setBounds (row.removeFromLeft (juce::jmin (90, row.getWidth())));
    }
    aiPanelRow (area, 8);
    {
        auto row = aiPanelRow (area, 28);
        // Cuts from the right, so the first button taken ends up outermost. At the full width of
        // 524 the label takes 50 and the buttons with their gaps 192, which leaves 282 for the
        // key.
        auto take = [&row] (int width) { return row.removeFromRight (juce::jmin (width, row.getWidth())); };
        keyLabel.setBounds (row.removeFromLeft (juce::jmin (50, row.getWidth())));
        newKey.setBounds (take (90));
        take (6);
        copyKey.setBounds (take (90));
        take (6);
        keyEditor.setBounds (row);
    }
    aiPanelRow (area, 14);
    {
        auto row = aiPanelRow (area, 30);
        copySetup.setBounds (row.removeFromLeft (juce::jmin (260, row.getWidth())));
    }
    aiPanelRow (area, 10);
    status.setBounds (aiPanelRow (area, 40));
}

//==============================================================================
AiControlWindow::AiControlWindow (AiControlHost& m)
    : juce::DocumentWindow ("AI control (MCP)", juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true),
      main (m)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (32);
    setResizable (false, false);
    setColour (juce::DocumentWindow::textColourId, aiPanelText);
    if (auto* look = main.aiControlLook())
        setLookAndFeel (look);
    panel = new AiControlPanel (main);
    // The window now owns the panel, and the member is only a way to reach it. Passing true fits
    // the window to the panel's size, which must happen before the centring reads getWidth() and
    // getHeight().
    setContentOwned (panel, true);
    centreAroundComponent (&main.aiControlOwner(), getWidth(), getHeight());
}

AiControlWindow::~AiControlWindow()
{
    // Deletes the panel, so getPanel() must not be used from here on. The look belongs to the host
    // and is let go before the base class is torn down.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

bool AiControlWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeButtonPressed();
        return true;
    }
    return juce::DocumentWindow::keyPressed (key);
}

void AiControlWindow::closeButtonPressed()
{
    // The posted call captures the host and not this window, which may be gone by then. The owner
    // component stands in for the host's lifetime: once it is deleted the host pointer is not
    // touched, so the owner must not outlive the host.
    juce::Component::SafePointer<juce::Component> safe (&main.aiControlOwner());
    juce::MessageManager::callAsync ([safe, host = &main]
    {
        if (safe.getComponent() != nullptr)
            host->closeAiControl();
    });
}
