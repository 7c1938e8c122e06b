#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// What a point of the main window is to the window system.
enum class WindowControlKind
{
    client,
    caption,
    topLeftCorner,
    topRightCorner,
    topEdge,
    bottomLeftCorner,
    leftEdge,
    bottomRightCorner,
    rightEdge,
    bottomEdge
};

class MainComponent;

// The window part at a point (window coordinates) of a window w x h; the
// caption test is asked only for points away from the edges.
WindowControlKind windowControlAt (juce::Point<float> point, float w, float h,
                                   const std::function<bool (juce::Point<float>)>& isCaption);

class OrvexApplication : public juce::JUCEApplication
{
public:
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& title);

        WindowControlKind findControlAtPoint (juce::Point<float> point) const;
        bool keyPressed (const juce::KeyPress& key) override;
        bool keyStateChanged (bool isKeyDown) override;
        juce::BorderSize<int> getBorderThickness() override;
        void closeButtonPressed() override;
        void resized() override;
        // Caption strips inside the content drag the window.
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        void moved() override;
        // The first frame drawn: the sound starts once it is on screen.
        void paintOverChildren (juce::Graphics&) override;

        // How long the sound waits for a first frame that does not come (a
        // window started minimised or never drawn).
        static constexpr int soundStartLimitMs = 3000;

    private:
        // Starts the content's sound after the calls already queued (the
        // frame's own work) have run; once.
        void startSoundSoon();
        bool firstFrameDrawn = false, soundStartAsked = false;

        // Fits the window into the screen's work area with the window
        // manager's frame (an allowance for a title bar until the frame is
        // known) and makes the smallest size no larger than that area; only
        // the limits without `place`.
        void fitToScreen (bool place = true);

        juce::ComponentBoundsConstrainer sizeLimits;
        int minWidth = 980, minHeight = 680;
        bool fittedToFrame = false;
        bool lookingForFrame = false;
        void fitToFrameOnceKnown (int looksLeft);
        juce::ComponentDragger captionDragger;
        bool draggingByCaption = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    OrvexApplication() = default;
    ~OrvexApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    // The window's close button, a quit signal and the quit key all come
    // here: the content stops its work and quits once its saves are done.
    void systemRequestedQuit() override;
    // The close the window's button, the quit key and a quit signal share
    // (a signal's close does not wait on a work write that stopped writing).
    void quitRequested (bool bySignal);
    void unhandledException (const std::exception* e, const juce::String& sourceFilename, int lineNumber) override;
    void memoryWarningReceived() override;
    bool backButtonPressed() override;

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }

private:
    std::unique_ptr<MainWindow> mainWindow;
};

// The program's version, "1.1.21".
juce::String orvexVersionText();

juce::String versionLabel (const juce::String& versionText);

// The log line of an exception that reached the message loop.
juce::String unhandledExceptionText (const std::exception* e, const juce::String& sourceFilename, int lineNumber);

// Tells the user, after the delay, that the last run ended badly; nothing
// happens when the content is gone by then or is not the main component.
void scheduleCrashNotice (juce::Component* content, int delayMs);
