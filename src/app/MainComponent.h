#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "clips/Clip.h"
#include "clips/ClipExportRequest.h"
#include "clips/AnalysisTexts.h"
#include "clips/analysis/SpectrumMath.h"
#include "browser/VideoImport.h"
#include "app/MainHelpers.h"
#include "app/Hotkeys.h"
#include "clips/EditHistory.h"
#include "export/ExportBoxes.h"
#include "browser/WebTypes.h"
#include "instruments/DrumRack.h"

#include <functional>
#include "ai/McpServer.h"
#include "audio/AudioDeviceChoice.h"
#include "audio/AudioSettingsWindow.h"
#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "audio/OutputLevel.h"
#include "effects/RackSettings.h"
#include "effects/VocoderSettings.h"
#include "instruments/MidiFxMapper.h"
#include "instruments/SamplePiano.h"
#include "midi/MidiCatch.h"
#include "midi/MidiMapOverlay.h"
#include "midi/MidiToolsPanel.h"
#include "midi/NoteGrabberPanel.h"
#include "mixer/MasterChain.h"
#include "mixer/MixerPanel.h"
#include "transport/ArrangeState.h"
#include "transport/TempoMath.h"
#include "transport/LooperStrip.h"
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace MainHelpers { class NameEditor; }
// The Auto-Tune page and the Filter section (src/midi/).
class AutoTunePanel;
class XyFilterPanel;
class ArrangeView;
class AboutWindow;        // the About window (app/AboutWindow.h)
struct UpdateResult;      // an update check's answer (app/UpdateCheck.h)

// Process-wide: background work notes it when it starts and drops its
// result when it changed meanwhile (Stop for takes, shutdown).
extern std::atomic<int> cancelGeneration;

// The window's single content component: owns every panel and part of the
// program and wires them together.
class MidiPanel; // the MIDI settings window's panel (midi/MidiPanel.h)

class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      public juce::DragAndDropTarget,
                      public juce::FileDragAndDropTarget,
                      public juce::MenuBarModel,
                      public juce::TableListBoxModel,
                      public juce::ChangeListener,
                      public juce::ScrollBar::Listener,
                      public juce::Timer,
                      public ArrangeState
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // ==== Construction order, small member classes and teardown ====
    // (MainComponentConstruction.cpp, MainComponentShutdown.cpp,
    // ui/LayoutParts.h). The data members below are the first ones of the
    // class: they are built first and destroyed last. Groups whose owners
    // have not landed yet join here in their place.

    // Base-class operations; each feature that owns one fills in its body.
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;
    void timerCallback() override;

    // A plain holder whose size changes are reported.
    class Dock : public juce::Component
    {
    public:
        std::function<void()> onResize;
        void resized() override
        {
            if (onResize)
                onResize();
        }
    };

    // The timer that scrolls a zone while something is dragged at its edge.
    class DragScroll : public juce::Timer
    {
    public:
        std::function<void()> onTick;
        void timerCallback() override
        {
            if (onTick)
                onTick();
        }
    };

    // Black strip behind the menu bar with a dark line along its bottom.
    class MenuBackdrop : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
    };

    // A zone's scrolling view; reports every move of its visible area.
    class ZoneViewport : public juce::Viewport
    {
    public:
        std::function<void()> onAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override
        {
            if (onAreaChanged)
                onAreaChanged();
        }
    };

    class Theme;
    class SectionGrip;
    class ModuleHandle;
    class ZoneEdge;
    class SideGrip;
    class ZoneDrop;

    static constexpr int numSections = 35;
    static constexpr int numZones = 9;
    static constexpr int browserSection = 22;
    static constexpr int defaultZoneSizes[4] { 420, 420, 300, 300 };
    // The settings key of section i: "sectionTempo" .. "sectionPresentation", else "section".
    static juce::String sectionKey (int section);

    // Tests see each construction phase (1 to 17) as it ends; called on the
    // message thread with the component being built.
    static std::function<void (MainComponent&, int)> phaseHook;

    // The construction phases, in the order the constructor runs them.
    void startTipBar();                // 2
    void buildLayoutObjects();         // 3
    void createLiveness();             // 4
    void installTheme();               // 5
    void registerAudioFormats();       // 6
    void openAudioAndFolders();        // 7
    void setUpBrowser();               // 8
    void wirePageAndClipControls();    // 9
    void wireModulePanels();           // 10
    void wireInstrumentsAndMidi();     // 11
    void wireLooperAndMidiInput();     // 12
    void restoreVolumesAndLevels();    // 13
    void restoreExportChoices();       // 14
    void restoreDeviceInputs();        // 15
    void restoreClipFields();          // 16
    void finishConstruction();         // 17
    // A one-line entry field: centred 13-point text, a placeholder while
    // empty, all text selected on focus and a hover hint.
    void setupCropField (juce::TextEditor& field, const juce::String& placeholder, const juce::String& hint);
    // The zone-viewport callback of zone z: lays out again when the browser
    // is shown in that zone of the modular layout.
    void zoneAreaChanged (int zone);
    // Teardown after the user data is saved: drains the pools and autosaves
    // the work when needed; true when the crash-restore marker may go.
    bool drainWorkAtClose (bool autosaveNeeded);

    // -- first members
    DragScroll dragScroll;
    std::unique_ptr<Theme> theme;                 // phase 5
    // -- audio core (the mixer link joins after the device manager)
    juce::AudioFormatManager formatManager;       // basic formats from phase 6
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer audioPlayer;
    juce::AudioTransportSource previewTransport;  // the clip preview
    // -- thread pools. Every job is a MainHelpers::FnJob named "work" that
    // holds only what it owns (inputs by value or shared pointer) and
    // reaches this object only by a posted call that checks it still lives:
    // a job still running when the teardown stops waiting ends on its own.
    juce::ThreadPool savePool { 1 };              // the file pool: clip saves, work-file writes and reads
    juce::ThreadPool downloadPool { 3 };          // the fetch pool: link and page-media downloads, video imports
    juce::ThreadPool analysisPool { 1 };          // tempo, key and tuner readings
    // -- clip list core (labels, "Stop", caption buttons join with their owners)
    juce::MenuBarComponent menuBar;               // model attached in phase 5
    // -- docks and backdrop (the browser holder, device-background clicks
    // and the waveform strip join with their owners)
    std::array<Dock, 4> docks;
    juce::ScrollBar zoneScrollBar { true };
    MenuBackdrop menuBackdrop;
    // -- dock tabs, browser bar: IconTick toggles and IconButtons join with their owner
    // -- outputs and capture: the clip crop fields
    juce::TextEditor cropStartField, cropEndField;
    // -- toggles and dials: TickBoxes and VolumeDials join with their owner
    // -- created in the body (phase 3); the layout owns their behaviour
    juce::OwnedArray<SectionGrip> sectionGrips;
    juce::OwnedArray<ModuleHandle> moduleHandles;
    juce::OwnedArray<ZoneViewport> zoneViewports;
    juce::OwnedArray<ZoneEdge> zoneEdges;
    juce::OwnedArray<SideGrip> sideGrips;
    std::unique_ptr<ZoneDrop> zoneDrop;
    int zoneWidths[2] { 0, 0 };
    bool modularMode = false;
    bool layoutRunning = false;                   // a layout pass is running
    // True from phase 4 until the teardown starts; jobs and late calls keep
    // a copy of the pointer.
    std::shared_ptr<std::atomic<bool>> liveness;
    // ==== end of construction order block ====

    // ==== Layout: the section table, the work area and the window arrangement
    // (ui/MainComponentSections.cpp, ui/MainComponentArrangement.cpp,
    // ui/LayoutParts.*). The zones of the modular layout have their own block. ====
