// The patch actions of the keys panel: save, export, import, new and delete
// folder, show and choose the patch folder; the naming dialog.

#include "instruments/KeyboardSynthPanels.h"
#include "instruments/KeyboardSynthPatchFiles.h"
#include "instruments/SynthPatchFactory.h"
#include "instruments/SynthPatchTfi.h"
#include "desktop/DesktopLaunch.h"
#include "desktop/DesktopWindows.h"
#include "base/FileReplace.h"
#include "base/SaveFailures.h"
#include "desktop/Trash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using ScopedLock = juce::SpinLock::ScopedLockType;
using namespace PatchFiles;

// Turns user choices about synth patches into file work: naming, saving, exporting, importing,
// making and trashing folders, and moving the patch folder. An action id reaches runAction, which
// opens a dialog or menu and returns at once; the answer comes back later in a callback that holds
// the panel weakly and hands it to the method that does the work. That method touches the disk,
// updates currentFile and factoryIndex where the choice changes, refreshes the patch menu where
// the listing may differ, and reports in the roll's status line. The sound is copied under the
// spin lock and written after the lock is released.
juce::String cleanPatchName (const juce::String& text)
{
    juce::String kept;
    // The first guess is capped at 64 characters so that a huge pasted text does not reserve its
    // full size up front; the string still grows if more is kept.
    kept.preallocateBytes ((size_t) std::min (text.length(), 64) + 1);
    for (auto c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_')
        {
            kept += juce::String::charToString (c);
            if (kept.length() > 4096)
                break; // far past the kept length, even after trimming spaces
        }
    // Trimming comes before the cut, so leading spaces do not use up the 40 places: "  Bass/Lead!
    // " is filtered to "  BassLead " and becomes "BassLead".
    auto trimmed = kept.trimCharactersAtStart (" ").trimCharactersAtEnd (" ");
    // The cut can land just after a space, so the end is trimmed again and the result may be
    // shorter than 40. Text with no permitted character gives an empty name, which callers must
    // refuse.
    if (trimmed.length() > 40)
        trimmed = trimmed.substring (0, 40).trimCharactersAtEnd (" ");
    return trimmed;
}

// The number goes straight after the name, or after an underscore when the name ends in a digit.
// The answer holds only at the moment of the call, so an importer must write each file before it
// asks for the next name.
juce::File freePatchTarget (const juce::File& folder, const juce::String& baseName)
{
    return folder.getNonexistentChildFile (baseName, ".ovxpatch", false);
}

namespace
{
// Counts patch files in a folder and its subfolders for the delete question. The visited set is
// shared by the whole walk, and firstVisit decides from it and the depth whether a folder is
// entered; a refused folder adds 0. Two files here and three in a subfolder give 5.
int countPatchFiles (const juce::File& folder, int depth, std::set<juce::String>& visited)
{
    if (! folder.isDirectory() || ! firstVisit (folder, depth, visited))
        return 0;
    int n = (int) folder.findChildFiles (juce::File::findFiles, false, "*.ovxpatch;*.json").size();
    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
        n += countPatchFiles (sub, depth + 1, visited);
    return n;
}

} // namespace

//==============================================================================
bool KeyboardSynth::savePatchAs (const juce::File& targetFolder, const juce::String& name, juce::File& written)
{
    // Cleaning removes slashes and dots, so the typed text cannot point outside the target folder
    // or change the extension.
    const auto clean = cleanPatchName (name);
    if (clean.isEmpty())
    {
        rollStatus ("Name the patch with letters or numbers.");
        return false;
    }
    const auto target = targetFolder.getChildFile (clean + ".ovxpatch");
    Settings copy;
    {
        // The lock covers just the copy. Holding a spin lock during disk work would keep its other
        // users spinning for as long as the write takes.
        const ScopedLock sl (lock);
        copy = patch;
    }
    // With the folder gone, writePatchFile is never called and would leave no reason behind, so
    // one is noted here for lastError to give to the message below.
    if (! targetFolder.isDirectory())
        FileReplace::noteError (::strerror (ENOENT));
    if (! targetFolder.isDirectory() || ! writePatchFile (target, copy))
    {
        rollStatus (SaveFailures::message ("the patch " + clean, FileReplace::lastError()));
        return false;
    }
    written = target;
    rollStatus ("Saved " + clean + " in " + targetFolder.getFileName() + ".");
    return true;
}

//==============================================================================
void KeyboardSynth::KeysPanel::folderChoices (juce::StringArray& labels, std::vector<juce::File>& folders, int& defaultIndex)
{
    const auto patches = synth.patchFolder();
    labels.clear();
    folders.clear();
    labels.add ("Patch folder (top)");
    folders.push_back (patches);
    collectFolders (patches, {}, labels, folders);
    defaultIndex = 0;
    juce::File wanted;
    // A patch from a file suggests the folder it lies in. A factory patch of the 101 model
    // suggests its category's folder; in model 2, the Mega, the top folder stays suggested.
    if (currentFile != juce::File())
        wanted = currentFile.getParentDirectory();
    else if (factoryIndex > 0 && synth.currentModel() != 2)
    {
        const int category = factoryPatchCategory101 (factoryIndex);
        if (category >= 0)
            wanted = patches.getChildFile (categories (1)[category]);
    }
    // With the top folder, Bass and Lead listed, a current file in Lead gives index 2. A folder
    // that is not listed leaves the default at 0.
    if (wanted != juce::File())
        for (int i = (int) folders.size() - 1; i >= 0; --i)
            if (folders[(size_t) i] == wanted)
            {
                defaultIndex = i;
                break;
            }
}

// The save dialog's answer. False keeps the dialog open so the user can try another name or
// folder; true closes it.
bool KeyboardSynth::KeysPanel::saveChosen (const juce::String& name, int index, const juce::StringArray&,
                                           const std::vector<juce::File>& folders)
{
    if (folders.empty())
        return false;
    // The index comes from a combo box and is clamped, so an odd value picks the nearest listed
    // folder instead of reading past the list.
    const auto target = folders[(size_t) std::clamp (index, 0, (int) folders.size() - 1)];
    juce::File written;
    if (! synth.savePatchAs (target, name, written))
        return false;
    // A saved patch becomes the current choice as a file, so the factory index goes to -1. Both
    // are set before the choice is stored and the menu rebuilt.
    currentFile = written;
    factoryIndex = -1;
    storePatchChoice();
    refreshPatchMenu();
    return true;
}

void KeyboardSynth::KeysPanel::savePatch()
{
    juce::StringArray labels;
    std::vector<juce::File> folders;
    int index = 0;
    folderChoices (labels, folders, index);
    const auto name = currentFile != juce::File() ? currentFile.getFileNameWithoutExtension() : juce::String ("My sound");
    // The dialog is not owned here: once open it deletes itself when dismissed. The member
    // "dialog" is a safe pointer and turns null by itself then.
    auto* d = new PresetSaveDialog ("Save patch", name, "Name this synth sound, and pick its folder.", labels, index);
    juce::WeakReference<KeysPanel> weak (this);
    // The lists are captured by value because this function returns while the dialog is still
    // open. The weak reference covers a panel destroyed in the meantime, in which case the answer
    // is false.
    d->onSave = [weak, labels, folders] (const juce::String& typed, int i)
    { return weak != nullptr && weak->saveChosen (typed, i, labels, folders); };
    dialog = d;
    d->open (*this);
}

// Creates the folder inside the chosen parent. As in saveChosen, false leaves the dialog open and
// the index is clamped to the list.
bool KeyboardSynth::KeysPanel::newFolderChosen (const juce::String& name, int index, const std::vector<juce::File>& folders)
{
    const auto clean = cleanPatchName (name);
    if (clean.isEmpty() || folders.empty())
        return false;
    const auto parent = folders[(size_t) std::clamp (index, 0, (int) folders.size() - 1)];
    if (! parent.getChildFile (clean).createDirectory().wasOk())
    {
        synth.rollStatus ("Could not make that folder.");
        return false;
    }
    synth.rollStatus ("Made the folder " + clean + ".");
    refreshPatchMenu();
    return true;
}

// Writes the current sound to the file picked in the dialog; an empty file means the dialog was
// cancelled.
void KeyboardSynth::KeysPanel::exportTo (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    Settings copy;
    {
        const ScopedLock sl (synth.lock);
        copy = synth.patch;
    }
    juce::File target;
    bool ok = false;
    // The model is checked again on the copy, since it can change while the file dialog is open. A
    // TFI file holds Mega settings, so with the other model "Lead.tfi" is written as
    // "Lead.ovxpatch".
    if (copy.model == 2 && chosen.getFileExtension().equalsIgnoreCase (".tfi"))
    {
        target = chosen;
        const auto bytes = writeTfi (copy.mega);
        // Through a temporary file: a failed write keeps the old file.
        ok = FileReplace::replaceWithBytes (target, bytes.data(), bytes.size(), false);
    }
    else
    {
        target = chosen.withFileExtension (".ovxpatch");
        ok = KeyboardSynth::writePatchFile (target, copy);
    }
    synth.rollStatus ((ok ? "Exported " : "Could not export ") + target.getFileName() + ".");
}

// Brings files into the target folder one by one, skipping those it cannot use, then loads the
// last one that was written. The count in the status line covers written files only, so skipped
// ones show just as a lower number.
void KeyboardSynth::KeysPanel::importFiles (const juce::Array<juce::File>& files, const juce::File& targetFolder)
{
    int count = 0;
    juce::File last;
    for (const auto& f : files)
    {
        if (! isRegularFile (f) || targetFolder == juce::File())
            continue;
        if (f.getFileExtension().equalsIgnoreCase (".tfi"))
        {
            // The size is compared before loading, so a large file with this extension is never
            // read into memory.
            if (f.getSize() != tfiImageSize)
                continue;
            juce::MemoryBlock data;
            if (! f.loadFileAsData (data))
                continue;
            std::vector<uint8_t> image ((const uint8_t*) data.getData(), (const uint8_t*) data.getData() + data.getSize());
            // A TFI image fills only the mega part, so the remaining settings are taken from the
            // current sound. The copy is local: if readTfi fails, the playing patch is untouched.
            Settings copy;
            {
                const ScopedLock sl (synth.lock);
                copy = synth.patch;
            }
            if (! readTfi (image, copy.mega))
                continue;
            // The patch must open in the Mega editor, whichever model was current when it was
            // imported.
            copy.model = 2;
            // The name is sought after the earlier files were written, so two files called "Bass"
            // from different folders become Bass and Bass2.
            const auto target = freePatchTarget (targetFolder, f.getFileNameWithoutExtension());
            if (KeyboardSynth::writePatchFile (target, copy))
            {
                ++count;
                last = target;
            }
            continue;
        }
        // Only real patch files are copied: junk would be listed as patches.
        if (readPatchObject (f).isVoid())
            continue;
        // The bytes are copied unchanged but the name gets the .ovxpatch extension, also for a
        // .json file.
        const auto target = freePatchTarget (targetFolder, f.getFileNameWithoutExtension());
        if (f.copyFileTo (target))
        {
            ++count;
            last = target;
        }
    }
    // Loading comes first: if the last patch cannot be loaded, the previous choice stays marked as
    // current.
    if (count > 0 && synth.loadPatchFile (last))
    {
        currentFile = last;
        factoryIndex = -1;
    }
    refreshPatchMenu();
    synth.rollStatus (count == 0 ? juce::String ("No patches imported.")
                                 : "Imported " + juce::String (count) + (count == 1 ? " patch." : " patches."));
}

// A cancelled dialog gives an empty file and changes nothing. The current file is forgotten
// because it was chosen from the old folder's listing.
void KeyboardSynth::KeysPanel::patchFolderChosen (const juce::File& chosen)
{
    if (chosen == juce::File() || ! chosen.isDirectory())
        return;
    synth.setPatchFolder (chosen);
    currentFile = juce::File();
    refreshPatchMenu();
    synth.rollStatus ("Synth patches now come from " + chosen.getFullPathName() + ".");
}

void KeyboardSynth::KeysPanel::useDefaultFolder()
{
    // An empty file stands for the app's own folder, in contrast to a path picked by the user.
    synth.setPatchFolder ({});
    currentFile = juce::File();
    refreshPatchMenu();
    synth.rollStatus ("Synth patches come from the app's own patch folder again.");
}

void KeyboardSynth::KeysPanel::showPatchFolder()
{
    // Prepared before the check below, so that the folder is looked for only after the synth has
    // had its chance to set it up.
    synth.preparePatchFolders();
    const auto patches = synth.patchFolder();
    // The desktop's file browser through xdg-open; a failure is not reported.
    if (patches.isDirectory())
        DesktopLaunch::start ({ "xdg-open", patches.getFullPathName() }, -1, false, nullptr);
}

// Builds the menu and fills "offered" with the folder behind each item. Category folders are left
// out, so an item's number is its place in "offered" plus one and not its place in the full list:
// with Bass as a category followed by Mine and Old, Mine is 1 and Old is 2.
juce::PopupMenu KeyboardSynth::KeysPanel::deleteFolderMenu (std::vector<juce::File>& offered)
{
    juce::StringArray labels;
    std::vector<juce::File> folders;
    collectFolders (synth.patchFolder(), {}, labels, folders);
    juce::PopupMenu menu;
    menu.addSectionHeader ("Delete which folder?");
    offered.clear();
    for (size_t i = 0; i < folders.size(); ++i)
        if (! isCategoryFolder (folders[i]))
        {
            offered.push_back (folders[i]);
            menu.addItem ((int) offered.size(), labels[(int) i]);
        }
    return menu;
}

// Asks before deleting and names the number of patch files inside, subfolders included, as in
// "Delete Mine and its 1 patch?". Only item 1 deletes; Cancel is 2 and a dismissed menu gives 0.
juce::PopupMenu KeyboardSynth::KeysPanel::confirmDeleteMenu (const juce::File& target)
{
    std::set<juce::String> visited;
    const int n = countPatchFiles (target, 0, visited);
    const auto name = target.getFileName();
    juce::PopupMenu menu;
    menu.addSectionHeader (n == 0 ? "Delete " + name + "?"
                                  : "Delete " + name + " and its " + juce::String (n) + (n == 1 ? " patch?" : " patches?"));
    menu.addItem (1, "Delete (goes to the Trash)");
    menu.addItem (2, "Cancel");
    return menu;
}

bool KeyboardSynth::KeysPanel::chosenUnder (const juce::File& target) const
{
    // Compares paths and accepts any depth below the folder. It needs nothing on disk, so it still
    // answers after the folder has been moved to the trash.
    return currentFile != juce::File() && currentFile.isAChildOf (target);
}

void KeyboardSynth::KeysPanel::deleteFolderConfirmed (const juce::File& target)
{
    // Never deleted for good: a folder the trash refuses stays.
    const bool ok = Trash::moveToTrash (target);
    // The choice is dropped only when the move worked and the current patch lay inside; otherwise
    // its file is still where it was.
    if (ok && chosenUnder (target))
    {
        currentFile = juce::File();
        storePatchChoice();
    }
    refreshPatchMenu();
    synth.rollStatus ((ok ? "Deleted the folder " : "Could not delete ") + target.getFileName() + ".");
}

void KeyboardSynth::KeysPanel::deleteFolder()
{
    // Both menus answer after this function has returned, so the list is shared with the callback
    // instead of living on the stack.
    auto offered = std::make_shared<std::vector<juce::File>>();
    auto menu = deleteFolderMenu (*offered);
    juce::WeakReference<KeysPanel> weak (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&patchBox), [weak, offered] (int picked)
    {
        // The panel may be gone by the time the user answers. A dismissed menu gives 0, and the
        // item numbers start at 1.
        if (weak == nullptr || picked < 1 || picked > (int) offered->size())
            return;
        const auto target = (*offered)[(size_t) picked - 1];
        // The folder itself is captured by value, so the second question keeps its target even if
        // the folder list changes while it is open. The panel is checked again when that answer
        // comes.
        weak->confirmDeleteMenu (target).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&weak->patchBox),
                                                        [weak, target] (int item)
                                                        {
                                                            if (weak != nullptr && item == 1)
                                                                weak->deleteFolderConfirmed (target);
                                                        });
    });
}

