// The keyboard synth's patch library and patch actions, driven through the
// real keys panel: chooser menu, choice files, migration, the naming dialog,
// import, export and folder deletion.

#include "KeyboardSynthRollTestUtil.h"
#include "instruments/KeyboardSynthPanels.h"
#include "instruments/SynthPatchFactory.h"
#include "instruments/SynthPatchTfi.h"
#include "support/TmpfsMount.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace rolltest;

namespace
{
// A copy of the item's fields, taken while the iterator stands on it, so a list made by walk() or
// topLevel() stays readable after refreshPatchMenu() has rebuilt the menu.
struct MenuEntry
{
    // The number choose() takes: j + 1 for factory patch j (Init is 1), 1000 and up for listed
    // files, 9001 to 9007 for the actions, -1 for the "(empty)" placeholder.
    int id;
    juce::String text;
    bool enabled;
    bool isSubMenu;
};

// Every entry of a menu in depth-first order (submenus too).
std::vector<MenuEntry> walk (juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator || item.isSectionHeader)
            continue;
        out.push_back ({ item.itemID, item.text, item.isEnabled, item.subMenu != nullptr });
    }
    return out;
}

// The entries directly in a menu.
std::vector<MenuEntry> topLevel (juce::PopupMenu& menu)
{
    std::vector<MenuEntry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        // Dropping separators and headers lets the tests address entries by position: in the 101
        // menu Init is at 0, category c at c + 1 and the seven actions are the last seven.
        if (! item.isSeparator && ! item.isSectionHeader)
            out.push_back ({ item.itemID, item.text, item.isEnabled, item.subMenu != nullptr });
    }
    return out;
}

// Looks through the direct children and compares the name with its case, so "bass" and "Bass" are
// two menus. The result belongs to the menu's item and must not be used once the menu has been
// rebuilt. Returns null when no submenu has that name.
juce::PopupMenu* subMenu (juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
        if (it.getItem().text == name && it.getItem().subMenu != nullptr)
            return it.getItem().subMenu.get();
    return nullptr;
}

// The parent folders are created first, so a test can name a path such as Bass/Mine/Old directly.
// A failed ASSERT in here leaves just this helper, and the calling test goes on with a failure
// recorded.
void writePatch (const juce::File& f, const KeyboardSynth::Settings& s)
{
    f.getParentDirectory().createDirectory();
    ASSERT_TRUE (KeyboardSynth::writePatchFile (f, s));
}

// The cutoff is stored divided by 4000: 1000 becomes 0.25 and 1500 becomes 0.375 before
// sanitizeSettings() goes over the result. Passing different cutoffs makes patches of the same
// model differ in content.
KeyboardSynth::Settings patchWithCutoff (int model, float cutoff)
{
    auto s = KeyboardSynth::defaultSettings();
    s.model = model;
    s.sh101.cutoff = cutoff / 4000.0f;
    s.mega.feedback = 3;
    return KeyboardSynth::sanitizeSettings (s);
}

// Returns the content untrimmed, so a comparison with "factory:12" also fails on a trailing blank
// or line end.
juce::String fileBytes (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return m.toString();
}

// Drives the real panel without mouse input. A test changes the disk or the synth, calls
// refreshPatchMenu(), then reads root() or passes an id to choose(). The accessors fetch the panel
// and its menu anew on each call, so no reference to a replaced menu is kept.
struct PatchLibrary : RollFixture
{
    KeyboardSynth::KeysPanel& panel() { return *synth->getKeysPanel(); }
    juce::PopupMenu& root() { return *panel().patchBox.getRootMenu(); }
    juce::File patches() { return synth->patchFolder(); }

    // Switches the model without going through a menu pick. The lock covers the patch change and
    // is released before the panel is refreshed. Both records of the current choice are cleared,
    // so nothing picked under the former model carries over into the rebuilt menu.
    void useModel (int model)
    {
        {
            const ScopedLock sl (synth->lock);
            synth->patch.model = model;
            synth->applySettings();
        }
        panel().factoryIndex = -1;
        panel().currentFile = juce::File();
        panel().refreshPatchMenu();
    }

    // Finds an entry by its shown text, which for a file is its name without the extension.
    // Folders are passed over, the first match in menu order wins, and 0, which JUCE does not
    // accept as an item id, means not found. Ids follow the listing, so ask again after a refresh.
    int idOf (const juce::String& text)
    {
        for (const auto& e : walk (root()))
            if (e.text == text && ! e.isSubMenu)
                return e.id;
        return 0;
    }
};
} // namespace