public:
    class PaneSplitter;
    class TempoPanel;
    enum Section
    {
        sectionTempo, sectionTuner, sectionSpectrum, sectionEq, sectionFx, sectionGlitch, sectionVocoder,
        sectionComp, sectionLimit, sectionDrive, sectionArp, sectionBeat, sectionArrange, sectionMixer,
        sectionDrums, sectionEdit, sectionSeq, sectionSynth, sectionRoll, sectionDynamics, sectionSampler,
        sectionFilter, sectionBrowser, sectionClips, sectionWave, sectionPreview, sectionIo, sectionRender,
        sectionTransport, sectionPhoto, sectionMaster, sectionExport, sectionRecord, sectionText,
        sectionPresentation
    };
    // The table's fixed limits of a section (72..1600 above 34).
    static int sectionMinimum (int section);
    static int sectionMaximum (int section);
    // The height of a section as a module with no stored height (the Mixer's
    // follows mixerPanelHeight).
    int moduleDefaultHeight (int section) const;
    // The side inset of a section's component in the work area and the zones.
    static int sectionInset (int section);
    // The effective height from the stored height: the default below the
    // minimum, else the stored height within the limits.
    int sectionHeightLimits (int section, int defaultHeight) const;
    // A section's height as a module and in the work area.
    int sectionHeight (int section) const;
    int workSectionHeight (int section) const;
    int mixerPanelHeight() const;
    bool isSectionOpen (int section) const;
    juce::Component* sectionComponent (int section) const;
    juce::String moduleTitle (int section) const;
    juce::TextButton* deviceButton (int section) const;
    // Gives each newly opened section the next open number and stores them.
    void saveSectionOrder();
    // The rows above the sections and the stacked open sections.
    void layoutWorkArea (juce::Rectangle<int> area);
    // The stored height of a section changes (drag); lays out again.
    void setSectionHeight (int section, int height);

    int sectionHeights[numSections] {};     // stored heights; 0 = unset
    int laidOutHeights[numSections] {};
    int sectionOpenOrder[numSections] {};
    bool sectionWasOpen[numSections] {};
    bool sectionOrderLoaded = false;
    int sectionOpenCounter = 0;
    // Open flags of devices whose panels keep none of their own; each
    // follows its device button.
    bool deviceOpen[numSections] {};
    std::array<std::unique_ptr<juce::TextButton>, numSections> deviceButtons;

    // Hidden window parts, each read from its own key at start-up.
    bool waveHidden = false, devicesHidden = false, clipsHidden = false, ioHidden = false,
         transportHidden = false, playheadHidden = false, exportHidden = false, ticksHidden = false;

    // The arrangement (resized).
    struct PaneState
    {
        int splitWidth = 0;           // the work area beside the browser; 0 = automatic
        bool splitDragging = false;
        bool growPending = false;
        bool startPanelShown = false;
        bool browserShown = false;
        int splitGeneration = 0;
        int currentSplitWidth = 0;
        int focusWidth = 0;           // "focusWidth"; 0 = automatic
        int currentFocusWidth = 0;
        juce::Rectangle<int> focusRect;
    };
    PaneState paneState;
    juce::Rectangle<int> menuRowRect, browserChromeRect, statusLineRect, browserArea, workColumn;
    int visibleHeight = 0, modularScroll = 0, modularContentHeight = 0, contentTop = 33;
    int workAreaNeed = 0, relayoutCount = 0;
    int layoutPasses = 0;                   // counts resized() calls
    bool updateFound = false;               // the update row shows (tests set it)
    bool repaintingNow = false;
    std::unique_ptr<PaneSplitter> paneSplitter;
    juce::Viewport workViewport;
    juce::Component workContent;
    juce::ScrollBar workVBar { true }, workHBar { false };
    juce::Component browserSlot;            // the Browser module's place in a zone
    juce::TableListBox clipTable { "Clips", this };
    juce::Label menuMessage;
    juce::OwnedArray<juce::Button> modeTicks; // Devices, Inputs and outputs, Browser, Modular, Clips, Export
    juce::TextButton updateButton { "Update" };
    juce::Label updateLabel;
    std::unique_ptr<TempoPanel> tempoPanel;  // the Tempo section's holder
    juce::Label meterSlashLabel { {}, "/" };
    int clipTablePreferredHeight() const;
    int estimatedWorkHeight (int rowsHeight, int width) const;
    int sideColumnHeight (std::initializer_list<int> zones, juce::Rectangle<int> column) const;
    void scrollModularBy (int pixels);
    void placeWaveStrip (juce::Rectangle<int> area);
    void placeWindowPartRow (int section, juce::Rectangle<int>& area, int rowHeight,
                             const std::vector<juce::Component*>& controls,
                             const std::function<void (juce::Rectangle<int>)>& layoutControls);
    void layoutPlaybackRow (juce::Rectangle<int> area);
    void placeBrowser (juce::Rectangle<int> page);
    void placeChromeRow (juce::Rectangle<int> area);
    int layoutDeviceButtons (int top, int contentWidth);
    void layoutTempoRow();
    void refreshModeTicks();
    void syncWorkVerticalBar();
    void syncWorkHorizontalBar();
    void deviceButtonClicked (int section);
    void buildSectionParts();
    static int comboTextWidth (const juce::ComboBox& box);
    static int widestItemWidth (const juce::ComboBox& box);
    static int tickBoxWidth (const juce::Button& box);
    // ==== end of layout block ====


    // ---- Application shell: status line and hover hints ----
    // Shows a message in the status line; messages that read like failures
    // are also written to the log as errors (once while they stay shown).
    void setStatus (const juce::String& text);
    static bool looksLikeError (const juce::String& text);
    void showHint (const juce::String& text);
    void clearHint();
    // Gives a component a hover hint shown in the status line while
    // tooltips are on. The component must outlive this object or be a member.
    void hintOnHover (juce::Component& component, juce::String text);
    void layoutStatusLine();
    void updateTipBarShown();
    // The View menu's "Tooltips" switch: stores the choice and clears a hint when off.
    void setTooltipsOn (bool on);
    bool areTooltipsOn() const noexcept { return tooltipsOn; }
    bool isHintShowing() const noexcept { return hintShowing; }
    bool isTipBarShown() const noexcept { return tipBarShown; }
    const juce::String& getLastStatusText() const noexcept { return lastStatusText; }
    juce::String getStatusLineText() const { return statusLabel.getText(); }
    void setStatusArea (juce::Rectangle<int> area);
    juce::Rectangle<int> getStatusLabelBounds() const { return statusLabel.getBounds(); }
    juce::Rectangle<int> getStatusMarkBounds() const;
    bool isStatusMarkVisible() const;

    // Whether a point (in this component's coordinates) lies in a caption
    // strip that drags the window.
    bool isCaptionArea (juce::Point<int> point) const;

    // ---- Clip list ----
    // The clips in table order (row 0 first) and the row whose preview is
    // loaded (-1 when none).
    std::vector<Clip> clips;
    int playingRow = -1;
    bool workAutosaveArmed = false;
    bool shuttingDown = false;
    bool listSaveForWork = false;

    // Inserts at the index clamped to 0..size; keeps the playing row on its clip.
    void insertClip (int index, Clip clip);
    // The first row whose id equals `id` exactly; -1 when none.
    int clipIndexById (const juce::String& id) const;
    // Brings every view of the list up to date; never saves.
    void refreshClipViews();
    // Writes the needed WAVs and "clip-list.json"; true when all were written.
    bool saveClipList();
    // Reads the list at start-up.
    void loadClipList();
    bool loadClipAudio (Clip& clip, const juce::File& file);

    // Chooses again what the wave strip shows: the newest page or input take
    // in progress (its live peaks), else the selected clip with audio (its
    // crop brought inside the audio and its 480 peaks made when missing),
    // else nothing.
    void refreshWave();
    struct WaveView
    {
        enum class Source { nothing, take, clip };
        Source source = Source::nothing;
        juce::String clipId;               // the shown clip; "" for a take
        std::vector<float> livePeaks;      // a copy of the take's peaks
        Clip::SharedAudio audio;           // the shown clip's audio, shared
        int cropStart = 0, cropEnd = 0;
        bool loop = false;
        bool clipChanged = false;          // another clip than the one shown before
        bool playheadShown = false;
    };
    WaveView waveView;

    // Neighbours the clip list calls; their owners fill them in.
    void updateWorkBar();
    void refreshMasterDial();
    void quickAnalyzeClip (Clip& clip);
    void scheduleWorkAutosave();
    void armWorkAutosave (int generation, int delayMs);
    void stopPlayback();
    // Loads the preview of a row (negative: the selected one) and, with
    // startNow, starts it at the position.
    void playClip (int row, bool startNow, double seconds);
    // Closes an open inline cell edit without applying it.
    void cancelCellEdit();
    // The effect panels read their device's target again.
    void loadEqPanel();
    void loadFxPanel();
    void loadGlitchPanel();
    void loadCompPanel();
    void loadLimitPanel();
    void loadGatePanel();
    void loadDrivePanel();
    void loadColorPanel();
    // The playing clip's device settings go to the engine (reset: clear the
    // device state).
    void resetClipCutFilters (bool reset);
    void pushClipEq (bool reset);
    void pushClipFx (bool reset);
    void pushClipGlitch (bool reset);
    void pushClipDynamics (bool reset);
    void pushClipColor (bool reset);
    void pushClipLimiter (bool reset);
    // The Edit section reads the selected clip again.
    void refreshEditControls();
    // The preview player takes the playing clip's fades and envelope, volume,
    // pan and width.
    void syncPlayerFadesAndEnvelope();
    void syncPlayerVolume();
    void syncPlayerPanWidth();

    // ---- Clip sound operations: reset and the save options ----
    // True when the clip's Edit or fades change its sound.
    static bool clipHasEdits (const Clip& clip);
    // True when one of the clip's own devices would change it when saved.
    bool clipDevicesOn (const Clip& clip) const;
    // Bakes each clip's loop region, Edit and devices into its audio, each
    // clip one undo step.
    void cropClips (const juce::StringArray& ids);
    // Every setting back to its default, each clip one undo step.
    void resetClips (const juce::StringArray& ids);
    void setClipsNormalize (const juce::StringArray& ids, bool on);
    void setClipsMono (const juce::StringArray& ids, bool on);
    // On: both ears get sound (a single input copied, a near-silent side
    // given the loudest channel); the audio is not changed back when off.
    void setClipsSpread (const juce::StringArray& ids, bool on);
    // 0 none, 1 rectangular, 2 triangular, 3 noise-shaped (clamped).
    void setClipsDither (const juce::StringArray& ids, int value);
private:
    // Makes a change as one undo step of the clip (none while it is captured).
    void changeClipInStep (Clip& clip, const std::function<void (Clip&)>& change);
    // Sets a save option on the listed clips; returns how many were found.
    int setClipsFlag (const juce::StringArray& ids, bool Clip::* flag, bool on);
public:

    class StatusMark;
    class TipBar;
    TipBar& getTipBar() noexcept { return *tipBar; }
    class PanBar;
    class TempoPanel;
    class ToolColumn;

    // ---- AI control ----
    // Switches the MCP server on or off and reports in the status line.
    void setAiControl (bool on);
    bool isAiControlOn() const;
    // The bearer key of "mcpKey"; a stored key shorter than 16 characters
    // is replaced by a new one first.
    juce::String getMcpKey();
    // The port of "mcpPort": 1024..65535, anything else reads as 47110.
    static int mcpPortSetting();
    // At start-up: switches AI control on when "mcpOn" says it was on.
    void restoreAiControl();
    // The tools AI applications may call.
    std::vector<McpServer::Tool> aiControlTools();
    const McpServer* getMcpServer() const noexcept { return mcpServer.get(); }
    juce::String getAiControlError() const { return aiControlError; }
    // The "AI control (MCP)" window (ai/AiControlWindow.*): opens it, or
    // brings the open one to the front; its close button posts closeAiControl.
    void showAiControl();
    void closeAiControl();
    juce::DocumentWindow* getAiControlWindow() const noexcept { return aiControlWindow.get(); }
    // The command line that registers this server in Claude Code.
    juce::String aiSetupCommand();
    // One line: off, on at its address, or why it did not start.
    juce::String aiControlStatus() const;

private:
    std::unique_ptr<juce::DocumentWindow> aiControlWindow;
    std::unique_ptr<McpServer> mcpServer;
    juce::String aiControlError;

public:
    // ---- Browser ----
    class PageBrowser;
    class AddressField;
    class FindField;
    class Wordmark;
    struct BrowserBar;
    // The embedded browser (absent when it was not built) and its chrome.
    std::unique_ptr<PageBrowser> pageBrowser;
    std::unique_ptr<BrowserBar> browserBar;
    juce::String pageAddress;     // the last address the page reported
    bool findBarOpen = false;
    bool homePanelShowing = false; // the start panel covers the page area
    bool pageShown = false;        // a page has arrived at least once
    bool browserHidden = false;
    // Start-up: the page browser with its scripts and native function; then
    // the browser bar, find bar, start panel and their handlers; last, the
    // start page is opened.
    void initBrowser();
    void setupBrowserControls();
    void openStartPage();
    void showBrowserPane();
    void hideHomePanel();
    void goToAddress();
    static juce::String defaultStartPage();
    juce::String startPageUrl() const;
    void setStartPage (const juce::String& text);
    void goHome();
    void notePageLocation (const juce::String& address);
    void syncAddressBar();
    juce::String currentAddress() const;
    void refreshStar();
    void pageBack();
    void pageForward();
    void reloadPage();
    void openFindBar();
    void closeFindBar();
    void findOnPage (bool backwards);
    bool isDirectMode() const;
    bool isVideoTake() const;
    juce::String videoFormat() const;
    void sendTakeModeToPage();
    // Take settings: writes "takeMode" ("direct" or "web") and "takeKind"
    // ("video" or "audio") with one save of the settings file, and nothing
    // when both already hold those texts. True when the file was written.
    bool writeTakeSettings (bool direct, bool video);
    void downloadCurrentPage();
    void showClipPage (const juce::String& clipId);
    void pushPageKeys();
    void setBrowserHidden (bool hidden);
    void pageArrived (const juce::String& address);
    // The page's "ovxPush" function: answers at once, handles the message
    // in a later call on the message thread.
    void receivePagePush (const juce::Array<juce::var>& args, std::function<void (juce::var)> completion);
    // The page's own sound is being recorded (with the take's id).
    void setPageRecording (bool on);
    juce::String pageRecordingTake;
    // The find hot key (Ctrl+F).
    static bool isFindHotkey (const juce::KeyPress& key);
    bool isPageSaved (const juce::String& address) const;
    void fetchLink (const juce::String& address, const juce::String& description);
    juce::TextEditor& getAddressField();
    juce::TextEditor& getFindField();

