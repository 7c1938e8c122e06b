/*
 * Asks the user for files or a folder, through zenity or kdialog run as a child process or through
 * a JUCE dialog that accepts typed names. launch() picks the start folder and the backend; when
 * the desktop's program does not start, it goes on to the JUCE window in the same call. Both ways
 * end in Impl::finish, which stores the folder in the session and then runs the caller's callback.
 * Impl is shared with callbacks that arrive later and hold it weakly, so after the FileDialog is
 * destroyed they do nothing.
 */
#include "ui/FileDialog.h"
#include "desktop/DesktopLaunch.h"
#include "desktop/DesktopWindows.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"

#include <unistd.h>
#include <utility>

namespace
{
    using Kind = FileDialog::Kind;

    int browserFlags (Kind kind)
    {
        using B = juce::FileBrowserComponent;
        switch (kind)
        {
            case Kind::openFiles:    return B::openMode | B::canSelectFiles | B::canSelectMultipleItems;
            case Kind::saveFile:     return B::saveMode | B::canSelectFiles;
            case Kind::chooseFolder: return B::openMode | B::canSelectDirectories;
            case Kind::openFile:     break;
        }
        return B::openMode | B::canSelectFiles;
    }

    // An empty File means the text does not start with the home sign; typedFile then resolves it
    // against the folder shown. "~" alone leaves an empty substring and gives the home folder
    // itself, "~/Music" the folder inside it.
    juce::File expandHome (const juce::String& text)
    {
        if (text == "~" || text.startsWith ("~/"))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (text.substring (2));
        return {};
    }

    // Built before the dialog box, which needs them from its first line on.
    struct BrowserParts
    {
        // No patterns becomes "*", as an empty pattern list would match no file. A save chooser
        // starts on a file inside the start folder, so its name field is filled from the
        // beginning.
        BrowserParts (const FileDialog::Request& request, const juce::File& start)
            : filter (request.patterns.isEmpty() ? juce::String ("*") : request.patterns, "*", "Files"),
              browser (browserFlags (request.kind),
                       request.kind == Kind::saveFile ? start.getChildFile (request.fileName.isEmpty() ? juce::String ("Untitled")
                                                                                                      : request.fileName)
                                                      : start,
                       &filter, nullptr)
        {
        }

        // Declared before the browser, which keeps a pointer to it: members are destroyed in
        // reverse order, so the filter outlives its user.
        juce::WildcardFileFilter filter;
        juce::FileBrowserComponent browser;
    };

