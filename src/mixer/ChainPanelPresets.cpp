/*
 * Offers the built-in and saved chains for picking, and lets the user save, rename, reorder and
 * delete saved ones. A choice in the box replaces the panel's settings, then rebuilds the editor
 * and reports the change. Edits to the list follow another path: load, alter one entry, store,
 * then refill the box so that its ids match the new positions. Names are typed in asynchronous
 * dialogs, so the work resumes in a later call, once the panel is known to exist still.
 */
#include "mixer/ChainPanel.h"
#include "desktop/DesktopWindows.h"
#include "base/SettingsStore.h"

// The preset box, the Save button and its menu. The saved list is never
// cached: each step reads "chainPresets" afresh and writes it back whole.

namespace
{
    // Item ids from here up stand for saved presets, clear of the built-in ids 1 to 6: the saved
    // preset at index 2 has id 1002.
    constexpr int savedIdBase = 1000;

    // An asynchronous name dialog; the answer reaches the panel only while it exists.
    void askChainPresetName (juce::Component& panel, const juce::String& title, const juce::String& message,
                             const juce::String& name, const juce::String& okText, std::function<void (juce::String)> onOk)
    {
        auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon);
        window->addTextEditor ("name", name);
        window->addButton (okText, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        juce::Component::SafePointer<juce::Component> owner (&panel);
        juce::Component::SafePointer<juce::AlertWindow> dialog (window);
        DesktopWindows::adoptWhenShown (*window, &panel);
        window->enterModalState (true, juce::ModalCallbackFunction::create ([owner, dialog, onOk] (int result) {
            // Cancel and Escape give 0, so only the OK button or Return gets past this test. The
            // text is read here because the window deletes itself once its modal state has ended.
            if (result != 1 || owner == nullptr || dialog == nullptr)
                return;
            onOk (dialog->getTextEditorContents ("name"));
        }), true);
    }
}

std::vector<SavedChainPreset> ChainPanel::loadPresets() const
{
    return savedPresetsFromText (SettingsStore::sessionString ("chainPresets"));
}

void ChainPanel::storePresets (const std::vector<SavedChainPreset>& presets)
{
    SettingsStore::setSessionString ("chainPresets", savedPresetsToText (presets));
}

void ChainPanel::fillPresetBox()
{
    presetBox.clear (juce::dontSendNotification);
    int id = 1;
    for (const auto& preset : builtInPresets())
        presetBox.addItem (preset.name, id++);
    const auto saved = loadPresets();
    if (! saved.empty())
    {
        presetBox.addSeparator();
        presetBox.addSectionHeading ("Saved");
        for (size_t i = 0; i < saved.size(); ++i)
            presetBox.addItem (saved[i].name.isEmpty() ? juce::String ("(no name)") : saved[i].name, savedIdBase + (int) i);
    }
}

// Ids 1 to 6 index the built-in list and ids from savedIdBase the saved one. Any other id, or a
// saved position past the end of the list, leaves the settings as they are.
void ChainPanel::applyPresetChoice()
{
    if (rebuilding)
        return;
    const int id = presetBox.getSelectedId();
    // Copied before settings is overwritten, so that the user's imager outlives the change of
    // preset.
    const auto imager = settings.imager;
    bool chosen = false;
    if (id >= 1 && id <= 6)
    {
        settings = builtInPresets()[(size_t) id - 1].settings;
        chosen = true;
    }
    else if (id >= savedIdBase)
    {
        const auto saved = loadPresets();
        if ((size_t) (id - savedIdBase) < saved.size())
        {
            settings = masterSettingsFromString (saved[(size_t) (id - savedIdBase)].text);
            chosen = true;
        }
    }
    if (chosen)
    {
        settings.imager = imager;
        settings.blockCount = settings.usedBlocks();
        // The old selection may point past the end of the new chain, so it moves to the first
        // block, or to -1 when there is none. This has to precede rebuildEditor.
        selectedBlock = settings.blockCount > 0 ? 0 : -1;
        rebuildEditor();
        notifyChanged();
    }
    // With no item left selected, picking the same preset again counts as a change. The reset
    // sends no notification, so it does not lead back here.
    presetBox.setSelectedId (0, juce::dontSendNotification);
}

