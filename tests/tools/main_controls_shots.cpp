// Pictures of the level meter in the main window (lying under the clip list
// and standing beside it) and of the About window: main_controls_shots
// <folder>. Uses a temporary data folder; run under Xvfb.

#include "app/MainComponent.h"
#include "app/AboutWindow.h"
#include "base/DataFolders.h"
#include "PanelShots.h"
#include "ui/LevelMeter.h"

namespace
{
    juce::Image windowPicture (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, true);
        return image;
    }

    // The part of the main window around the meter.
    juce::Image meterArea (MainComponent& main, int above, int wide)
    {
        auto& meter = *main.levelMeter;
        const auto where = main.getLocalArea (meter.getParentComponent(), meter.getBounds());
        const auto whole = windowPicture (main);
        const auto area = juce::Rectangle<int> (where.getRight() - wide, where.getY() - above, wide, where.getHeight() + above + 8)
                              .getIntersection (main.getLocalBounds());
        return whole.getClippedImage (area).createCopy();
    }
}

int main (int argc, char** argv)
{
    juce::File out;
    if (! PanelShots::outputFolder (argc, argv, "main_controls_shots", out))
        return 2;
    // Behave like the application towards the window system, so that JUCE
    // installs its X error handlers (a bare X server lacks some window-manager
    // atoms the About window's properties name).
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    PanelShots::Session session;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-controls-shots-" + juce::String (juce::Random().nextInt64() & 0xffffff), "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);
    bool ok = true;
    {
        auto main = std::make_unique<MainComponent>();
        main->setSize (1280, 800);
        main->resized();
        auto& meter = *main->levelMeter;
        meter.stopTimer();
        for (float peak : { 0.2f, 0.35f, 0.5f, 0.62f })
            meter.tick (peak, false);
        ok &= PanelShots::writePng (meterArea (*main, 120, 700), out.getChildFile ("level-meter.png"));
        main->setMeterVertical (true);
        ok &= PanelShots::writePng (meterArea (*main, 40, 420), out.getChildFile ("level-meter-standing.png"));

        main->showAbout();
        if (auto* window = main->getAboutWindow())
            ok &= PanelShots::writePng (windowPicture (*window), out.getChildFile ("about-window.png"));
        else
            ok = false;
        main->closeAbout();
        main.reset();
    }
    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return ok ? 0 : 1;
}
