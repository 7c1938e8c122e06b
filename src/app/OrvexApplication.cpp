#include "app/OrvexApplication.h"
#include "app/MainComponent.h"
#include "browser/ChromiumBridge.h"

OrvexApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    setResizeLimits (980, 680, 4000, 4000);
    centreWithSize (1280, 800);
    setVisible (true);
}

void OrvexApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

OrvexApplication::~OrvexApplication() { mainWindow.reset(); }

const juce::String OrvexApplication::getApplicationName() { return "Orvex"; }
const juce::String OrvexApplication::getApplicationVersion() { return "1.1.21"; }
bool OrvexApplication::moreThanOneInstanceAllowed() { return true; }

void OrvexApplication::initialise (const juce::String&)
{
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + versionLabel (getApplicationVersion()));
}

void OrvexApplication::shutdown()
{
    mainWindow.reset();
    chromiumShutdown();
}

juce::String versionLabel (const juce::String& versionText)
{
    juce::StringArray parts;
    parts.addTokens (versionText, ".", {});
    if (parts.size() > 0 && parts[0].getIntValue() > 0)
        return "v" + juce::String (parts[0].getIntValue()) + "." + juce::String (parts[1].getIntValue())
             + "." + juce::String (parts[2].getIntValue());
    int last = 0;
    for (int i = parts.size(); --i >= 0;)
        if (parts[i].isNotEmpty()) { last = juce::jmax (0, parts[i].getIntValue()); break; }
    return "v0." + juce::String (last).paddedLeft ('0', 3);
}
