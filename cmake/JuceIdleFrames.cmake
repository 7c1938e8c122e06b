# JUCE 7's Linux window runs its frame timer at the display's rate (100 Hz
# where the display names none, as Xvfb does; 60 Hz in the copy below) for as long as the window
# exists, whether or not anything is to be painted: a window at rest wakes
# the timer thread and the message thread 100 times a second, a few percent of
# a core on its own. The window module is compiled from a copy in the build
# folder in which the frame timer sleeps while the window has nothing to paint
# and no frame listener, and wakes on the next repaint or listener. The same
# copy gives the message loop a test for X events already read into Xlib's
# queue (when the events module's copy has it, ORVEX_JUCE_QUEUED_INPUT), so
# that they are handled before the loop sleeps.
#
# Sets ORVEX_JUCE_GUI_BASICS_DIR to the folder of the module to compile (the
# copy, or JUCE's own folder when its text is not the one this expects).

set(_orvex_juce_source "${JUCE_MODULES_DIR}/juce_gui_basics")
set(_orvex_juce_copy "${CMAKE_BINARY_DIR}/juce-idle-frames/juce_gui_basics")
set(ORVEX_JUCE_GUI_BASICS_DIR "${_orvex_juce_source}")

# replace(<variable> <old> <new>): one exact replacement, or a failure noted.
macro(_orvex_replace_once variable old new)
    string(FIND "${${variable}}" "${old}" _orvex_at)
    if(_orvex_at EQUAL -1)
        set(_orvex_patch_failed TRUE)
    else()
        string(REPLACE "${old}" "${new}" ${variable} "${${variable}}")
    endif()
endmacro()

set(_orvex_patch_failed FALSE)
file(READ "${_orvex_juce_source}/native/juce_linux_Windowing.cpp" _orvex_peer)
file(READ "${_orvex_juce_source}/windows/juce_VBlankAttachement.cpp" _orvex_attachment)
file(READ "${_orvex_juce_source}/desktop/juce_Desktop.cpp" _orvex_desktop)
file(READ "${_orvex_juce_source}/native/x11/juce_linux_XWindowSystem.cpp" _orvex_xsystem)

# A repaint wakes the timer.
_orvex_replace_once(_orvex_peer
"        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }"
"        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        wakeVBlankTimer();
    }")

# After a frame with no listener and nothing left to paint or to finish
# blitting, the timer stops.
_orvex_replace_once(_orvex_peer
"        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }"
"        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))
            vBlankManager.stopTimer();
    }

    void wakeVBlankTimer()
    {
        if (! vBlankManager.isTimerRunning() && vBlankPeriodMs > 0)
            vBlankManager.startTimer (vBlankPeriodMs);
    }")

# A display that names no rate (Xvfb, some remote desktops) is taken to
# refresh at 60 Hz, the rate of common screens, rather than JUCE's 100 Hz: the
# frame tick and every repaint then run at the rate a user's screen shows.
_orvex_replace_once(_orvex_peer
"            const auto frequencyToUse = newIntFrequencyHz != 0 ? newIntFrequencyHz : 100;"
"            const auto frequencyToUse = newIntFrequencyHz != 0 ? newIntFrequencyHz : 60;")

# The rate is remembered; a running timer takes a new one (the period in
# milliseconds compared with the period, not with the rate).
_orvex_replace_once(_orvex_peer
"            if (vBlankManager.getTimerInterval() != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);"
"            vBlankPeriodMs = jmax (1, 1000 / jmax (1, frequencyToUse));

            if (vBlankManager.isTimerRunning() && vBlankManager.getTimerInterval() != vBlankPeriodMs)
                vBlankManager.startTimer (vBlankPeriodMs);

            wakeVBlankTimer();"
)

