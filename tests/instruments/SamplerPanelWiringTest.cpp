#include "ui/LayoutTestSupport.h"

// The main window hosts the Sampler panel in its "Sampler" section: the
// play-direction icons, the tempo for slicing, and the wave strip that shows
// the Sampler's sample while the section is open and the Sampler is on.
TEST (SamplerPanelWiring, SectionIconsTempoAndWave)
{
    LayoutTest::Window window;
    auto& main = *window.main;
    auto& sampler = main.samplePiano;
    EXPECT_EQ (main.sectionComponent (MainComponent::sectionSampler), &sampler);
    for (auto* toggle : { &sampler.forwardToggle, &sampler.reverseToggle, &sampler.bounceToggle })
    {
        EXPECT_TRUE (toggle->icon.isValid());
        EXPECT_EQ (toggle->icon.getWidth(), 18);
    }
    main.tempo = 93.0;
    EXPECT_DOUBLE_EQ (sampler.getTempo(), 93.0);

    sampler.loadFromBuffer (TestTools::sine (1, 48000, 48000.0, 440.0), "a4", 48000.0);
    EXPECT_FALSE (main.waveShowsSampler);   // the section is closed
    window.open (MainComponent::sectionSampler);
    EXPECT_TRUE (sampler.isVisible() && sampler.getParentComponent() != nullptr);
    EXPECT_GE (sampler.getHeight(), 240);
    EXPECT_TRUE (main.waveShowsSampler);
    EXPECT_EQ (main.waveSourceKey, "sampler");

    sampler.setOn (false);
    EXPECT_FALSE (main.waveShowsSampler);
    EXPECT_NE (main.waveSourceKey, "sampler");
    EXPECT_EQ (main.getLastStatusText(), "Sampler off. The wave shows the clip.");
    sampler.setOn (true);
    EXPECT_TRUE (main.waveShowsSampler);
    EXPECT_EQ (main.getLastStatusText(), "Sampler on.");
}
