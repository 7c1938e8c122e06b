#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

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

    // A thread pool whose threads are ended with end() when it is deleted.
    //
    // JUCE's pool, when deleted, gives each thread half a second to end and
    // then kills it, and a killed thread takes the whole process down; on a
    // busy machine even an idle thread can wait longer than that for a core.
    // end() waits as long as it takes: the jobs are asked to stop and waited
    // for, then each thread runs a last job that tells it to end, and is
    // waited for. The pool runs no further work afterwards.
    class Pool : public juce::ThreadPool
    {
    public:
        explicit Pool (int threads) : juce::ThreadPool (threads) {}
        ~Pool() { end(); }

        void end()
        {
            if (ended)
                return;
            ended = true;
            removeAllJobs (true, -1);
            struct Ends
            {
                std::mutex lock;
                std::condition_variable changed;
                std::vector<juce::Thread*> threads;
            };
            auto ends = std::make_shared<Ends>();
            const auto count = (size_t) getNumThreads();
            for (size_t i = 0; i < count; ++i)
                addJob ([ends]
                {
                    // A thread told to end takes no further job, so each of
                    // these runs on a thread of its own.
                    auto* thread = juce::Thread::getCurrentThread();
                    thread->signalThreadShouldExit();
                    const std::lock_guard<std::mutex> held (ends->lock);
                    ends->threads.push_back (thread);
                    ends->changed.notify_all();
                });
            std::unique_lock<std::mutex> held (ends->lock);
            ends->changed.wait (held, [&] { return ends->threads.size() == count; });
            const auto threads = ends->threads;
            held.unlock();
            for (auto* thread : threads)
                thread->waitForThreadToExit (-1);
        }

    private:
        bool ended = false;
    };
}
