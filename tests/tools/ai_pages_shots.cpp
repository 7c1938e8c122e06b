// Paints the "AI control (MCP)" window and the saved pages popup's panel
// under the program's look and writes them as PNG files:
// ai_pages_shots <folder> (ai-control.png, saved-pages.png).

#include "ai/AiControlWindow.h"
#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "browser/BookmarkPanel.h"
#include "PanelShots.h"

int main (int argc, char** argv)
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "ai_pages_shots", folder))
        return 2;
    // As the application does, so JUCE installs its X error handlers before
    // the window goes on the desktop.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    const PanelShots::Session session;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-ai-shots-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);

    int result = 0;
    {
        MainComponent main;
        main.showAiControl();
        if (auto* window = main.getAiControlWindow())
        {
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            if (! PanelShots::writePng (image, folder.getChildFile ("ai-control.png")))
                result = 1;
        }
        main.closeAiControl();

        BookmarkPanel panel;
        panel.reportAddress = "support@example.org";
        panel.setData ({ { "Field recordings", "https://freesound.org/browse/", "" },
                         { "", "https://archive.org/details/audio", "" },
                         { "Drum breaks", "https://example.org/breaks", "Beats" },
                         { "Loops", "https://example.org/loops", "Beats" } },
                       { "Beats", "Later" });
        panel.rowList.hoverRow = 2;
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        if (! PanelShots::writePng (image, folder.getChildFile ("saved-pages.png")))
            result = 1;
    }
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return result;
}
