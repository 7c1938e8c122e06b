/*
 * Checks how chain presets are saved, listed, loaded, renamed, moved and deleted. Saved presets
 * live in the session string `chainPresets`, one line each: the name, a tab, then the chain as
 * text. That string is the state shared by the panel and the tests. A test that writes it directly
 * has to call `fillPresetBox` before the box shows the new list, while `loadPresets` and
 * `presetMenu` read it afresh. Dialogs are answered through `answerDialog`, which presses a button
 * and runs the messages until the dialog has closed.
 */
#include "mixer/ChainPanel.h"
#include "base/SettingsStore.h"
#include "mixer/MasterPanelsTestSupport.h"

#include <map>

using TestTools::run;

namespace
{
    struct ChainPresets : MasterPanelsTest
    {
        std::unique_ptr<ChainPanel> panel;
        // Only the number of reports matters here: saving must leave it alone, loading must raise
        // it.
        int reports = 0;

        void SetUp() override
        {
            MasterPanelsTest::SetUp();
            panel = std::make_unique<ChainPanel>();
            panel->setSize (980, 200);
            panel->onChange = [this] (const MasterSettings&) { ++reports; };
        }

        void TearDown() override
        {
            panel.reset();
            MasterPanelsTest::TearDown();
        }

        // Null when nothing is modal or when the modal component is no AlertWindow, so a null
        // result serves as the check that no dialog opened.
        static juce::AlertWindow* openDialog()
        {
            return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        }

        // Types into the open dialog and presses one of its buttons.
        void answerDialog (const juce::String& typed, const juce::String& buttonText)
        {
            auto* dialog = openDialog();
            ASSERT_NE (dialog, nullptr);
            // This replaces the suggested name instead of adding to it.
            dialog->getTextEditor ("name")->setText (typed);
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == buttonText)
                    b->triggerClick();
            // `triggerClick` only posts the click, so messages have to run before the dialog acts
            // on it and closes. If no button had the given text, the dialog is still open and the
            // next check fails.
            pump (60);
            EXPECT_EQ (openDialog(), nullptr);
        }

        void useChain (std::initializer_list<int> kinds)
        {
            MasterSettings s;
            s.chainOn = true;
            for (int k : kinds)
                s.blocks[(size_t) s.blockCount++] = makeMasterBlock (k, 0);
            panel->setSettings (s);
        }

        juce::StringArray boxItems() const
        {
            juce::StringArray items;
            for (int i = 0; i < panel->presetBox.getNumItems(); ++i)
                items.add (panel->presetBox.getItemText (i));
            return items;
        }
    };
}

TEST_F (ChainPresets, SavedThroughTheDialogAsTabbedLinesWithoutATrailingBreak)
{
    // An empty chain opens no dialog.
    panel->savePreset();
    EXPECT_EQ (openDialog(), nullptr);

    useChain ({ masterWidth, masterLimiter });
    panel->savePreset();
    auto* dialog = openDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My chain");
    // The tab is dropped, not turned into a space, giving "Wide". Left in, it would end the name
    // early when the line is read back.
    answerDialog ("  Wi\tde  ", "Save");   // tab and outer spaces go
    // Taken now, because the next `useChain` replaces the settings that were saved under "Wide".
    const auto wideText = masterSettingsToString (panel->settings);

    useChain ({ masterEq });
    panel->savePreset();
    answerDialog ("Other", "Save");
    panel->savePreset();
    answerDialog ("   ", "Save");          // spaces only: nothing saved
    panel->savePreset();
    answerDialog ("Ignored", "Cancel");

    // jq reads the session file itself, so this checks what reached the disk. With `-j` it adds no
    // line break of its own, so one at the end of the value would show.
    const auto stored = run ({ "jq", "-j", ".chainPresets", sessionFile().getFullPathName() });
    EXPECT_EQ (stored, "Wide\t" + wideText + "\nOther\t" + masterSettingsToString (panel->settings));
    // The path is passed as `$0`, so the shell needs no quoting for it. `od -c` spells a tab as \t
    // and a line break as \n, which makes both countable.
    const auto bytes = run ({ "sh", "-c", "jq -j .chainPresets \"$0\" | od -c", sessionFile().getFullPathName() });
    EXPECT_TRUE (bytes.contains ("\\t")) << bytes;
    EXPECT_EQ (bytes.fromFirstOccurrenceOf ("\\n", false, false).contains ("\\n"), false) << "one line break only: " << bytes;
    // The six built-in presets come first, then the saved ones. A saved "Wide" stands beside the
    // built-in one and does not replace it.
    EXPECT_EQ (boxItems(), juce::StringArray ({ "Clean", "Warm tape", "Vintage", "Loud", "Wide", "Podcast", "Wide", "Other" }));
    // Saved presets count from id 1000, clear of the built-in ids that start at 1.
    EXPECT_EQ (panel->presetBox.getItemId (6), 1000);
    EXPECT_EQ (reports, 0);   // saving changes the list, not the chain
}

