#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The program's file and folder choosers. Where the desktop has a file
// dialog of its own (a desktop session with zenity or kdialog installed) that
// dialog shows; elsewhere JUCE's, with the keyboard focus in its name field,
// a typed name or path taken as the user would expect, Escape to cancel and a
// confirm button that says what it does ("Open", "Save", "Choose"). Each
// chooser starts in the folder last used for its purpose, else in the folder
// the caller names, else in the save folder. Every chooser belongs to the
// window of the component that opened it and stays in front of it.
class FileDialog
{
public:
    enum class Kind { openFile, openFiles, saveFile, chooseFolder };

    struct Request
    {
        juce::String title;
        juce::String purpose;   // the name its last folder is kept under ("work", "import" ...)
        Kind kind = Kind::openFile;
        juce::String patterns;  // "*.wav;*.flac"; empty for every file
        juce::String fileName;  // save choosers: the name offered
        // Folders tried after the remembered one and before the save folder;
        // the first that exists is used.
        juce::Array<juce::File> fallbacks;
    };

    using Callback = std::function<void (const juce::Array<juce::File>&)>;

    FileDialog (Request request, juce::Component* owner);
    // A dialog still showing is closed; its callback never runs.
    ~FileDialog();

    // Shows the dialog; `done` runs once on the message thread with the
    // chosen files or folder (empty when cancelled). The folder of the
    // result is remembered for the purpose first.
    void launch (Callback done);
    bool isShowing() const;
    // JUCE's dialog while it shows (for tests); null otherwise.
    juce::Component* ownDialog() const;

    enum class Backend { own, zenity, kdialog };
    // Which dialog this desktop gets: zenity or kdialog when the session
    // names a desktop (XDG_CURRENT_DESKTOP) and one of them is installed
    // (kdialog first on KDE), else JUCE's own.
    static Backend backend();
    static Backend backendFor (const juce::String& currentDesktop, bool hasZenity, bool hasKdialog);

    // The command line of the desktop's dialog for a request starting at
    // `start` (a folder), attached to the window `parent` (0 for none).
    static juce::StringArray desktopCommand (Backend backend, const Request& request, const juce::File& start,
                                             unsigned long parent);
    // The files a desktop dialog printed, one per line.
    static juce::Array<juce::File> parseDesktopOutput (const juce::String& output);

    // The folder a chooser for `purpose` starts in, and the store of it.
    static juce::File startFolder (const juce::String& purpose, const juce::Array<juce::File>& fallbacks);
    static void rememberFolder (const juce::String& purpose, const juce::File& folder);
    static juce::File rememberedFolder (const juce::String& purpose);

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};
