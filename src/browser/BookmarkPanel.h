#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// The saved pages popup's content: the saved pages and their folders, with
// their edits. It holds copies of the lists and reports every edit through
// its callbacks; the owner applies the edit and hands back fresh copies
// (setData). Message thread only.
class BookmarkPanel : public juce::Component
{
public:
    struct Entry
    {
        juce::String title, url, folder;
    };

    struct Row
    {
        int kind = 0;       // 0 page, 1 folder, 2 action
        juce::String label;
        juce::String url;
        juce::String folder;
        int count = 0;      // folder rows: pages in the folder
        int action = 0;     // 1 main list, 2 new folder, 3 rename, 4 remove folder, 5 move into a folder
    };

    enum Mode { list = 0, move = 1, folderOptions = 2, nameEntry = 3 };

    static constexpr int panelWidth = 372;
    static constexpr int headerHeight = 40;
    static constexpr int footerHeight = 64;
    static constexpr int rowHeight = 46;
    static constexpr int bandWidth = 32;

    // Draws the rows and takes their clicks.
    class RowList : public juce::Component
    {
    public:
        explicit RowList (BookmarkPanel& p) : panel (p) {}
        void paint (juce::Graphics&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        int hoverRow = -1;

    private:
        int rowAt (juce::Point<int> position) const;
        BookmarkPanel& panel;
    };

    BookmarkPanel();
    ~BookmarkPanel() override;

    std::function<void (const juce::String& url)> onOpen;
    std::function<void (const juce::String& url)> onRemove;
    std::function<juce::String (const juce::String& name)> onNewFolder;
    std::function<juce::String (const juce::String& oldName, const juce::String& newName)> onRenameFolder;
    std::function<void (const juce::String& name)> onRemoveFolder;
    std::function<void (const juce::String& url, const juce::String& folder)> onMovePage;
    std::function<void()> onReportBug;
    std::function<void (const juce::String& folder)> onFolderShown;
    std::function<void()> onRefresh;

    juce::String currentFolder;
    Mode mode = list;
    bool renaming = false;
    bool headerHover = false, footerHover = false;
    juce::String movePageUrl;
    juce::String optionsFolder;
    std::vector<Entry> entries;
    juce::StringArray folders;
    std::vector<Row> rows;
    RowList rowList { *this };
    juce::Viewport viewport;
    juce::TextEditor nameField;
    // The bug-report e-mail address shown in the footer.
    juce::String reportAddress;

    void setData (std::vector<Entry> newEntries, juce::StringArray newFolders);
    void rebuildRows();
    void startNameEntry (bool rename);

    // The header band's text for the mode.
    juce::String headerText() const;
    // "Empty", "1 page" or the count and " pages".
    static juce::String pageCountText (int count);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    friend class RowList;
    void rowPressed (int row, const juce::MouseEvent&);
    void rowReleased (int row, const juce::MouseEvent&);
    void nameEntryEnded (bool accepted);
    // Rebuilds through the owner when it listens, else from the copies.
    void refreshRows();
    void closeBox();
};
