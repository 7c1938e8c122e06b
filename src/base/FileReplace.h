#pragma once

#include <juce_core/juce_core.h>

// Replacing a file whole so that a crash or a power loss leaves either the
// old or the new file, never an empty or a partial one: the new content goes
// to a temporary file beside the target, is synced to disk, renamed over the
// target, and the folder is synced after the rename.
namespace FileReplace
{
    // A hidden temporary file for a target, in the target's folder and not
    // existing yet: ".<name>_temp<process id>-<hex>.<extension>", so that a
    // later start can tell whether the process writing it still runs.
    juce::File hiddenTemporaryFor (const juce::File& target);

    // The process a hidden temporary file's name gives: its id for the
    // form above, 0 for the older form that names none
    // (".<name>_temp<hex>.<extension>"), -1 for any other name.
    long long temporaryWriter (const juce::File& file);

    // Writes the bytes to `temp` (created anew; owner-only when asked, else
    // the usual mode), syncs it and moves it over `target`. On failure the
    // target is left as it was and the temporary file is removed.
    bool writeThrough (const juce::File& temp, const juce::File& target, const void* data, size_t size, bool ownerOnly);
    // The same, keeping the target as it was until now under the name
    // `previous` (when it exists) right before the new content takes its place.
    bool writeThrough (const juce::File& temp, const juce::File& target, const void* data, size_t size, bool ownerOnly,
                       const juce::File& previous);

    // Makes `previous` hold what `target` holds now, replacing it whole: a
    // second name for the same file, so nothing is copied (where the file
    // system has no such names, a copy written the same whole way). The
    // caller then replaces `target` by a rename, which leaves `previous` as it
    // was. False when there is no target or it could not be kept.
    bool keepAsPrevious (const juce::File& target, const juce::File& previous);

    // writeThrough with a hidden temporary file beside the target.
    bool replaceWithBytes (const juce::File& target, const void* data, size_t size, bool ownerOnly);
    bool replaceWithText (const juce::File& target, const juce::String& text, bool ownerOnly);

    // The system's words for why the last failed write, sync or rename of
    // these functions on this thread failed ("Read-only file system").
    juce::String lastError();
    // Sets that reason, for writers of other kinds that fail on this thread.
    void noteError (const juce::String& reason);

    // True when the system refuses new files in an existing folder (no
    // permission, an immutable folder, a read-only file system): tried by
    // making and removing a hidden file, since a mode alone does not bind
    // every user.
    bool refusesNewFiles (const juce::File& folder);
    // What a status line says of such a folder.
    constexpr const char* notWritableText = "the folder is not writable";

    // Creates a folder and its missing parents; on failure lastError() says why.
    bool makeFolder (const juce::File& folder);

    // Syncs a complete file, renames it over `target` and syncs the folder.
    bool moveIntoPlace (const juce::File& temp, const juce::File& target);

    // Renames a file without ever replacing one: `taken` when the target
    // name exists (nothing moved), `failed` for any other error.
    enum class RenameResult { renamed, taken, failed };
    RenameResult renameWithoutReplacing (const juce::File& from, const juce::File& to);

    // Syncs a folder's entries (after a rename or a new file in it).
    bool syncFolder (const juce::File& folder);

    // Deletes the regular files in `folder` matching the wildcard that were
    // last changed longer ago than `minAge` (a write in progress in another
    // running copy stays). Returns how many were deleted.
    int removeStaleTemporaries (const juce::File& folder, const juce::String& wildcard, juce::RelativeTime minAge);
}
