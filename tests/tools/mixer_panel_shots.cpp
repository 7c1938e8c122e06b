// Draws the Imager tab (Polar Level and Lissajous of a wide stereo signal)
// and the mixer with live meters into PNG pictures, for the documentation.
//
//   mixer_panel_shots <folder>

#include "app/MainComponent.h"
#include "mixer/MasterChain.h"
#include "mixer/MixerPanel.h"
#include "mixer/ScopePanel.h"
#include "PanelShots.h"

#include <cmath>
#include <cstdio>

// Feeds made-up signal and meter values into the same atomics the panels read, then steps the
// panels' timer methods by hand, since no message loop runs here to fire them. The Imager pictures
// need only a MasterChain; the mixer picture needs a full MainComponent. Exit code 2 means no
// output folder, 1 that a picture failed.
int main (int argc, char* argv[])
{
    juce::File folder;
    if (! PanelShots::outputFolder (argc, argv, "mixer_panel_shots", folder))
        return 2;
    const PanelShots::Session session;
    const auto data = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("orvex-mixer-shots", "", false);
    data.createDirectory();
    DataFolders::setDataFolderOverride (data);
    bool ok = true;

    {
        MasterChain chain;
        for (int k = 0; k < MasterChain::scopeLength; ++k)
        {
            // Left is mid plus side and right is mid minus side, so the slower sine is common to
            // both channels and the faster one is opposite in them. The peak can't pass 0.5 + 0.12
            // = 0.62.
            const float mid = 0.5f * std::sin ((float) k * 0.031f), side = 0.12f * std::sin ((float) k * 0.173f);
            chain.scopeLeft[(size_t) k].store (mid + side);
            chain.scopeRight[(size_t) k].store (mid - side);
        }
        chain.correlation.store (0.72f);
        MainComponent::ScopePanel scope;
        ImagerSettings imager;
        imager.on = true;
        imager.width = 1.3f;
        imager.stereoize = true;
        scope.setImager (imager);
        // The scope keeps a plain pointer, so chain is declared first and outlives it.
        scope.meterSource = &chain;
        scope.setSize (900, 260);
        for (int i = 0; i < 4; ++i)
            scope.timerCallback();
        // The & form doesn't short-circuit: later pictures are still drawn after one has failed.
        ok &= PanelShots::shoot (scope, 900, 260, folder.getChildFile ("imager-tab.png"));
        scope.viewMode = 2;
        scope.syncControls();
        ok &= PanelShots::shoot (scope, 900, 260, folder.getChildFile ("imager-tab-lissajous.png"));
    }

    {
        auto main = std::make_unique<MainComponent>();
        auto panel = std::make_unique<MixerPanel> (*main);
        auto& mixer = *panel;
        mixer.setSize (640, 318);
        main->inputVolume = 0.5;
        main->previewMuted = true;
        mixer.refreshFaders();
        const float peaks[9] { 0.4f, 0.08f, 0.5f, 0.0f, 0.3f, 0.2f, 0.6f, 0.1f, 0.95f };
        // Right peaks are 0.7 of the left, so 0.95 on the last meter gives 0.665. Even indexes are
        // marked stereo, odd ones not.
        for (int i = 0; i < 9; ++i)
        {
            main->engine.meters[i].peakLeft.store (peaks[i]);
            main->engine.meters[i].peakRight.store (peaks[i] * 0.7f);
            main->engine.meters[i].stereo.store (i % 2 == 0);
        }
        main->inputTap.inPeakLeft.store (0.25f);
        mixer.tick();
        ok &= PanelShots::shoot (mixer, 640, 318, folder.getChildFile ("mixer.png"));
        // The panel was built on a reference to main, so it has to go first.
        panel.reset();
        main.reset();
    }

    DataFolders::setDataFolderOverride ({});
    data.deleteRecursively();
    return ok ? 0 : 1;
}