void ChainPanel::savePreset()
{
    if (settings.usedBlocks() == 0)
        return;
    juce::Component::SafePointer<ChainPanel> self (this);
    askChainPresetName (*this, "Save preset", "A name for this chain. The same name saves over the old one.", "My chain", "Save",
                        [self] (juce::String typed) {
                            if (self != nullptr)
                                self->savePresetNamed (typed);
                        });
}

// The typed name is cleaned before it is compared, so " My chain " saves over "My chain". The
// comparison is case-sensitive, and each entry with that name gets the new text.
void ChainPanel::savePresetNamed (const juce::String& typedName)
{
    const auto name = presetNameFromText (typedName);
    if (name.isEmpty())
        return;
    auto list = loadPresets();
    const auto text = masterSettingsToString (settings);
    bool matched = false;
    for (auto& preset : list)
        if (preset.name == name)
        {
            preset.text = text;
            matched = true;
        }
    if (! matched)
        list.push_back ({ name, text });
    storePresets (list);
    fillPresetBox();
}

// Each preset owns a run of ten ids starting at 101 + 10 * i, which presetMenuResult decodes; a
// new action needs an offset below ten.
juce::PopupMenu ChainPanel::presetMenu() const
{
    juce::PopupMenu menu;
    const auto list = loadPresets();
    if (list.empty())
    {
        menu.addItem (1, "No saved presets yet", false);
        return menu;
    }
    for (int i = 0; i < (int) list.size(); ++i)
    {
        juce::PopupMenu sub;
        sub.addItem (101 + 10 * i, "Rename...");
        sub.addItem (102 + 10 * i, "Move up", i > 0);
        sub.addItem (103 + 10 * i, "Move down", i + 1 < (int) list.size());
        sub.addSeparator();
        sub.addItem (104 + 10 * i, "Delete");
        menu.addSubMenu (list[(size_t) i].name, sub);
    }
    return menu;
}

void ChainPanel::showPresetMenu()
{
    juce::Component::SafePointer<ChainPanel> self (this);
    presetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&saveButton), [self] (int id) {
        if (self != nullptr)
            self->presetMenuResult (id);
    });
}

void ChainPanel::presetMenuResult (int id)
{
    // A dismissed menu gives 0 and the disabled placeholder has id 1; neither names a preset.
    if (id <= 100)
        return;
    // Undoes the numbering of presetMenu: id 124 gives c = 23, so i = 2 and action = 3, which
    // deletes the third preset.
    const int c = id - 101, i = c / 10, action = c % 10;
    auto list = loadPresets();
    if (i >= (int) list.size())
        return;
    if (action == 0)
    {
        juce::Component::SafePointer<ChainPanel> self (this);
        askChainPresetName (*this, "Rename preset", {}, list[(size_t) i].name, "Rename", [self, i] (juce::String typed) {
            if (self != nullptr)
                self->renamePreset (i, typed);
        });
        // Nothing has changed yet; renamePreset stores the list and refills the box when the
        // dialog is answered.
        return;
    }
    if (action == 1 && i > 0)
        std::swap (list[(size_t) i], list[(size_t) i - 1]);
    else if (action == 2 && i + 1 < (int) list.size())
        std::swap (list[(size_t) i], list[(size_t) i + 1]);
    else if (action == 3)
        list.erase (list.begin() + i);
    else
        return;
    storePresets (list);
    fillPresetBox();
}

void ChainPanel::renamePreset (int index, const juce::String& typedName)
{
    const auto name = presetNameFromText (typedName);
    if (name.isEmpty())
        return;
    auto list = loadPresets();
    // The list is read anew after the dialog, so the index is checked against its present length.
    if (index < 0 || index >= (int) list.size())
        return;
    list[(size_t) index].name = name;
    storePresets (list);
    fillPresetBox();
}
