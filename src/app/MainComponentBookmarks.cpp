// Saved pages and their folders: the lists, "bookmarks.json" and the star.

#include "app/MainComponent.h"
#include "app/UpdateCheck.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"
#include "base/DataFolders.h"
#include "browser/BookmarkPanel.h"
#include "browser/BrowserBar.h"
#include "browser/PageBrowser.h"
#include "browser/SavedPages.h"

namespace
{
    juce::File bookmarksFile() { return DataFolders::dataFolder().getChildFile ("bookmarks.json"); }

    // A missing value or one that is not a string gives empty text, so a number in the file is
    // never taken for an address or a title.
    juce::String textOf (const juce::var& object, const char* key)
    {
        const auto value = object.getProperty (key, {});
        return value.isString() ? value.toString() : juce::String();
    }
}

// Appends quietly: an empty name or one already listed is ignored, and the first spelling stays.
// It does not save, which lets loadBookmarks use it while reading.
void MainComponent::addFolder (const juce::String& name)
{
    const auto folder = MainHelpers::normaliseFolderName (name);
    if (folder.isEmpty())
        return;
    for (const auto& existing : pageFolders)
        if (MainHelpers::sameFolderName (existing, folder))
            return;
    pageFolders.add (folder);
}

// Rebuilds both lists from the file. They are cleared first, so a missing or unreadable file
// leaves them empty. Two layouts are accepted: a bare array of pages, or an object with "folders"
// and "pages".
void MainComponent::loadBookmarks()
{
    savedPages.clear();
    pageFolders.clear();
    const auto file = bookmarksFile();
    if (! file.existsAsFile())
        return;
    const auto root = JsonRead::parse (file.loadFileAsString());

    auto readPage = [this] (const juce::var& element)
    {
        if (! element.isObject())
            return;
        auto url = textOf (element, "url").trim();
        if (url.isEmpty())
            return;
        SavedPage page { url.substring (0, 2000), textOf (element, "title").trim().substring (0, 200),
                         MainHelpers::normaliseFolderName (textOf (element, "folder")) };
        savedPages.push_back (page);
        // A page may name a folder that the folder list lacks, and the bare array has no such list
        // at all; adding it here keeps the page's folder in pageFolders.
        if (page.folder.isNotEmpty())
            addFolder (page.folder);
    };

    if (auto* array = root.getArray())
    {
        for (const auto& element : *array)
            readPage (element);
    }
    else if (root.isObject())
    {
        // Folders are read before pages, so they keep their saved order and folders without pages
        // survive a restart.
        if (auto* folders = root.getProperty ("folders", {}).getArray())
            for (const auto& name : *folders)
                if (name.isString())
                    addFolder (name.toString());
        if (auto* pages = root.getProperty ("pages", {}).getArray())
            for (const auto& element : *pages)
                readPage (element);
    }
}

