// The save folder: its field and two buttons, and showing folders and saved
// files in the system file browser. Programs are started with an argument
// list, never through a shell, so no folder name is ever run as a command.

#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "base/FileReplace.h"
#include "desktop/DesktopLaunch.h"
#include "clips/ClipList.h"

namespace
{
    juce::String folderError (const juce::Result& made)
    {
        return "Could not use that folder" + (made.getErrorMessage().isNotEmpty() ? ": " + made.getErrorMessage() : juce::String());
    }

    // The answer to a new save folder; one the system will not write in is
    // taken (it may be made writable later), with why exports there fail.
    juce::String saveFolderTakenText (const juce::File& folder)
    {
        const auto text = "Exporting clips to " + folder.getFullPathName();
        if (! FileReplace::refusesNewFiles (folder))
            return text;
        return text + ", but " + FileReplace::notWritableText + ": exports there will fail until you choose another folder.";
    }
}

void MainComponent::chooseFolder()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    folderChooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    showChooser ({ "Choose a folder for clips", saveFolder, {}, false, true, {} }, [safe] (const juce::File& folder)
    {
        if (safe == nullptr)
            return;
        safe->folderChooserOpen = false;
        if (folder == juce::File())
            return;
        safe->saveFolder = folder;
        folder.createDirectory();
        safe->saveFolderField.setText (folder.getFullPathName(), juce::dontSendNotification);
        DataFolders::setSaveFolder (folder);
        safe->setStatus (saveFolderTakenText (folder));
    });
}

void MainComponent::useTypedSaveFolder()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    auto text = saveFolderField.getText().trim();
    if (text.length() > 1 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        text = text.substring (1, text.length() - 1).trim();
    if (text.isEmpty())
    {
        saveFolderField.setText (saveFolder.getFullPathName(), juce::dontSendNotification);
        return;
    }

    if (text == "~" || text.startsWith ("~/"))
        text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    if (folder == saveFolder)
        return;

    const auto made = folder.createDirectory();
    if (made.wasOk() && folder.isDirectory())
    {
        saveFolder = folder;
        saveFolderField.setText (folder.getFullPathName(), juce::dontSendNotification);
        DataFolders::setSaveFolder (folder);
        setStatus (saveFolderTakenText (folder));
        return;
    }
    saveFolderField.setText (saveFolder.getFullPathName(), juce::dontSendNotification);
    setStatus (folderError (made.failed() ? made : juce::Result::fail ("Not a folder")));
}

void MainComponent::openInFileBrowser (const juce::File& folder, std::function<void (bool)> done)
{
    juce::Component::SafePointer<MainComponent> safe (this);
    // Only the opener's own answer counts: it may fail seconds after its
    // start, so it is followed to its end and only an exit code of 0 is a
    // success.
    const auto opener = DesktopLaunch::start ({ "xdg-open", folder.getFullPathName() }, -1, false,
                                              [safe, done] (const DesktopLaunch::Outcome& outcome)
                                              {
                                                  if (safe != nullptr && done)
                                                      done (outcome.ended && outcome.exitCode == 0);
                                              });
    if (opener == nullptr && done)
        done (false);
}

void MainComponent::showInFileBrowser (const juce::File& file, std::function<void (bool)> done)
{
    // The file manager selects the file; without one, its folder opens. The
    // empty start-up id is written as a GVariant text.
    const juce::StringArray args { "gdbus", "call", "--session", "--timeout", "3", "--dest", "org.freedesktop.FileManager1",
                                   "--object-path", "/org/freedesktop/FileManager1",
                                   "--method", "org.freedesktop.FileManager1.ShowItems",
                                   "['" + DesktopLaunch::fileUri (file) + "']", "''" };
    const auto folder = file.getParentDirectory();
    juce::Component::SafePointer<MainComponent> safe (this);
    const auto call = DesktopLaunch::start (args, -1, false, [safe, folder, done] (const DesktopLaunch::Outcome& outcome)
    {
        if (safe == nullptr)
            return;
        if (outcome.ended && outcome.exitCode == 0)
        {
            if (done)
                done (true);
            return;
        }
        safe->openInFileBrowser (folder, done);
    });
    if (call == nullptr)
        openInFileBrowser (folder, done);
}

void MainComponent::openSaveFolder()
{
    saveFolder.createDirectory();
    juce::Component::SafePointer<MainComponent> safe (this);
    openInFileBrowser (saveFolder, [safe] (bool opened)
    {
        if (! opened && safe != nullptr)
            safe->setStatus ("Could not open the save folder");
    });
}

void MainComponent::revealSavedFile (const juce::String& clipId)
{
    const int index = clipIndexById (clipId);
    if (index < 0)
        return;
    const juce::File saved (juce::File::isAbsolutePath (clips[(size_t) index].savedFile) ? clips[(size_t) index].savedFile
                                                                                         : juce::String());
    if (saved != juce::File() && MainHelpers::isRegularFile (saved))
    {
        juce::Component::SafePointer<MainComponent> safe (this);
        showInFileBrowser (saved, [safe, name = saved.getFileName()] (bool opened)
        {
            if (! opened && safe != nullptr)
                safe->setStatus ("Could not show " + name + " in the file browser");
        });
    }
    else
        setStatus ("Save the clip first with Export > Single clip.");
}
