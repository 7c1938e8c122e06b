#include "ui/FontListWarmUp.h"

#include <juce_graphics/juce_graphics.h>
#include <system_error>
#include <thread>

namespace
{
    struct Maker
    {
        std::thread thread;
        ~Maker() { join(); }
        void join()
        {
            if (thread.joinable())
                thread.join();
        }
    };

    Maker& maker()
    {
        static Maker m;
        return m;
    }
}

namespace FontListWarmUp
{

void start()
{
    if (maker().thread.joinable())
        return;
    try
    {
        maker().thread = std::thread ([] { juce::Font::findAllTypefaceNames(); });
    }
    catch (const std::system_error&)
    {
        // No thread to spare: the first text makes the list, as it would.
    }
}

void finish()
{
    maker().join();
}

}
