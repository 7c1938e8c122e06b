// Starts one page browser with the data folder given as the first argument,
// prints "ready <browser pid>" once the page has loaded, then runs until killed.

#include "base/DataFolders.h"
#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdio>

int main (int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    chromiumExecuteSubprocess (argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    DataFolders::setDataFolderOverride (juce::File (juce::String::fromUTF8 (argv[1])));
    PageBrowser browser ({}, {});
    browser.setVisible (true);
    browser.setSize (320, 240);
    const auto until = juce::Time::getMillisecondCounter() + 20000;
    while (! browser.isPageLoaded() && juce::Time::getMillisecondCounter() < until)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    std::printf ("ready %d\n", chromiumChildPid());
    std::fflush (stdout);
    for (;;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
}
