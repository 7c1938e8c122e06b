#include "app/OrvexApplication.h"
#include "desktop/DesktopScale.h"
#include "base/Folders.h"
#include "base/Log.h"
#include "base/DataFolders.h"
#include "app/MainWindowContent.h"
#include "desktop/QuitSignals.h"
#include "app/StartupTrace.h"
#include "desktop/WindowHints.h"
#include "desktop/DesktopWindows.h"
#include "app/WindowIcon.h"
#include "browser/ChromiumBridge.h"
#include "clips/ClipList.h"
#include "ui/FontListWarmUp.h"

WindowControlKind windowControlAt (juce::Point<float> p, float w, float h,
                                   const std::function<bool (juce::Point<float>)>& isCaption)
{
    const float x = p.x, y = p.y;
    if (y <= 5.0f && x <= 8.0f) return WindowControlKind::topLeftCorner;
    if (y <= 5.0f && x >= w - 8.0f) return WindowControlKind::topRightCorner;
    if (y <= 5.0f) return WindowControlKind::topEdge;
    if (x <= 5.0f && y >= h - 8.0f) return WindowControlKind::bottomLeftCorner;
    if (x <= 5.0f) return WindowControlKind::leftEdge;
    if (x >= w - 5.0f && y >= h - 8.0f) return WindowControlKind::bottomRightCorner;
    if (x >= w - 5.0f) return WindowControlKind::rightEdge;
    if (y >= h - 5.0f) return WindowControlKind::bottomEdge;
    if (isCaption && isCaption (p))
        return WindowControlKind::caption;
    return WindowControlKind::client;
}

OrvexApplication::MainWindow::MainWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff000000), juce::DocumentWindow::allButtons, false)
{
    StartupTrace::mark ("window");
    // The native window is made once everything it shows is in place: made
    // earlier, the title bar and resize settings would each replace it, and
    // an empty window would show while the content is built.
    setUsingNativeTitleBar (true);
    // The size limits fit the screen before anything states them to the
    // window manager.
    fitToScreen (false);
    setContentOwned (MainWindowContent::create().release(), true);
    StartupTrace::mark ("content");
    setResizable (true, true);
    centreWithSize (1280, 800);
    fitToScreen();
    addToDesktop();
    // Task bars, pagers and wmctrl know it by these from its first showing
    // (the content may have added its work file to the title); its dialogs
    // belong to it.
    DesktopWindows::setName (*this, getName());
    WindowIcon::apply (*this);
    DesktopWindows::setMainWindow (this);
    setVisible (true);
    applyWindowSizeLimits (*this, minWidth, minHeight, 4000, 4000);
    if (auto* content = getContentComponent())
        content->addMouseListener (this, true);
    StartupTrace::mark ("shown");
    // The sound device opens and the engine prepares once the window is on
    // screen, or after a while without a frame.
    juce::Component::SafePointer<MainWindow> self (this);
    juce::Timer::callAfterDelay (soundStartLimitMs, [self]
    {
        if (self != nullptr)
            self->startSoundSoon();
    });
}

void OrvexApplication::MainWindow::paintOverChildren (juce::Graphics& g)
{
    juce::DocumentWindow::paintOverChildren (g);
    if (firstFrameDrawn)
        return;
    firstFrameDrawn = true;
    StartupTrace::mark ("first_frame");
    startSoundSoon();
}

void OrvexApplication::MainWindow::startSoundSoon()
{
    if (soundStartAsked)
        return;
    soundStartAsked = true;
    juce::Component::SafePointer<MainWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr)
            return;
        if (auto* content = self->getContentComponent())
            MainWindowContent::startSound (*content);
        StartupTrace::mark ("sound");
    });
}

void OrvexApplication::MainWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        return juce::DocumentWindow::mouseDown (e);
    const auto inWindow = e.getEventRelativeTo (this);
    draggingByCaption = ! isFullScreen() && findControlAtPoint (inWindow.position) == WindowControlKind::caption;
    if (draggingByCaption)
        captionDragger.startDraggingComponent (this, inWindow);
}

void OrvexApplication::MainWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        return juce::DocumentWindow::mouseDrag (e);
    if (draggingByCaption)
        captionDragger.dragComponent (this, e.getEventRelativeTo (this), nullptr);
}

void OrvexApplication::MainWindow::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        return juce::DocumentWindow::mouseUp (e);
    draggingByCaption = false;
}

void OrvexApplication::MainWindow::resized()
{
    juce::DocumentWindow::resized();
    applyWindowSizeLimits (*this, minWidth, minHeight, 4000, 4000);
}

void OrvexApplication::MainWindow::moved()
{
    juce::DocumentWindow::moved();
    fitToFrameOnceKnown (0);
}

void OrvexApplication::MainWindow::fitToFrameOnceKnown (int looksLeft)
{
    // Once the window manager has framed the window, the window is fitted
    // again with the frame it really has. The frame's size can arrive after
    // the window manager's last move of the window (a property change,
    // which moves nothing), so the first move also looks again a few times
    // over the next seconds.
    if (fittedToFrame)
        return;
    if (getPeer() == nullptr)
        return;
    juce::Component::SafePointer<MainWindow> self (this);
    if (! WindowFit::frameOf (*this))
    {
        if (looksLeft > 0 || ! lookingForFrame)
        {
            lookingForFrame = true;
            const int left = looksLeft > 0 ? looksLeft - 1 : 100;
            if (left > 0)
                juce::Timer::callAfterDelay (100, [self, left]
                {
                    if (self != nullptr)
                        self->fitToFrameOnceKnown (left);
                });
        }
        return;
    }
    fittedToFrame = true;
    juce::MessageManager::callAsync ([self]
    {
        if (self != nullptr)
            self->fitToScreen();
    });
}

