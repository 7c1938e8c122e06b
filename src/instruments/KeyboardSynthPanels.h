#pragma once

#include "instruments/KeyboardSynth.h"
#include "instruments/MegaPanel.h"
#include "instruments/PerformanceWheel.h"
#include "instruments/Sh101Panel.h"
#include "ui/FileDialog.h"
#include "ui/SharedWidgets.h"
#include "ui/ToolbarParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The keyboard synth's panels: the keys panel with the patch library, the
// two patch editors, the patch dialog and the piano-roll editor. Message
// thread only.

// Dark toolbar colours (face 0xff0c0c0c, on 0xff22282a, text 0xffe7e9ea);
// the button takes no keyboard focus.
void styleDarkButton (juce::TextButton& button);

// Letters, digits, space, hyphen and underscore only, trimmed, at most 40.
juce::String cleanPatchName (const juce::String& text);

// The free name an imported patch takes in a folder: "Bass.ovxpatch", then
// "Bass2", "Lead1_2", "Pad (3)" beside "Pad (2)".
juce::File freePatchTarget (const juce::File& folder, const juce::String& baseName);

// Copies a list the audio thread also reads: the room is made before the
// lock is taken, so nothing allocates while it is held.
template <typename T>
void copyUnderLock (juce::SpinLock& lock, const std::vector<T>& source, std::vector<T>& out)
{
    for (;;)
    {
        size_t n = 0;
        {
            const juce::SpinLock::ScopedLockType sl (lock);
            n = source.size();
        }
        out.clear();
        out.reserve (n + 16);
        const juce::SpinLock::ScopedLockType sl (lock);
        if (source.size() <= out.capacity())
        {
            out.assign (source.begin(), source.end());
            return;
        }
    }
}

// The keyboard panel: a strip with the octave shift, the model buttons and
// the patch chooser; the current model's editor; the pitch and mod wheels
// and the on-screen keys, lit while their notes sound.
class KeyboardSynth::KeysPanel : public juce::Component,
                                 public juce::FileDragAndDropTarget,
                                 public juce::DragAndDropTarget
{
public:
    explicit KeysPanel (KeyboardSynth& owner);
    ~KeysPanel() override;

    KeyboardSynth& synth;

    juce::TextButton octaveDownButton, octaveUpButton, saveButton { "Save" }, deleteButton { "Del" },
        previousPatchButton, nextPatchButton;
    juce::ComboBox patchBox;
    juce::Label octaveLabel;
    Sh101Panel sh101Panel;
    MegaPanel megaPanel;
    juce::TextButton model101Button { "101" }, megaButton { "Mega" };
    PerformanceWheel pitchWheel { "Pitch" }, modWheel { "Mod" };
    int keysTop = 200;

    // Choice state of the patch library.
    int factoryIndex = -1;
    juce::File currentFile;
    std::vector<juce::File> listedFiles;
    int selectedId = 0;
    std::shared_ptr<FileDialog> fileChooser;
    bool refreshing = false;
    int heldNote = -1; // the key the mouse holds, -1 for none

    // Key geometry, from the panel's size.
    struct KeyLayout
    {
        float left = 72.0f, top = 0.0f, width = 0.0f, height = 0.0f; // the keys area
        int octaves = 1;       // shown octaves
        float whiteWidth = 0;  // one white key
        int lowest = 0;        // the first white key's note
        int whiteCount() const noexcept { return 7 * octaves; }
        int whiteNote (int i) const noexcept;
        // The black key on the boundary before white key i, or -1.
        int blackNoteBefore (int i) const noexcept;
    };
    KeyLayout keyLayout() const;
    int noteAt (float x, float y) const;
    // The held notes the keys were last lit for.
    std::uint64_t litHeld[2] { ~0ull, ~0ull };
    // The synth's timer tick: relights the keys when the held notes changed,
    // repaints a moved wheel. True when anything was repainted.
    bool refreshKeysAndWheels();
    // A wheel moved since it was painted.
    bool wheelMoved() const;
    void stepPatch (int direction);
    void deletePatch();
    // After every edit in a hosted editor: the sound is no longer a listed patch.
    void markCustom();
    void setModel (int model);
    void applySh101Settings (const Sh101::Settings& s);
    void applyMegaSettings (const Mega::Settings& s);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override {}
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override {}

    static constexpr int maxListedFiles = 4000;
    static constexpr int maxFolderDepth = 32;

    // Library (KeyboardSynthPatchLibrary.cpp).
    void refreshPatchMenu();
    void patchChosen();
    void storePatchChoice();
    void restorePatchChoice (const Settings& s);
    bool factoryMatches (int index, const Settings& s) const;
    bool fileMatches (const juce::File& file, const Settings& s) const;
    void addFolderItems (juce::PopupMenu& menu, const juce::File& folder);
    void addPatchFiles (juce::PopupMenu& menu, const juce::File& folder);
    void collectFolders (const juce::File& folder, const juce::String& prefix, juce::StringArray& labels,
                         std::vector<juce::File>& folders);
    bool isCategoryFolder (const juce::File& folder);
    bool hasDeletableFolder();
    // Picks the chooser entry with this id as the user would.
    void choose (int id);

    // Actions (KeyboardSynthPatchActions.cpp).
    void runAction (int id);
    void savePatch();
    void deleteFolder();
    void folderChoices (juce::StringArray& labels, std::vector<juce::File>& folders, int& defaultIndex);
    bool saveChosen (const juce::String& name, int index, const juce::StringArray& labels, const std::vector<juce::File>& folders);
    bool newFolderChosen (const juce::String& name, int index, const std::vector<juce::File>& folders);
    void exportTo (const juce::File& chosen);
    void importFiles (const juce::Array<juce::File>& files, const juce::File& target);
    void patchFolderChosen (const juce::File& folder);
    void useDefaultFolder();
    void showPatchFolder();
    juce::PopupMenu deleteFolderMenu (std::vector<juce::File>& offered);
    juce::PopupMenu confirmDeleteMenu (const juce::File& folder);
    void deleteFolderConfirmed (const juce::File& folder);
    // The dialog that shows now (null when none).
    juce::Component::SafePointer<juce::Component> dialog;

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    bool chosenUnder (const juce::File& folder) const;
    JUCE_DECLARE_WEAK_REFERENCEABLE (KeysPanel)
};

