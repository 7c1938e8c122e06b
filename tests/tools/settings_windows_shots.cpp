// Pictures of the Hotkeys, Colors and Metadata windows as the main window
// opens them: settings_windows_shots <folder> (hotkeys-window.png,
// colors-window.png, metadata-window.png). Uses a temporary data folder;
// run under Xvfb.

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "PanelShots.h"

namespace
{
    bool shootWindow (juce::Component* window, const juce::File& file)
    {
        if (window == nullptr)
            return false;
        // Posted layout and focus changes land first.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
        return PanelShots::writePng (image, file);
    }
}

int main (int argc, char** argv)
{
    juce::File out;
    if (! PanelShots::outputFolder (argc, argv, "settings_windows_shots", out))
        return 2;
    // As the application does, so JUCE installs its X error handlers before
    // the windows go on the desktop.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const PanelShots::Session session;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-settings-shots-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);

    bool ok = true;
    {
        auto main = std::make_unique<MainComponent>();
        main->setSize (1280, 800);

        main->showHotkeys();
        ok &= shootWindow (main->hotkeysWindow.get(), out.getChildFile ("hotkeys-window.png"));
        main->closeHotkeys();

        main->showColors();
        ok &= shootWindow (main->colorsWindow.get(), out.getChildFile ("colors-window.png"));
        main->closeColors();

        Clip clip;
        clip.id = "shot";
        clip.name = "Rain on the window";
        clip.fileTags = { { "Title", "Rain on the window" },
                          { "Artist", "Field recordings" },
                          { "Comment", "Recorded at night from the kitchen, a light rain on the glass with a car passing "
                                       "in the street below. Mono, no processing." },
                          { "Genre", "Ambient" } };
        main->clips.push_back (clip);
        main->showMetadata ("shot", true);
        ok &= shootWindow (main->metadataWindow.get(), out.getChildFile ("metadata-window.png"));
        main->closeMetadataWindow();
        main.reset();
    }
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return ok ? 0 : 1;
}
