#pragma once

#include "support/TestLimit.h"
#include "SamplerSettingsTestUtil.h"
#include "support/UiTestSupport.h"

// The Sampler as a panel: a fixture sized as its section, and button clicks
// delivered through the message loop as a user's would be.
namespace samplertest
{
    // Clicks a button and runs the message loop until its click ran.
    inline void clickNow (juce::Button& b)
    {
        bool done = false;
        auto before = b.onClick;
        b.onClick = [&done, before] { if (before) before(); done = true; };
        b.triggerClick();
        while (! done && testlimit::remainingMs() > 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        b.onClick = before;
        EXPECT_TRUE (done) << b.getButtonText();
    }

    struct PanelFixture : Fixture
    {
        Theme theme;
        PanelFixture()
        {
            juce::LookAndFeel::setDefaultLookAndFeel (&theme);
            piano->sendLookAndFeelChange();
            piano->setSize (1280, 430);
        }
        ~PanelFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

        juce::var json() const { return juce::JSON::parse (folder().getChildFile ("sampler.json")); }
        // The listed fields of "sampler.json" as jq reads them, numbers to
        // three decimals, joined by commas: jq (".level, .name") = "0.8,a4".
        juce::String jq (const juce::String& fields) const
        {
            const auto filter = "[" + fields + "] | map(if type == \"number\" then ((. * 1000 | round) / 1000) else . end | tostring) | join(\",\")";
            return TestTools::shell ("jq -r '" + filter + "' " + TestTools::quoted (folder().getChildFile ("sampler.json"))).trim();
        }
        SamplePiano::Knob& knob (int k) { return piano->knob (k); }
    };
}