// Carries out an action by its menu id; an unknown id does nothing. File dialogs are held in
// fileChooser because they answer after this returns, and starting another one replaces the
// pointer.
void KeyboardSynth::KeysPanel::runAction (int id)
{
    juce::WeakReference<KeysPanel> weak (this);
    const bool mega = synth.currentModel() == 2;
    switch (id)
    {
        case 9001:
        {
            // The suggested name is the current file's, then the factory patch's, then "My sound"
            // for an edited sound that is no longer a listed patch.
            juce::String name = "My sound";
            if (currentFile != juce::File())
                name = currentFile.getFileNameWithoutExtension();
            else if (factoryIndex >= 0)
                name = mega ? juce::String ("Init") : juce::String (factoryPatchName101 (factoryIndex));
            FileDialog::Request request;
            request.title = "Export synth patch";
            request.purpose = "patchExport";
            request.kind = FileDialog::Kind::saveFile;
            request.fileName = name + ".ovxpatch";
            request.patterns = juce::String ("*.ovxpatch") + (mega ? ";*.tfi" : "");
            fileChooser = std::make_shared<FileDialog> (request, this);
            fileChooser->launch ([weak] (const juce::Array<juce::File>& chosen)
                                 {
                                     if (weak != nullptr)
                                         weak->exportTo (chosen.isEmpty() ? juce::File() : chosen[0]);
                                 });
            break;
        }
        case 9002:
        {
            // The target is fixed when the dialog opens, so the files go to the folder that was in
            // use then, even if the patch folder changes before the answer.
            const auto target = synth.patchFolder();
            FileDialog::Request request;
            request.title = "Import synth patches";
            request.purpose = "patchImport";
            request.kind = FileDialog::Kind::openFiles;
            request.patterns = juce::String ("*.ovxpatch;*.json") + (mega ? ";*.tfi" : "");
            fileChooser = std::make_shared<FileDialog> (request, this);
            fileChooser->launch ([weak, target] (const juce::Array<juce::File>& chosen)
                                 {
                                     if (weak != nullptr && ! chosen.isEmpty())
                                         weak->importFiles (chosen, target);
                                 });
            break;
        }
        case 9003:
        {
            juce::StringArray labels;
            std::vector<juce::File> folders;
            int index = 0;
            folderChoices (labels, folders, index);
            auto* d = new PresetSaveDialog ("New folder", "New folder", "Name the folder, and pick where it goes.", labels, index);
            d->onSave = [weak, folders] (const juce::String& typed, int i)
            { return weak != nullptr && weak->newFolderChosen (typed, i, folders); };
            dialog = d;
            d->open (*this);
            break;
        }
        case 9007: deleteFolder(); break;
        case 9004: showPatchFolder(); break;
        case 9005:
        {
            // Starts at the folder it changes.
            FileDialog::Request request;
            request.title = "Choose the synth patch folder";
            request.kind = FileDialog::Kind::chooseFolder;
            request.fallbacks.add (synth.patchFolder());
            fileChooser = std::make_shared<FileDialog> (request, this);
            fileChooser->launch ([weak] (const juce::Array<juce::File>& chosen)
                                 {
                                     if (weak != nullptr)
                                         weak->patchFolderChosen (chosen.isEmpty() ? juce::File() : chosen[0]);
                                 });
            break;
        }
        case 9006: useDefaultFolder(); break;
        default: break;
    }
}

