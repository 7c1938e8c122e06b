// The save folder: its field and two buttons, and showing folders and saved
// files in the system file browser. Programs are started with an argument
// list, never through a shell, so no folder name is ever run as a command.

#include "app/MainComponent.h"
#include "app/MainHelpers.h"
#include "clips/ClipList.h"

namespace
{
    juce::String folderError (const juce::Result& made)
    {
        // The colon appears only with a message: "Could not use that folder: Not a folder".
        return "Could not use that folder" + (made.getErrorMessage().isNotEmpty() ? ": " + made.getErrorMessage() : juce::String());
    }

    // "file://" + the path with every byte outside the unreserved set escaped.
    juce::String fileUri (const juce::File& file)
    {
        juce::String uri ("file://");
        const auto path = file.getFullPathName();
        for (auto* p = path.toRawUTF8(); *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;
            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                uri << (char) c;
            else
                uri << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }
        return uri;
    }
}

void MainComponent::chooseFolder()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    // Set before the chooser appears, so that neither this method nor useTypedSaveFolder changes
    // the folder while it is open.
    folderChooserOpen = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    showChooser ({ "Choose a folder for clips", saveFolder, {}, false, true }, [safe] (const juce::File& folder)
    {
        if (safe == nullptr)
            return;
        // Cleared before the test for an empty choice; otherwise a cancelled chooser would block
        // later ones.
        safe->folderChooserOpen = false;
        if (folder == juce::File())
            return;
        safe->saveFolder = folder;
        folder.createDirectory();
        safe->saveFolderField.setText (folder.getFullPathName(), juce::dontSendNotification);
        MainHelpers::setSaveFolder (folder);
        safe->setStatus ("Exporting clips to " + folder.getFullPathName());
    });
}

// Takes the folder from the text field. Unlike the chooser's path, it adopts the folder only once
// it exists, and a failure puts the old path back in the field.
void MainComponent::useTypedSaveFolder()
{
    if (folderChooserOpen || importChooserOpen || workChooserOpen)
        return;
    auto text = saveFolderField.getText().trim();
    // Strips one pair of quotes around a pasted path. The length test keeps a lone quote from
    // counting as both ends.
    if (text.length() > 1 && text.startsWithChar ('"') && text.endsWithChar ('"'))
        text = text.substring (1, text.length() - 1).trim();
    if (text.isEmpty())
    {
        saveFolderField.setText (saveFolder.getFullPathName(), juce::dontSendNotification);
        return;
    }

    // "~/clips" becomes the home path plus "/clips". A form such as "~name" is not expanded and
    // counts as a relative name.
    if (text == "~" || text.startsWith ("~/"))
        text = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + text.substring (1);
    // getChildFile returns an absolute path as it is, so only relative text is resolved against
    // the working directory.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (text);
    if (folder == saveFolder)
        return;

    const auto made = folder.createDirectory();
    if (made.wasOk() && folder.isDirectory())
    {
        saveFolder = folder;
        saveFolderField.setText (folder.getFullPathName(), juce::dontSendNotification);
        MainHelpers::setSaveFolder (folder);
        setStatus ("Exporting clips to " + folder.getFullPathName());
        return;
    }
    saveFolderField.setText (saveFolder.getFullPathName(), juce::dontSendNotification);
    // If creation reported success but the path is still no directory, made has no message, so a
    // fixed one is supplied.
    setStatus (folderError (made.failed() ? made : juce::Result::fail ("Not a folder")));
}

// True means that xdg-open was started, not that a window appeared. The process object is kept in
// launchedProcesses so that a later call can poll it and drop it once it has ended.
bool MainComponent::openInFileBrowser (const juce::File& folder)
{
    // Finished helpers are reaped before a new one starts.
    launchedProcesses.erase (std::remove_if (launchedProcesses.begin(), launchedProcesses.end(),
                                             [] (const auto& p) { return ! p->isRunning(); }),
                             launchedProcesses.end());
    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        return false;
    launchedProcesses.push_back (std::move (process));
    return true;
}

void MainComponent::showInFileBrowser (const juce::File& file)
{
    // Empty arguments are not passed on, so the empty start-up id is written as a literal.
    juce::ChildProcess gdbus;
    const juce::StringArray args { "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                   "--object-path", "/org/freedesktop/FileManager1",
                                   "--method", "org.freedesktop.FileManager1.ShowItems",
                                   "['" + fileUri (file) + "']", "''" };
    // Waits up to 3 seconds, holding up the calling thread, because only the exit code tells
    // whether a file manager took the request.
    if (gdbus.start (args, 0) && gdbus.waitForProcessToFinish (3000) && gdbus.getExitCode() == 0)
        return;
    // After a timeout the helper may still be running, so it is ended before the fallback, which
    // opens the parent folder without selecting the file.
    gdbus.kill();
    if (! openInFileBrowser (file.getParentDirectory()))
        setStatus ("Could not open the save folder");
}

void MainComponent::openSaveFolder()
{
    // The folder may have been deleted since it was chosen, so it is made again before being
    // shown.
    saveFolder.createDirectory();
    if (! openInFileBrowser (saveFolder))
        setStatus ("Could not open the save folder");
}

void MainComponent::revealSavedFile (const juce::String& clipId)
{
    const int index = clipIndexById (clipId);
    if (index < 0)
        return;
    // An empty or relative savedFile becomes an empty File, which leads to the same hint as a file
    // that has since gone.
    const juce::File saved (juce::File::isAbsolutePath (clips[(size_t) index].savedFile) ? clips[(size_t) index].savedFile
                                                                                         : juce::String());
    if (saved != juce::File() && MainHelpers::isRegularFile (saved))
        showInFileBrowser (saved);
    else
        setStatus ("Save the clip first with Export > Single clip.");
}