    // JUCE's dialog, made to take typing: the focus goes to the name field
    // whenever the window itself would take it, a typed name or path answers Return, and
    // Escape cancels wherever the focus is.
    class OwnChooserWindow : private BrowserParts, public juce::FileChooserDialogBox
    {
    public:
        // The base order matters: BrowserParts is complete before the dialog box receives its
        // browser, and is destroyed after it. The save kind also turns on JUCE's question before
        // an existing file is overwritten.
        OwnChooserWindow (const FileDialog::Request& request, const juce::File& start)
            : BrowserParts (request, start),
              juce::FileChooserDialogBox (request.title, {}, browser, request.kind == Kind::saveFile,
                                          juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::AlertWindow::backgroundColourId)),
              kind (request.kind)
        {
            setName (request.title);
            for (auto* child : browser.getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    nameBox = editor;
            if (auto* content = getContentComponent())
                for (auto* child : content->getChildren())
                    if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    {
                        // Buttons are recognised by their label, so this search must run before
                        // the folder chooser renames its confirm button; afterwards the text would
                        // no longer match the browser's verb.
                        if (button->getButtonText() == browser.getActionVerb())
                            okButton = button;
                        else if (button->getButtonText() == TRANS ("New Folder"))
                            newFolderButton = button;
                    }
            if (kind == Kind::chooseFolder)
            {
                // A folder chooser: its field names a folder, one there or a
                // new one to make, never a file.
                browser.setFilenameBoxLabel ("Folder:");
                if (okButton != nullptr)
                    okButton->setButtonText ("Choose");
            }
            if (nameBox != nullptr)
            {
                // Several files are picked in the list; one may still be typed.
                nameBox->setReadOnly (false);
                // The editor handles Return and Escape itself while it has the focus, so
                // keyPressed below would not see them; these handlers cover that case.
                nameBox->onReturnKey = [this] { typedReturn(); };
                nameBox->onEscapeKey = [this] { cancel(); };
            }
            selectionChanged();
        }

        // The chosen files: what was typed when it names one, else the selection.
        juce::Array<juce::File> results() const
        {
            juce::Array<juce::File> files;
            const auto typed = typedFile();
            // Several-file mode with text of its own: the typed name stands alone. One that does
            // not exist gives an empty result, which disables the confirm button, instead of
            // falling back to the highlighted files.
            if (kind == Kind::openFiles && ! typedIsSelection())
            {
                if (typed.existsAsFile())
                    files.add (typed);
                return files;
            }
            if (kind == Kind::openFiles)
            {
                if (auto* list = browser.getDisplayComponent())
                    for (int i = 0; i < list->getNumSelectedFiles(); ++i)
                        if (list->getSelectedFile (i).existsAsFile())
                            files.add (list->getSelectedFile (i));
                return files;
            }
            // Opening needs an existing file, a folder chooser what isFolderToChoose allows, and
            // saving takes a new or an existing file but not a folder.
            const auto chosen = typed != juce::File() ? typed : browser.getSelectedFile (0);
            if (kind == Kind::openFile ? chosen.existsAsFile() : kind == Kind::chooseFolder ? isFolderToChoose (chosen)
                                                                                            : ! chosen.isDirectory())
                files.add (chosen);
            return files;
        }

        // What the confirm button hands back; a new folder named in a
        // folder chooser is made first (nothing when it cannot be made).
        juce::Array<juce::File> confirmed() const
        {
            // Kept apart from results(), which runs on each selection change: making the folder
            // there would leave one on disk for every partly typed name.
            auto files = results();
            if (kind == Kind::chooseFolder && ! files.isEmpty() && ! files[0].isDirectory()
                && (files[0].createDirectory().failed() || ! files[0].isDirectory()))
                files.clear();
            return files;
        }

        // A folder there, or a new one whose parent is.
        static bool isFolderToChoose (const juce::File& folder)
        {
            if (folder == juce::File())
                return false;
            if (folder.isDirectory())
                return true;
            // Only the last part may be new. With /music present, /music/takes passes and
            // /music/takes/raw does not, as its parent is missing. The name must also survive
            // createLegalFileName unchanged: "mix:1" would lose its colon and is refused.
            return ! folder.exists() && folder.getParentDirectory().isDirectory()
                   && juce::File::createLegalFileName (folder.getFileName()) == folder.getFileName();
        }

        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key == juce::KeyPress::escapeKey)
            {
                cancel();
                return true;
            }
            return juce::FileChooserDialogBox::keyPressed (key);
        }

        // The confirm button works only when it has something to hand back.
        void selectionChanged() override
        {
            if (okButton != nullptr)
                okButton->setEnabled (! results().isEmpty());
            if (newFolderButton != nullptr)
                newFolderButton->setVisible (browser.isSaveMode() && browser.getRoot().isDirectory());
        }

        // Hiding the dialog ends it with nothing chosen.
        void cancel() { setVisible (false); }

        // The name field takes the keyboard. When the window manager gives
        // the window the focus, JUCE hands it to the window itself: it goes
        // on to the name field (a control the user picked keeps it, as JUCE
        // gives it back directly).
        void placeFocus()
        {
            if (nameBox != nullptr && nameBox->isShowing())
                nameBox->grabKeyboardFocus();
        }

        void focusGained (juce::Component::FocusChangeType) override { placeFocus(); }

    private:
        // The file a typed text names ("~" is the home folder; a relative
        // name lies in the folder shown); none when nothing, or the joined
        // names of a multiple selection, was typed.
        juce::File typedFile() const
        {
            if (nameBox == nullptr)
                return {};
            const auto text = nameBox->getText().trim();
            if (text.isEmpty() || (kind == Kind::openFiles && typedIsSelection()))
                return {};
            const auto home = expandHome (text);
            return home != juce::File() ? home : browser.getRoot().getChildFile (text);
        }

        bool typedIsSelection() const
        {
            auto* list = browser.getDisplayComponent();
            if (nameBox == nullptr || list == nullptr || list->getNumSelectedFiles() == 0)
                return nameBox == nullptr || nameBox->getText().trim().isEmpty();
            // Rebuilds the text the browser shows for a selection and compares it exactly: with
            // a.wav and b.wav highlighted, "a.wav, b.wav" is the selection, while "a.wav" alone
            // was typed.
            juce::StringArray names;
            for (int i = 0; i < list->getNumSelectedFiles(); ++i)
                names.add (list->getSelectedFile (i).getRelativePathFrom (browser.getRoot()));
            return nameBox->getText() == names.joinIntoString (", ");
        }

        void typedReturn()
        {
            const auto target = typedFile();
            if (target == juce::File())
            {
                if (okButton != nullptr && okButton->isEnabled())
                    okButton->triggerClick();
                return;
            }
            // A folder typed into a file chooser is opened.
            if (target.isDirectory() && kind != Kind::chooseFolder)
            {
                browser.setRoot (target);
                nameBox->clear();
                return;
            }
            // The button is brought up to date with the typed text before it is asked.
            // triggerClick posts the click, so this handler has returned before the dialog closes
            // and takes the field with it.
            selectionChanged();
            if (okButton != nullptr && okButton->isEnabled())
                okButton->triggerClick();
        }

        Kind kind;
        juce::TextEditor* nameBox = nullptr;
        juce::TextButton* okButton = nullptr;
        juce::TextButton* newFolderButton = nullptr;
    };

    // Turns the ";" or "," form into the space-separated one both desktop programs take: "*.wav;
    // *.flac," becomes "*.wav *.flac". Input with nothing but separators gives an empty string,
    // and then no filter is passed.
    juce::String chooserPatterns (const juce::String& patterns)
    {
        juce::StringArray list;
        list.addTokens (patterns, ";,", "\"");
        list.trim();
        list.removeEmptyStrings();
        return list.joinIntoString (" ");
    }

    bool onPath (const juce::String& name)
    {
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        {
            // A relative PATH entry becomes an empty File, which does not exist, so only absolute
            // folders count. The access call also demands execute permission.
            const juce::File candidate (juce::File::isAbsolutePath (folder) ? juce::File (folder).getChildFile (name) : juce::File());
            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return true;
        }
        return false;
    }
}