//==============================================================================
DialogCloseButton::DialogCloseButton() : juce::Button ("close")
{
    setTooltip ("Close");
    // Without focus of its own, a click on the cross does not take the keyboard from the name
    // field.
    setWantsKeyboardFocus (false);
}

void DialogCloseButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto b = getLocalBounds().toFloat();
    if (over || down)
    {
        g.setColour (juce::Colour (0xff1a1a1a));
        g.fillRect (b);
    }
    const float w = b.getWidth(), h = b.getHeight();
    // The cross is inset by fractions of the button: at 32 by 32 it runs from 11.5 to 20.5 across
    // and from 10.9 to 21.1 down.
    const float x0 = b.getX() + 0.36f * w, x1 = b.getX() + w - 0.36f * w;
    const float y0 = b.getY() + 0.34f * h, y1 = b.getY() + h - 0.34f * h;
    g.setColour (over ? juce::Colours::white : juce::Colour (0xffe7e9ea));
    g.drawLine (x0, y0, x1, y1, 1.3f);
    g.drawLine (x0, y1, x1, y0, 1.3f);
}

PresetSaveDialog::PresetSaveDialog (const juce::String& titleText, const juce::String& defaultName, const juce::String& promptText,
                                    const juce::StringArray& folderLabels, int defaultIndex)
    : juce::TopLevelWindow ("dialog", true), title (titleText)
{
    setOpaque (true);
    prompt.setText (promptText, juce::dontSendNotification);
    prompt.setFont (juce::Font (13.0f));
    prompt.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    prompt.setJustificationType (juce::Justification::centredLeft);
    prompt.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (prompt);

    nameEditor.setMultiLine (false);
    nameEditor.setReturnKeyStartsNewLine (false);
    // Focusing the field selects the suggested name, so typing replaces it at once.
    nameEditor.setSelectAllWhenFocused (true);
    nameEditor.setFont (juce::Font (14.0f));
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xffe7e9ea));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff6e7681));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9197a1));
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff2e3438));
    nameEditor.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xffe7e9ea));
    nameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffe7e9ea));
    nameEditor.setText (defaultName, false);
    // While the name field has the focus it handles Return and Escape itself; keyPressed covers
    // the same keys when they reach the window.
    nameEditor.onReturnKey = [this] { submit(); };
    nameEditor.onEscapeKey = [this] { cancel(); };
    addAndMakeVisible (nameEditor);

    // The folder box exists only when there are labels, and the other methods test for null. Its
    // ids are the index plus one because a combo box uses 0 for no selection.
    if (! folderLabels.isEmpty())
    {
        folderBox = std::make_unique<juce::ComboBox>();
        for (int i = 0; i < folderLabels.size(); ++i)
            folderBox->addItem (folderLabels[i], i + 1);
        // A negative default picks the first entry and one past the end picks the last: with three
        // labels, index 2 gives id 3 and so does index 5.
        folderBox->setSelectedId (defaultIndex < 0 ? 1 : std::min (defaultIndex + 1, folderLabels.size()), juce::dontSendNotification);
        folderBox->setWantsKeyboardFocus (false);
        addAndMakeVisible (*folderBox);
    }
    styleDarkButton (saveButton);
    styleDarkButton (cancelButton);
    saveButton.onClick = [this] { submit(); };
    cancelButton.onClick = [this] { cancel(); };
    closeButton.onClick = [this] { cancel(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (closeButton);
    // Sized last, because this triggers resized, which needs to know whether there is a folder
    // box. Both heights leave 24 pixels under the buttons: 144 + 24 without the box, 182 + 24 with
    // it.
    setSize (380, folderBox != nullptr ? 206 : 168);
}

PresetSaveDialog::~PresetSaveDialog() = default;

// Must be called on a dialog made with new, since it is deleted on dismissal. The window is put on
// the desktop before it is adopted, and shown before it turns modal.
void PresetSaveDialog::open (juce::Component& over)
{
    setLookAndFeel (&over.getLookAndFeel());
    addToDesktop (getDesktopWindowStyleFlags());
    centreAroundComponent (&over, getWidth(), getHeight());
    DesktopWindows::adoptDialog (*this, &over);
    setVisible (true);
    // The last argument asks for the deletion when the modal state ends. Focus goes to the window
    // here, so the name field takes it afterwards.
    enterModalState (true, nullptr, true);
    nameEditor.grabKeyboardFocus();
}

// Passes the text and folder index to onSave. False leaves the dialog open with what was typed;
// true closes it the same way as a cancel.
void PresetSaveDialog::submit()
{
    if (closing || ! onSave)
        return;
    int index = 0;
    // Ids are one above the index, so id 3 gives 2. No box, no selection or the first entry all
    // give 0.
    if (folderBox != nullptr && folderBox->getSelectedId() >= 2)
        index = folderBox->getSelectedId() - 1;
    if (onSave (nameEditor.getText(), index))
        cancel();
}

// The common way out, also after a successful save. The flag stops a second click or key from
// ending the modal state twice while the deletion is pending.
void PresetSaveDialog::cancel()
{
    if (closing)
        return;
    closing = true;
    // False as the argument counts the dialog as modal even when another modal component lies on
    // top of it. A dialog that is not modal is merely hidden.
    if (isCurrentlyModal (false))
        exitModalState (0); // deletes the window
    else
        setVisible (false);
}

void PresetSaveDialog::userTriedToCloseWindow() { cancel(); }

bool PresetSaveDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        submit();
        return true;
    }
    return false;
}