TEST_F (ChainPresets, SavingOverANameReplacesEveryPresetOfThatName)
{
    SettingsStore::setSessionString ("chainPresets", "Wide\told\nKeep\tk\nWide\told2");
    useChain ({ masterLimiter });
    panel->savePresetNamed ("Wide");
    const auto list = panel->loadPresets();
    // Both "Wide" lines get the new chain in their old places and nothing is appended, so the list
    // keeps its three entries and its order.
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].text, masterSettingsToString (panel->settings));
    EXPECT_EQ (list[1], (SavedChainPreset { "Keep", "k" }));
    EXPECT_EQ (list[2].text, list[0].text);

    // A name of 60 characters is cut to 48.
    panel->savePresetNamed (juce::String::repeatedString ("n", 60));
    EXPECT_EQ (panel->loadPresets().back().name.length(), 48);
}

TEST_F (ChainPresets, StoredValuesAreReadLineByLine)
{
    struct Case { const char* stored; std::vector<SavedChainPreset> expected; };
    // A line splits at its first tab, so a later one belongs to the chain text: "C", "th\tree".
    // Lines without a tab are skipped, \r\n and a lone \r end a line as \n does, and spaces stay,
    // unlike those around a name typed into the dialog.
    const Case cases[] {
        { "A\tone\nno tab here\nC\tthree", { { "A", "one" }, { "C", "three" } } },
        { "A\tone\r\nB\ttwo\rC\tth\tree", { { "A", "one" }, { "B", "two" }, { "C", "th\tree" } } },
        { "", {} },
        { " sp \t x ", { { " sp ", " x " } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (savedPresetsFromText (c.stored), c.expected) << c.stored;

    // A megabyte of text without tabs lists nothing and costs no crash.
    SettingsStore::setSessionString ("chainPresets", juce::String::repeatedString ("x", 1 << 20));
    panel->fillPresetBox();
    // Only the six built-in presets are left.
    EXPECT_EQ (panel->presetBox.getNumItems(), 6);
}

TEST_F (ChainPresets, ChoosingAPresetReplacesTheChainButKeepsTheImager)
{
    MasterSettings s;
    // These differ from the defaults, so an imager that was kept can be told from one that was
    // reset.
    s.imager.on = true;
    s.imager.width = 1.7f;
    s.imager.stereoizeMode = 1;
    panel->setSettings (s);
    MasterSettings reported;
    // Takes the place of the fixture's callback, to keep the reported settings as well as the
    // count.
    panel->onChange = [&] (const MasterSettings& r) { reported = r; ++reports; };

    panel->presetBox.setSelectedId (4, juce::sendNotificationSync);   // "Loud"
    EXPECT_EQ (reports, 1);
    EXPECT_EQ (reported.lufsTarget, -9.0f);
    EXPECT_EQ (reported.blockCount, 3);
    EXPECT_TRUE (reported.chainOn);
    EXPECT_EQ (reported.imager, s.imager);
    EXPECT_EQ (reported.blocks[2].kind, masterLimiter);
    EXPECT_EQ (reported.blocks[2].params[0], 6.0f);
    EXPECT_EQ (reported.blocks[2].params[1], -0.5f);
    EXPECT_EQ (panel->selectedBlock, 0);
    // A ComboBox tells its listeners only of a changed choice. Clearing it after each load lets
    // the same preset be chosen twice in a row.
    EXPECT_EQ (panel->presetBox.getSelectedId(), 0);
    EXPECT_EQ (panel->presetBox.getText(), "");   // nothing selected: "Presets" shows
    EXPECT_EQ (panel->presetBox.getTextWhenNothingSelected(), "Presets");

    // A saved text that is not a chain loads the defaults with the imager kept.
    SettingsStore::setSessionString ("chainPresets", "Broken\tnot a chain");
    // The string was written behind the panel's back, so id 1000 exists in the box only after this
    // refill.
    panel->fillPresetBox();
    panel->presetBox.setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_EQ (reported.blockCount, 0);
    EXPECT_FALSE (reported.chainOn);
    EXPECT_EQ (reported.lufsTarget, -14.0f);
    EXPECT_EQ (reported.imager, s.imager);
    EXPECT_EQ (panel->selectedBlock, -1);
}

TEST_F (ChainPresets, TheSaveButtonsMenuRenamesMovesAndDeletes)
{
    // Nothing saved: one disabled item.
    {
        const auto menu = panel->presetMenu();
        juce::PopupMenu::MenuItemIterator it (menu);
        ASSERT_TRUE (it.next());
        EXPECT_EQ (it.getItem().text, "No saved presets yet");
        EXPECT_FALSE (it.getItem().isEnabled);
        // The hint is the only entry.
        EXPECT_FALSE (it.next());
    }
    SettingsStore::setSessionString ("chainPresets", "A\ta\nB\tb\nC\tc");
    juce::StringArray names;
    std::map<int, bool> enabled;
    const auto menu = panel->presetMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        names.add (it.getItem().text);
        // The outer items are the presets, and each carries its actions in a submenu; separators
        // have id 0.
        for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
            if (sub.getItem().itemID != 0)
                enabled[sub.getItem().itemID] = sub.getItem().isEnabled;
    }
    EXPECT_EQ (names, juce::StringArray ({ "A", "B", "C" }));
    // An id is 100 + 10 * position + action, where 1 renames, 2 moves up, 3 moves down and 4
    // deletes. Three presets with four actions make 12.
    EXPECT_EQ (enabled.size(), 12u);
    EXPECT_FALSE (enabled[102]);   // first cannot move up
    EXPECT_FALSE (enabled[123]);   // last cannot move down
    EXPECT_TRUE (enabled[112] && enabled[113] && enabled[121] && enabled[104]);

    // Positions are those of the list at the time of the call: A B C becomes A C B, then deleting
    // position 0 leaves C B. 100 holds no action, and 151 would be a sixth preset.
    panel->presetMenuResult (113);   // B down
    panel->presetMenuResult (104);   // delete A
    panel->presetMenuResult (100);   // ignored
    panel->presetMenuResult (151);   // no such preset
    EXPECT_EQ (SettingsStore::sessionString ("chainPresets"), "C\tc\nB\tb");

    // B now stands at position 1, so its rename id is 111.
    panel->presetMenuResult (111);   // rename B
    answerDialog ("  Bee ", "Rename");
    EXPECT_EQ (SettingsStore::sessionString ("chainPresets"), "C\tc\nBee\tb");
    // Index 7 is past the six built-in presets and C, and the box shows the new name without a
    // refill from the test.
    EXPECT_EQ (panel->presetBox.getItemText (7), "Bee");

    // A dialog answered after its panel is gone does nothing.
    panel->presetMenuResult (111);
    ASSERT_NE (openDialog(), nullptr);
    openDialog()->getTextEditor ("name")->setText ("Late");
    panel.reset();
    // The dialog outlives the panel, so its answer arrives when there is no panel left to take it.
    // Result 1 stands for accepting, and running the messages gives a late answer the chance to do
    // harm.
    openDialog()->exitModalState (1);
    pump (60);
    EXPECT_EQ (SettingsStore::sessionString ("chainPresets"), "C\tc\nBee\tb");
}

TEST_F (ChainPresets, ARightOrControlClickOnSaveOpensTheMenuAndDoesNotSave)
{
    panel->setVisible (true);
    useChain ({ masterLimiter });
    auto& save = panel->saveButton;
    const juce::Point<float> mid (5.0f, 5.0f);
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // The event is made on the button but handed to the panel's `mouseDown`, which has to
        // recognise a press on Save.
        const auto e = UiTest::mouseAt (save, mid, mid, 1, mods);
        panel->mouseDown (e);
        EXPECT_TRUE (panel->suppressSaveClick);
        // JUCE buttons also click for the right mouse button, so the flag set by the press has to
        // hold back this save.
        save.onClick();   // the click that follows the press
        EXPECT_EQ (openDialog(), nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        pump (20);
    }
    // A plain click saves again.
    panel->mouseDown (UiTest::mouseAt (save, mid, mid));
    save.onClick();
    ASSERT_NE (openDialog(), nullptr);
    answerDialog ("Solo", "Save");
    // One preset in all: the two menu clicks saved nothing.
    EXPECT_EQ (panel->loadPresets().size(), 1u);
}