public:
    // ---- MIDI tools: chord and scale settings, scale learn ----
    // Applies chord and scale settings to both mappers and the shared scale;
    // with store, writes "midiFx".
    void setMidiFx (const MidiFxSettings& settings, bool store);
    // Any thread: adds a started note to the learn set while Learn is on.
    void markLearnNote (int note);
    // The note grabber's "Use in Scale": the found key and scale row (or -1
    // with a mask) become the MIDI scale.
    void useFoundScale (int key, int scale, int mask);
    // Reads "midiFx" at start-up into the mappers and the shared scale.
    void restoreMidiFx();
    // Switches scale Learn on or off.
    void setScaleLearn (bool on);
    // The 20 ms learn tick: takes the learnt notes into the Custom scale.
    void takeLearntNotes();

    MidiFxSettings midiFxSettings;        // the current settings
    MidiFxSettings midiToolsSettings;     // the MIDI tools panel's copy
    MidiFxMapper synthMapper;
    MidiFxMapper samplerMapper;
    bool learnOn = false;
    std::atomic<bool> learnOnShared { false };
    std::atomic<std::uint32_t> learnNotes[4] {};
    int learnedMask = 0;

    // ---- Track effects: arpeggiator routing ----
    // Hands the arp settings to the players that exist.
    void applyArpSettings (bool reset);
    // Stores the Arp panel's settings in the Arp route's target (a bus
    // 0..6, or -1 for the selected clip); with report, saves and shows a status.
    void commitArpSettings (const ArpSettings& panelSettings, int arpRoute, bool report);
    // Reads "arpCustom" at start-up.
    void restoreArpPattern();

    RackSettings busRacks[7];
    std::vector<ClipArpEntry> clipArps;
    // The clip whose devices follow the selection ("" when none is selected).
    juce::String selectedClipId;
    void saveBusRack (int bus);
    void saveClipArps();

public:
    // ---- Track effects: FX, Glitch, Arp and Vocoder panels ----
    // The editors of the FX (slot 1), Glitch (slot 3) and Arp (slot 5)
    // devices and of the vocoder, with their share of the hand-over (load,
    // clip edit start, apply, report). Built by setupDevicePanels; the section
    // table places them in the window.
    class FxPanel;
    class GlitchPanel;
    class ArpPanel;
    class VocoderPanel;
    std::unique_ptr<FxPanel> fxPanel;
    std::unique_ptr<GlitchPanel> glitchPanel;
    std::unique_ptr<ArpPanel> arpPanel;
    std::unique_ptr<VocoderPanel> vocoderPanel;
    bool fxPanelLoading = false;     // loadFxPanel is filling the FX panel
    bool glitchLoading = false;      // the Glitch panel or the gate is being filled
    bool vocoderLoading = false;     // the vocoder panel is being filled
    bool previewHasReverse = false;  // the running preview was built reversed
    VocoderSettings vocoderSettings;
    void setupDevicePanels();
    void beginFxClipEdit();
    void applyFxEdit();
    void reportFx();
    void beginGlitchClipEdit();
    void applyGlitchEdit();
    void reportGlitch();
    // Stores the drawn arp pattern ("arpCustom") and the variations ("arpSlots").
    void saveArpPattern();
    void pushVocoderSettings (bool reset);
    void applyVocoderPanel();

public:
    // ---- Track effects: routing, hand-over, EQ, Color and Dynamics panels ----
    // (src/effects/MainComponentEffects.cpp, MainComponentEffectPanels.cpp)
    // Effect slots: 0 EQ, 1 FX, 2 Drive/Color, 3 Glitch, 4 Dynamics, 5 Arp.
    // Each slot edits a bus rack (0 Drums .. 6 Vocoder) or follows the
    // selected clip (bus -1).
    class CompKnob;
    class ClipChip;
    class EqPanel;
    class DrivePanel;
    class CompPanel;
    class LimitPanel;
    class DynamicsPanel;
    struct EffectRoute
    {
        int bus = -1;
    };
    EffectRoute effectRoutes[6];
    // The send table read once at start-up: seven parts of three slots, each
    // a device code (0 empty, 1 EQ, 2 FX, 3 Dynamics, 4 Drive/Colour, 5 Glitch).
    int sendTable[7][3] {};
    ArpSettings legacyArp;     // the earlier single arpeggiator's settings
    ArpSettings followArp;     // for a followed clip without its own arp
    bool followArpSet = false;
    // The clip-list row a slot edits; -1 for a bus route, no selection or a bad slot.
    int effectTargetClip (int slot) const;
    // "bus:N", "clip:<id>" or "" when the slot follows and nothing is selected.
    juce::String effectTargetText (int slot) const;
    bool sameEffectTarget (int slotA, int slotB) const;
    // choice: "follow", "bus:N" or "clip:<id>"; anything else is ignored.
    void setEffectRoute (int slot, const juce::String& choice);
    void routeEffectToClip (int slot, const juce::String& clipId);
    void saveEffectRoute (int slot);
    void loadEffectRoutes();
    void refreshEffectTargetChoosers();
    void reloadFollowingEffectPanels();
    void loadEffectPanel (int slot);
    void loadArpPanel();
    void turnBusEffectsOff (int bus);
    void allEffectsOff();
    void loadRacks();
    // Reads the earlier single-arpeggiator keys into legacyArp.
    void readLegacyArp();
    void fillSendTable();
    void routeAllDevicesToClips();
    void revealClipById (const juce::String& clipId, bool reveal);
    // Start-up: send table, earlier arp, racks, routes and the three panels.
    void setupEffectRouting();
    // The chip of a slot's panel; null while that panel does not exist.
    ClipChip* effectChip (int slot) const;
    // The clip a slot edits when it may take an edit now: a following slot,
    // a selected clip that is not "capturing"; else null.
    Clip* editableEffectClip (int slot);
    // Opens the clip's undo step for a following slot (commits a step left open).
    void beginEffectClipEdit (int slot, bool loading);
    // The report step shared by the devices: bus save and "<word> on/off on
    // <bus>.", or the clip step's commit, the list save and clipText.
    void reportEffectEdit (int slot, const juce::String& word, bool on, const std::function<juce::String (const Clip&)>& clipText);

    // The panels: section 3 -> eqPanel, 9 -> drivePanel, 19 -> dynamicsPanel.
    std::unique_ptr<EqPanel> eqPanel;
    std::unique_ptr<DrivePanel> drivePanel;
    std::unique_ptr<DynamicsPanel> dynamicsPanel;
    bool eqLoading = false;
    bool colorLoading = false;
    bool dynamicsLoading = false;
    // Each device's edit start, apply and report steps.
    void beginEqClipEdit();
    void applyEqEdit();
    void reportEq();
    void beginColorClipEdit();
    void applyColorEdit();
    void reportColor();
    void beginCompClipEdit();
    void applyCompEdit (bool onChanged);
    void reportCompressor();
    void beginLimitClipEdit();
    void applyLimitEdit (bool onChanged);
    void reportLimiter();
    void beginGateClipEdit();
    void applyGateEdit();
    void reportGate();
    // ---- end of track effects: routing and panels ----

public:
    // ---- Master chain ----
    // Hands the settings to the output's master chain, then stores their
    // "chain2" text under "masterChain" (unchanged text leaves the file alone).
    void applyMasterSettings (const MasterSettings& settings);
    // Start-up: builds the master section (chain, loudness and tab panels),
    // reads "masterChain" into the chain panel and the engine and wires the
    // panels to each other (src/mixer/MainComponentMaster.cpp).
    void restoreMasterChain();

    MasterSettings masterSettings;

    // ---- Mixer section and the master section's Imager tab
    // (src/mixer/MixerPanel.*, MixerFader.cpp, ScopePanel.*, MainComponentMixer.cpp) ----
    class ScopePanel;
    std::unique_ptr<ScopePanel> scopePanel;
    // Start-up, before the master section: builds the Imager tab on the
    // output's master chain and shows the restored imager settings.
    void setupScopePanel();
    std::unique_ptr<MixerPanel> mixerPanel;
    // Start-up, after the volumes and levels are restored: builds the mixer
    // and shows the restored levels.
    void setupMixerPanel();
    // -- master section panels (src/mixer/ChainPanel.*, LufsPanel.*, MasterPanel.*);
    // masterPanel is declared after the panels it shows (the scope panel
    // above included) so it goes first.
    class ChainPanel;
    class LufsPanel;
    class MasterPanel;
    std::unique_ptr<ChainPanel> chainPanel;
    std::unique_ptr<LufsPanel> lufsPanel;
    std::unique_ptr<MasterPanel> masterPanel;
    // The loudness panel's Match: pushes the chain's Limiter and says what it did.
    void matchLoudness (float dB);
    // -- end of master section panels

    // ---- Audio engine ----
    using OutputLevel = ::OutputLevel;
    // The engine; its master chain runs once per output block.
    OutputLevel engine;
    // Hands bus 0..6's rack to the engine (force: clear its effect states).
    void pushBusRack (int bus, bool force);
    // Start-up: tempo from "metronomeBpm", the instrument pointers and the
    // seven racks with their effect states cleared.
    void setupAudioEngine();

    // ---- Sound devices ----
    using InputTap = ::InputTap;
    using DeviceOutput = ::DeviceOutput;
    using PlaybackCombo = ::PlaybackCombo;
    // deviceManager and audioPlayer: see the members in construction order.
    // The clip preview: the engine's source and the transport it controls.
    // previewTransport: see the members in construction order.
    InputTap inputTap;
    DeviceOutput deviceOutput;
    AudioDeviceChoice deviceChoice { deviceManager };
    PlaybackCombo outputDeviceBox, inputDeviceBox;
    std::unique_ptr<AudioSettingsWindow> audioSettingsWindow;
    AudioSettingsPanel* audioSettingsPanel = nullptr;
    // The status the device start-up asks for, shown once the window exists.
    juce::String deviceStartupStatus;
    // Puts deviceStartupStatus in the status line (the application calls it
    // right after it made the main window).
    void showStartupStatus() { setStatus (deviceStartupStatus); }
    // Recording flags: an input or output recording, its pause, the arranger's
    // and the page's. Other threads (the AI control server, the device
    // callbacks' owners) read them, so each is an atomic.
    std::atomic<bool> recording { false }, recordPaused { false }, arrangeRecording { false },
                      pageRecording { false };
    // A finish or cancel is in progress (guards re-entry).
    bool recordFinishing = false;
    // The running take: its rate, the channels kept and the frames taken out
    // of the recorder so far.
    double recordRate = 48000.0;
    int recordChannels = 2;
    juce::int64 recordFrames = 0;
    // Start-up: opens "audio-device.xml", wires engine, player and callback, fills the lists.
    void setupAudioDevices();
    // Teardown: callback removed, settings window closed, device closed.
    void shutdownAudioDevices();
    void showAudioSettings();
    void closeAudioSettings();
    void saveDeviceState() { deviceChoice.saveDeviceState(); }
    void applyOutputChoice (int index) { deviceChoice.applyOutputChoice (index); }
    juce::String applyDeviceSetup (bool setOutput, const juce::String& outputName, bool setRate,
                                   bool setBufferSize, int bufferSize, double rate)
    {
        return deviceChoice.applyDeviceSetup (setOutput, outputName, setRate, setBufferSize, bufferSize, rate);
    }
    juce::String setDriver (const juce::String& name) { return deviceChoice.setDriver (name); }
    void setInputSource (const juce::String& text) { deviceChoice.setInputSource (text); }
    // The shared microphone: whether a live tool listens, whether the chosen
    // input is open, opening it (with announce: the status says who listens).
    bool micNeeded() const;
    bool micInputActive() const;
    void openMicInput (bool announce);
    // Opens the device input again for the users of the shared microphone.
    void refreshMicInput();
    juce::DrawableButton recordButton { "Record", juce::DrawableButton::ImageFitted };
    // Red while the page or a device recording runs unpaused, else grey.
    void refreshRecordButton();
    void recordClicked();
    // Starts an input recording from the chosen input ("Resample": the output).
    void recordInput();
    // Starts a recording of the engine's mix before the master volume.
    void recordOutput();
    // Ends the take: the recorder is disarmed and drained, the device input
    // closed; a take that lost frames says so ("The recording lost 0.8 s.").
    void finishRecording();
    // Closes the device input; returns the device manager's error text.
    juce::String closeAudioInput() { return deviceChoice.closeAudioInput(); }
