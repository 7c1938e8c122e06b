// MainComponent's members for clip menus, cell edits, the menu bar and views, hot keys and caption buttons.
// Not a header of its own: app/MainComponent.h includes it inside the
// class body, at this place in the member order (members are built in
// declaration order), so it carries the class's access specifiers.

    // ==== Clip menus, inline cell edits, hot keys and caption buttons
    // (clips/MainComponentClipMenus.cpp, clips/MainComponentCellEdit.cpp,
    // app/MainComponentKeys.cpp, app/Hotkeys.*, export/MainComponentMetadata.cpp) ====
    // The table's clicks: any click on a row gives the wave strip back to the
    // clips; a popup click (right button or Ctrl) on a row opens the clip
    // menu, below the rows the list menu. A double click plays (Name), opens
    // the metadata (Metadata) or edits the cell in place.
    void cellClicked (int row, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;

    // What a clip menu acts on, taken when it opens: it keeps acting on
    // those clips when the selection changes while it is open.
    struct ClipMenuTarget
    {
        juce::StringArray ids;
        juce::String clickedId;
        bool allNormalize = false, allMono = false, allSpread = false;
    };
    static bool isPopupClick (const juce::MouseEvent& event);
    // The bodies of the row and background clicks.
    void showClipMenu (int row, const juce::MouseEvent& event);
    void showListMenu (const juce::MouseEvent& event);
    // The clicked row becomes the only selected one when it was not selected.
    ClipMenuTarget clipMenuTarget (int row);
    juce::PopupMenu buildClipMenu (const ClipMenuTarget& target);
    void clipMenuChosen (const ClipMenuTarget& target, int result);
    juce::PopupMenu buildListMenu (const juce::String& selectedId);
    void listMenuChosen (const juce::String& selectedId, int result);
    // At the mouse's x, opening upwards from the table's bottom edge.
    juce::PopupMenu::Options clipMenuOptions (const juce::MouseEvent& event);
    // "Clear list" asks first; OK empties the list.
    void askClearClipList();
    // The Export submenu (ids 40 to 46) and its actions for a clip; false
    // for any other id.
    juce::PopupMenu showExportMenu (bool canExport);
    bool runExportMenuItem (int result, const juce::String& clipId);
    // The Hide submenu (80 to 88, ticked while hidden) and its flips.
    void addHideMenu (juce::PopupMenu& menu);
    bool toggleHiddenPart (int result);
    // The window layout back to its defaults.
    void resetView();

    // ==== Menu bar, right-click menus, hidden parts, view ticks and the work
    // bar (ui/MainComponentMenus.cpp, ui/MainComponentViewParts.cpp,
    // ui/MainComponentModes.cpp, ui/MainComponentWorkBar.cpp) ====
    // The menu bar's File items may run: no folder, import or work chooser is
    // open and no work file is being written.
    bool fileItemsFree() const;
    // Something can be exported: clips, pad samples, steps, roll notes or
    // arrangement audio.
    bool exportEntryEnabled();
    // The selected row is a clip with audio that is not being saved.
    bool selectedClipExportable() const;
    // The host of an address: after "://" up to the next "/" or ":".
    static juce::String addressHost (const juce::String& address);
    // Right-click menus open through this (tests answer with a result; 0 is
    // a dismissal). The default shows the menu asynchronously at the mouse.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> openPopupMenu;
    // A popup press on the main component itself opens the background menu.
    void mouseDown (const juce::MouseEvent&) override;
    using DeviceBackgroundClicks = ::DeviceBackgroundClicks;
    std::unique_ptr<juce::MouseListener> deviceBackgroundClicks;
    // Given the keyboard focus itself, the main component passes it on to the
    // window, not to its first control (ui/BackgroundClicks.h).
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // One of the work area's own surfaces (a press on it is a background press).
    bool isWorkAreaBackground (const juce::Component* component) const;
    void showHideMenu();
    void showWaveMenu();
    // The background menu (waveTarget unused) or the wave menu's items.
    juce::PopupMenu buildRightClickMenu (bool waveMenu, bool hasWaveTarget);
    void rightClickMenuChosen (int result, const juce::String& waveTarget);
    // The clip the wave menu acts on; empty when there is none.
    juce::String waveMenuTarget() const;
    // Hides or shows one of the window parts 80, 81, 82, 83, 85, 87 and 88.
    void setPartHidden (int part, bool hidden);
    bool tipBarWanted() const;
    // A copy of the clip right after it with its edits baked in.
    void bounceToClip (const juce::String& clipId);
    // Start-up: Trim, docks, the view ticks, AI control and the loop button.
    void setupModes();
    void setupModeTicks();
    bool trimOn = true;                     // the wave strip's Trim mode ("trimOff" inverted)

    struct WorkBarState
    {
        bool shown = false;
        juce::uint32 shownAt = 0;
        bool rearmPending = false;
        int generation = 0;
        juce::String fullText;              // every job text joined by ". "
        juce::String text;                  // what the bar's label shows
        double progress = -1.0;             // -1: busy without a fraction
        bool stopShown = false;
        int layouts = 0;                    // layouts the bar asked for (tests read it)
    };
    WorkBarState workBarState;
    // A link fetch's progress (0..1, anything else: unknown); only while one runs.
    void setWorkProgress (double progress);
    void revealAnalysisNote();
    // ==== end of menus and view block ====

    // The inline edit of one cell ("" and 0 while none runs) and the edit
    // queued behind it; editText keeps what was typed when the table makes
    // the editor again.
    juce::String editClipId, pendingEditClipId, editText;
    int editColumn = 0, pendingEditColumn = 0;
    juce::Component::SafePointer<MainHelpers::NameEditor> cellEditor;
    // Opens, focuses or queues the edit of a cell.
    void startCellEdit (const Clip& clip, int columnId);
    void renameClip (const Clip& clip);
    void openRename (const juce::String& clipId);
    // The text an edit starts from: what the cell shows.
    juce::String cellEditText (const Clip& clip, int columnId) const;
    void commitRename (const juce::String& clipId, const juce::String& text);
    void commitCellEdit (const juce::String& clipId, int columnId, const juce::String& text);

    // The Metadata window of one clip: its lines, read only or editable.
    void showMetadata (const juce::String& clipId, bool editable);
    // Fresh readings into the clips' lines; skips clips still capturing.
    void updateMetadata (const juce::StringArray& ids);
    // Takes the open window's edited lines into its clip.
    void commitMetadata (bool report);
    void closeMetadataWindow();
    juce::String metadataClipId;
    bool metadataEditable = false;
    std::unique_ptr<juce::Component> metadataWindow;

    // Hot keys: the texts of the fifteen actions (Hotkeys::Action), read
    // from "hotkeys".
    std::array<juce::String, Hotkeys::count> hotkeys = Hotkeys::defaults();
    void loadHotkeys();
    bool hotkeyMatches (int action, const juce::KeyPress& key) const;
    bool hotkeyWorksWhileTyping (int action) const;
    bool isHotkeyDown (int action) const;
    // The display text of an action's key; "None" without one.
    juce::String hotkeyText (int action) const;

    // ---- Hot-key changes, the Hotkeys and Colors windows, the wheel and
    // scroll bars (app/MainComponentKeys.cpp, app/HotkeysWindow.*,
    // app/MainComponentMouse.cpp, ui/ColorsWindow.*) ----
    // The wave strip's mouse controls, always in their one text form.
    juce::String waveZoomIn { "command+wheelup" }, waveZoomOut { "command+wheeldown" }, wavePan { "middle" };
    // Writes the bindings when they differ from what is stored.
    void saveHotkeys();
    // The editor's changes: refused with a status message on a conflict or
    // an unusable key, else stored, saved and reported.
    void setHotkey (int action, const juce::String& text);
    void setHotkeyFromKeyPress (int action, const juce::KeyPress& press);
    void setWaveBinding (int row, const juce::String& text);
    void setWaveBindingFromClick (int row, const juce::MouseEvent& event);
    void setWaveBindingFromWheel (int row, const juce::MouseEvent& event, float delta);
    void resetHotkeys();
    juce::String waveBinding (int row) const;
    // Whether a mouse press is a wave binding (the button held, the
    // modifiers exact).
    bool mouseBindingMatches (const juce::String& binding, const juce::MouseEvent& event) const;
    void showHotkeys();
    void closeHotkeys();
    juce::Component* hotkeysPanel = nullptr;          // the open editor's panel
    std::unique_ptr<juce::DocumentWindow> hotkeysWindow;
    void repaintHotkeysPanel();

    // Accent colours from the settings, the pencil images in the pen colour,
    // and the Colors window.
    void loadAccents();
    void refreshPenCursor();
    void showColors();
    void closeColors();
    std::unique_ptr<juce::DocumentWindow> colorsWindow;

    // The wheel over the window scrolls the work area or the modular
    // canvas; the scroll bars follow the work area's view.
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void setupMouseInput();
    void scrollWorkArea (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel);
    void syncListScroll();
    bool syncingScroll = false;
    juce::ScrollBar clipSpareBar { false };            // kept hidden; follows the table's view
    // ---- end of hot-key changes, Hotkeys and Colors windows, wheel block ----

    // The keys the focused component declined.
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    bool playKeyHeld = false, penKeyHeld = false;
    int copySource = 0;     // the last copy or cut: 0 nothing, 1 roll notes, 2 drum steps
    // Asks the running application to quit.
    void requestQuit();
    using CaptionButton = ::CaptionButton;
    // Minimise, maximise, close; the layout keeps them hidden.
    juce::OwnedArray<juce::Button> captionButtons;
    // Start-up: caption buttons, the hot keys and the find field's key.
    void setupClipKeys();
    // ==== end of clip menus, cell edits and keys ====