_orvex_replace_once(_orvex_peer
"    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };"
"    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
    int vBlankPeriodMs = 0;")

_orvex_replace_once(_orvex_peer
"        void repaint (Rectangle<int> area)
        {"
"        bool isIdle() const
        {
            return regionsNeedingRepaint.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        void repaint (Rectangle<int> area)
        {")

# A new listener wakes the timer of its window (an empty repaint).
_orvex_replace_once(_orvex_attachment
"            peer->addVBlankListener (this);
"
"            peer->addVBlankListener (this);
            peer->repaint ({});
")

# The desktop polls the pointer (an X round trip ten times a second, fifty
# while it moves) to send made-up moves and drags to its global mouse
# listeners. Every text editor registers one that only takes clicks, so with
# any text field on screen the poll never stopped. Listeners that only take
# clicks no longer start it; they still receive every click.
_orvex_replace_once(_orvex_desktop
"void Desktop::resetTimer()
{
    if (mouseListeners.size() == 0)"
"static bool orvexPointerPollWanted (ListenerList<MouseListener>& listeners)
{
    bool wanted = false;
    listeners.call ([&wanted] (MouseListener& l)
    {
        wanted = wanted || std::strstr (typeid (l).name(), \"10TextEditor19GlobalMouseListener\") == nullptr;
    });
    return wanted;
}

void Desktop::resetTimer()
{
    if (! orvexPointerPollWanted (mouseListeners))")

_orvex_replace_once(_orvex_desktop
"void Desktop::sendMouseMove()
{
    if (! mouseListeners.isEmpty())"
"void Desktop::sendMouseMove()
{
    if (orvexPointerPollWanted (mouseListeners))")

# The window system asks gsettings for the desktop's scale and theme and
# gives it 200 ms; one that took longer was never waited for and stayed a
# zombie child for the life of the program. It is now stopped and reaped.
_orvex_replace_once(_orvex_xsystem
"namespace juce
{
"
"namespace juce
{

// A child process that is stopped and waited for when it goes, finished or not.
struct OrvexReapedChildProcess  : ChildProcess
{
    ~OrvexReapedChildProcess()
    {
        if (isRunning())
        {
            kill();
            waitForProcessToFinish (2000);
        }
    }
};
")
_orvex_replace_once(_orvex_xsystem "ChildProcess gsettings;" "OrvexReapedChildProcess gsettings;")

# Events that a request waiting for its answer read into Xlib's queue leave
# nothing on the connection for the message loop's poll: the Expose of what a
# closed dialog or menu uncovered, or the window manager's close, then waited
# for the next event to arrive (a pointer move). The loop of the events
# module's copy looks at the queue before it sleeps (cmake/JuceTimerLoop.cmake).
if(ORVEX_JUCE_QUEUED_INPUT)
    _orvex_replace_once(_orvex_xsystem
"                                            } while (display != nullptr);
                                        });

    return true;
}"
"                                            } while (display != nullptr);
                                        });

    orvexSetQueuedInputTest (X11Symbols::getInstance()->xConnectionNumber (display), [this]
    {
        XWindowSystemUtilities::ScopedXLock xLock;
        return display != nullptr && X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0;
    });

    return true;
}")
    _orvex_replace_once(_orvex_xsystem
"        LinuxEventLoop::unregisterFdCallback (X11Symbols::getInstance()->xConnectionNumber (display));
"
"        orvexSetQueuedInputTest (X11Symbols::getInstance()->xConnectionNumber (display), nullptr);
        LinuxEventLoop::unregisterFdCallback (X11Symbols::getInstance()->xConnectionNumber (display));
")
    _orvex_replace_once(_orvex_xsystem
"// A child process that is stopped and waited for when it goes, finished or not."
"// Given by the events module's message loop (cmake/JuceTimerLoop.cmake).
void orvexSetQueuedInputTest (int fd, std::function<bool()> test);

// A child process that is stopped and waited for when it goes, finished or not.")
endif()

if(_orvex_patch_failed)
    message(WARNING "JUCE's window module is not the text this build expects: it is compiled unchanged, "
                    "and an idle window keeps its frame timer running.")
else()
    file(COPY "${_orvex_juce_source}" DESTINATION "${CMAKE_BINARY_DIR}/juce-idle-frames"
         PATTERN "juce_linux_Windowing.cpp" EXCLUDE PATTERN "juce_VBlankAttachement.cpp" EXCLUDE
         PATTERN "juce_Desktop.cpp" EXCLUDE PATTERN "juce_linux_XWindowSystem.cpp" EXCLUDE)
    # Written only when changed, so a new configure does not rebuild JUCE.
    foreach(_orvex_patched native/juce_linux_Windowing.cpp:_orvex_peer
                           windows/juce_VBlankAttachement.cpp:_orvex_attachment
                           desktop/juce_Desktop.cpp:_orvex_desktop
                           native/x11/juce_linux_XWindowSystem.cpp:_orvex_xsystem)
        string(REPLACE ":" ";" _orvex_pair "${_orvex_patched}")
        list(GET _orvex_pair 0 _orvex_file)
        list(GET _orvex_pair 1 _orvex_text)
        file(WRITE "${_orvex_juce_copy}/${_orvex_file}.new" "${${_orvex_text}}")
        file(COPY_FILE "${_orvex_juce_copy}/${_orvex_file}.new" "${_orvex_juce_copy}/${_orvex_file}" ONLY_IF_DIFFERENT)
        file(REMOVE "${_orvex_juce_copy}/${_orvex_file}.new")
    endforeach()
    set(ORVEX_JUCE_GUI_BASICS_DIR "${_orvex_juce_copy}")
endif()