TEST_F (PatchLibrary, The101MenuListsInitFactoryPatchesByCategoryAndTheActions)
{
    panel().refreshPatchMenu();
    const auto top = topLevel (root());
    // Init, eight categories and seven actions make 16. The check has to stop the test here,
    // because the lines below index from both ends of the list.
    ASSERT_GE (top.size(), 16u);
    EXPECT_EQ (top[0].id, 1);
    EXPECT_EQ (top[0].text, "Init");
    const juce::StringArray names { "Leads", "Bass", "Keys", "Brass", "Pads", "Plucks", "Drums", "FX" };
    for (int c = 0; c < names.size(); ++c)
    {
        EXPECT_EQ (top[(size_t) c + 1].text, names[c]);
        // e.id - 1 is a factory index as long as the category holds factory patches alone; a user
        // file in it would have an id from 1000 up.
        for (const auto& e : walk (*subMenu (root(), names[c])))
            EXPECT_EQ (factoryPatchCategory101 (e.id - 1), c) << e.text;
    }
    std::vector<int> ids;
    for (const auto& e : walk (root()))
        if (! e.isSubMenu)
            ids.push_back (e.id);
    for (int j = 0; j < factoryPatchCount101; ++j)
        EXPECT_NE (std::find (ids.begin(), ids.end(), j + 1), ids.end()) << j;

    // The actions close the menu in their order; two depend on the folders.
    std::vector<int> actionIds;
    for (auto it = top.end() - 7; it != top.end(); ++it)
        actionIds.push_back (it->id);
    EXPECT_EQ (actionIds, (std::vector<int> { 9001, 9002, 9003, 9007, 9004, 9005, 9006 }));
    // Counted from the end, -4 is id 9007, which deletes a folder, and -1 is id 9006, which goes
    // back to the app's own folder.
    EXPECT_FALSE ((top.end() - 4)->enabled) << "only category folders: nothing to delete";
    EXPECT_FALSE ((top.end() - 1)->enabled) << "no custom folder yet";

    const auto custom = temp / "mine";
    custom.createDirectory();
    panel().patchFolderChosen (custom);
    EXPECT_EQ (lastStatus(), "Synth patches now come from " + custom.getFullPathName() + ".");
    EXPECT_TRUE (topLevel (root()).back().enabled);
    EXPECT_TRUE (custom.getChildFile ("Leads").isDirectory());
    panel().useDefaultFolder();
    EXPECT_EQ (lastStatus(), "Synth patches come from the app's own patch folder again.");
    EXPECT_FALSE (topLevel (root()).back().enabled);
    EXPECT_FALSE (folder().getChildFile ("synth-patch-folder.txt").exists());
}

TEST_F (PatchLibrary, MegaListsOnlyInitAndTheUsersEntriesInTenCategories)
{
    useModel (2);
    writePatch (patches().getChildFile ("Bells/Chime.ovxpatch"), patchWithCutoff (2, 2000.0f));
    panel().refreshPatchMenu();
    const auto top = topLevel (root());
    EXPECT_EQ (top[0].text, "Init");
    const juce::StringArray names { "Bass", "Keys", "Leads", "Brass", "Pads", "Plucks", "Bells", "Organ", "Drums", "FX" };
    for (int c = 0; c < names.size(); ++c)
        EXPECT_EQ (top[(size_t) c + 1].text, names[c]);
    // With id = factory index + 1, the range 2 to 46 stands for factory patches 1 to 45. Id 1
    // stays allowed because Init is listed for this model too.
    for (const auto& e : walk (root()))
        EXPECT_FALSE (e.id >= 2 && e.id <= 46) << e.text;
    const auto bells = walk (*subMenu (root(), "Bells"));
    ASSERT_EQ (bells.size(), 1u);
    EXPECT_EQ (bells[0].text, "Chime");
    EXPECT_EQ (bells[0].id, 1000);
    EXPECT_TRUE (walk (*subMenu (root(), "Organ")).empty()) << "an empty category shows no (empty) entry";
}

