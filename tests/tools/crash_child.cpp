// Starts the log in a given folder, then dies the way its second argument
// says, so a test can read the crash entry the handlers leave behind.
#include "base/Log.h"

#include <csignal>
#include <stdexcept>
#include <thread>

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;
    startLogging (juce::File (juce::String::fromUTF8 (argv[1])));
    writeLogLine ("INFO", "child started");
    const juce::String mode (argv[2]);

    if (mode == "segv")
        std::raise (SIGSEGV);
    if (mode == "segv-thread")
    {
        std::thread t ([] { volatile int* p = nullptr; *p = 1; });
        t.join();
    }
    if (mode == "throw-int")
        throw 42;
    if (mode == "throw-std")
        throw std::runtime_error ("disk on fire");
    return 0;
}