// Stacks the prompt, the name and the optional folder box, then sets the buttons 14 pixels below
// the last of them: at 116 without the box, 154 with it. At a width of 380, Cancel starts at 280
// and Save at 188.
void PresetSaveDialog::resized()
{
    const int w = getWidth();
    closeButton.setBounds (w - 32, 0, 32, 32);
    const int inner = w - 32;
    prompt.setBounds (16, 44, inner, 22);
    nameEditor.setBounds (16, 74, inner, 28);
    int y = 74 + 28;
    if (folderBox != nullptr)
    {
        folderBox->setBounds (16, 112, inner, 28);
        y = 112 + 28;
    }
    y += 14;
    cancelButton.setBounds (w - 16 - 84, y, 84, 28);
    saveButton.setBounds (w - 16 - 84 - 8 - 84, y, 84, 28);
}

// Draws the window's own title strip, 32 pixels high to match the close button. The title ends at
// 346 in a 380 wide window, just short of the button at 348. The border comes last so that the
// strip does not cover it.
void PresetSaveDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c0c));
    g.setColour (juce::Colours::black);
    g.fillRect (0, 0, getWidth(), 32);
    g.setColour (juce::Colour (0xff22282a));
    g.fillRect (0, 31, getWidth(), 1);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (14.5f));
    g.drawText (title, 14, 0, getWidth() - 48, 32, juce::Justification::centredLeft, true);
    g.setColour (juce::Colour (0xff6e7681));
    g.drawRect (getLocalBounds(), 1);
}

// No title bar is requested from the system, which is why paint draws one and the dialog has its
// own close button.
int PresetSaveDialog::getDesktopWindowStyleFlags() const
{
    return juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary;
}
