// Writes a PNG picture of the main window at 1280 x 800 laid out in the
// usual arrangement ("default") or with the browser hidden
// ("browser-hidden"), over a fresh data folder. Run under Xvfb:
//   window_snapshot <out.png> <default|browser-hidden>
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <iostream>
#include <unistd.h>

// Exits with 2 for missing arguments, 1 when the PNG can't be opened or written, and otherwise 0.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: window_snapshot <out.png> <default|browser-hidden>\n";
        return 2;
    }
    // JUCE takes a process with a factory set for a standalone application. It returns null
    // because no application object is made here.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI init;
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::String mode (argv[2]);
    // The process id keeps runs at the same time apart, and a name already in use gets a different
    // one.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orvex-snapshot-" + juce::String ((int) ::getpid()), "", false);
    folder.createDirectory();
    // The folder and the browser switch are set before the component is built, so that its
    // constructor already finds them. A mode other than "browser-hidden" stores false.
    DataFolders::setDataFolderOverride (folder);
    SettingsStore::setSessionBool ("browserHidden", mode == "browser-hidden");
    int result = 0;
    {
        MainComponent main;
        main.setSize (1280, 800);
        for (int section : { MainComponent::sectionTempo, MainComponent::sectionTuner })
        {
            // The button changes without a notification and the handler is then called directly,
            // so it runs once and sees the new state.
            main.deviceButton (section)->setToggleState (true, juce::dontSendNotification);
            main.deviceButtonClicked (section);
        }
        main.setStatus ("Ready");
        // Runs the message loop for 300 ms so that posted messages and timers get their turn
        // before the picture is taken.
        const auto until = juce::Time::getMillisecondCounter() + 300;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        main.resized();
        juce::Image image (juce::Image::ARGB, main.getWidth(), main.getHeight(), true);
        {
            juce::Graphics g (image);
            main.paintEntireComponent (g, true);
        }
        out.deleteFile();
        juce::FileOutputStream stream (out);
        if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            result = 1;
    }
    // The block above has destroyed the component by now, so its destructor still ran with the
    // temporary folder in place.
    DataFolders::setDataFolderOverride ({});
    folder.deleteRecursively();
    return result;
}