TEST_F (PatchLibrary, ListingSortsNaturallyShowsEmptyUserFoldersAndStopsAt4000Files)
{
    panel().refreshPatchMenu();
    for (auto name : { "Lead 10", "Lead 9", "lead 1" })
        writePatch (patches().getChildFile (juce::String (name) + ".ovxpatch"), patchWithCutoff (1, 900.0f));
    patches().getChildFile ("Empty").createDirectory();
    patches().getChildFile ("bass").createDirectory(); // differs from "Bass" only in case
    patches().getChildFile ("Keys/.hidden").create(); // a category holding only a hidden file
    panel().refreshPatchMenu();

    juce::StringArray files;
    // The id range keeps the user's files and leaves out Init, the folders and the actions, which
    // start at 9001.
    for (const auto& e : topLevel (root()))
        if (e.id >= 1000 && e.id < 9000)
            files.add (e.text);
    // Runs of digits compare as numbers and case is ignored. A plain character comparison would
    // put "Lead 10" before "Lead 9" and move "lead 1" to the end.
    EXPECT_EQ (files.joinIntoString ("|"), "lead 1|Lead 9|Lead 10");
    auto* empty = subMenu (root(), "Empty");
    ASSERT_NE (empty, nullptr);
    const auto inside = walk (*empty);
    ASSERT_EQ (inside.size(), 1u);
    EXPECT_EQ (inside[0].text, "(empty)");
    EXPECT_EQ (inside[0].id, -1);
    EXPECT_FALSE (inside[0].enabled);
    // This relies on a file system that tells upper from lower case; on another one, "bass" would
    // be the existing Bass folder and no second menu would appear.
    EXPECT_NE (subMenu (root(), "bass"), nullptr) << "only exact category names are hidden";
    EXPECT_TRUE (walk (*subMenu (root(), "Keys")).size() > 0);

    // 4000 files in all are listed; the next one is not, and cannot be chosen.
    const auto many = patches().getChildFile ("Many");
    many.createDirectory();
    // The files are empty, so listing them must not depend on their content. Together with the
    // three Lead files there are 4003, which puts the tree just over the limit.
    for (int i = 0; i < 4000; ++i)
        many.getChildFile ("p" + juce::String (i) + ".ovxpatch").create();
    panel().refreshPatchMenu();
    EXPECT_EQ (panel().listedFiles.size(), 4000u);
    int highest = 0;
    for (const auto& e : walk (root()))
        if (e.id < 9000)
            highest = std::max (highest, e.id);
    // Ids count up from 1000, so file number 4000 has 1000 + 3999 = 4999. The 5000 chosen below
    // lies past the list and still under the actions, and it must pass without a status message.
    EXPECT_EQ (highest, 4999);
    const auto before = statuses.size();
    panel().choose (5000);
    EXPECT_EQ (statuses.size(), before);
}

TEST_F (PatchLibrary, APickIsOneUndoStepOneStateWriteAndAnExactChoiceFile)
{
    panel().refreshPatchMenu();
    synth->setOctave (5);
    // setOctave() is an undoable change itself, so the counter is reset after it. The state file
    // is deleted for a similar reason: finding it again afterwards proves that the pick wrote it.
    undoSteps = 0;
    rollFile().deleteFile();
    panel().choose (13);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_TRUE (rollFile().existsAsFile());
    EXPECT_EQ (panel().factoryIndex, 12);
    EXPECT_EQ (panel().patchBox.getSelectedId(), 13);
    const auto choice = folder().getChildFile ("synth-patch-choice.txt");
    EXPECT_EQ (fileBytes (choice), "factory:12");
    // od prints each byte, unprintable ones included, so a line end after the number would show up
    // as \n in this row.
    EXPECT_EQ (TestTools::shell ("od -c " + TestTools::quoted (choice) + " | head -1").trim(),
               "0000000   f   a   c   t   o   r   y   :   1   2");
    EXPECT_EQ (synth->octave.load(), 5) << "only Init moves the octave";

    panel().choose (1);
    EXPECT_EQ (synth->octave.load(), 2);
    EXPECT_EQ (fileBytes (choice), "factory:0");

    // An action keeps the shown entry.
    panel().choose (9006);
    EXPECT_EQ (panel().patchBox.getSelectedId(), 1);

    // A user file: "file:" and its path; undo brings the factory patch back.
    const auto file = patches().getChildFile ("Pads/Soft.ovxpatch");
    writePatch (file, patchWithCutoff (1, 777.0f));
    panel().refreshPatchMenu();
    const int id = idOf ("Soft");
    // Stops both when the entry is missing, where idOf() gives 0, and when the text belongs to
    // something other than a file.
    ASSERT_GE (id, 1000);
    panel().choose (id);
    EXPECT_EQ (panel().currentFile, file);
    EXPECT_EQ (panel().patchBox.getSelectedId(), id);
    EXPECT_EQ (fileBytes (choice), "file:" + file.getFullPathName());
    EXPECT_TRUE (panel().deleteButton.isEnabled());

    // A listed file that is not a patch is reported and changes nothing.
    patches().getChildFile ("Junk.json").replaceWithText ("[1, 2]");
    // The file holds valid JSON, but an array instead of an object. It is listed all the same and
    // refused when picked, which leaves Soft as the current patch and adds no undo step.
    panel().refreshPatchMenu();
    undoSteps = 0;
    panel().choose (idOf ("Junk"));
    EXPECT_EQ (lastStatus(), "Junk.json is not a synth patch.");
    EXPECT_EQ (panel().currentFile, file);
    EXPECT_EQ (undoSteps, 0);
}

