#pragma once

#include "support/UiTestSupport.h"
#include "support/TestClips.h"
#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "ui/LayoutParts.h"

#include <memory>

// A main component built over a data folder whose "session.json" holds the
// given keys, laid out at a given size.
namespace LayoutTest
{
    struct Window
    {
        explicit Window (juce::var session = {}, int w = 1280, int h = 800)
        {
            if (session.isObject())
                SettingsStore::saveSession (session);
            main = std::make_unique<MainComponent>();
            main->setSize (w, h);
            main->resized();
        }

        ~Window()
        {
            main.reset();
            // Late timers of the layout fire into nothing.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        juce::File sessionFile() const { return data / "session.json"; }
        juce::String hash() const { return TestTools::run ({ "sha256sum", sessionFile().getFullPathName() }).upToFirstOccurrenceOf (" ", false, false); }
        juce::String jq (const juce::String& filter) const
        {
            return TestTools::run ({ "jq", "-r", filter, sessionFile().getFullPathName() }).trim();
        }

        // Opens a device as its button would.
        void open (int section, bool on = true)
        {
            auto* button = main->deviceButton (section);
            ASSERT_NE (button, nullptr);
            button->setToggleState (on, juce::dontSendNotification);
            main->deviceButtonClicked (section);
        }

        TempFolder data { true };
        std::unique_ptr<MainComponent> main;
    };

    inline juce::var sessionOf (std::initializer_list<std::pair<const char*, juce::var>> keys)
    {
        auto* object = new juce::DynamicObject();
        for (auto& [key, value] : keys)
            object->setProperty (key, value);
        return juce::var (object);
    }

    // A ready mono clip of a 330 Hz tone at 48 kHz.
    inline Clip clipWithAudio (const juce::String& id, int samples = 4800)
    {
        return TestTools::toneClip (id, samples, 48000.0, 330.0);
    }

    inline void pump (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // Mouse events at fixed screen points, as a real pointer gives them while
    // the component moves under it during a live layout.
    struct Pointer
    {
        Pointer (juce::Component& target, juce::Point<int> localStart)
            : c (target), start (c.localPointToGlobal (localStart)) {}

        juce::MouseEvent at (juce::Point<int> screenOffset, int clicks = 1) const
        {
            const auto local = c.getLocalPoint (nullptr, start + screenOffset).toFloat();
            const auto down = c.getLocalPoint (nullptr, start).toFloat();
            return UiTest::mouseAt (c, local, down, clicks);
        }
        void down() { c.mouseDown (at ({})); }
        void dragTo (juce::Point<int> offset) { c.mouseDrag (at (offset)); }
        void up (juce::Point<int> offset) { c.mouseUp (at (offset)); }
        void doubleClick() { c.mouseDoubleClick (at ({}, 2)); }

        juce::Component& c;
        const juce::Point<int> start;
    };
}
