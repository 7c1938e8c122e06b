#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// Lets a polling timer rest while its polls find nothing to do.
//
// The owner keeps its juce::Timer and ends every tick with tick (busy): true
// when the tick found something that moved or changed. After a run of quiet
// ticks the timer is stopped and a watch shared by every resting timer takes
// over: a few times a second it runs each one's wake test (a cheap look at
// the atomics or flags the tick would read) and starts the timer again at its
// period when the test passes (a timer without a test waits for wake()).
// wake() starts it at once; wakeAll() wakes every resting timer (user input,
// a command that starts sound).
//
// A timer that only draws is marked `drawsOnly`: while no window of the
// program can be seen (minimised or covered, see setWindowsSeen) it rests
// whatever its ticks report, and it wakes when a window is seen again.
//
// Message thread only. The owner stops its timer for good with stop(), which
// also leaves the watch.
class TimerRest
{
public:
    enum class Kind { work, drawsOnly };

    TimerRest (juce::Timer& timer, std::function<bool()> wakeTest, Kind kind = Kind::work, int quietTicks = 8);

    // Something other than a juce::Timer that ticks (a display-frame
    // attachment): how to start it again, stop it and tell whether it runs.
    struct Ticker
    {
        std::function<void()> start, stop;
        std::function<bool()> isRunning;
    };
    TimerRest (Ticker ticker, std::function<bool()> wakeTest, Kind kind = Kind::work, int quietTicks = 8);
    ~TimerRest();

    // The end of a tick: busy ticks keep the timer running; a run of quiet
    // ones (or any tick of a drawing timer while nothing is seen) rests it.
    void tick (bool busy);

    // Runs the timer again now when it rests (at the period it had).
    void wake();

    // Stops the timer and leaves the watch.
    void stop();

    bool isResting() const noexcept { return resting; }

    // Every resting timer runs again (a drawing one only when a window is seen).
    static void wakeAll();
    // The same from any thread but the audio thread (MIDI input), without
    // allocating: the watch's next round (within watchPeriodMs) wakes them.
    static void wakeAllSoon();

    // Wakes every resting timer on a click, a wheel turn or a key that
    // reaches the component it listens to (added to the main component with
    // its children).
    struct InputWake : juce::MouseListener, juce::KeyListener
    {
        void mouseDown (const juce::MouseEvent&) override { wakeAll(); }
        void mouseUp (const juce::MouseEvent&) override { wakeAll(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { wakeAll(); }
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            wakeAll();
            return false;
        }
    };

    // Whether any window of the program can be seen. Going from unseen to
    // seen wakes every resting timer.
    static void setWindowsSeen (bool seen);
    static bool windowsSeen();

    // The component and every parent up to its window have their visible
    // flag set: isShowing() without asking the window system whether the
    // window is minimised (the watch runs drawing timers only while a window
    // is seen anyway).
    static bool shownInTree (const juce::Component& component);

    // The watch's period while any timer rests.
    static constexpr int watchPeriodMs = 100;

    // Tests: how many timers rest, and one watch step run at once.
    static int restingCount();
    static void runWatchForTesting();

private:
    friend struct TimerRestWatch;
    bool shouldWake();
    void restNow();

    Ticker ticker;
    std::function<bool()> wakeTest;
    Kind kind;
    int quietLimit;
    int quiet = 0;
    bool resting = false;

    JUCE_DECLARE_NON_COPYABLE (TimerRest)
};
