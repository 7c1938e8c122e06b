/*
 * Decides whether this process runs as a browser helper, a command-line call or the windowed
 * application, in that order, and returns its exit code.
 */
#include "app/OrvexApplication.h"
#include "app/CommandLine.h"
#include "app/StartupTrace.h"
#include "browser/ChromiumBridge.h"
#include "ui/FontListWarmUp.h"

#include <iostream>

static juce::JUCEApplicationBase* createOrvexApplication() { return new OrvexApplication(); }

int main (int argc, char* argv[])
{
    // Zero or more is the exit code of a finished helper process, which must not go on to open a
    // window.
    const int helperResult = chromiumExecuteSubprocess (argc, argv);
    if (helperResult >= 0)
        return helperResult;
    StartupTrace::mark ("main");
    if (const int early = CommandLine::handle (argc, argv, std::cout, std::cerr); early >= 0)
        return early;
    FontListWarmUp::start();

    // JUCE's main creates the application through this pointer, so it must be set first.
    juce::JUCEApplicationBase::createInstance = &createOrvexApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