TEST_F (PatchLibrary, StoredChoicesAreRestoredOnlyWhileTheyStillMatch)
{
    const auto choice = folder().getChildFile ("synth-patch-choice.txt");
    struct Case
    {
        const char* text;
        int patchIndex; // factory patch loaded before the refresh
        int expectedIndex;
    };
    // A stored index counts when it names the factory patch that is loaded. With "factory:7" and
    // patch 3 loaded the two disagree, so the scan answers 3. A negative index, a number too large
    // for a 32-bit int and a relative path are passed over in the same way.
    const Case cases[] = {
        { "factory:7", 7, 7 },            { "factory:7", 3, 3 },  // stale: the scan finds the real one
        { "factory:-3", 3, 3 },           { "factory:99999999999", 0, 0 },
        { "", 5, 5 },                     { "file:relative/x.ovxpatch", 2, 2 },
    };
    for (const auto& c : cases)
    {
        {
            // The patch is put in directly, since choose() would record the pick in the choice
            // file and the panel, while this test needs file and patch to disagree.
            const ScopedLock sl (synth->lock);
            synth->patch.sh101 = factoryPatch101 (c.patchIndex);
        }
        choice.replaceWithText (c.text);
        // Without clearing both records, the answer of the previous case could stand and hide a
        // wrong result.
        panel().factoryIndex = -1;
        panel().currentFile = juce::File();
        panel().refreshPatchMenu();
        EXPECT_EQ (panel().factoryIndex, c.expectedIndex) << c.text;
    }
    // Binary text, a 1 MB file and a FIFO named as the choice: the scan decides.
    const char binary[] = { 'f', 'i', 'l', 'e', ':', '\xff', '\0', '\xfe' };
    choice.replaceWithData (binary, sizeof (binary));
    panel().factoryIndex = -1;
    panel().refreshPatchMenu();
    // The last case of the table left factory patch 2 loaded, so 2 is what the scan must find here
    // and in the two checks that follow.
    EXPECT_EQ (panel().factoryIndex, 2);
    choice.replaceWithText ("factory:7" + juce::String::repeatedString (" ", 1 << 20));
    panel().factoryIndex = -1;
    panel().refreshPatchMenu();
    EXPECT_EQ (panel().factoryIndex, 2);
    choice.deleteFile();
    // The name has to be free, as mkfifo fails on an existing file. Opening a FIFO for reading
    // normally blocks until a writer appears, so a refresh that simply read the choice file would
    // hang here.
    ASSERT_EQ (::mkfifo (choice.getFullPathName().toRawUTF8(), 0600), 0);
    panel().factoryIndex = -1;
    panel().refreshPatchMenu();
    EXPECT_EQ (panel().factoryIndex, 2);
}

TEST_F (PatchLibrary, LegacyPresetsMoveOnceAndTheMarkerHoldsOne)
{
    const auto legacy = folder().getChildFile ("synth-presets");
    writePatch (legacy.getChildFile ("Old Lead.json"), patchWithCutoff (1, 1500.0f));
    // With the marker gone, the next refresh treats the old presets as not yet taken over. It
    // copies them under the new extension and leaves the originals in place.
    folder().getChildFile ("synth-presets-moved").deleteFile();
    panel().refreshPatchMenu();
    const auto copied = patches().getChildFile ("Old Lead.ovxpatch");
    EXPECT_TRUE (copied.existsAsFile());
    EXPECT_EQ (fileBytes (folder().getChildFile ("synth-presets-moved")), "1");
    EXPECT_TRUE (legacy.getChildFile ("Old Lead.json").existsAsFile());
    copied.deleteFile();
    // The marker is there now, so the deleted copy stays deleted although its original still
    // exists. Otherwise a patch the user removed would come back on each refresh.
    panel().refreshPatchMenu();
    EXPECT_FALSE (copied.exists());
}

