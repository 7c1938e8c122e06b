// The effect panels edit the clip the program has just selected, exactly as
// they edit a clicked one: after File > Import, after a take a page played
// has arrived, and after an Undo brings a removed clip back, the FX chooser
// names that clip and a Delay switched on lands on that clip alone.
#include "app/MainComponent.h"
#include "browser/CaptureTestSupport.h"
#include "effects/ClipChip.h"
#include "effects/FxPanel.h"
#include "support/TestClips.h"
#include "support/UiTestSupport.h"
#include "ui/FileDialog.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
    struct FollowSelection : capturetest::CaptureFixture
    {
        TempFolder media;

        void SetUp() override
        {
            for (const juce::String name : { "impulse", "other" })
            {
                auto c = TestTools::toneClip (name);
                c.name = name;
                main->insertClip (main->clips.size(), c);
            }
            main->refreshClipViews();
            clickRow ("impulse");
            ASSERT_TRUE (UiTest::clickAndRun (main->fxPanel->reverbButton));
            ASSERT_TRUE (clip ("impulse")->fxReverbOn);
        }

        // A click on the clip's row.
        void clickRow (const juce::String& id)
        {
            main->clipTable.selectRow (main->clipIndexById (id));
            ASSERT_EQ (main->selectedClipId, id);
        }

        void menu (int index, const juce::String& name, const juce::String& item)
        {
            const auto items = main->getMenuForIndex (index, name);
            for (juce::PopupMenu::MenuItemIterator it (items); it.next();)
                if (it.getItem().text == item)
                {
                    main->menuItemSelected (it.getItem().itemID, index);
                    return;
                }
            FAIL() << "no item " << item << " in " << name;
        }

        // File > Import..., the file's path typed into the chooser, Return.
        juce::String importThroughTheMenu()
        {
            const auto wav = media / "drum loop.wav";
            TestTools::run ({ "sox", "-n", "-r", "44100", "-c", "1", wav.getFullPathName(), "synth", "0.7", "square", "110" });
            EXPECT_TRUE (wav.existsAsFile());
            menu (0, "File", "Import...");
            juce::Component* dialog = nullptr;
            while (dialog == nullptr && testlimit::remainingMs() > 0)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                dialog = main->importChooser != nullptr ? main->importChooser->ownDialog() : nullptr;
            }
            auto* field = dialog != nullptr ? UiTest::firstInside<juce::TextEditor> (*dialog) : nullptr;
            if (field == nullptr)
                return "<no chooser>";
            field->setText (wav.getFullPathName(), true);
            field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            while (main->importChooserOpen && testlimit::remainingMs() > 0)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            for (const auto& c : main->clips)
                if (c.name == "drum loop")
                    return c.id;
            return "<not imported>";
        }

        // A page plays a second of sound: the take arrives as the page sends it.
        juce::String captureAPageTake()
        {
            sendFloatTake ("play-7", TestTools::sine (2, 48000, 48000, 440), 48000, "page tone");
            EXPECT_EQ (status ("play-7"), "ready");
            return "play-7";
        }

        // The selected clip goes with Delete, another row is clicked, then
        // Edit > Undo brings the removed clip back selected.
        juce::String undoARemoval()
        {
            main->deleteKeyPressed (0);
            EXPECT_EQ (main->clipIndexById ("impulse"), -1);
            clickRow ("other");
            menu (1, "Edit", "Undo");
            return "impulse";
        }
    };
}

TEST_F (FollowSelection, TheDevicesEditTheClipTheProgramSelected)
{
    struct Case
    {
        const char* what;
        std::function<juce::String (FollowSelection&)> select;
    };
    const Case cases[] = {
        { "import", [] (FollowSelection& t) { return t.importThroughTheMenu(); } },
        { "page take", [] (FollowSelection& t) { return t.captureAPageTake(); } },
        { "undo", [] (FollowSelection& t) { return t.undoARemoval(); } },
    };
    auto& fx = *main->fxPanel;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clickRow ("impulse");
        const auto id = c.select (*this);
        const auto* chosen = clip (id);
        ASSERT_NE (chosen, nullptr) << id;
        ASSERT_EQ (main->selectedClipId, id);
        const bool reverbBefore = chosen->fxReverbOn;

        EXPECT_EQ (fx.chip.getChoiceLabels()[0], "Selected clip: " + chosen->name);
        EXPECT_EQ (fx.reverbButton.getToggleState(), reverbBefore);
        ASSERT_TRUE (UiTest::clickAndRun (fx.delayButton));
        for (const auto& other : main->clips)
        {
            SCOPED_TRACE (other.name.toStdString());
            EXPECT_EQ (other.fxDelayOn, other.id == id);
            EXPECT_EQ (other.fxReverbOn, other.id == "impulse") << "the reverb stays where it was";
        }
        // The next case starts from a Delay on no clip.
        for (auto& each : main->clips)
            each.fxDelayOn = false;
    }
}
