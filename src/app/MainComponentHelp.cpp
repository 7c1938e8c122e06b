// The Help menu's commands: the bug-report address, the log file, the About
// window and the update check with its label and "Update" button.
#include "app/MainComponent.h"
#include "app/AboutWindow.h"
#include "desktop/DesktopWindows.h"
#include "base/Folders.h"
#include "app/OrvexApplication.h"
#include "app/UpdateCheck.h"
#include "ui/Theme.h"

// The label and button start hidden, and updateAvailable shows them. The label lets mouse clicks
// through to whatever lies beneath it.
void MainComponent::setupHelpCommands()
{
    updateLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    updateLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    updateLabel.setFont (juce::Font (14.5f));
    updateLabel.setJustificationType (juce::Justification::centredLeft);
    updateLabel.setEditable (false, false, false);
    updateLabel.setInterceptsMouseClicks (false, false);
    updateLabel.setVisible (false);
    updateButton.setVisible (false);
    hintOnHover (updateButton, "Download this patch and restart Orvex.");
    updateButton.onClick = [this] { openDownloadPage(); };
}

// No mail program is started; the address is also shown, so it can be read off the status line.
void MainComponent::copyBugReportAddress()
{
    const auto address = SiteConfig::supportAddress();
    juce::SystemClipboard::copyTextToClipboard (address);
    setStatus ("Copied email address: " + address);
}

void MainComponent::openLogsFolder()
{
    const auto file = logsFolder().getChildFile ("Orvex.log");
    // An empty log is created if there is none yet, so the file browser has a file to show and the
    // user has one to attach.
    if (! file.existsAsFile())
    {
        file.getParentDirectory().createDirectory();
        file.create();
    }
    // Told once the desktop answered: the opener may fail.
    juce::Component::SafePointer<MainComponent> safe (this);
    // The folder is copied into the callback, so the failure text can name it without asking the
    // component.
    showInFileBrowser (file, [safe, folder = file.getParentDirectory()] (bool opened)
    {
        if (safe != nullptr)
            safe->setStatus (opened ? juce::String ("Opened the Logs folder. Attach Orvex.log to a bug report.")
                                    : "Could not open the Logs folder. Orvex.log is in " + folder.getFullPathName() + ".");
    });
}

// There is one About window at a time. A second call brings the open one to the front and gives
// its content the keyboard.
void MainComponent::showAbout()
{
    if (aboutWindow != nullptr)
    {
        aboutWindow->toFront (true);
        if (auto* content = aboutWindow->getContentComponent())
            content->grabKeyboardFocus();
        return;
    }
    auto* panel = new AboutPanel();
    aboutWindow = std::make_unique<AboutWindow> (*this, panel, *theme, [this] { closeAbout(); });
    DesktopWindows::showDialog (*aboutWindow, this);
    // Asked for after the dialog is shown, since a component that is not on screen cannot take the
    // keyboard focus.
    panel->grabKeyboardFocus();
}

// A second call does nothing. The look-and-feel is taken off first, so the window no longer refers
// to it while it is being destroyed.
void MainComponent::closeAbout()
{
    if (aboutWindow == nullptr)
        return;
    aboutWindow->setLookAndFeel (nullptr);
    aboutWindow.reset();
}

// Starts a check on its own thread. With userAsked false it stays silent unless a newer build
// turns up; otherwise the user is told how it begins and ends.
void MainComponent::checkForUpdate (bool userAsked)
{
    // A probe that has been set answers in place of the network, so it needs no hosts.
    if (! updateProbe && SiteConfig::updateHosts().isEmpty())
    {
        // A build without update hosts never asks anybody, and says so.
        if (userAsked)
            setStatus ("This build does not check for updates.");
        return;
    }
    if (userAsked)
    {
        setStatus ("Checking for updates...");
        // A second request repeats the status text but starts no second thread. Checks the user
        // did not ask for neither set this flag nor look at it.
        if (checkingForUpdates)
            return;
        checkingForUpdates = true;
    }
    auto* app = juce::JUCEApplicationBase::getInstance();
    const auto current = app != nullptr ? app->getApplicationVersion() : juce::String ("1.1.21");
    // The thread reads only its own copies; everything visible happens in the
    // posted call, which checks that this component still lives.
    juce::Thread::launch ([flag = liveness, current, main = this, userAsked, probe = updateProbe]
    {
        UpdateResult result;
        if (probe)
            probe (current, result);
        else
            result = probeForUpdate (current);
        // The thread may finish while the application is closing. Without a running message loop
        // nobody would receive the answer, so it is dropped.
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        if (messages == nullptr || messages->hasStopMessageBeenSent())
            return;
        juce::MessageManager::callAsync ([flag, main, userAsked, result]
        {
            // main is a bare pointer, so nothing may touch it before this test. The flag is shared
            // with the component and can be read even when the component is gone.
            if (flag == nullptr || ! flag->load (std::memory_order_acquire))
                return;
            if (userAsked)
                main->checkingForUpdates = false;
            const bool found = ! result.isEmpty();
            if (found)
                main->updateAvailable (result.version, result.url);
            if (userAsked)
                main->setStatus (found ? "Update " + result.version + " is ready" : juce::String ("No newer build was found."));
        });
    });
}

// Without both a version and an address nothing is shown, so the button does not appear with
// nothing behind it. resized() comes last, when both parts are already visible and can be given
// their place.
void MainComponent::updateAvailable (const juce::String& version, const juce::String& url)
{
    if (! alive || version.isEmpty() || url.isEmpty())
        return;
    foundUpdateVersion = version;
    foundUpdateUrl = url;
    updateFound = true;
    updateLabel.setText ("Update " + version + " is ready", juce::dontSendNotification);
    updateLabel.setVisible (true);
    updateButton.setVisible (true);
    updateButton.setEnabled (true);
    resized();
}

void MainComponent::openDownloadPage()
{
    // The stored address serves only as the sign that an update was found.
    if (foundUpdateUrl.isEmpty())
        return;
    // The maker's page, never the manifest's address itself.
    openWebAddress (SiteConfig::downloadPageAddress());
    setStatus ("The new build is on " + SiteConfig::siteName() + ".");
}