TEST (PatchNames, CleaningKeepsLettersDigitsSpaceHyphenUnderscoreUpTo40)
{
    // Unwanted characters go first, then the text is cut to 40 characters, then its ends are
    // trimmed. Fifty letters become 40, or eight times "abcde". 39 letters, two spaces and "b" are
    // cut after the first space, and trimming that space leaves 39. Tabs and line ends vanish
    // without leaving a space. The long run of control characters shows that filtering comes
    // before the cut.
    const std::pair<juce::String, juce::String> cases[] = {
        { "  My/Sound! ", "MySound" },
        { juce::String::repeatedString ("abcde", 10), juce::String::repeatedString ("abcde", 8) },
        { juce::String::repeatedString ("a", 39) + "  b", juce::String::repeatedString ("a", 39) },
        { "!!!", "" },
        { "Tab\tand\nnew line", "Tabandnew line" },
        { "Bass-2_x", "Bass-2_x" },
        { juce::String::repeatedString ("\x01", 1 << 20) + "ok", "ok" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (cleanPatchName (in), out) << in.substring (0, 60);
}

TEST_F (PatchLibrary, SavingCleansTheNameAndRefusesAnEmptyOne)
{
    panel().refreshPatchMenu();
    juce::StringArray labels;
    std::vector<juce::File> folders;
    int index = -1;
    // Category 1 is Bass. The search starts at 1 to pass over Init at index 0, and the patch found
    // is then chosen by its menu id, one higher.
    int bassIndex = 1;
    while (factoryPatchCategory101 (bassIndex) != 1)
        ++bassIndex;
    panel().choose (bassIndex + 1);
    // Fills labels and folders in parallel, so one index serves both, and sets index to the
    // suggested folder. saveChosen() takes the same two lists back with the position picked.
    panel().folderChoices (labels, folders, index);
    EXPECT_EQ (labels[0], "Patch folder (top)");
    EXPECT_EQ (folders[(size_t) index], patches().getChildFile ("Bass")) << "a factory patch suggests its category";

    EXPECT_FALSE (panel().saveChosen ("!!!", 0, labels, folders));
    EXPECT_EQ (lastStatus(), "Name the patch with letters or numbers.");
    ASSERT_TRUE (panel().saveChosen ("  My/Sound! ", index, labels, folders));
    const auto saved = patches().getChildFile ("Bass/MySound.ovxpatch");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (lastStatus(), "Saved MySound in Bass.");
    EXPECT_EQ (panel().currentFile, saved);
    EXPECT_EQ (fileBytes (folder().getChildFile ("synth-patch-choice.txt")), "file:" + saved.getFullPathName());
    EXPECT_EQ (TestTools::shell ("jq -r '.patch.model' " + TestTools::quoted (saved)).trim(), "1");

    // A save that fails says why: a folder stands where the file goes.
    ASSERT_TRUE (patches().getChildFile ("Bass/Blocked.ovxpatch").createDirectory());
    EXPECT_FALSE (panel().saveChosen ("Blocked", index, labels, folders));
    EXPECT_EQ (lastStatus(), "Could not save the patch Blocked: Is a directory.");
}

TEST_F (PatchLibrary, TheDialogLaysOutSubmitsAndCancels)
{
    {
        PresetSaveDialog plain ("New folder", "New folder", "Name it.", {}, 0);
        EXPECT_EQ (plain.getBounds().getWidth(), 380);
        EXPECT_EQ (plain.getHeight(), 168);
        EXPECT_EQ (plain.folderBox, nullptr);
    }
    PresetSaveDialog d ("Save patch", "My sound", "Name this synth sound, and pick its folder.", { "Top", "Bass", "Keys" }, 1);
    d.resized();
    // The folder row accounts for the 38 pixels over the plain dialog's 168: the name field starts
    // at 74 and the folder box at 112, a 28 pixel row plus a gap of 10.
    EXPECT_EQ (d.getHeight(), 206);
    EXPECT_EQ (d.nameEditor.getY(), 74);
    EXPECT_EQ (d.nameEditor.getHeight(), 28);
    ASSERT_NE (d.folderBox, nullptr);
    EXPECT_EQ (d.folderBox->getY(), 112);
    // The box's ids are the folder index plus one, because JUCE uses id 0 for nothing selected.
    // Index 1 therefore shows as id 2, and submitting hands back 1.
    EXPECT_EQ (d.folderBox->getSelectedId(), 2);
    EXPECT_EQ (d.cancelButton.getBounds(), juce::Rectangle<int> (380 - 16 - 84, 154, 84, 28));
    EXPECT_EQ (d.saveButton.getRight(), d.cancelButton.getX() - 8);
    EXPECT_EQ (d.closeButton.getBounds(), juce::Rectangle<int> (348, 0, 32, 32));

    std::vector<std::pair<juce::String, int>> calls;
    bool accept = false;
    // The return value decides what happens to the dialog: false keeps it open for another try,
    // true closes it.
    d.onSave = [&] (const juce::String& name, int index)
    {
        calls.push_back ({ name, index });
        return accept;
    };
    d.nameEditor.setText ("  odd name! ");
    EXPECT_TRUE (d.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, "  odd name! ") << "the callback cleans the name";
    EXPECT_EQ (calls[0].second, 1);
    EXPECT_FALSE (d.closing) << "a refused name keeps it open";
    accept = true;
    // triggerClick() only posts the click, so the message loop has to run before the callback is
    // reached.
    d.saveButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (calls.size(), 2u);
    EXPECT_TRUE (d.closing);
    d.submit();
    EXPECT_EQ (calls.size(), 2u) << "closing happens once";
}

TEST_F (PatchLibrary, EscapeCancelsAnOpenDialog)
{
    panel().setBounds (0, 0, 600, 300);
    panel().addToDesktop (0);
    panel().runAction (9003);
    ASSERT_NE (panel().dialog, nullptr);
    // The panel's pointer turns null once the dialog is deleted, which is how the test sees that
    // it has gone. The raw pointer d does not, so it must not be used after the message loop has
    // run below.
    auto* d = dynamic_cast<PresetSaveDialog*> (panel().dialog.getComponent());
    ASSERT_NE (d, nullptr);
    EXPECT_EQ (d->title, "New folder");
    EXPECT_TRUE (d->isCurrentlyModal());
    d->nameEditor.setText ("Mine");
    d->folderBox->setSelectedId (2); // the first folder under the top: Bass
    d->submit();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel().dialog, nullptr);
    EXPECT_EQ (lastStatus(), "Made the folder Mine.");
    EXPECT_TRUE (patches().getChildFile ("Bass/Mine").isDirectory());

    panel().runAction (9003);
    ASSERT_NE (panel().dialog, nullptr);
    EXPECT_TRUE (panel().dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (panel().dialog, nullptr);
    panel().removeFromDesktop();
}

TEST_F (PatchLibrary, ImportTakesFreeNamesSkipsWrongTfisAndJunk)
{
    useModel (2);
    const auto source = temp / "in";
    source.createDirectory();
    const auto bass = source.getChildFile ("Bass.ovxpatch");
    writePatch (bass, patchWithCutoff (2, 1000.0f));
    writePatch (source.getChildFile ("Lead1.json"), patchWithCutoff (2, 1000.0f));
    writePatch (source.getChildFile ("Pad (2).ovxpatch"), patchWithCutoff (2, 1000.0f));
    const auto target = patches();
    writePatch (target.getChildFile ("Lead1.ovxpatch"), patchWithCutoff (2, 1000.0f));
    writePatch (target.getChildFile ("Pad (2).ovxpatch"), patchWithCutoff (2, 1000.0f));

    panel().importFiles ({ bass }, target);
    // Bass is taken by the first import and becomes Bass2. Lead1 already ends in a digit, so it
    // gets an underscore, Lead1_2, where a bare 2 would read as Lead12. Pad (2) has its bracketed
    // number raised to 3. The last file imported becomes the current one.
    panel().importFiles ({ bass, source.getChildFile ("Lead1.json"), source.getChildFile ("Pad (2).ovxpatch") }, target);
    for (auto name : { "Bass", "Bass2", "Lead1_2", "Pad (3)" })
        EXPECT_TRUE (target.getChildFile (juce::String (name) + ".ovxpatch").existsAsFile()) << name;
    EXPECT_EQ (lastStatus(), "Imported 3 patches.");
    EXPECT_EQ (panel().currentFile, target.getChildFile ("Pad (3).ovxpatch"));

    // Three files: a good TFI, a 41-byte one and a patch; junk is never copied.
    auto tfi = writeTfi (Mega::Settings {});
    const auto good = source.getChildFile ("Good.tfi"), shortOne = source.getChildFile ("Short.TFI");
    good.replaceWithData (tfi.data(), tfi.size());
    // A whole TFI file is 42 bytes, so this one is a single byte short and must be skipped.
    shortOne.replaceWithData (tfi.data(), 41);
    const auto junk = source.getChildFile ("Junk.ovxpatch");
    junk.replaceWithText ("not json");
    panel().importFiles ({ good, shortOne, bass, junk }, target);
    EXPECT_EQ (lastStatus(), "Imported 2 patches.");
    EXPECT_TRUE (target.getChildFile ("Good.ovxpatch").existsAsFile());
    EXPECT_FALSE (target.getChildFile ("Short.ovxpatch").exists());
    EXPECT_FALSE (target.getChildFile ("Junk.ovxpatch").exists());
    // Bass and Bass2 exist by now, so the third copy is Bass3. The junk file after it in the list
    // is skipped and does not change which patch is current.
    EXPECT_EQ (panel().currentFile, target.getChildFile ("Bass3.ovxpatch"));
    EXPECT_EQ (TestTools::shell ("jq -r '.patch.model' " + TestTools::quoted (target.getChildFile ("Good.ovxpatch"))).trim(), "2");

    panel().importFiles ({ shortOne }, target);
    EXPECT_EQ (lastStatus(), "No patches imported.");
    panel().importFiles ({ bass }, target);
    EXPECT_EQ (lastStatus(), "Imported 1 patch.");
}

TEST_F (PatchLibrary, ExportWritesATfiForMegaAndAPatchFileOtherwise)
{
    const auto out = temp / "out";
    out.createDirectory();
    useModel (2);
    const auto tfi = out.getChildFile ("Voice.tfi");
    // The old content shows that exporting replaces the file: appending to these three bytes would
    // give 45 instead of 42.
    tfi.replaceWithText ("old");
    panel().exportTo (tfi);
    EXPECT_EQ (lastStatus(), "Exported Voice.tfi.");
    EXPECT_EQ (TestTools::run ({ "/usr/bin/python3", "-c", "import sys; print(len(open(sys.argv[1],'rb').read()))", tfi.getFullPathName() }).trim(),
               "42");

    useModel (1);
    panel().exportTo (out.getChildFile ("Tone.tfi"));
    EXPECT_FALSE (out.getChildFile ("Tone.tfi").exists());
    EXPECT_TRUE (out.getChildFile ("Tone.ovxpatch").existsAsFile());
    EXPECT_EQ (lastStatus(), "Exported Tone.ovxpatch.");
    out.getChildFile ("blocker").replaceWithText ("a file, not a folder");
    // The parent is a regular file, so nothing can be created below it. The message names the file
    // with the extension that the export added.
    panel().exportTo (out.getChildFile ("blocker/Tone"));
    EXPECT_EQ (lastStatus(), "Could not export Tone.ovxpatch.");
}

TEST_F (PatchLibrary, DeletingAFolderMovesItToTheTrashAndClearsAChoiceInside)
{
    TempFolder trashHome;
    // The trash is found through XDG_DATA_HOME, so pointing it at a temporary folder keeps the
    // test out of the user's own trash. The old value is copied at once, because setenv() may
    // invalidate the pointer from getenv().
    const char* old = std::getenv ("XDG_DATA_HOME");
    const juce::String previous = old != nullptr ? juce::String (old) : juce::String();
    ::setenv ("XDG_DATA_HOME", trashHome.folder.getFullPathName().toRawUTF8(), 1);

    panel().refreshPatchMenu();
    const auto mine = patches().getChildFile ("Bass/Mine");
    writePatch (mine.getChildFile ("a.ovxpatch"), patchWithCutoff (1, 600.0f));
    writePatch (mine.getChildFile ("Old/b.json"), patchWithCutoff (1, 600.0f));
    writePatch (mine.getChildFile ("c.ovxpatch"), patchWithCutoff (1, 650.0f));
    panel().refreshPatchMenu();
    panel().choose (idOf ("a"));
    ASSERT_EQ (panel().currentFile, mine.getChildFile ("a.ovxpatch"));

    std::vector<juce::File> offered;
    auto menu = panel().deleteFolderMenu (offered);
    // Mine and its subfolder Old are offered, while the category folder Bass that holds them is
    // not.
    ASSERT_EQ (offered.size(), 2u);
    EXPECT_EQ (offered[0], mine);
    EXPECT_EQ (walk (menu)[0].text, "Bass / Mine");
    auto confirm = panel().confirmDeleteMenu (mine);
    // The question is read with a bare iterator because walk() leaves out section headers; its
    // first entry is the delete command below the question. The 3 counts a, c and Old/b.json, so
    // subfolders and both extensions are included.
    juce::PopupMenu::MenuItemIterator it (confirm);
    ASSERT_TRUE (it.next());
    EXPECT_EQ (it.getItem().text, "Delete Mine and its 3 patches?");
    EXPECT_EQ (walk (confirm)[0].text, "Delete (goes to the Trash)");

    panel().deleteFolderConfirmed (mine);
    EXPECT_EQ (lastStatus(), "Deleted the folder Mine.");
    EXPECT_FALSE (mine.exists());
    const auto info = trashHome / "Trash/info/Mine.trashinfo";
    ASSERT_TRUE (info.existsAsFile());
    // The trash record keeps the original path percent-encoded, so a space in it is written as
    // %20.
    EXPECT_TRUE (info.loadFileAsString().contains ("Path=" + mine.getFullPathName().replace (" ", "%20")));
    EXPECT_TRUE (info.loadFileAsString().contains ("DeletionDate="));
    EXPECT_TRUE ((trashHome / "Trash/files/Mine/c.ovxpatch").existsAsFile());
    // The chosen patch lay inside the deleted folder, so the panel must forget it and clear the
    // stored choice as well.
    EXPECT_EQ (panel().currentFile, juce::File());
    EXPECT_EQ (fileBytes (folder().getChildFile ("synth-patch-choice.txt")), "");

    // A folder that cannot be moved stays and is reported.
    panel().deleteFolderConfirmed (patches().getChildFile ("Gone"));
    EXPECT_EQ (lastStatus(), "Could not delete Gone.");

    if (previous.isNotEmpty())
        ::setenv ("XDG_DATA_HOME", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_DATA_HOME");
}

// A patch or folder on another disk than the home trash goes to that disk's
// trash instead of failing.
TEST_F (PatchLibrary, PatchesOnAnotherDiskAreDeletedToItsTrash)
{
    TmpfsMount disk;
    if (! disk.mounted)
        GTEST_SKIP() << disk.skipReason();
    // A rename cannot cross file systems, so a volume has a trash of its own at its top, named
    // after the user's id.
    const auto trash = disk / (".Trash-" + juce::String ((int) ::getuid()) + "/files");
    const auto mine = disk / "Mine";
    writePatch (mine.getChildFile ("a.ovxpatch"), patchWithCutoff (1, 600.0f));
    panel().deleteFolderConfirmed (mine);
    EXPECT_EQ (lastStatus(), "Deleted the folder Mine.");
    EXPECT_FALSE (mine.exists());
    EXPECT_TRUE (trash.getChildFile ("Mine/a.ovxpatch").existsAsFile());

    const auto zap = disk / "Zap.ovxpatch";
    writePatch (zap, patchWithCutoff (1, 700.0f));
    // deletePatch() works on the current file, so setting that directly is enough and the file
    // need not be listed in the menu.
    panel().currentFile = zap;
    panel().deletePatch();
    EXPECT_EQ (lastStatus(), "Deleted Zap.");
    EXPECT_FALSE (zap.exists());
    EXPECT_TRUE (trash.getChildFile ("Zap.ovxpatch").existsAsFile());
}

TEST_F (PatchLibrary, SymlinkLoopsAreWalkedOnceAndNonPatchesAreNeverOpened)
{
    panel().refreshPatchMenu();
    const auto loop = patches().getChildFile ("Loop");
    loop.createDirectory();
    // The link leads back to its own parent, so a walk that followed it blindly would find Loop,
    // Loop/again, Loop/again/again and so on. The bound of 40 labels leaves room for the
    // categories and a few folders.
    ASSERT_TRUE (loop.createSymbolicLink (loop.getChildFile ("again"), true));
    ASSERT_EQ (::mkfifo (patches().getChildFile ("Pipe.ovxpatch").getFullPathName().toRawUTF8(), 0600), 0);
    juce::StringArray labels;
    std::vector<juce::File> folders;
    int index = 0;
    panel().folderChoices (labels, folders, index);
    EXPECT_LT (labels.size(), 40);
    panel().refreshPatchMenu();
    panel().choose (idOf ("Pipe"));
    EXPECT_EQ (lastStatus(), "Pipe.ovxpatch is not a synth patch.");
}

TEST_F (PatchLibrary, PreviousAndNextStepThroughThePatchesAndWrap)
{
    writePatch (patches().getChildFile ("Zed.ovxpatch"), patchWithCutoff (1, 1234.0f));
    panel().refreshPatchMenu();
    panel().choose (1);
    std::vector<int> order;
    // Keeps what stepping can land on: Init, factory patches and files. The actions start at 9001,
    // and the "(empty)" placeholder is -1 and disabled.
    for (const auto& e : walk (root()))
        if (! e.isSubMenu && e.enabled && e.id >= 1 && e.id <= 9000)
            order.push_back (e.id);
    panel().stepPatch (1);
    EXPECT_EQ (panel().patchBox.getSelectedId(), order[1]);
    // The first step back returns to Init, the second goes past the start. Zed lies at the top of
    // the patch folder and is listed after the categories, which makes it the last entry.
    panel().stepPatch (-1);
    panel().stepPatch (-1);
    EXPECT_EQ (panel().patchBox.getSelectedId(), order.back()) << "wraps to the last entry";
    EXPECT_EQ (panel().currentFile, patches().getChildFile ("Zed.ovxpatch"));
}