// The dialog's close cross.
class DialogCloseButton : public juce::Button
{
public:
    DialogCloseButton();
    void paintButton (juce::Graphics&, bool over, bool down) override;
};

// A borderless modal window asking for a name and, optionally, a folder.
class PresetSaveDialog : public juce::TopLevelWindow
{
public:
    PresetSaveDialog (const juce::String& title, const juce::String& defaultName, const juce::String& prompt,
                      const juce::StringArray& folderLabels, int defaultIndex);
    ~PresetSaveDialog() override;

    std::function<bool (const juce::String&, int)> onSave;
    juce::String title;
    juce::Label prompt;
    juce::TextEditor nameEditor;
    std::unique_ptr<juce::ComboBox> folderBox;
    juce::TextButton saveButton { "Save" }, cancelButton { "Cancel" };
    DialogCloseButton closeButton;
    bool closing = false;

    void submit();
    void cancel();
    void userTriedToCloseWindow() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    int getDesktopWindowStyleFlags() const override;
    // Shows it modal, centred over the panel; it deletes itself when dismissed.
    void open (juce::Component& over);
};

// The piano-roll editor.
class KeyboardSynth::RollPanel : public juce::Component,
                                 public juce::FileDragAndDropTarget,
                                 public juce::DragAndDropTarget,
                                 public juce::ScrollBar::Listener
{
public:
    explicit RollPanel (KeyboardSynth& owner);
    ~RollPanel() override;

    KeyboardSynth& synth;

    IconButton rewindButton, playButton, recordButton, loopButton;
    juce::TextButton clearButton { "Clear" }, bounceButton { "Bounce" }, leftButton, rightButton, foldButton { "Fold" },
        velButton { "Vel" }, transButton { "Trans" }, gridButton, barsButton { "Bars" }, lengthButton;
    ToolIcon pencilButton, headphonesButton;
    juce::ScrollBar scrollBar { true };
    int toolbarHeight = 32;
    std::array<bool, 128> lit {};
    bool anyLit = false;
    int foldOffset = 0;
    int rowsShown = 24;
    float zoomAccumulator = 0.0f;

    // Gesture state.
    enum class Gesture { none, pan, dot, velocity, key, pencil, move, band, resize };
    Gesture gesture = Gesture::none;
    juce::Point<float> panLast, panRemainder;
    double dragDotPos = 0.0;
    int dragDotValue = 0;
    std::vector<TransposeDot> otherDots;
    std::vector<RollNote> velocityNotes;
    int lastVelocity = -1;
    int heldKey = -1;
    bool pencilDraws = true;
    int lastCellStep = 0, lastCellPitch = 0;
    std::vector<int> frozenRows;
    MoveDrag move;
    bool moved = false, onlySelected = false;
    RollNote pressedNote;
    juce::Point<float> bandOrigin;
    juce::Rectangle<float> band;
    bool resizeLeft = false, resizePending = false;
    int resizePitch = 0, resizeStartAtPress = 0, resizeEndAtPress = 0, resizeStart = 0, resizeLength = 0;
    std::vector<RollNote> notesAtPress;
    juce::String lastLayoutTexts;

    // Geometry in logical pixels.
    struct Geometry
    {
        float right = 0, gridLeft = 54, gridWidth = 0, gridTop = 32, gridHeight = 0, fullHeight = 0;
        float rowHeight = 8, rowsBottom = 0;
        int firstBar = 0, barsInView = 1, stepsInView = 1, firstStep = 0;
        bool lane = false;
        juce::Rectangle<float> laneArea;
    };
    struct Rows
    {
        std::vector<int> pitches; // top to bottom
        int total = 0;
        int offset = 0;
    };
    Rows visibleRows() const;
    Rows visibleRows (const std::vector<RollNote>& notesCopy) const;
    Geometry geometry (int rowCount) const;
    const std::vector<int>& currentRows (std::vector<int>& scratch) const;
    std::optional<std::pair<int, int>> cellAt (float x, float y) const;
    int keyAt (float x, float y) const;
    struct Edge
    {
        bool left = false;
        int start = 0, length = 0, pitch = 0;
    };
    std::optional<Edge> noteEdgeAt (float x, float y) const;
    int dotAt (float x, float y, const std::vector<TransposeDot>& dots) const;
    std::vector<RollNote> velocityBarAt (float x) const;
    int velocityFromY (float y) const;
    float dotX (double bars, const Geometry& g) const;

    // Toolbar (KeyboardSynthRollPanel.cpp).
    void refreshToolbar();
    juce::PopupMenu gridMenu() const;
    void chooseBars (int n);
    void chooseLength (int n);
    void stepBar (int delta);
    void rewind();
    void togglePlay();
    void setLane (bool velocity, bool on);

    // Mouse (KeyboardSynthRollMouse.cpp).
    void pencilCell (int step, int pitch);
    void dragMove (float distance, juce::Point<float> at);
    void showVelocityMenu();
    juce::PopupMenu velocityMenu (std::vector<RollNote>& all, std::vector<RollNote>& selected);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    juce::MouseCursor getMouseCursor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The dot drag's read-out: "+7 st", "0 st", "-7 st".
    static juce::String transposeReadout (int value);

    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override { return false; }
    void filesDropped (const juce::StringArray&, int, int) override;
    bool isInterestedInDragSource (const SourceDetails&) override { return false; }
    void itemDropped (const SourceDetails&) override;

private:
    void holdKey (int pitch);
    void pressTransposeLane (const juce::MouseEvent&);
    void applyDot();
    void dotFromPoint (juce::Point<float> at, double& pos, int& value) const;
    void endPencilOrResize();
    void dragPencil (juce::Point<float> at);
    void dragResize (const juce::MouseEvent&);
    void dragBand (juce::Point<float> at);
    void releaseMove();
    void releaseBand();
    void dragPan (juce::Point<float> at);
    void paintLane (juce::Graphics&, const Geometry&);
    // The cells and notes in device pixels, redrawn by each paint.
    juce::Image gridPixels;
    JUCE_DECLARE_WEAK_REFERENCEABLE (RollPanel)
};
