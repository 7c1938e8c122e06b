#include "ui/TimerRest.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

// The watch: one timer for every resting poll, running only while one rests.
// A wake asked for on another thread (MIDI input) is a flag its next round
// reads: posting a message there could allocate.
struct TimerRestWatch : juce::Timer
{
    std::atomic<bool> wakeWanted { false };
    std::vector<TimerRest*> resting;
    bool seen = true;

    static TimerRestWatch& get()
    {
        static TimerRestWatch watch;
        return watch;
    }

    ~TimerRestWatch() override { stopTimer(); }

    void add (TimerRest* r)
    {
        if (std::find (resting.begin(), resting.end(), r) == resting.end())
            resting.push_back (r);
        update();
    }

    void remove (TimerRest* r)
    {
        resting.erase (std::remove (resting.begin(), resting.end(), r), resting.end());
        update();
    }

    // Runs while something rests that the watch may wake: with no window
    // seen, only the timers that do more than draw.
    void update()
    {
        const bool needed = std::any_of (resting.begin(), resting.end(),
                                         [this] (TimerRest* r) { return seen || r->kind == TimerRest::Kind::work; });
        if (! needed)
            stopTimer();
        else if (! isTimerRunning())
            startTimer (TimerRest::watchPeriodMs);
    }

    void timerCallback() override
    {
        if (wakeWanted.exchange (false))
            wakeAll (false);
        else
            step();
    }

    void step()
    {
        // A wake test may start or stop other timers: work on a copy.
        const auto copy = resting;
        for (auto* r : copy)
            if (std::find (resting.begin(), resting.end(), r) != resting.end() && r->shouldWake())
                r->wake();
    }

    void wakeAll (bool drawingOnly)
    {
        const auto copy = resting;
        for (auto* r : copy)
            if (! drawingOnly || r->kind == TimerRest::Kind::drawsOnly)
                if (std::find (resting.begin(), resting.end(), r) != resting.end())
                    r->wake();
    }
};

TimerRest::TimerRest (Ticker t, std::function<bool()> test, Kind k, int quietTicks)
    : ticker (std::move (t)), wakeTest (std::move (test)), kind (k), quietLimit (std::max (1, quietTicks))
{
}

// A juce::Timer starts again at the period it had when it was stopped.
TimerRest::TimerRest (juce::Timer& timer, std::function<bool()> test, Kind k, int quietTicks)
    : TimerRest (Ticker(), std::move (test), k, quietTicks)
{
    auto period = std::make_shared<int> (0);
    ticker.start = [&timer, period] { if (*period > 0) timer.startTimer (*period); };
    ticker.stop = [&timer, period] { *period = timer.getTimerInterval(); timer.stopTimer(); };
    ticker.isRunning = [&timer] { return timer.isTimerRunning(); };
}

TimerRest::~TimerRest()
{
    if (resting)
        TimerRestWatch::get().remove (this);
}

void TimerRest::tick (bool busy)
{
    // The owner may have restarted its timer itself while this rested.
    if (resting)
    {
        resting = false;
        TimerRestWatch::get().remove (this);
    }
    if (kind == Kind::drawsOnly && ! windowsSeen())
    {
        restNow();
        return;
    }
    quiet = busy ? 0 : quiet + 1;
    if (quiet >= quietLimit)
        restNow();
}

void TimerRest::restNow()
{
    if (! ticker.isRunning())
        return;
    ticker.stop();
    quiet = 0;
    resting = true;
    TimerRestWatch::get().add (this);
}

bool TimerRest::shouldWake()
{
    if (kind == Kind::drawsOnly && ! windowsSeen())
        return false;
    return wakeTest != nullptr && wakeTest();
}

void TimerRest::wake()
{
    if (! resting)
        return;
    if (kind == Kind::drawsOnly && ! windowsSeen())
        return;
    resting = false;
    quiet = 0;
    TimerRestWatch::get().remove (this);
    if (! ticker.isRunning())
        ticker.start();
}

void TimerRest::stop()
{
    if (ticker.isRunning())
        ticker.stop();
    quiet = 0;
    if (resting)
    {
        resting = false;
        TimerRestWatch::get().remove (this);
    }
}

void TimerRest::wakeAll() { TimerRestWatch::get().wakeAll (false); }

void TimerRest::wakeAllSoon() { TimerRestWatch::get().wakeWanted.store (true); }

void TimerRest::setWindowsSeen (bool seen)
{
    auto& watch = TimerRestWatch::get();
    if (watch.seen == seen)
        return;
    watch.seen = seen;
    if (seen)
        watch.wakeAll (true);
    watch.update();
}

bool TimerRest::windowsSeen() { return TimerRestWatch::get().seen; }

bool TimerRest::shownInTree (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return component.getPeer() != nullptr;
}

int TimerRest::restingCount() { return (int) TimerRestWatch::get().resting.size(); }

void TimerRest::runWatchForTesting() { TimerRestWatch::get().step(); }