private:
    std::unique_ptr<juce::ChangeListener> deviceListener;
public:

private:
    // ---- Application shell: status line and hover hints ----
    juce::Label statusLabel;
    std::unique_ptr<StatusMark> statusMark;
    juce::String lastStatusText;
    bool hintShowing = false;
    bool tooltipsOn = false;
    bool tipBarShown = false;
    juce::Rectangle<int> statusArea;
    juce::OwnedArray<juce::MouseListener> hoverListeners;
    juce::Array<juce::Component::SafePointer<juce::Component>> hoveredComponents;
    std::unique_ptr<TipBar> tipBar;
    friend class TipBar;

public:
    // ---- Work files, autosave and crash restore, the save folder ----
    // (MainComponentWork.cpp, MainComponentSaveFolder.cpp)
    juce::File currentWorkFile;          // last opened or saved work file; empty = none
    bool workBusy = false;               // a work-file write or read job runs
    bool workChooserOpen = false;        // "Open work" or "Save work" is showing
    bool workSaveAgain = false;          // a visible save was asked for during a job
    bool workAutosavePending = false;    // the list changed since the last work write
    int workAutosaveGeneration = 0;      // only the newest autosave timer acts
    juce::uint32 workAutosaveDueMs = 0;  // millisecond counter the newest autosave may run at
    // Set by the work-file writer while the line shows its own "Saving work" notice.
    bool workAutosaveStatusShown = false;
    juce::Time savedListTimeAtStart;     // "clip-list.json" as the last run left it (0: missing)
    bool folderChooserOpen = false;
    bool importChooserOpen = false;
    juce::File saveFolder;               // where clips are exported; never empty after start-up
    juce::TextEditor saveFolderField;
    juce::DrawableButton chooseFolderButton { "Choose folder", juce::DrawableButton::ImageFitted };
    juce::DrawableButton openFolderButton { "Open folder", juce::DrawableButton::ImageFitted };

    // The native choosers and OK/Cancel alerts, replaceable so that tests
    // answer them by calling the continuation themselves.
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        bool save = false;        // a save chooser that warns before overwriting
        bool folder = false;      // picks one folder
    };
    std::function<void (const ChooserRequest&, std::function<void (const juce::File&)>)> showChooser;
    std::function<void (const juce::String& title, const juce::String& text, const juce::String& okText,
                        const juce::String& cancelText, std::function<void (bool ok)>)> askOkCancel;

    void openWork();
    void saveWork();
    void saveWorkAs();
    void writeWorkFile (const juce::File& target, bool userVisible);
    void readWorkFile (const juce::File& file);
    void applyLoadedWork (const juce::File& file, std::vector<Clip> loaded, int failed);
    void runWorkAutosave();
    juce::File workAutosaveTarget() const;
    void offerCrashRestore();
    // Start-up: the save folder (with the native chooser and alert unless
    // a test set its own), its controls, then the work file from
    // "workFile", the autosave armed and the restore offer.
    void chooseSaveFolderAtStart();
    void wireSaveFolderControls();
    void restoreWorkSession();
    // The last work-file write: running, written, or failed (stopped included).
    static constexpr int workWriteRunning = 0, workWriteDone = 1, workWriteFailed = 2;
    std::shared_ptr<std::atomic<int>> workWriteOutcome;

    void chooseFolder();
    void useTypedSaveFolder();
    void openSaveFolder();
    void revealSavedFile (const juce::String& clipId);

    // Neighbours replacing the list calls; their owners fill them in.
    void cancelRecording();
private:
    std::unique_ptr<juce::FileChooser> activeChooser;
    std::vector<std::unique_ptr<juce::ChildProcess>> launchedProcesses;
    void launchNativeChooser (const ChooserRequest& request, std::function<void (const juce::File&)> done);
    bool openInFileBrowser (const juce::File& folder);
    void showInFileBrowser (const juce::File& file);
    void saveWorkAsChosen (const juce::File& chosen);
public:
    // ---- Saved pages (MainComponentBookmarks.cpp) ----
    struct SavedPage
    {
        juce::String url, title, folder;
    };
    std::vector<SavedPage> savedPages;
    juce::StringArray pageFolders;
    juce::String shownFolder;
    juce::Component::SafePointer<juce::Component> bookmarkPopup;
    void loadBookmarks();
    void saveBookmarks();
    void saveOrForgetPage();
    void savePage (const juce::String& address, const juce::String& title);
    void forgetPage (const juce::String& address);
    void movePage (const juce::String& address, const juce::String& folder);
    juce::String newFolder (const juce::String& name);
    juce::String renameFolder (const juce::String& oldName, const juce::String& newName);
    void removeFolder (const juce::String& name);
    void addFolder (const juce::String& name);
    void refreshBookmarkPanel();
    // The saved pages popup at the "Saved pages" button (browser/BookmarkPanel.*).
    void showBookmarks();
    // The star's title answer, on the message thread.
    void takePageTitle (const juce::String& address, const EvaluationResult& answer);

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
public:
    // ---- Drum rack ----
    // The rack, wired at start-up: saved meter and grid, folder, callbacks,
    // rack.json and pad files, pad MIDI notes and the two levels.
    DrumRack drumRack;
    void setupDrumRack();

    // ---- Edit history: clip edits, drum and keyboard changes ----
    EditHistory editHistory;
    // Keeps the clip's before-image unless a step is pending, a state is
    // being written back or the clip has no id.
    void beginClipEditStep (const Clip& clip);
    // Ends the pending step; records it only when the clip really changed.
    void commitClipEditStep (const Clip& clip);
    // Commits the pending step on its clip, or drops it when the clip is gone.
    void commitPendingClipEdit();
    void pushHistory (HistoryEntry entry);
    // Undo and Redo: answer in the status line; true when a step was applied.
    bool undo();
    bool redo();
    // After a clip step went back: save, refresh, select the row, reload the
    // panels, hand the playing clip to the engine or restart its preview.
    void finishClipHistoryStep (int row, bool previewWasPlaying, const juce::String& message);
private:
    bool stepHistory (bool isUndo);
public:
    // The mixer's Drums and Seq levels (linear, stored up to +6 dB).
    void setDrumsLevel (float level);
    void setSequenceLevel (float level);

public:
    // ---- Sample piano ----
    // The Sampler, wired at start-up: folder, formats, mapper, callbacks,
    // its files, "rollRecordsArp" and "samplerVolume".
    SamplePiano samplePiano;
    void setupSampler();
    // The mixer's Sampler level (linear, stored up to +6 dB).
    void setSamplerLevel (float level);
    // ---- Sampler panel (instruments/MainComponentSamplerPanel.cpp) ----
    // The panel's icons, tempo and wave-strip callbacks; called by setupSampler.
    void setupSamplerPanel();
    // The Sampler's sample on the wave strip while its section is open and it is on.
    void showSamplerWhenOn();

public:
    // ---- Keyboard synth ----
    // The synth and its piano roll, wired at start-up after the Sampler it
    // plays the roll on (and destroyed before it): folder, formats,
    // callbacks, the Sampler, the meter and "rollGrid", its files, then the
    // mapper.
    KeyboardSynth keyboardSynth;
    void setupKeyboardSynth();

public:
    // ---- Note grabber ----
    // Reads notes and chords of a dropped sound; its tempo comes from the
    // clip analysis over at most 60 seconds.
    NoteGrabberPanel noteGrabberPanel;
    void setupNoteGrabber();

public:
    // ---- MIDI input, routing and links (MainComponentMidi.cpp) ----
    // MIDI thread: routes one message to the links, the learn modes, tap
    // tempo, the drum pads and the Sampler; the pitch wheel bends both
    // keyboard instruments.
    void handleMidi (const juce::MidiMessage& message);
    // Closes the open input, opens the device of this identifier (empty:
    // none) and saves the MIDI settings; with report, a failure says so.
    void openMidiDevice (const juce::String& identifier, bool report);
    // Writes "midiDevice", "midiTap", "midiDrum", "midiDrums", "midiKeys",
    // "midiPadNotes" in this order, then "midiDeviceName".
    void saveMidiSettings();
    void startPadLearn (int pad);
    void finishPadLearn (int note, int pad);
    void finishKeyLearn (int note, int state);
    // The map command: shows or hides the link overlay.
    void setMidiMapMode (bool on);
    // Ends a learn (the settings window closes with it).
    void closeMidi();
    // Start-up: reads the MIDI settings, makes the link overlay and opens the
    // stored device silently; shut-down closes the input.
    void restoreMidiSettings();
    void setupMidiLinks();
    void openStoredMidiDevice();
    void shutdownMidi();
    bool isMidiInputOpen() const noexcept { return midiInput != nullptr; }

    std::unique_ptr<juce::MidiInput> midiInput;
    std::unique_ptr<MidiCatch> midiCatch;
    juce::String midiDevice;       // identifier of the chosen device; empty = none
    juce::String midiDeviceName;   // its name, for when the identifier changes
    std::atomic<int> midiTapNote { -1 };
    std::atomic<int> midiDrumBase { 36 };
    std::atomic<int> midiLearn { 0 };      // 0 off, 1 tap key, 2 drum base, 3 pad key
    std::atomic<int> midiLearnPad { -1 };
    std::atomic<bool> midiDrumsOn { true };
    std::atomic<bool> midiKeysOn { true };
    std::unique_ptr<MidiMapOverlay> midiMapOverlay;
    // Made once on the message thread; the MIDI thread only copies it.
    juce::WeakReference<MainComponent> midiSelf;

