#pragma once

#include <juce_core/juce_core.h>

// The desktop trash (the freedesktop.org layout: "files" with the items and
// "info" with one ".trashinfo" record each). Message thread or any one
// thread at a time.
namespace Trash
{
    // The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
    juce::File homeTrash();

    // Moves a file or folder to the trash where it can be taken back:
    // - on the home trash's file system, into the home trash;
    // - on another file system, into its top directory's trash
    //   (".Trash/<uid>" when ".Trash" is a sticky folder, else
    //   ".Trash-<uid>", made when missing);
    // - when that trash cannot be used, a copy goes into the home trash and
    //   the item is removed only once the copy is complete.
    // Folders are made when missing. False when the item could not be
    // trashed: it is then where it was (a folder whose removal failed after
    // a complete copy may have lost part of its content, all of which is in
    // the trash).
    bool moveToTrash (const juce::File& item);
}
