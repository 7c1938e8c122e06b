#include "app/OrvexApplication.h"
#include "browser/ChromiumBridge.h"

static juce::JUCEApplicationBase* createOrvexApplication() { return new OrvexApplication(); }

int main (int argc, char* argv[])
{
    const int helperResult = chromiumExecuteSubprocess (argc, argv);
    if (helperResult >= 0)
        return helperResult;

    juce::JUCEApplicationBase::createInstance = &createOrvexApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