// Writes both lists in the object layout that loadBookmarks reads. A failed write changes only the
// status line; the lists in memory stay as they are.
void MainComponent::saveBookmarks()
{
    juce::Array<juce::var> folders, pages;
    for (const auto& name : pageFolders)
        folders.add (name);
    for (const auto& page : savedPages)
    {
        // The juce::var made from this pointer below takes shared ownership of the object, so
        // nothing here deletes it.
        auto* o = new juce::DynamicObject();
        o->setProperty ("url", page.url);
        o->setProperty ("title", page.title);
        if (page.folder.isNotEmpty())
            o->setProperty ("folder", page.folder);
        pages.add (juce::var (o));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("folders", folders);
    root->setProperty ("pages", pages);
    const auto text = juce::JSON::toString (juce::var (root), false);
    // The writer's line ends are "\r\n" already.
    const auto file = bookmarksFile();
    if (! FileReplace::replaceWithText (file, text, false))
        setStatus ("Could not save the saved pages");
}

// Compares page keys rather than raw addresses, the same test savePage and forgetPage use, so the
// three agree on what counts as one page.
bool MainComponent::isPageSaved (const juce::String& address) const
{
    if (address.trim().isEmpty())
        return false;
    const auto key = MainHelpers::pageKey (address);
    for (const auto& page : savedPages)
        if (MainHelpers::pageKey (page.url) == key)
            return true;
    return false;
}

namespace
{
    std::vector<BookmarkPanel::Entry> bookmarkEntries (const std::vector<MainComponent::SavedPage>& pages)
    {
        std::vector<BookmarkPanel::Entry> entries;
        entries.reserve (pages.size());
        for (const auto& page : pages)
            entries.push_back ({ page.title, page.url, page.folder });
        return entries;
    }
}

// Gives an open popup the current lists. bookmarkPopup turns null by itself when the call-out is
// deleted, so this can be called after any change, with or without a popup.
void MainComponent::refreshBookmarkPanel()
{
    auto* box = bookmarkPopup.getComponent();
    if (box == nullptr)
        return;
    // The call-out holds the panel as one of its children, so the panel is found by its type.
    for (int i = box->getNumChildComponents(); --i >= 0;)
        if (auto* panel = dynamic_cast<BookmarkPanel*> (box->getChildComponent (i)))
        {
            panel->setData (bookmarkEntries (savedPages), pageFolders);
            return;
        }
}

void MainComponent::showBookmarks()
{
    // A new popup starts with no folder shown; otherwise savePage could file a page under the
    // folder left open in the last one.
    shownFolder = {};
    auto panel = std::make_unique<BookmarkPanel>();
    juce::Component::SafePointer<MainComponent> safe (this);
    // The popup is a window of its own, so its callbacks can fire while this component is closing
    // or gone. Each of them asks here first and does nothing on null.
    auto alive = [safe]() -> MainComponent*
    {
        auto* main = safe.getComponent();
        return main != nullptr && ! main->shuttingDown ? main : nullptr;
    };
    panel->onOpen = [alive] (const juce::String& url)
    {
        if (auto* m = alive())
        {
            auto& field = m->getAddressField();
            // The text is set without notifying the field's listeners, so the star is refreshed by
            // hand below.
            field.setText (url, juce::dontSendNotification);
            field.setCaretPosition (0);
            m->refreshStar();
            m->goToAddress();
        }
    };
    panel->onRemove = [alive] (const juce::String& url)
    {
        if (auto* m = alive())
        {
            m->forgetPage (url);
            m->setStatus ("Removed saved page");
        }
    };
    panel->onNewFolder = [alive] (const juce::String& name)
    {
        auto* m = alive();
        // The name as stored goes back to the panel; empty text means that no folder was made.
        return m != nullptr ? m->newFolder (name) : juce::String();
    };
    panel->onRenameFolder = [alive] (const juce::String& oldName, const juce::String& newName)
    {
        auto* m = alive();
        return m != nullptr ? m->renameFolder (oldName, newName) : juce::String();
    };
    panel->onRemoveFolder = [alive] (const juce::String& name)
    {
        if (auto* m = alive())
            m->removeFolder (name);
    };
    panel->onMovePage = [alive] (const juce::String& url, const juce::String& folder)
    {
        if (auto* m = alive())
            m->movePage (url, folder);
    };
    panel->onReportBug = [alive]
    {
        if (auto* m = alive())
            m->copyBugReportAddress();
    };
    // Remembers the folder open in the panel, so that savePage can put a new page there.
    panel->onFolderShown = [alive] (const juce::String& folder)
    {
        if (auto* m = alive())
            m->shownFolder = folder;
    };
    panel->onRefresh = [alive]
    {
        if (auto* m = alive())
            m->refreshBookmarkPanel();
    };
    panel->reportAddress = SiteConfig::supportAddress();
    panel->setData (bookmarkEntries (savedPages), pageFolders);

    juce::Rectangle<int> area;
    // The popup points at the saved pages button, or at a single pixel in the middle of this
    // component when the button is not showing. With no parent given to the call-out, the area
    // must be in screen coordinates.
    if (browserBar != nullptr && browserBar->saved.isShowing())
        area = browserBar->saved.getScreenBounds();
    else
        area = getScreenBounds().withSizeKeepingCentre (1, 1);
    // The call-out takes over the panel and returns at once; it deletes itself when dismissed,
    // which is why only a safe pointer to it is kept.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (panel), area, nullptr);
    box.setArrowSize (8.0f);
    bookmarkPopup = &box;
}

// Adds a page at the top of the list, or updates the one with the same key. An existing page keeps
// its place and folder, and an empty title leaves its old title alone.
void MainComponent::savePage (const juce::String& address, const juce::String& titleText)
{
    const auto title = titleText.trim().substring (0, 200);
    const auto key = MainHelpers::pageKey (address);
    for (auto& page : savedPages)
    {
        if (MainHelpers::pageKey (page.url) != key)
            continue;
        if (title.isNotEmpty())
            page.title = title;
        setStatus ("Page already saved");
        saveBookmarks();
        refreshStar();
        refreshBookmarkPanel();
        return;
    }

    juce::String folder;
    // The shown folder counts only while the popup is open and the folder is still listed. With
    // "Loops" open the page goes there and the status says "Saved page in Loops"; otherwise it
    // goes to the main list.
    if (bookmarkPopup != nullptr && shownFolder.isNotEmpty())
        for (const auto& name : pageFolders)
            if (MainHelpers::sameFolderName (name, shownFolder))
                folder = shownFolder;

    // The address is cut at 2000 characters and the title at 200, the limits loadBookmarks
    // applies, so reading the file back shortens nothing further.
    savedPages.insert (savedPages.begin(), SavedPage { address.substring (0, 2000), title, folder });
    setStatus (folder.isEmpty() ? juce::String ("Saved page") : "Saved page in " + folder);
    saveBookmarks();
    refreshStar();
    refreshBookmarkPanel();
}

// Removes every entry with this key, not just the first. The status is left to the callers.
void MainComponent::forgetPage (const juce::String& address)
{
    const auto key = MainHelpers::pageKey (address);
    savedPages.erase (std::remove_if (savedPages.begin(), savedPages.end(),
                                      [&] (const SavedPage& p) { return MainHelpers::pageKey (p.url) == key; }),
                      savedPages.end());
    saveBookmarks();
    refreshStar();
    refreshBookmarkPanel();
}

// An empty folder name means the main list; a name that is not in pageFolders is ignored, so no
// page ends up in a folder that does not exist. The first page with the key is moved.
void MainComponent::movePage (const juce::String& address, const juce::String& folder)
{
    if (folder.isNotEmpty() && ! std::any_of (pageFolders.begin(), pageFolders.end(),
                                              [&] (const juce::String& f) { return MainHelpers::sameFolderName (f, folder); }))
        return;
    const auto key = MainHelpers::pageKey (address);
    for (auto& page : savedPages)
    {
        if (MainHelpers::pageKey (page.url) != key)
            continue;
        page.folder = folder;
        setStatus (folder.isEmpty() ? juce::String ("Moved to the main list") : "Moved to " + folder);
        saveBookmarks();
        return;
    }
}

// Unlike addFolder it puts the folder at the top, reports problems in the status line and saves.
// Returns the normalised name, or empty text when nothing was added.
juce::String MainComponent::newFolder (const juce::String& name)
{
    const auto folder = MainHelpers::normaliseFolderName (name);
    if (folder.isEmpty())
    {
        setStatus ("Type a folder name");
        return {};
    }
    for (const auto& existing : pageFolders)
        if (MainHelpers::sameFolderName (existing, folder))
        {
            setStatus ("That folder is already there");
            return {};
        }
    pageFolders.insert (0, folder);
    setStatus ("Folder " + folder);
    saveBookmarks();
    return folder;
}

// Pages refer to their folder by name, so a rename has to change the folder list, the pages and
// shownFolder together. Returns the new name, or empty text when it is refused.
juce::String MainComponent::renameFolder (const juce::String& oldName, const juce::String& newName)
{
    const auto folder = MainHelpers::normaliseFolderName (newName);
    if (folder.isEmpty())
    {
        setStatus ("Type a folder name");
        return {};
    }
    // This comes before the search for duplicates, which would otherwise find the folder's own
    // entry and refuse the name as taken.
    if (MainHelpers::sameFolderName (oldName, folder))
        return folder;
    for (const auto& existing : pageFolders)
        if (MainHelpers::sameFolderName (existing, folder))
        {
            setStatus ("That folder is already there");
            return {};
        }
    for (auto& name : pageFolders)
        if (MainHelpers::sameFolderName (name, oldName))
            name = folder;
    // Pages without a folder are skipped, so a blank old name cannot pull the main list into the
    // renamed folder.
    for (auto& page : savedPages)
        if (MainHelpers::sameFolderName (page.folder, oldName) && page.folder.trim().isNotEmpty())
            page.folder = folder;
    if (shownFolder.trim().isNotEmpty() && MainHelpers::sameFolderName (shownFolder, oldName))
        shownFolder = folder;
    setStatus ("Renamed folder to " + folder);
    saveBookmarks();
    return folder;
}

void MainComponent::removeFolder (const juce::String& name)
{
    // Runs backwards because removing an entry shifts the later ones down.
    for (int i = pageFolders.size(); --i >= 0;)
        if (MainHelpers::sameFolderName (pageFolders[i], name))
            pageFolders.remove (i);
    // The pages are kept: clearing the folder name moves them to the main list.
    for (auto& page : savedPages)
        if (page.folder.isNotEmpty() && MainHelpers::sameFolderName (page.folder, name))
            page.folder = {};
    if (shownFolder.isNotEmpty() && MainHelpers::sameFolderName (shownFolder, name))
        shownFolder = {};
    setStatus ("Removed folder. Those pages are in the main list.");
    saveBookmarks();
}

// Works as a toggle: a saved page is forgotten, an unsaved one is saved. Saving waits for the
// page's title, which the browser delivers later through takePageTitle.
void MainComponent::saveOrForgetPage()
{
    const auto address = currentAddress();
    if (address.isEmpty())
    {
        setStatus ("Open a page to save it");
        return;
    }
    if (isPageSaved (address))
    {
        forgetPage (address);
        setStatus ("Removed saved page");
        return;
    }
    if (pageBrowser == nullptr)
    {
        savePage (address, {});
        return;
    }
    juce::Component::SafePointer<MainComponent> safe (this);
    // The script returns the page's own address along with the title, so takePageTitle can tell
    // whether the browser still showed the page that was asked about. The callback holds a safe
    // pointer, since this component may be gone by then.
    pageBrowser->evaluateJavascript ("JSON.stringify({u: location.href, t: document.title || ''})",
                                     [safe, address] (EvaluationResult answer)
                                     {
                                         if (safe != nullptr && ! safe->shuttingDown)
                                             safe->takePageTitle (address, answer);
                                     });
}

// Saves the page even when the script failed or its answer does not fit; the title is then empty.
void MainComponent::takePageTitle (const juce::String& address, const EvaluationResult& answer)
{
    juce::String title;
    if (const auto* value = answer.getResult())
    {
        // The answer may arrive as JSON text or as an object already; both end up as an object
        // here.
        const auto object = value->isString() ? JsonRead::parse (value->toString()) : *value;
        // If the user went from page A to page B before the script ran, the keys differ and B's
        // title is not stored with A.
        if (object.isObject() && object.getProperty ("u", {}).isString()
            && MainHelpers::pageKey (object.getProperty ("u", {}).toString()) == MainHelpers::pageKey (address)
            && object.getProperty ("t", {}).isString())
            title = object.getProperty ("t", {}).toString();
    }
    savePage (address, title);
}