//==============================================================================
struct FileDialog::Impl
{
    Request request;
    juce::Component::SafePointer<juce::Component> owner;
    // A watching pointer only: once modal, the window is deleted by JUCE when it is dismissed, or
    // by ~FileDialog if it still shows.
    juce::Component::SafePointer<OwnChooserWindow> window;
    std::shared_ptr<DesktopLaunch::Child> child;
    Callback done;
    bool showing = false;

    void finish (const juce::Array<juce::File>& files)
    {
        // The state is reset before the callback, which may launch again or destroy the
        // FileDialog. exchange empties done first, so a callback stored by a new launch is not
        // wiped afterwards. Choosing /music/a.wav remembers /music; a folder chooser remembers the
        // folder itself.
        showing = false;
        window = nullptr;
        child = nullptr;
        if (! files.isEmpty())
            rememberFolder (request.purpose, request.kind == Kind::chooseFolder ? files[0] : files[0].getParentDirectory());
        if (auto callback = std::exchange (done, nullptr))
            callback (files);
    }
};

FileDialog::FileDialog (Request request, juce::Component* owner) : impl (std::make_shared<Impl>())
{
    impl->request = std::move (request);
    impl->owner = owner;
}

FileDialog::~FileDialog()
{
    // The callback goes first, so that nothing set off by stopping the child or deleting the
    // window can reach the caller.
    impl->done = nullptr;
    if (impl->child != nullptr)
        impl->child->stop();
    if (auto* w = impl->window.getComponent())
        delete w;
}