public:
    // ---- MIDI window and MIDI tools section (src/midi/MainComponentMidiPanels.cpp) ----
    // Options > MIDI: opens the MIDI window, or brings it to the front and
    // refreshes it.
    void showMidi();
    // Start-up: the MIDI tools panel's callbacks and settings, the Arp panel
    // and the note grabber as its tabs, "rollRecordsArp".
    void setupMidiTools();
    // Hands the tools' chord and scale settings to the panel and refreshes it.
    void refreshMidiTools();
    // The "Record arp notes" switch: both instruments, "rollRecordsArp", status.
    void setRollRecordsArp (bool on);
    MidiToolsPanel midiToolsPanel;
    std::unique_ptr<juce::DocumentWindow> midiWindow;

    // ---- Instrument links: where keys play, the drum buttons, the roll's
    // metronome (src/instruments/MainComponentInstrumentLinks.cpp) ----
    // Where a MIDI keyboard's keys and the Note Grabber's auditions play:
    // 0 the keyboard synth, 1 the Sampler. The MIDI thread reads it once a note.
    std::atomic<int> keysTarget { 1 };
    // The metronome was off and the roll's recording switched it on.
    bool metronomeForRoll = false;
    // The keys box's choice (1 the Sampler, anything else the synth):
    // stores it, writes "midiKeysTarget" and says where the keys play.
    void setKeysTarget (int target);
    // "Drums" and "Seq" lit exactly while their sections are shown.
    void refreshDrumButtons();
    MidiPanel* midiPanel = nullptr;   // the open window's panel

public:
    // ---- Clip readings: the tuner's note and key of the selected clip ----
    class TunerPanel;
    std::unique_ptr<TunerPanel> tunerPanel;
    bool tunerOn = false;
    int tunerLiveSource = -1;       // the live source; the clip is read only at -1 or 0
    juce::String tunerClipId;       // the clip whose reading is shown
    juce::String tunerKey;          // the key shown, before transposition
    juce::String tunerRequest;      // identity of the last key request
    int tunerGeneration = 0;        // stale key results are dropped
    double tunerLastRefreshMs = 0.0;
    int concertA = 440;             // A4 in Hz ("concertA", 432..448)
    // Reads the selected clip's note now and shows it with its key (read in
    // the background when the clip has none).
    void refreshTuner();
    // The same, at most once per 70 ms; for playhead moves.
    void refreshTunerSoon();
    // The Tuner toggle: switching on starts again from the clip's reading.
    void setTunerOn (bool on);
    // Start-up: the panel, its On switch from "tunerOff" and "concertA".
    void setupTuner();
    // A finished key reading, on the message thread.
    void takeTunerKey (const juce::String& key, const juce::String& clipId, const Clip::SharedAudio& audio,
                       int start, int end, const juce::String& request, int generation);
    // Clip readings (tuner key, detailed tempo and key) run on analysisPool.

    // ---- Live tuner and spectrum (src/clips/MainComponentTuner.cpp,
    // src/clips/analysis/MainComponentSpectrum.cpp) ----
    // The tuner's live reading of an analysis ring, the spectrum section and
    // the 30 ms analysis timer that drives both and the EQ graph's spectrum.
    class SpectrumPanel;
    std::unique_ptr<SpectrumPanel> spectrumPanel;
    bool spectrumOn = false;                        // the section's Spectrum toggle
    std::unique_ptr<juce::Timer> analysisTimer;     // tickAnalysis every 30 ms
    std::uint32_t spectrumRingSeen = 0;             // live ring's count at the last tick
    MainHelpers::SpectrumSmoother spectrumSmoother, eqSmoother;
    juce::String eqSpectrumIdentity;                // the clip region the EQ spectrum shows
    juce::String spectrumClipIdentity;              // the clip region the spectrum shows
    std::vector<float> tunerHistory;                // 8 s of the live source, circular
    int tunerHistoryWrite = 0, tunerHistoryFill = 0;
    std::uint32_t tunerRingSeen = 0;                // ring counts wrap: compared unsigned
    int tunerTicks = 0, tunerSilentTicks = 0;
    bool tunerKeyBusy = false;
    double tunerHeardMs = 0.0;                      // when Auto last heard its source
    std::uint32_t tunerMicSeen = 0;                 // mic ring's count at Auto's last look
    void tickTuner();
    // The live source for this tick: a ring number, 0 for the clip.
    int tunerSourceNow();
    void setTunerTab (bool autoTune);
    void takeLiveTunerKey (const juce::String& key, int generation);
    void tickAnalysis();
    void refreshClipSpectrum();
    // The Spectrum toggle.
    void setSpectrumOn (bool on);
    void setupSpectrum();
    // Stores whether the tuner or the spectrum listens to the microphone,
    // then opens or releases it (updateAnalysisMicInput).
    void updateAnalysisMicWish();

public:
    // ---- Sound and video import, clip readings (MainComponentImport.cpp, MainComponentVideo.cpp) ----
    // The "Import sounds" chooser (asynchronous): videos go to importVideoFiles, the rest to importFiles.
    void importAudio();
    // Appends the readable sound files not listed yet and reports the counts.
    void importFiles (const juce::Array<juce::File>& files);
    // The thorough tempo and key reading on the analysis pool (batch 0: none).
    void queueDetailedAnalysis (Clip& clip, unsigned int batch);
    // Reads the clips again in one batch; typed tempo and key are replaced.
    void analyzeClips (const juce::StringArray& ids);
    // The text of one reading's outcome.
    static juce::String describeAnalysis (const juce::String& oldKey, const juce::String& newKey, double oldTempo,
                                          double newTempo);
    // Counts one finished reading of a batch; the last one writes the note.
    void noteAnalysisResult (unsigned int batch, bool applied, const juce::String& name, const juce::String& oldKey,
                             const juce::String& newKey, double oldTempo, double newTempo);
    AnalysisBatch analysisBatch;                      // the running or last batch; the work bar reads it
    std::unique_ptr<juce::FileChooser> importChooser;
    // By extension, any case: mp4, m4v, mov, webm, mkv, avi, wmv, flv, mpg, mpeg, ts, 3gp.
    static bool isVideoFile (const juce::File& file);
    // ffmpeg's details of a video; runs ffmpeg, so job threads only.
    static VideoProbe probeVideo (const juce::String& path);
    // Each video not listed yet has its sound read in a "work" job and appended to the list.
    void importVideoFiles (const juce::Array<juce::File>& files);
    // The ffmpeg executable found on PATH; empty when none.
    static juce::String ffmpegPath();

public:
    // ---- Page capture: page messages, takes, media downloads ----
    // One incoming take while its data arrives.
    struct Capture
    {
        juce::String id, name, pageUrl, pageTitle, sourceUrl, format, mime, quality, description;
        double sampleRate = 0.0;
        int bitDepth = 0;
        bool bitFloat = false;
        int channels = 0;
        juce::int64 frames = 0;
        bool loop = false;
        bool ended = false;
        bool done = false;
        int expectedChunks = -1;
        juce::uint32 lastActivity = 0;
        std::map<int, juce::MemoryBlock> chunks;
    };
    using SharedBytes = std::shared_ptr<juce::MemoryBlock>;

    std::map<juce::String, Capture> captures;         // takes by id
    std::map<juce::String, juce::String> pageLoads;   // page-side downloads: id to clip name
    float sitePlayerGain = 1.0f;                      // the site's own player, as last reported
    bool sitePlayerPlaying = false;
    bool matchPageVolume = false;                     // the mixer's browser matching
    float previewVolume = 1.0f;
    bool previewMuted = false;
    double maxCaptureSeconds = 0.0;                   // 0: takes are not cut; never saved
    bool alive = false;                               // accepts results of background work
    int runningFetches = 0, fetchProgress = -1, lastFetchPercent = -1;
    juce::String lastFetchUrl;

    // Page messages: the native function hands them on, the dispatcher acts.
    void handlePageMessage (const juce::var& message);
    void beginCapture (const juce::var& message);
    void receiveCaptureChunk (const juce::var& message);
    void endCapture (const juce::var& message);
    void finishCapture (const juce::String& id);
    void deliverCapture (Capture& capture, std::shared_ptr<juce::AudioBuffer<float>> audio, SharedBytes bytes,
                         FileTagList tags);
    void addCapturePeaks (const juce::String& id, const juce::MemoryBlock& bytes);
    // Ends takes silent for over 15 s; acts at most once a second.
    void flushStalledCaptures();
    // Stop for takes: drops every download and take in progress.
    void stopGrabbing();
    void stopCapture (const juce::String& id);
    // Page media the program downloads itself.
    void noteUrl (const juce::var& message);
    void addDownloadedFile (Capture capture, juce::MemoryBlock bytes, const juce::String& error);
    // Removes the clips of these ids (ids naming no clip are skipped).
    void removeClips (const juce::StringArray& ids);
    void selectClipRow (int row);
    // ---- List operations (ListOps.cpp) ----
    // The table selection: the selected ids, the last selected last.
    juce::StringArray clipSelection;
    // Set while the program changes the selection itself.
    bool selectionGuard = false;
    // Set by "export all" until the work bar finds no save running.
    bool exportingAll = false;
    int selectedClipRow() const;
    juce::StringArray selectedClipIds() const;
    void deselectAllClips();
    void addClipRowToSelection (int row);
    void exportClips (const juce::StringArray& ids);
    void exportAllClips();
    // Puts a copy of each clip right after it and selects the copies.
    void duplicateClips (const juce::StringArray& ids);
    // Empties the list; saved files stay on disk.
    void clearClipList();

    // Capture length: 0 (whole clip) up to 1,800 seconds.
    void setMaxCaptureLength (double seconds);
    juce::String maxCaptureLengthText() const;
    void sendMaxCaptureLength();
    void applyPreviewGain();
    float previewGain() const { return previewMuted ? 0.0f : previewVolume; }
    void takeScreenshot();
    // "Orvex" in the user's pictures folder, where screenshots go.
    static juce::File screenshotFolder();
    // The instrument exports of the Export menu (export/MainComponentInstrumentExports.cpp):
    // each asks for a folder and writes into it.
    void exportDrumKit (DrumRack::ExportPart part);
    void exportPianoRoll();
    void exportSequenceMidi();
    void exportRollMidi();
    void renameSelected();
    void initPageCapture();
    juce::uint32 lastStallCheck = 0;   // the stall rule's last run
private:
    std::unique_ptr<juce::Timer> captureTick;

public:
    // ---- Page preparation, page volume and the page top crop ----
    class PageCropper;
    std::unique_ptr<PageCropper> pageCropper; // the bar above the page
    int pageCrop = 0;                         // pixels hidden at the top of the page (0 = none)
    int cropRestoreGeneration = 0;            // cancels delayed re-applications
    // Readies a newly arrived page: resets the site player level, runs the
    // capture script and sends the take mode, capture length, page volume
    // and the own-player request.
    void preparePage();
    // The clip menus' "Refresh list".
    void refreshList();
    // The page volume ("pageVolume", "pageMuted") to every frame of the page.
    void setPageVolume();
    // Asks every reachable frame for the site's own player level.
    void requestPageAudioReport();
    // The address bar's http(s) host, lower-cased; empty otherwise.
    juce::String currentSiteHost() const;
    int maxPageCrop() const;
    void setPageCrop (int px);
    void applyPageCrop();
    void savePageCrop();
    void restorePageCrop();
    juce::String pageCropHint() const;

