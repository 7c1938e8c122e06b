// Space in the real main window plays and pauses the picked clip every time
// the window is in front, wherever the last click or a closed window left
// the keyboard focus.
#include <gtest/gtest.h>

#include "support/AiDesktopApp.h"

using apptest::waitFor;

namespace
{
    // Points of the main window (1280 x 800 on the private desktop).
    const juce::Point<int> playButton { 867, 338 }, stopButton { 919, 338 };
    const juce::Point<int> optionsMenu { 147, 15 }, hotkeysItem { 169, 80 };

    // "yes" or "no" as the program tells it once the sound has started or
    // stopped ("starting" is neither).
    juce::String playing (apptest::AiDesktopApp& a)
    {
        return a.call ("get_state").fromFirstOccurrenceOf ("\nPlaying: ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    }

    bool settlesOn (apptest::AiDesktopApp& a, const juce::String& state)
    {
        return waitFor ([&] { return playing (a) == state; }, 15000);
    }
}

TEST (PlayKeyWindow, SpacePlaysAndPausesAfterButtonClicksAndAClosedWindow)
{
    if (! apptest::AiDesktopApp::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl, xwininfo, jq and unzip";
    apptest::AiDesktopApp a;
    ASSERT_TRUE (a.startWith ({ "Long take" }, 120));
    // Picked as the AI control picks it: no click moves the keyboard focus.
    ASSERT_EQ (a.call ("select_clip", "{\"index\": 0}"), "Picked Long take.");
    ASSERT_TRUE (a.d.waitForFocus (a.d.mainId));

    struct Case
    {
        const char* what;
        std::function<bool()> act;   // true once done
        const char* after;           // the playing state it leaves
    };
    const Case cases[] {
        { "a click on Play", [&] { a.d.click (playButton.x, playButton.y); return true; }, "yes" },
        { "a click on Stop", [&] { a.d.click (stopButton.x, stopButton.y); return true; }, "no" },
        { "the Hotkeys window closed with Escape",
          [&]
          {
              if (! a.d.openWindow ([&] { a.d.menu (optionsMenu, hotkeysItem); }, "Hotkeys")
                  || ! a.d.waitForFocus (a.d.window ("Hotkeys")))
                  return false;
              a.d.key ("Escape");
              return a.d.waitForWindow ("Hotkeys", false) && a.d.waitForFocus (a.d.mainId);
          },
          nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.act());
        if (c.after != nullptr)
            ASSERT_TRUE (settlesOn (a, c.after)) << playing (a);
        // Each press turns the sound the other way: a pause, then on again
        // (or the other way round).
        for (int press = 0; press < 3; ++press)
        {
            juce::String before;
            ASSERT_TRUE (waitFor ([&] { return (before = playing (a)) == "yes" || before == "no"; }, 15000)) << before;
            a.d.key ("space");
            EXPECT_TRUE (settlesOn (a, before == "yes" ? "no" : "yes")) << "press " << press << " left it " << playing (a);
        }
    }
}