bool FileDialog::isShowing() const { return impl->showing; }
juce::Component* FileDialog::ownDialog() const { return impl->window.getComponent(); }

void FileDialog::launch (Callback done)
{
    if (impl->showing)
        return;
    impl->done = std::move (done);
    impl->showing = true;
    const auto start = startFolder (impl->request.purpose, impl->request.fallbacks);
    const auto which = backend();
    std::weak_ptr<Impl> weak = impl;

    if (which != Backend::own)
    {
        auto* top = impl->owner != nullptr ? impl->owner->getTopLevelComponent() : DesktopWindows::mainWindow();
        const auto parent = top != nullptr ? DesktopWindows::nativeWindowOf (*top) : 0ul;
        impl->child = DesktopLaunch::start (desktopCommand (which, impl->request, start, parent), -1, true,
                                            [weak] (const DesktopLaunch::Outcome& outcome)
                                            {
                                                // The locked pointer keeps Impl alive through
                                                // finish, even when the caller's callback destroys
                                                // the FileDialog. A non-zero exit code, as zenity
                                                // gives for Cancel, counts as an empty choice
                                                // whatever was printed.
                                                if (auto self = weak.lock())
                                                    self->finish (outcome.ended && outcome.exitCode == 0
                                                                      ? parseDesktopOutput (outcome.output)
                                                                      : juce::Array<juce::File>());
                                            });
        if (impl->child != nullptr)
        {
            // zenity's file dialog does not attach itself to the window
            // named: it is made transient here once it shows.
            std::weak_ptr<DesktopLaunch::Child> child = impl->child;
            DesktopWindows::adoptWindowsOf ((int) impl->child->processId(), top, [child] { return ! child.expired(); });
            return;
        }
        // The desktop's dialog did not start: JUCE's shows instead.
    }

    auto* window = new OwnChooserWindow (impl->request, start);
    impl->window = window;
    DesktopWindows::adoptDialog (*window, impl->owner.getComponent());
    auto* around = impl->owner != nullptr ? impl->owner->getTopLevelComponent() : DesktopWindows::mainWindow();
    window->centreAroundComponent (around, 640, 500);
    // The confirm button ends with a non-zero result, hiding with 0. The weak pointer is tested
    // before window is touched, because ~FileDialog may have deleted the window and this callback
    // still comes. JUCE deletes a dismissed window only after the callback, so confirmed() can
    // still read it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([weak, window] (int result)
    {
        auto self = weak.lock();
        if (self == nullptr)
            return;
        self->finish (result != 0 ? window->confirmed() : juce::Array<juce::File>());
    }), true);
    window->toFront (true);
    window->placeFocus();
}

//==============================================================================
FileDialog::Backend FileDialog::backendFor (const juce::String& currentDesktop, bool hasZenity, bool hasKdialog)
{
    if (currentDesktop.trim().isEmpty())
        return Backend::own;
    // kdialog wins on KDE or when it is alone. "ubuntu:GNOME" with both installed gives zenity,
    // and so does "KDE" with only zenity.
    if (hasKdialog && (currentDesktop.containsIgnoreCase ("KDE") || ! hasZenity))
        return Backend::kdialog;
    return hasZenity ? Backend::zenity : Backend::own;
}

FileDialog::Backend FileDialog::backend()
{
    return backendFor (juce::SystemStats::getEnvironmentVariable ("XDG_CURRENT_DESKTOP", {}), onPath ("zenity"), onPath ("kdialog"));
}