public:
    // ---- Look and the main component's own widgets (src/ui/Theme.*, src/ui/MainWidgets.*) ----
    class Theme;
    class VolumeDial;
    class IconButton;
    class TapButton;
    // ---- The clip transport buttons of the playback row (clips/MainComponentTransportButtons.cpp) ----
    std::unique_ptr<IconButton> rewindButton, playButton, pauseButton, stopButton, loopButton;
    int transportLooks = -1;   // the lit states the icons were last drawn for
    void setupClipTransport();
    // Icons and toggle states from the play and record state.
    void refreshTransportButtons();
    // Loop shows the wave strip's loop tick in the accent colour.
    void refreshLoopButton();
    // "repeat.svg" in a colour with a heavier stroke; null without the icon.
    static std::unique_ptr<juce::Drawable> repeatIcon (juce::Colour colour);
    // The page volume dial (no name, no speaker) and its percent readout,
    // which shows while the volume changes and hides 450 ms after the last
    // change (later while a mouse button is still down on the dial).
    std::unique_ptr<VolumeDial> pageVolumeDial;
    juce::Label pageVolumePercent;
    bool pageVolumePercentArmed = false;
    int pageVolumePercentGeneration = 0;
    // Builds the page dial at the restored page volume, with its readout.
    void buildPageVolumeDial();
    // The page dial's change: writes and arms the readout.
    void showPageVolumePercent();
    void armPageVolumePercentHide();
    // Shows the readout while armed and the dial visible; called after every layout.
    void refreshPageVolumePercent();

public:
    // ---- Transport: tempo, meter and grids, metronome, count-in, tap tempo,
    // looper beat (MainComponentTransport.cpp) ----
    class TempoBox;
    class MetronomeKnob;
    class BeatPanel;
    struct Meter
    {
        int beats = 4, unit = 4, gridDivision = 16, rollGrid = 16;
    };
    double tempo = 120.0;
    Meter meter;
    std::unique_ptr<TempoBox> tempoBox;
    juce::TextEditor meterBeatsField, meterUnitField;
    std::unique_ptr<MetronomeKnob> metronomeKnob;
    juce::ToggleButton countInToggle { "4-count" }, metronomeWhenRecordingToggle { "Metronome when recording" };
    juce::TextButton tapButton { "Tap" };
    juce::TextButton looperButton { "Looper" };
    float metronomeLevel = 0.46f;
    bool countIn = false;
    int pendingCountInId = -1;
    std::function<void()> pendingCountInAction;
    int lastCountInShown = -1;
    bool metronomeAutoOn = false;
    bool tapMode = false;
    TapSeries tapTimes;
    // Reads the saved meter and grids (falling back to 4/4 with grid 16) and
    // hands them to the engine and the drum rack.
    void restoreMeter();
    // Start-up of the transport row: tempo box, meter fields, metronome
    // knob, toggles, the count-in frame callback and the looper beat.
    void setupTransport();
    void setTempo (double bpm, bool save);
    void applyTypedTempo();
    void setTimeSignature();
    void setGridDivision (int grid);
    void setRollGrid (int grid);
    void setMetronomeOn (bool on);
    void setMetronomeLevel (float level, bool save);
    void startWithCountIn (int id, std::function<void()> action);
    void pollCountIn();
    void setTapTempoMode (bool on);
    void tapTempo();
    // Tap tempo with a given millisecond time (tapTempo uses the clock).
    void tapTempoAt (double nowMs);

    // Buffers leaving the looper or the beat are kept 2000 ms before they are
    // released, so the audio thread never frees one.
    void retireLooperBuffer (SharedAudioBuffer buffer);
    void releaseOldLooperBuffers (juce::uint32 nowMs);
    std::vector<std::pair<juce::uint32, SharedAudioBuffer>> retiredLooperBuffers;

    SharedAudioBuffer beatAudio;
    double beatSampleRate = 0.0;
    juce::String beatName;
    int beatSourceBpm = 120;
    bool beatLoop = true;
    float beatLevel = 0.8f;
    double beatEngineRate = 0.0;
    bool beatOn = true;
    std::unique_ptr<BeatPanel> beatPanel;
    void loadBeatSettings();
    void loadBeatFile (const juce::File& file, bool report);
    void useClipAsBeat (const juce::String& id);
    void sendBeatToEngine (bool restart);
    void toggleBeatPlay();
    void setBeatSourceBpm (int bpm);
    void refreshLooperButton();
    double engineRate() const;
    // Hands a beat copy at the engine rate to the engine.
    void handOverBeat (SharedAudioBuffer copy, bool restart);
    // Long beats are converted to the engine rate in a "work" job; a newer
    // hand-over drops an older job's result.
    int beatConvertGeneration = 0;
    bool beatConverting = false;
    std::unique_ptr<juce::ThreadPool> beatPool;

public:
    // ---- Arranger: model commands, playback, takes and export
    // (MainComponentArrange.cpp, MainComponentArrangeTake.cpp) ----
    juce::TextButton arrangeButton { "Arrange" };
    bool arrangeSectionShown = false;   // the arranger section is on screen
    bool exportChooserOpen = false;     // the export folder chooser (shared with the drum kit export)
    std::unique_ptr<juce::FileChooser> arrangeChooser;
    std::unique_ptr<juce::ThreadPool> arrangeExportPool;
    std::unique_ptr<juce::Timer> arrangeTakeTimer;
    int arrangeTakeChannels = 1;
    double arrangeTakeRate = 0.0;
    bool arrangeTakeOutOfMemory = false;   // the take could not grow

    // Start-up: track gains, "arrange", the snapshot, then "arrangeLoop".
    void setupArranger();
    void loadArrangement();
    void saveArrangement();
    void toggleArrangeArm (int track);
    void toggleArrangeMute (int track);
    void toggleArrangeSolo (int track);
    void toggleArrangeMono (int track);
    void selectArrangeTool (int track, int kind);
    void setArrangeToolOn (int track, int kind, bool on);
    void setArrangeToolValue (int knob, float value);
    void commitArrangeTools();
    void setArrangeLoopRange (bool save, double a, double b);
    bool arrangeTrackHasAudio (int track) const;

    void refreshArrangePlayback();
    void toggleArrangePlay();
    void stopArrangement();
    void refreshArrangeButton();
    void toggleArrangeRecord();
    void recordArrange();
    void finishArrangeRecording (bool commit);
    void pullArrangeTake();
    int placeArrangeTake();
    // The timer's take duties: input, loop passes and the length cap.
    void arrangeTakeTick();
    // Empties the capture tap's buffer.
    void disarmRecordTap();

    bool runArrangeExportItem (int itemId);
    void exportArrange (int which);
    // The folder chooser's result: writes the files into the folder.
    void arrangeExportChosen (int which, const juce::File& folder);
    juce::AudioBuffer<float> renderArrangement (int track);
    bool writeArrangeExport (const juce::File& folder, int track, const juce::String& fileName);

    // ---- Arrange view: the arranger's panel with its track tools editor, and
    // the "Arrange" button that shows its section (MainComponentArrangeView.cpp) ----
    std::unique_ptr<ArrangeView> arrangeView;
    void setupArrangeView();
    // After a tool command: the editor strip, the layout and the picture.
    void refreshArrangeView();

public:
    // ---- Bounces: instrument renders into the clip list or MIDI files
    // (ClipBounces.cpp) ----
    // Adds a rendered buffer to the end of the clip list as a new clip under
    // a unique name; returns its id (empty when nothing was added).
    juce::String addBouncedClip (const juce::String& name, juce::AudioBuffer<float> buffer, bool report, double rate);
    // The drum sequencer's Bounce choices 1, 2 and 3.
    void bounceSequence();
    void bouncePads();
    void bounceSequenceMidi();
    // The piano roll's Bounce choices 1 and 2.
    void bouncePianoRoll();
    void bounceRollMidi();
    // A MIDI bounce: stem + ".mid" (or the next free number) in the save
    // folder, written by `write`; every outcome goes to the status line.
    void bounceMidi (bool hasContent, const juce::String& stem, const juce::String& emptyText,
                     const juce::String& failureText, const std::function<bool (const juce::File&, juce::String&)>& write);
    // Scrolls the clip table so the row is in view.
    void revealClipRow (int row);
    // Connects the instruments' Bounce menus.
    void setupBounces();

public:
    // ---- Export settings boxes (their place in the window is the layout's) ----
    // The ExportFormat of the format box's selection.
    int exportFormatIndex() const;
    // The selected ids of the bit-depth and rate boxes (0 when none).
    int exportBitDepthId() const { return exportBoxes.bitDepth.getSelectedId(); }
    int exportRateId() const { return exportBoxes.rate.getSelectedId(); }
    // Enables the bit-depth box for the chosen format and says why in the status line.
    void refreshBitDepthBox();
    ExportBoxes exportBoxes { [this] { refreshBitDepthBox(); } };

    // ---- Clip saving: save requests and background save jobs ----
    // The clip frozen for the exporter with the window's export choices,
    // the clip's own arp, the tempo and the save folder. The clip must have audio.
    ClipExportRequest makeExportRequest (const Clip& clip) const;
    // Queues one save of the clip on the save pool; nothing for a missing
    // clip, one without audio or one already "saving".
    void saveById (const juce::String& id);
    // The message-thread half of a save.
    void saveResult (const juce::String& id, const juce::String& file, const juce::String& error,
                     const juce::String& notes);
    // Gives the clip's saved file a name that follows the clip's name; true
    // when renamed or when there is nothing to rename.
    bool renameSavedFile (Clip& clip, juce::String& error);
    // Whether a device (ClipDeviceCode) is free for the clip's own settings.
    bool deviceUnsent (int code) const;
    int savesRunning = 0;      // queued or running
    int savesDone = 0;         // finished in this batch
    int savesInBatch = 0;      // asked for in this batch

public:
    // ---- Volumes, browser match and capture length (MainComponentVolumes.cpp,
    // MainComponentCaptureLength.cpp) and the shared microphone
    // (MainComponentMicrophone.cpp) ----
    // Page ("pageVolume"), In ("inputVolume") and Desktop ("desktopVolume"):
    // value 0..1, mute flag and the level an unmute brings back. Out lives
    // in previewVolume / previewMuted above.
    double pageVolume = 1.0, lastPageVolume = 1.0;
    bool pageMuted = false;
    double lastPreviewVolume = 1.0;
    double inputVolume = 0.0, lastInputVolume = 0.0;
    bool inputMuted = false;
    double desktopVolume = 0.0, lastDesktopVolume = 1.0;
    bool desktopMuted = false;
    double matchTrim = 1.0;                       // Out = the browser's level x this while matching
    double masterVolume = 1.0, lastMasterVolume = 1.0;
    juce::String pageVolumeIconName;              // the page volume button's icon file
    juce::Label maxSecondsLabel { {}, "Max seconds" };
    juce::TextEditor maxSecondsField;
    // Set by the window: the dials show the values again without a change
    // event; the page volume button takes a new icon file; the page dial's
    // percent read-out shows the volume (hideSoon: the edit is over, hide it
    // shortly).
    std::function<void()> showVolumes;
    std::function<void (const juce::String& iconName)> onPageVolumeIcon;
    std::function<void (double volume, bool hideSoon)> onPagePercent;

    // Start-up restores: the page volume and its start script; Out, In,
    // Desktop, the match mode and the engine levels; after the mixer
    // exists; the vocoder keys (opening the microphone when it listens).
    void restorePageVolume();
    void restoreVolumes();
    void finishVolumeRestore();
    void restoreVocoder();
    // The page's start script of the restored page volume.
    juce::String pageVolumeScript() const;

    void applyInputGain();
    void applyDesktopGain();
    double clipPlaybackGain() const;
    void setMatchTrim (bool save, double wantedLevel);
    void refreshPageVolumeIcon();
    void savePageVolume();
    void savePreviewVolume();
    void saveInputVolume();
    void saveDesktopVolume();
    // Whether the In dial looks muted.
    bool inputLooksMuted() const { return inputMuted || inputVolume <= 0.0005; }

    // The dials' events: a value change (dragging: the mouse is still
    // down, nothing is written yet), the end of a drag, the master's mute.
    void previewDialChanged (double value, bool dragging);
    void previewDialDragEnded();
    void inputDialChanged (double value, bool dragging);
    void inputDialDragEnded();
    void pageDialChanged (double value, bool dragging);
    void pageDialDragEnded();
    void setMasterVolume (double value);
    void masterDialDragEnded();
    void toggleMasterMute();
    // The "Match browser volume" toggle.
    void setMatchPageVolume (bool on);

    // The "Max seconds" field: reads its text (Return or focus lost).
    void setMaxCaptureLength();
    juce::String maxSecondsScript() const;
    void setupMaxSecondsField();
    // Builds the page dial and joins it, its mute click and its percent
    // read-out to the page volume.
    void wirePageVolumeDial();

    // The shared microphone: the tuner's and the spectrum's wish (their
    // source lists at the microphone), the looper's opening flag, and the
    // release when the last user goes.
    bool tunerOnMicrophone = false, spectrumOnMicrophone = false;
    bool looperOpeningMic = false;
    bool analysisWantsMicrophone() const;
    void updateAnalysisMicInput();
    void releaseMicIfUnused();

