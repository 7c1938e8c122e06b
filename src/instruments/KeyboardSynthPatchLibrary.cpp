// The keyboard synth's patch library: patch folders, the pointer and choice
// files, the one-time migration and the patch chooser's menu.

#include "instruments/KeyboardSynthPanels.h"
#include "instruments/KeyboardSynthPatchFiles.h"
#include "instruments/SynthPatchFactory.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"
#include "audio/AudioFileHelpers.h"

#include <algorithm>
#include <limits>

using ScopedLock = juce::SpinLock::ScopedLockType;

namespace PatchFiles
{
// stat follows symbolic links, so a link to a regular file counts. Folders, pipes and devices
// don't, nor does a path that can't be examined. Callers test this before opening, since opening a
// pipe could block.
bool isRegularFile (const juce::File& f)
{
    struct stat st {};
    return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISREG (st.st_mode);
}

juce::String readSmallText (const juce::File& f)
{
    // A missing file and a blank one give the same empty text, so callers can't tell them apart.
    if (! isRegularFile (f) || f.getSize() > maxTextFileBytes)
        return {};
    return f.loadFileAsString().trim();
}

bool writeText (const juce::File& f, const juce::String& text)
{
    return FileReplace::replaceWithText (f, text.replace ("\r\n", "\n").replace ("\n", "\r\n"), false);
}

// The order matters as well as the names: refreshPatchMenu compares the position in the 101 list
// with factoryPatchCategory101. The lists are static, so the returned reference stays valid.
const juce::StringArray& categories (int model)
{
    static const juce::StringArray sh101 { "Leads", "Bass", "Keys", "Brass", "Pads", "Plucks", "Drums", "FX" };
    static const juce::StringArray mega { "Bass", "Keys", "Leads", "Brass", "Pads", "Plucks", "Bells", "Organ", "Drums", "FX" };
    return model == 2 ? mega : sh101;
}

// Stops at the first character that is not a digit: "12abc" gives 12, "-7" gives -7 and "+5" gives
// 0.
int parseIndex (const juce::String& text)
{
    auto t = text.trim();
    bool negative = false;
    if (t.startsWithChar ('-'))
    {
        negative = true;
        t = t.substring (1);
    }
    long long v = 0;
    bool any = false;
    for (auto c : t)
    {
        if (c < '0' || c > '9')
            break;
        any = true;
        // Clamping after each digit keeps v * 10 + 9 far inside long long, however many digits
        // follow.
        v = std::min (v * 10 + (c - '0'), (long long) std::numeric_limits<int>::max());
    }
    if (! any)
        return 0;
    return (int) (negative ? -v : v);
}

std::vector<juce::File> sortedChildren (const juce::File& folder, int what, const juce::String& pattern)
{
    auto found = folder.findChildFiles (what, false, pattern, juce::File::FollowSymlinks::yes);
    std::vector<juce::File> list (found.begin(), found.end());
    // The file system promises no order, and menu ids are handed out in the order of this list.
    std::sort (list.begin(), list.end(), MainHelpers::naturalFileOrder);
    return list;
}

// Depth 32 is still entered and 33 is not. The depth test comes first, so a folder refused for
// depth isn't recorded and can still be visited by a shorter route.
bool firstVisit (const juce::File& folder, int depth, std::set<juce::String>& visited)
{
    if (depth > maxFolderDepth)
        return false;
    // insert() reports false for a path already in the set, which is what ends a loop of symbolic
    // links.
    return visited.insert (realPath (folder)).second;
}

juce::String realPath (const juce::File& f)
{
    char buffer[PATH_MAX];
    // When the path can't be resolved, its own name serves as the key. The "?" keeps it apart from
    // resolved paths, which start with a slash.
    if (::realpath (f.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return "?" + f.getFullPathName();
    return juce::String::fromUTF8 (buffer);
}

// Returns just the inner value, not the wrapper, ready for settingsFromVar. Callers test isVoid()
// for failure.
juce::var readPatchObject (const juce::File& f)
{
    if (! isRegularFile (f))
        return {};
    const auto size = f.getSize();
    if (size <= 0 || size > maxPatchBytes)
        return {};
    const auto text = f.loadFileAsString();
    juce::var parsed;
    // The order matters: the depth test short-circuits, so the parser sees only text nested at
    // most 64 deep.
    if (KeyboardSynth::jsonNestingDepth (text) > 64 || JsonRead::parse (text, parsed).failed())
        return {};
    auto* root = parsed.getDynamicObject();
    if (root == nullptr || ! root->hasProperty ("patch"))
        return {};
    return root->getProperty ("patch");
}
} // namespace PatchFiles

using namespace PatchFiles;

//==============================================================================
int KeyboardSynth::currentModel()
{
    // The spin lock is not re-entrant, so neither this nor anything that calls it, such as
    // patchFolder(), may run while the caller holds the lock. Stored values other than 2 count as
    // 1.
    const ScopedLock sl (lock);
    return patch.model == 2 ? 2 : 1;
}

// Reads the pointer file on every call, and each model has its own. An empty File comes back when
// the synth has no folder.
juce::File KeyboardSynth::patchFolder()
{
    if (folder == juce::File())
        return {};
    const int model = currentModel();
    const auto text = readSmallText (folder.getChildFile (model == 2 ? "mega-patch-folder.txt" : "synth-patch-folder.txt"));
    // The path is tested as absolute before a juce::File is made from it. If the chosen folder is
    // gone, the default is used but the pointer file stays, so the choice takes effect again once
    // the folder returns.
    if (text.isNotEmpty() && juce::File::isAbsolutePath (text) && juce::File (text).isDirectory())
        return juce::File (text);
    return folder.getChildFile (model == 2 ? "Mega Patches" : "Synth Patches");
}

// Asks only whether a pointer is stored, not whether it is usable, so the menu still offers the
// way back to the default when the chosen folder has vanished.
bool KeyboardSynth::hasCustomPatchFolder()
{
    if (folder == juce::File())
        return false;
    const int model = currentModel();
    return readSmallText (folder.getChildFile (model == 2 ? "mega-patch-folder.txt" : "synth-patch-folder.txt")).isNotEmpty();
}

void KeyboardSynth::setPatchFolder (const juce::File& chosen)
{
    if (folder == juce::File())
        return;
    // An empty choice removes the pointer, which means the default folder. The folders are
    // prepared afterwards because preparePatchFolders() reads the pointer again.
    const auto pointer = folder.getChildFile (currentModel() == 2 ? "mega-patch-folder.txt" : "synth-patch-folder.txt");
    if (chosen == juce::File())
        pointer.deleteFile();
    else
        writeText (pointer, chosen.getFullPathName());
    preparePatchFolders();
}

// Runs on each menu refresh, so repeating it must do no harm: existing folders are accepted, and
// the marker ends the migration part early.
void KeyboardSynth::preparePatchFolders()
{
    const auto patches = patchFolder();
    if (patches == juce::File() || ! patches.createDirectory().wasOk())
        return;
    const int model = currentModel();
    for (const auto& name : categories (model))
        patches.getChildFile (name).createDirectory();
    if (model == 2)
        return;
    // The marker lies beside the pointer files, not in the patch folder, so choosing another patch
    // folder doesn't start the migration again.
    const auto marker = folder.getChildFile ("synth-presets-moved");
    if (marker.existsAsFile())
        return;
    const auto legacy = folder.getChildFile ("synth-presets");
    if (legacy.isDirectory())
        for (const auto& f : sortedChildren (legacy, juce::File::findFiles, "*.json"))
        {
            // foo.json becomes foo.ovxpatch. A file already under that name is kept, and the
            // source is copied, not moved.
            const auto target = patches.getChildFile (f.getFileNameWithoutExtension() + ".ovxpatch");
            if (isRegularFile (f) && ! target.exists())
                f.copyFileTo (target);
        }
    // Written last, so a run that was cut short is repeated next time and skips the targets that
    // already exist. It is also written when there was nothing to copy.
    writeText (marker, "1");
}

//==============================================================================
bool KeyboardSynth::KeysPanel::factoryMatches (int index, const Settings& s) const
{
    // Model 2 has a single built-in patch, so index 0 is the only one that can match.
    if (s.model == 2)
        return index == 0 && Mega::sameSettings (megaInitSettings(), s.mega);
    if (index < 0 || index >= factoryPatchCount101)
        return false;
    return Sh101::sameSettings (factoryPatch101 (index), s.sh101);
}

bool KeyboardSynth::KeysPanel::fileMatches (const juce::File& file, const Settings& s) const
{
    const auto object = readPatchObject (file);
    if (object.isVoid())
        return false;
    // Compares just the model and the active engine's block. Since settingsFromVar takes a missing
    // sh101 or mega value from the default settings, s can't fill gaps there and fake a match.
    const auto read = KeyboardSynth::settingsFromVar (object, s);
    if (read.model != s.model)
        return false;
    return s.model == 2 ? Mega::sameSettings (read.mega, s.mega) : Sh101::sameSettings (read.sh101, s.sh101);
}

// A stored choice is taken up only if it still yields the current settings. Otherwise the built-in
// patches are searched and the first match wins; with no match both selections stay unset. So
// "factory:3" is passed over once the sound has been edited.
void KeyboardSynth::KeysPanel::restorePatchChoice (const Settings& s)
{
    juce::String text;
    if (synth.folder != juce::File())
        text = readSmallText (synth.folder.getChildFile (s.model == 2 ? "mega-patch-choice.txt" : "synth-patch-choice.txt"));
    if (text.startsWith ("file:"))
    {
        const auto path = text.substring (5);
        if (juce::File::isAbsolutePath (path) && fileMatches (juce::File (path), s))
        {
            currentFile = juce::File (path);
            return;
        }
    }
    if (text.startsWith ("factory:"))
    {
        const int index = parseIndex (text.substring (8));
        if (factoryMatches (index, s))
        {
            factoryIndex = index;
            return;
        }
    }
    const int count = s.model == 2 ? 1 : factoryPatchCount101;
    for (int i = 0; i < count; ++i)
        if (factoryMatches (i, s))
        {
            factoryIndex = i;
            return;
        }
}

void KeyboardSynth::KeysPanel::storePatchChoice()
{
    if (synth.folder == juce::File())
        return;
    juce::String text;
    // With neither selection set, the empty text overwrites the earlier choice.
    if (factoryIndex >= 0)
        text = "factory:" + juce::String (factoryIndex);
    else if (currentFile != juce::File())
        text = "file:" + currentFile.getFullPathName();
    writeText (synth.folder.getChildFile (synth.currentModel() == 2 ? "mega-patch-choice.txt" : "synth-patch-choice.txt"), text);
}

//==============================================================================
namespace
{
void addFolderItemsBounded (KeyboardSynth::KeysPanel& panel, juce::PopupMenu& menu, const juce::File& folder, int depth,
                            std::set<juce::String>& visited)
{
    // Each recursion passes the same visited set, so a folder reachable by two routes is expanded
    // only at the first.
    if (! folder.isDirectory() || ! firstVisit (folder, depth, visited))
        return;
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
    {
        juce::PopupMenu inner;
        addFolderItemsBounded (panel, inner, sub, depth + 1, visited);
        // Also covers a subfolder that was refused for depth or as a repeat. The item is disabled
        // and its id is negative, so stepPatch passes over it.
        if (inner.getNumItems() == 0)
            inner.addItem (-1, "(empty)", false);
        menu.addSubMenu (sub.getFileName(), inner);
    }
    panel.addPatchFiles (menu, folder);
}

void collectFoldersBounded (const juce::File& folder, const juce::String& prefix, juce::StringArray& labels,
                            std::vector<juce::File>& folders, int depth, std::set<juce::String>& visited)
{
    if (! folder.isDirectory() || ! firstVisit (folder, depth, visited))
        return;
    for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
    {
        // Labels and folders grow in step, so one index serves both. A parent comes before its
        // children: "Leads", then "Leads / Soft". The starting folder itself is not listed.
        labels.add (prefix + sub.getFileName());
        folders.push_back (sub);
        collectFoldersBounded (sub, prefix + sub.getFileName() + " / ", labels, folders, depth + 1, visited);
    }
}
} // namespace

void KeyboardSynth::KeysPanel::addFolderItems (juce::PopupMenu& menu, const juce::File& folder)
{
    std::set<juce::String> visited;
    addFolderItemsBounded (*this, menu, folder, 0, visited);
}

void KeyboardSynth::KeysPanel::addPatchFiles (juce::PopupMenu& menu, const juce::File& folder)
{
    // The limit covers the whole menu, because listedFiles is shared by all folders until the next
    // refresh.
    if ((int) listedFiles.size() >= maxListedFiles)
        return;
    for (const auto& f : sortedChildren (folder, juce::File::findFiles, "*.ovxpatch;*.json"))
    {
        if ((int) listedFiles.size() >= maxListedFiles)
            return;
        // The id encodes the position in listedFiles, so the item must be added before the push.
        // The first file gets 1000, and patchChosen subtracts 1000 again. Ids above 9000 are read
        // as actions there, so a limit beyond 8001 files would collide with them.
        menu.addItem (1000 + (int) listedFiles.size(), f.getFileNameWithoutExtension());
        listedFiles.push_back (f);
    }
}

void KeyboardSynth::KeysPanel::collectFolders (const juce::File& folder, const juce::String& prefix,
                                               juce::StringArray& labels, std::vector<juce::File>& folders)
{
    std::set<juce::String> visited;
    collectFoldersBounded (folder, prefix, labels, folders, 0, visited);
}

bool KeyboardSynth::KeysPanel::isCategoryFolder (const juce::File& f)
{
    // A category name counts only directly below the patch folder; a "Bass" folder deeper down is
    // an ordinary one.
    return f.getParentDirectory() == synth.patchFolder() && categories (synth.currentModel()).contains (f.getFileName());
}

bool KeyboardSynth::KeysPanel::hasDeletableFolder()
{
    juce::StringArray labels;
    std::vector<juce::File> folders;
    collectFolders (synth.patchFolder(), {}, labels, folders);
    // Applies the test of isCategoryFolder with the folder and names fetched once, since
    // patchFolder() reads a file on each call.
    const auto patches = synth.patchFolder();
    const auto& names = categories (synth.currentModel());
    return std::any_of (folders.begin(), folders.end(), [&] (const juce::File& f)
                        { return ! (f.getParentDirectory() == patches && names.contains (f.getFileName())); });
}

//==============================================================================
void KeyboardSynth::KeysPanel::refreshPatchMenu()
{
    // Makes patchChosen() return at once while the box is being rebuilt. It is cleared near the
    // end, so an early return added in between would leave the box dead.
    refreshing = true;
    Settings copy;
    {
        // Everything below works on the copy. The lock must be released here, since the folder
        // methods take it again through currentModel().
        const ScopedLock sl (synth.lock);
        copy = synth.patch;
    }
    const int model = copy.model == 2 ? 2 : 1;

    const int shown = std::min (std::max (synth.octaves, 1), 4);
    // Keeps the top key within note 127. Octave 2 gives note 36; with four octaves shown, octave 9
    // would give 120 and is held at 128 - 48 = 80.
    const int lowest = std::min (std::max (12 * synth.octave.load() + 12, 0), 128 - 12 * shown);
    octaveLabel.setText (KeyboardSynth::noteName (lowest), juce::dontSendNotification);

    synth.preparePatchFolders();
    const auto patches = synth.patchFolder();

    // Selections that no longer match the settings are dropped first, and only then is a
    // replacement looked up, so an edited patch loses its name in the box.
    if (factoryIndex >= 0 && ! factoryMatches (factoryIndex, copy))
        factoryIndex = -1;
    if (currentFile != juce::File() && ! fileMatches (currentFile, copy))
        currentFile = juce::File();
    if (factoryIndex < 0 && currentFile == juce::File())
        restorePatchChoice (copy);

    // Cleared together with the box, because the file ids in the menu are positions in this list.
    listedFiles.clear();
    patchBox.clear (juce::dontSendNotification);
    auto& root = *patchBox.getRootMenu();
    // Ids of built-in patches are the index plus one, so Init is index 0. The loop below starts at
    // 1 to avoid listing it twice.
    root.addItem (1, "Init");

    const auto& names = categories (model);
    for (int c = 0; c < names.size(); ++c)
    {
        juce::PopupMenu sub;
        if (model != 2)
            for (int j = 1; j < factoryPatchCount101; ++j)
                if (factoryPatchCategory101 (j) == c)
                    sub.addItem (j + 1, factoryPatchName101 (j));
        const auto categoryFolder = patches.getChildFile (names[c]);
        // The separator is added only when the folder holds something, so it doesn't end an
        // otherwise finished submenu.
        if (patches != juce::File() && categoryFolder.isDirectory()
            && ! categoryFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").isEmpty())
        {
            sub.addSeparator();
            addFolderItems (sub, categoryFolder);
        }
        root.addSubMenu (names[c], sub, true);
    }

    if (patches != juce::File() && patches.isDirectory())
    {
        std::set<juce::String> visited;
        // Marks the patch folder itself as seen, so a link inside it that leads back is not
        // expanded. Its subfolders therefore start at depth 1.
        firstVisit (patches, 0, visited);
        for (const auto& sub : sortedChildren (patches, juce::File::findDirectories, "*"))
        {
            if (names.contains (sub.getFileName()))
                continue;
            juce::PopupMenu inner;
            addFolderItemsBounded (*this, inner, sub, 1, visited);
            if (inner.getNumItems() == 0)
                inner.addItem (-1, "(empty)", false);
            root.addSubMenu (sub.getFileName(), inner);
        }
        addPatchFiles (root, patches);
    }

    root.addSeparator();
    root.addItem (9001, "Export patch...");
    root.addItem (9002, "Import patches...");
    root.addItem (9003, "New folder...");
    root.addItem (9007, "Delete folder...", hasDeletableFolder());
    root.addItem (9004, "Show patch folder");
    root.addItem (9005, "Choose patch folder...");
    root.addItem (9006, "Use the default patch folder", synth.hasCustomPatchFolder());

    // 0 stands for no selection. A current file that isn't in the list leaves it at 0 too.
    selectedId = factoryIndex >= 0 ? factoryIndex + 1 : 0;
    for (size_t i = 0; i < listedFiles.size(); ++i)
        if (currentFile != juce::File() && listedFiles[i] == currentFile)
            selectedId = 1000 + (int) i;
    patchBox.setSelectedId (selectedId, juce::dontSendNotification);
    if (selectedId == 0)
        patchBox.setSelectedItemIndex (-1, juce::dontSendNotification);

    deleteButton.setEnabled (currentFile != juce::File() && currentFile.existsAsFile());

    sh101Panel.settings = copy.sh101;
    sh101Panel.refreshControls();
    // Has to be worked out before the new settings are stored, as it compares them with what the
    // panel showed until now.
    const bool relayout = megaPanel.settings.algorithm != copy.mega.algorithm || megaPanel.settings.simple != copy.mega.simple;
    megaPanel.settings = copy.mega;
    megaPanel.refreshControls();
    if (relayout)
        megaPanel.resized();
    sh101Panel.setVisible (model != 2);
    megaPanel.setVisible (model == 2);
    model101Button.setToggleState (model != 2, juce::dontSendNotification);
    megaButton.setToggleState (model == 2, juce::dontSendNotification);

    refreshing = false;
    repaint();
}

void KeyboardSynth::KeysPanel::patchChosen()
{
    if (refreshing)
        return;
    const int id = patchBox.getSelectedId();
    // An action is not a patch, so the box is put back to the previous selection before the action
    // runs. The flag keeps that from being taken as a new choice.
    if (id > 9000)
    {
        refreshing = true;
        patchBox.setSelectedId (selectedId, juce::dontSendNotification);
        if (selectedId == 0)
            patchBox.setSelectedItemIndex (-1, juce::dontSendNotification);
        refreshing = false;
        runAction (id);
        return;
    }

    synth.beginChange();
    const int model = synth.currentModel();
    // For model 2 only id 1 is built in. Ids that fit neither branch change no settings, but the
    // steps after the branches still run.
    if ((model == 2 && id == 1) || (model != 2 && id >= 1 && id <= factoryPatchCount101))
    {
        Settings s;
        {
            const ScopedLock sl (synth.lock);
            // Starts from the live patch, so only the engine's block and the model are replaced
            // and the other settings carry over.
            s = synth.patch;
        }
        if (model == 2)
        {
            s.mega = megaInitSettings();
            s.model = 2;
        }
        else
        {
            s.sh101 = factoryPatch101 (id - 1);
            s.model = 1;
        }
        factoryIndex = id - 1;
        currentFile = juce::File();
        {
            const ScopedLock sl (synth.lock);
            synth.patch = KeyboardSynth::sanitizeSettings (s);
            synth.applySettings();
        }
        if (id == 1)
            synth.setOctave (2);
    }
    else if (id >= 1000 && id - 1000 < (int) listedFiles.size())
    {
        const auto file = listedFiles[(size_t) (id - 1000)];
        // On failure the previous selection stays, and the refresh below shows it again.
        if (synth.loadPatchFile (file))
        {
            currentFile = file;
            factoryIndex = -1;
        }
    }
    synth.endChange();
    synth.saveState();
    // Comes after the selection and patch are updated, since it writes factoryIndex or currentFile
    // to the file of the current model. The refresh comes last and rebuilds the box from the same
    // state.
    storePatchChoice();
    refreshPatchMenu();
}

void KeyboardSynth::KeysPanel::choose (int id)
{
    refreshing = true;
    patchBox.setSelectedId (id, juce::dontSendNotification);
    // Must be lowered before the call, or patchChosen() would return without doing anything.
    refreshing = false;
    patchChosen();
}

void KeyboardSynth::KeysPanel::stepPatch (int delta)
{
    std::vector<int> ids;
    // Walks submenus too, so stepping follows the order shown in the menu. Folder headings,
    // disabled items, separators and actions are left out.
    for (juce::PopupMenu::MenuItemIterator it (*patchBox.getRootMenu(), true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr && item.isEnabled && item.itemID >= 1 && item.itemID <= 9000)
            ids.push_back (item.itemID);
    }
    if (ids.empty())
        return;
    const auto at = std::find (ids.begin(), ids.end(), selectedId);
    // With nothing selected, a step of +1 starts at -1 and lands on the first entry, while -1
    // starts at 0 and wraps to the last.
    int index = at == ids.end() ? (delta > 0 ? -1 : 0) : (int) (at - ids.begin());
    // Adding the size keeps the left side of % from going negative. With 10 ids, +1 from index 9
    // gives 20 % 10 = 0, and -1 from index 0 gives 9.
    index = (index + delta + (int) ids.size()) % (int) ids.size();
    choose (ids[(size_t) index]);
}
