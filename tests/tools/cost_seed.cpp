// Fills a data folder for bench/idle_cost.sh, through the program's own
// writers:
//   cost_seed <folder> <page address>
// - the start page: the given address;
// - one clip, "Every effect" (bench/EveryEffectClip.h), every device
//   following the selected clip;
// - the drum rack: a short hit on pad 1, on every quarter of a 16-step bar.

#include "../../bench/EveryEffectClip.h"
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "clips/ClipEntryKeys.h"
#include "instruments/DrumRack.h"

#include <cmath>
#include <iostream>

namespace
{
    constexpr double rate = 48000.0;
}

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: cost_seed <folder> <page address>\n";
        return 2;
    }
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI init;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    folder.createDirectory();
    DataFolders::setDataFolderOverride (folder);
    SettingsStore::setSessionString ("startPage", juce::String::fromUTF8 (argv[2]));

    bool saved = false;
    {
        auto main = std::make_unique<MainComponent>();
        main->insertClip (0, everyEffectClip (rate));
        saved = main->saveClipList();

        juce::AudioBuffer<float> hit (1, (int) (0.2 * rate));
        for (int i = 0; i < hit.getNumSamples(); ++i)
            hit.setSample (0, i, 0.6f * (float) std::exp (-i / 1600.0) * (float) std::sin (i * 0.02));
        auto& drums = main->drumRack;
        drums.assignAudio (0, hit, rate, "Hit", {});
        for (int step : { 0, 4, 8, 12 })
            drums.setStep (0, 0, step, true);
        drums.saveRack();
    }
    std::cout << "seeded " << folder.getFullPathName() << (saved ? "" : " (the clip list save failed)") << std::endl;
    return saved ? 0 : 1;
}