public:
    // ---- Modular mode and zones (src/ui/MainComponentZones.cpp, src/ui/ZoneParts.*) ----
    // Each section is a module in one of nine zones (4: the middle, the
    // usual work area). Stored per object: the zone of section i in
    // moduleHandles[i]->zone, its fold in moduleHandles[i]->folded, zone size
    // k (left, right, top, bottom) in zoneEdges[k]->size.
    juce::Rectangle<int> zoneRects[numZones], edgeRects[4], visibleRect;
    int zoneLayoutPasses = 0;                     // layoutModules runs, for tests
    static juce::String zoneName (int zone);      // "Top left" .. "Bottom right"; "" outside 0..8
    void setModularMode (bool on);
    void setModuleZone (int section, int zone);
    void toggleModuleFold (int section);
    // The title bar's menu, shown asynchronously; the action acts only while
    // this window exists.
    void showModuleMenu (int section);
    juce::PopupMenu moduleMenu (int section) const;
    std::function<void (int)> moduleMenuAction (int section);
    void moduleMenuChosen (int section, int id);
    // The drop map while a title bar is dragged (windowPoint in this
    // component's coordinates); the zone under a point, -1 for none.
    void showZoneDrop (int section, juce::Point<int> windowPoint);
    void hideZoneDrop();
    int zoneDropAt (juce::Point<int> windowPoint) const;
    void fitZoneToModules (int section);
    void closeModule (int section);
    void putModulesInMiddle();
    // Called by resized only: the zone rectangles (returns the middle), then
    // the edges, row side grips and the modules of the outer zones.
    juce::Rectangle<int> layoutZones (juce::Rectangle<int> canvas);
    void layoutModules();
    int moduleZone (int section) const;           // 4 outside 0..34
    bool isModuleFolded (int section) const;
    bool hasModuleContent (int section) const;    // open and with a component
    bool isZonePresent (int zone) const;          // an outer zone holding a module
    int moduleNeed (int section) const;           // 18 folded, else height + 23
    int zoneNeed (int zone) const;
    int zoneSize (int edge) const;
    // Sets zone size k (60..4000: a row drags down to 60); with write, stores "zoneSize" + k.
    void setZoneSize (int edge, int size, bool write);