juce::StringArray FileDialog::desktopCommand (Backend which, const Request& request, const juce::File& start, unsigned long parent)
{
    const auto patterns = chooserPatterns (request.patterns);
    // The trailing slash makes zenity open the folder's contents; without it the last part would
    // be taken as a name to select in the parent.
    const auto startPath = request.kind == Kind::saveFile
                               ? start.getChildFile (request.fileName).getFullPathName()
                               : start.getFullPathName() + "/";
    juce::StringArray args;
    if (which == Backend::kdialog)
    {
        args.add ("kdialog");
        args.add ("--title");
        args.add (request.title);
        if (parent != 0)
        {
            args.add ("--attach");
            args.add (juce::String ((juce::int64) parent));
        }
        switch (request.kind)
        {
            // --separate-output prints one path per line, the form parseDesktopOutput splits; by
            // default kdialog puts several on one line.
            case Kind::openFiles:    args.addArray ({ "--multiple", "--separate-output", "--getopenfilename" }); break;
            case Kind::saveFile:     args.add ("--getsavefilename"); break;
            case Kind::chooseFolder: args.add ("--getexistingdirectory"); break;
            case Kind::openFile:     args.add ("--getopenfilename"); break;
        }
        // kdialog reads these by position, start path first and filter second, so they come last
        // and in this order.
        args.add (request.kind == Kind::saveFile ? startPath : start.getFullPathName());
        if (request.kind != Kind::chooseFolder && patterns.isNotEmpty())
            args.add (patterns);
        return args;
    }
    args.addArray ({ "zenity", "--file-selection", "--modal", "--title=" + request.title });
    if (parent != 0)
        args.add ("--attach=" + juce::String ((juce::int64) parent));
    // zenity joins several files with "|" unless told otherwise; a newline matches
    // parseDesktopOutput.
    if (request.kind == Kind::openFiles)
        args.addArray ({ "--multiple", "--separator=\n" });
    if (request.kind == Kind::saveFile)
        args.addArray ({ "--save", "--confirm-overwrite" });
    if (request.kind == Kind::chooseFolder)
        args.add ("--directory");
    args.add ("--filename=" + startPath);
    // "*" is left out, as zenity shows every file without a filter.
    if (request.kind != Kind::chooseFolder && patterns.isNotEmpty() && patterns != "*")
        args.add ("--file-filter=" + patterns);
    return args;
}

juce::Array<juce::File> FileDialog::parseDesktopOutput (const juce::String& output)
{
    juce::Array<juce::File> files;
    // Blank lines and messages that do not start as an absolute path are dropped, so two paths and
    // a final newline give two files, and empty output gives none.
    for (const auto& line : juce::StringArray::fromLines (output))
        if (juce::File::isAbsolutePath (line))
            files.add (juce::File (line));
    return files;
}

//==============================================================================
juce::File FileDialog::rememberedFolder (const juce::String& purpose)
{
    // Each missing step yields an empty value instead of failing, so a new session or an unknown
    // purpose ends in an empty File. Whether the folder still exists is left to startFolder.
    const auto stored = SettingsStore::loadSession().getProperty ("chooserFolders", {}).getProperty (purpose, {});
    return stored.isString() && juce::File::isAbsolutePath (stored.toString()) ? juce::File (stored.toString()) : juce::File();
}

void FileDialog::rememberFolder (const juce::String& purpose, const juce::File& folder)
{
    if (purpose.isEmpty() || folder == juce::File() || rememberedFolder (purpose) == folder)
        return;
    auto session = SettingsStore::loadSession();
    if (session.getDynamicObject() == nullptr)
        session = juce::var (new juce::DynamicObject());
    auto folders = session.getProperty ("chooserFolders", {});
    auto* object = folders.getDynamicObject();
    if (object == nullptr)
    {
        folders = juce::var (new juce::DynamicObject());
        object = folders.getDynamicObject();
    }
    // A DynamicObject is shared by reference, so an existing one changes inside the session
    // directly; a new one belongs to the session only once it is set below.
    object->setProperty (purpose, folder.getFullPathName());
    session.getDynamicObject()->setProperty ("chooserFolders", folders);
    SettingsStore::saveSession (session);
}

juce::File FileDialog::startFolder (const juce::String& purpose, const juce::Array<juce::File>& fallbacks)
{
    // A remembered folder that is gone is skipped but stays stored. The home folder is the last
    // resort when the save folder is missing too.
    if (const auto remembered = rememberedFolder (purpose); remembered.isDirectory())
        return remembered;
    for (const auto& folder : fallbacks)
        if (folder.isDirectory())
            return folder;
    const auto saveFolder = DataFolders::saveFolderAtStart();
    return saveFolder.isDirectory() ? saveFolder : juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}
