#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <functional>

// Work handed to a thread pool.
namespace BackgroundWork
{
    // A thread-pool job named "work" that runs one function object.
    class FnJob : public juce::ThreadPoolJob
    {
    public:
        explicit FnJob (std::function<void()> fn) : juce::ThreadPoolJob ("work"), function (std::move (fn)) {}
        JobStatus runJob() override
        {
            if (function)
                function();
            return jobHasFinished;
        }

    private:
        std::function<void()> function;
    };
}