public:
    // ---- Clip table: its model, columns and layout, row drags and file
    // drops (src/clips/MainComponentClipTable.cpp, MainComponentClipDrop.cpp,
    // ClipTableParts.*) ----
    class ClipHeader;
    class ColumnWatch;
    int getColumnAutoSizeWidth (int columnId) override;
    juce::String getCellTooltip (int row, int columnId) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void paintOverChildren (juce::Graphics&) override;
    // The text of a cell; empty outside the list or for an unknown column.
    juce::String clipCellText (int row, int columnId) const;
    // Phase 9: columns, colours, header, the stored layout, mouse watch.
    void setupClipTable();
    // Stores the header layout in "clipColumns" (fix: key columns first, then
    // the window is laid out again).
    void saveClipColumns (bool fix);
    // "#" shown first and "Name" shown second; true when it changed the header.
    bool ensureKeyColumns();
    void resetClipColumns();
    // Brings the table's rows and selection in line with the list and
    // clipSelection without a selection reaction.
    void mirrorClipSelection();
    bool keepPadView = false;          // the drum rack is revealing a pad's source clip
    bool mirroringSelection = false;   // the table is being brought in line
    juce::String lastClipColumns;      // the layout text last written
    int clipColumnWrites = 0;          // writes of "clipColumns" (tests read it)
    std::unique_ptr<ColumnWatch> columnWatch;

    // Row drags and file drops.
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragEnter (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragMove (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDragExit (const juce::DragAndDropTarget::SourceDetails&) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    // The insertion row under a point of this component; -1 outside the rows.
    int dropInsertRow (juce::Point<int> point) const;
    // Moves the clips of these ids to an insertion row (no undo step).
    void moveClipsTo (const juce::StringArray& ids, int row);
    void autoScrollDuringDrag();
    // Puts up to 16 slices of the sound on the drum pads as one undo step.
    void sliceClipToPads (Clip::SharedAudio buffer, double rate, const juce::String& name,
                          const std::vector<int>& starts, int end);
    // The picture a row drag shows: the clip's name, or "N samples".
    juce::Image rowDragImage() const;
    bool rowDragStarted = false;
    juce::String draggedClipId;
    bool draggedRowSelected = false;
    int insertionRow = -1;
    bool filesOver = false;
    // ---- end of clip table block ----
    // ---- Waveform strip: what it shows and what its gestures do
    // (src/clips/WaveStrip.*, MainComponentWave.cpp, MainComponentWaveCommands.cpp) ----
    class WaveformStrip;
    std::unique_ptr<WaveformStrip> waveStrip;
    int shownPad = -1;                      // the drum pad on the strip, -1 none
    bool waveShowsSampler = false, waveShowsBeat = false;
    juce::String waveSourceKey;             // "sampler", "beat", "pad-N" or the shown clip's id
    int padSampleCount = 0;
    double padSampleRate = 0.0;
    std::shared_ptr<juce::AudioBuffer<float>> padViewAudio;
    float samplerStartShown = -1.0f, samplerEndShown = -1.0f;
    bool samplerBusy = false;               // this side moves the Sampler's start and end
    std::vector<float> samplerPeaks;
    std::shared_ptr<juce::AudioBuffer<float>> samplerPeaksFor;
    bool padLoop = false, padLooping = false;
    int previewedPad = -1;
    double padStruckMs = 0.0;
    bool drumChangeOpen = false;            // a pad edge or fade drag opened a drum change
    bool cropFieldsGuard = false;
    juce::String cropFieldsClipId;
    // Each crop field's last time in seconds and its text: the fields are
    // refreshed at every recorder tick while their values mostly stay, and
    // formatting is the costly part.
    double cropFieldSeconds[2] { -1.0, -1.0 };
    juce::String cropFieldTexts[2];
    const juce::String& cropFieldSecondsText (int field, double seconds);
    // Start-up: builds the strip, wires its callbacks, the crop fields and the
    // drum and Sampler notices.
    void setupWaveStrip();
    // Hands the choice refreshWave made to the strip.
    void showWaveView();
    void showSamplerWave();
    void showLooperBeatWave();
    void showPadWave();
    void setCropRegion (int start, int end);
    void finishCropRegion();
    // The end of a clip region edit: readings, save, step, status, restart.
    void finishClipRegionEdit (int row);
    void setFades (int fadeIn, int fadeOut);
    void finishFades();
    void setLoop (bool on);
    void toggleLoop();
    bool previewPad (int kind);
    void zoomWave (int sample, bool zoomIn);
    void scrollWaveBy (int delta);
    void scrollWaveTo (int sample);
    void refreshViewPeaks();
    void refreshCropTimeFields();
    void applyTypedCropTime (bool startField);
    void waveMarksChanged (const std::vector<int>& marks);
    // The strip's Trim answer: keeps the flag, stores "trimOff" and reports.
    void trimModeChanged (bool on);
    // The wave mouse bindings ("waveZoomIn", "waveZoomOut", "wavePan").
    int waveMouseBinding (const juce::MouseEvent& event) const;
    int waveWheelZoom (const juce::ModifierKeys& mods, float delta) const;
    int waveZoomModifiersHeld() const;
    // ---- end of waveform strip block ----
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
    class DeviceBackgroundClicks;
    std::unique_ptr<juce::MouseListener> deviceBackgroundClicks;
    // One of the work area's own surfaces (a press on it is a background press).
    bool isWorkAreaBackground (const juce::Component* component) const;
    void showHideMenu();
    void showWaveMenu();
    // The background menu (waveTarget unused) or the wave menu's items.
    juce::PopupMenu buildRightClickMenu (bool waveMenu, bool hasWaveTarget);
    void rightClickMenuChosen (int result, const juce::String& waveTarget);
    // The clip the wave menu acts on; empty when there is none.
    juce::String waveMenuTarget() const;
    // Parts 80, 81, 82, 83, 85, 87 and 88.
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
    class CaptionButton;
    // Minimise, maximise, close; the layout keeps them hidden.
    juce::OwnedArray<juce::Button> captionButtons;
    // Start-up: caption buttons, the hot keys and the find field's key.
    void setupClipKeys();
    // ==== end of clip menus, cell edits and keys ====
    // ==== Clip preview and the Edit section (clips/MainComponentPreview.cpp,
    // clips/MainComponentEdit.cpp, clips/EditSection.*, clips/ClipPreviewFile.*).
    // The preview state shared with the clip table and the transport:
    // playingRow (the loaded row), previewHasReverse and previewTransport
    // are declared with their first users above. ====
    int playStart = 0;                         // first sample of the loaded region
    int playLength = 0;                        // samples of the region that play (0: nothing loaded)
    double playRatio = 1.0;                    // the source clock's speed that plays the pitch
    std::unique_ptr<juce::AudioFormatReaderSource> previewSource;   // reader of the preview file
    bool previewPaused = false;                // loaded and waiting at a position
    bool previewPositionedOnly = false;        // waiting because it was only positioned, not paused
    double previewLastPosition = -1.0;         // last asked position, seconds into the region
    // The playhead clock: region seconds x ratio when playing was asked, the
    // ratio and the millisecond counter at that moment.
    bool previewClockRunning = false;
    double previewClockPosition = 0.0, previewClockRatio = 1.0, previewClockMs = 0.0;
    // Stands in for the output device's rate while no device is open (tests); 0: none.
    double previewDeviceRateOverride = 0.0;

    // "preview.wav" in the per-user private "Preview" folder of the data folder.
    juce::File previewFileLocation() const;
    // The open device's current rate (or the stand-in); 0 without either.
    double outputDeviceRate() const;
    // Loaded and playing, paused, positioned or running out.
    bool previewActive() const;
    // The wave strip's click: a sample of the clip's audio.
    void seekPreview (int sample);
    // Under the engine lock: cancels the pending seek and gives the
    // transport this source (null detaches) at the rate, no read-ahead, at
    // most two channels.
    void setPlayerSource (juce::PositionableAudioSource* source, double rate);
    // The Pause command's preview half.
    void togglePause();
    // The playing clip's pitch re-clocks the source, keeping the audible point.
    void syncPlayerPitch();
    void syncPlayerEnvelope();
    // The INFO log line of a clip that starts.
    void clipInfoLine (const Clip& clip, double playedRate);
    // Shows a position (seconds into the loaded region) on the wave strip.
    void movePlayhead (const Clip& clip, bool immediate, double seconds);
    // Stops the transport, detaches and frees the preview source, and resets
    // the play state and the strip's playhead.
    void unloadPreview();
    // The preview's share of the main component's timer.
    void tickPreview();
    void stopTimerUnlessBusy();
    // A seek the audio thread has not done yet is dropped (pause, stop, a move while paused).
    void cancelPendingSeek();

    // Edit hooks and the controls that mirror Edit values.
    void setupEditSection();
    // The selected clip when it may take an Edit change (audio, not
    // "capturing"); else null.
    Clip* selectedEditableClip();
    bool clipEditTargetAvailable();
    DrumRack::SampleEdit selectedClipEditValues();
    void beginSelectedClipEdit();
    void setClipPitch (int semitones);
    void notePitchChange();
    void applySampleEdit (DrumRack::SampleEdit values);
    void setClipEditOn (bool on);
    void finishClipEdit();
    // Commits the selected clip's open edit step and saves the list; false
    // (the step dropped) without a selected clip.
    bool commitSelectedClipEdit();
    // The wave strip's Mono tick.
    void setShownMono (bool mono);
    // The master volume with the dial and the mixer following; with save,
    // "masterVolume" is written.
    void setMasterVolume (bool save, double volume);
    std::unique_ptr<PanBar> panBar, widthBar;
    std::unique_ptr<VolumeDial> outputDial;
    bool widthBarShown = false;
    bool monoTickShown = false, monoTickOn = false;   // what the strip's Mono tick shows
    // ==== end of clip preview and Edit section ====

public:
    // ---- Auto-Tune page and XY filter section (src/midi/MainComponentAutoTune.cpp,
    // src/midi/MainComponentXyFilter.cpp) ----
    // The Auto-Tune page lives on the tuner panel's second tab; the XY filter
    // panel is the Filter section. Both start switched off whatever was stored.
    std::unique_ptr<AutoTunePanel> autoTunePanel;
    AutoTuneSettings autoTuneApplied;      // the copy last handed to the engine
    std::unique_ptr<XyFilterPanel> xyFilterPanel;
    XyFilterSettings xyFilterApplied;      // the copy last handed to the engine
    // Start-up: reads "autoTune", attaches the page to the tuner panel, applies it unsaved.
    void setupAutoTune();
    // Applies the settings (A4 from concertA, the tuning scale, the
    // microphone on the on/off transitions); with save, writes "autoTune".
    void setAutoTune (const AutoTuneSettings& settings, bool save);
    // The scale the engine tunes to: the MIDI scale or the page's own, scale switch on.
    MidiFxSettings autoTuneScale (const AutoTuneSettings& settings) const;
    // The page's status line.
    juce::String autoTuneStatusText() const;
    // Start-up: reads "xyFilter" into the panel, binds it, applies it unsaved.
    void setupXyFilter();
    // Hands the panel's settings to the engine; with save, writes "xyFilter".
    void applyXyFilter (bool save);
    // The record button: starts or finishes an output recording.
    void toggleXyFilterRecord();
    // Loops a clip through the filter (switched on, target "Loaded clip").
    void playClipThroughFilter (const juce::String& clipId);
    // Unlights the record button once no recording runs.
    void refreshXyFilterRecordDot();
    // Clips with audio that are not being captured, for the Load clip menu.
    void xyFilterClips (juce::StringArray& ids, juce::StringArray& names) const;
    // ==== Recorder takes, Stop and Pause, the preview playhead and the
    // looper's commands and strip (transport/MainComponentRecord*.cpp,
    // transport/MainComponentPlayhead.cpp, transport/MainComponentLooper.cpp,
    // transport/LooperStrip.*) ====
    juce::String recordClipId;                 // the clip that receives the take; empty when none
    juce::AudioBuffer<float> recordChunk { 2, 1 << 17 };   // what one drain takes out of the tap
    // Appends samples tapStart .. tapStart + count - 1 of recordChunk to the
    // take's clip; true when the length limit is reached. A take that can
    // not grow any more (out of memory) ends with what it holds.
    bool appendRecordChunk (int tapStart, int count);
    bool recordOutOfMemory = false;
    // Moves what waits in the tap into the clip; with mayFinish a take at its
    // length limit is finished.
    void flushRecordChunks (bool mayFinish);
    // A new "capturing" clip at the top of the list for the take just armed.
    void addRecordClip (const juce::String& name);
    // The recorder's length limit in samples at the take's rate.
    juce::int64 recordCapSamples() const;
    // The Stop button and the AI control's "stop" tool.
    void stopAll();
    // The preview: play the selected clip from its start, or play/resume it.
    void restartPreview();
    void playOrResume();
    // Once per display frame (or from the timer with a negative time).
    void followPlayhead (double frameTimeMs);
    double outputLatencySeconds() const;
    // Stands in for the device's output latency in samples (tests); -1: none.
    int outputLatencyOverride = -1;
    // The playhead follower: shown position (seconds into the region, -1
    // hidden), run-out, the smoothed anchor and the last frame and stamp.
    double playheadSeconds = -1.0, runoutPosition = 0.0, lastTickTime = 0.0, anchorPosition = 0.0,
           anchorTime = 0.0, lastStampTime = 0.0, lastPlayheadOut = -1.0, lastFrameTime = 0.0;
    bool runoutStarted = false;
    // ---- Display-frame tick (src/transport/MainComponentFrameTick.cpp) ----
    // Runs once per screen refresh from the end of construction: the count-in,
    // the looping pad's re-hits and the wave strip's playhead for a pad, the
    // looper beat, the Sampler or the playing clip. frameSeconds <= 0 takes
    // the clock below. frameClock (ms) and samplerReport stand in for the
    // high-resolution clock and SamplePiano::getPlayhead when set.
    void frameTick (double frameSeconds);
    std::function<double()> frameClock;
    std::function<bool (float& position, double& speed, double& timeMs)> samplerReport;
    // What the strip was last given for a pad, the beat and the Sampler (-1 hidden).
    float padHeadShown = -1.0f, beatHeadShown = -1.0f, samplerHeadShown = -1.0f;
    // Sampler smoothing: anchor position and time, last report time (ms) and
    // the last position worked out (-1 none); anchor time 0 means no anchor.
    double samplerAnchor = 0.0, samplerAnchorTime = 0.0, samplerReportTime = 0.0, samplerHeadOut = -1.0;
    std::unique_ptr<juce::VBlankAttachment> frameTicks;
    // ---- end of display-frame tick ----
    // Looper: bar count, the strip in the beat panel, the count-in re-entry flag.
    int looperBars = 4;
    std::unique_ptr<LooperStrip> looperStrip;
    bool looperCountedIn = false;
    void setupLooper();
    void looperRecord();
    void looperPlayStop();
    void looperUndo();
    void looperClear();
    void looperToClip();
    void looperBarsChosen (int bars);
    void looperSourceChosen (int source);
    void looperLayerClicked (int layer);
    // ==== end of recorder, Stop/Pause, playhead and looper ====

    // ==== Output level meter and work bar (ui/LevelMeter.*, ui/WorkBar.*,
    // ui/MainComponentMeter.cpp); About window, report helps and the update
    // check (app/AboutWindow.*, app/UpdateCheck.*, app/MainComponentHelp.cpp) ====
public:
    class LevelMeter;
    class WorkBar;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<WorkBar> workBar;
    juce::Label workLabel;          // the work text left of the work bar
    juce::Label workSideLabel;      // the label beside the level meter
    bool meterHidden = false;       // "meterHidden"
    bool meterVertical = false;     // "meterVertical": right of the list, under the wave
    void setMeterHidden (bool hidden);
    void setMeterVertical (bool vertical);
    // Puts the meter under the list or, standing, right of the list in the
    // work area; called by the layout.
    void placeLevelMeter (juce::Rectangle<int> underList, juce::Rectangle<int> besideList);

    // Help menu commands.
    void copyBugReportAddress();
    void openLogsFolder();
    void showAbout();
    void closeAbout();
    void checkForUpdate (bool userAsked);
    void updateAvailable (const juce::String& version, const juce::String& url);
    void openDownloadPage();
    AboutWindow* getAboutWindow() const noexcept { return aboutWindow.get(); }
    bool isCheckingForUpdates() const noexcept { return checkingForUpdates; }
    const juce::String& getFoundUpdateVersion() const noexcept { return foundUpdateVersion; }
    const juce::String& getFoundUpdateUrl() const noexcept { return foundUpdateUrl; }
    // The probe a check runs on its own thread (fills the result); empty =
    // the network probe. It must not touch this component.
    std::function<void (const juce::String& currentVersion, UpdateResult& result)> updateProbe;
private:
    std::unique_ptr<AboutWindow> aboutWindow;
    bool checkingForUpdates = false;
    juce::String foundUpdateVersion, foundUpdateUrl;
    void setupWorkBarAndMeter();
    void setupHelpCommands();        // the update label and "Update" button
    // ==== end of level meter, work bar, About and update check ====

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

// The "info" icon left of the status text.
class MainComponent::StatusMark : public juce::Component
{
public:
    StatusMark();
    ~StatusMark() override;
    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> drawable;
};

// Polls the mouse every 80 ms and puts JUCE tooltips on the status line.
class MainComponent::TipBar : public juce::Timer
{
public:
    explicit TipBar (MainComponent& owner) : main (owner) {}
    ~TipBar() override = default;
    void timerCallback() override;
    // One poll step with the given component under the mouse (null: none).
    void poll (juce::Component* underMouse);

private:
    MainComponent& main;
    juce::String remembered;
};

// Vertical drag control for a clip's pan (-1..1) or a mono clip's width (1..2).
class MainComponent::PanBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    PanBar();
    ~PanBar() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setWidthMode (bool isWidth);
    bool isWidthMode() const noexcept { return widthMode; }
    void setValue (float newValue);
    float getValue() const noexcept { return value; }
    bool isDragging() const noexcept { return dragging; }
    // The text shown under the knob while dragging: "C", "L50", "R100" or "150%".
    juce::String valueText() const;

    std::function<void()> onDragStart;
    std::function<void (float)> onChange;
    std::function<void()> onDragEnd;

private:
    float lowest() const noexcept { return widthMode ? 1.0f : -1.0f; }
    float highest() const noexcept { return widthMode ? 2.0f : 1.0f; }
    float defaultValue() const noexcept { return widthMode ? 1.0f : 0.0f; }

    std::unique_ptr<juce::MouseListener> hand;
    bool widthMode = false;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
};

// Plain black containers that the layout fills.
class MainComponent::TempoPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
};

class MainComponent::ToolColumn : public juce::Component
{
public:
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000)); }
};