void OrvexApplication::MainWindow::fitToScreen (bool place)
{
    // The frame in the window's own pixels; before the window manager has
    // framed it, room for a title bar.
    // (JUCE's own reading of the frame is rounded to its pixels, which can
    // lose a side of one physical pixel at a desktop scale of two.)
    const auto frame = WindowFit::frameOf (*this).value_or (juce::BorderSize<int> (32, 0, 0, 0));
    const auto area = WindowFit::workArea (getBounds().getCentre());
    if (area.isEmpty())
        return;
    const auto placed = WindowFit::fit (getBounds(), frame, area, 980, 680);
    minWidth = placed.minWidth;
    minHeight = placed.minHeight;
    setWindowSizeLimits (*this, sizeLimits, minWidth, minHeight, 4000, 4000);
    if (place && placed.bounds != getBounds())
        setBounds (placed.bounds);
    else if (isOnDesktop())
        applyWindowSizeLimits (*this, minWidth, minHeight, 4000, 4000);
}

WindowControlKind OrvexApplication::MainWindow::findControlAtPoint (juce::Point<float> point) const
{
    auto* content = getContentComponent();
    return windowControlAt (point, (float) getWidth(), (float) getHeight(), [this, content] (juce::Point<float> p)
    {
        if (content == nullptr)
            return false;
        const auto local = content->getLocalPoint (this, p);
        return MainWindowContent::isCaptionArea (*content, { (int) local.x, (int) local.y });
    });
}

bool OrvexApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* content = getContentComponent(); content != nullptr && content->keyPressed (key))
        return true;
    return juce::DocumentWindow::keyPressed (key);
}

// Keys come to the window itself while no control inside holds the keyboard
// focus (after a click on a button that takes no focus, or when a closed
// window hands the focus back): the content hears their release too, so a
// key it acts on once per press is ready again for the next press.
bool OrvexApplication::MainWindow::keyStateChanged (bool isKeyDown)
{
    if (auto* content = getContentComponent(); content != nullptr && content->keyStateChanged (isKeyDown))
        return true;
    return juce::DocumentWindow::keyStateChanged (isKeyDown);
}

juce::BorderSize<int> OrvexApplication::MainWindow::getBorderThickness() { return {}; }

void OrvexApplication::MainWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

OrvexApplication::~OrvexApplication() { mainWindow.reset(); }

const juce::String OrvexApplication::getApplicationName() { return "Orvex"; }
juce::String orvexVersionText() { return "1.1.21"; }
const juce::String OrvexApplication::getApplicationVersion() { return orvexVersionText(); }
bool OrvexApplication::moreThanOneInstanceAllowed() { return true; }

void OrvexApplication::initialise (const juce::String&)
{
    StartupTrace::mark ("initialise");
    const bool unclean = startLogging (prepareFoldersAtStart (processFolders()));
    // The clip list and its audio are read on other threads while the window
    // is built; the window's load takes what they read.
    ClipListFile::readAhead();
    // Data kept beside the program (an earlier version put it there, or
    // another copy owns the user's folder) is easy to lose with the program's
    // folder: the log says where it is.
    if (processFolders().dataBesideProgram())
        writeLogLine ("INFO", "Data is kept beside the program, in " + DataFolders::dataFolder().getFullPathName());
    // A logout, `kill -TERM` or a closed terminal closes the window as its
    // close button does (the same path), so the work is saved and the log
    // ends cleanly.
    installQuitSignals ([]
    {
        if (auto* app = dynamic_cast<OrvexApplication*> (juce::JUCEApplicationBase::getInstance()))
            app->quitRequested (true);
    });

    // The desktop's scale, before the window takes its size.
    DesktopScale::apply();
    // The font list made at launch is ready before the window's first text.
    FontListWarmUp::finish();
    mainWindow.reset();
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + " " + versionLabel (getApplicationVersion()));
    if (auto* content = mainWindow->getContentComponent())
        MainWindowContent::showStartupStatus (*content);

    if (unclean)
        scheduleCrashNotice (mainWindow->getContentComponent(), 1500);
}

void scheduleCrashNotice (juce::Component* content, int delayMs)
{
    juce::Component::SafePointer<juce::Component> weak (content);
    juce::Timer::callAfterDelay (delayMs, [weak]
    {
        if (auto* content = weak.getComponent())
            MainWindowContent::showStartNotice (*content, "Orvex closed unexpectedly last time. Help > Logs has the details.");
    });
}

void OrvexApplication::systemRequestedQuit()
{
    quitRequested (false);
}

void OrvexApplication::quitRequested (bool bySignal)
{
    if (mainWindow != nullptr)
        if (auto* content = mainWindow->getContentComponent())
            if (MainWindowContent::requestClose (*content, [] { quit(); }, bySignal))
                return;
    quit();
}

void OrvexApplication::shutdown()
{
    mainWindow.reset();
    removeQuitSignals();
    chromiumShutdown();
    finishLogging();
}

juce::String unhandledExceptionText (const std::exception* e, const juce::String& sourceFilename, int lineNumber)
{
    juce::String text ("Unhandled error");
    if (e != nullptr)
        text << ": " << e->what();
    if (sourceFilename.isNotEmpty())
        text << " at " << sourceFilename << ":" << lineNumber;
    return text;
}

void OrvexApplication::unhandledException (const std::exception* e, const juce::String& sourceFilename, int lineNumber)
{
    writeLogLine ("ERROR", unhandledExceptionText (e, sourceFilename, lineNumber));
}

void OrvexApplication::memoryWarningReceived() {}
bool OrvexApplication::backButtonPressed() { return false; }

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
