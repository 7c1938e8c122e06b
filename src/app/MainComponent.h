#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "clips/Clip.h"
#include "clips/AnalysisTexts.h"
#include "clips/ClipPreviewFile.h"
#include "clips/analysis/SpectrumMath.h"
#include "base/BackgroundWork.h"
#include "base/DataFolders.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "desktop/Hotkeys.h"
#include "clips/EditHistory.h"
#include "export/ExportBoxes.h"
#include "instruments/DrumRack.h"

#include <functional>
#include "ai/McpServer.h"
#include "audio/AudioDeviceChoice.h"
#include "audio/DeviceOutput.h"
#include "audio/InputTap.h"
#include "audio/OutputLevel.h"
#include "effects/RackSettings.h"
#include "effects/VocoderSettings.h"
#include "instruments/MidiFxMapper.h"
#include "instruments/SamplePiano.h"
#include "midi/MidiSettingsHost.h"
#include "midi/MidiToolsPanel.h"
#include "midi/NoteGrabberPanel.h"
#include "mixer/MixerHost.h"
#include "transport/ArrangeHost.h"
#include "transport/TempoMath.h"
#include "ui/LayoutHost.h"
#include "ui/TipHost.h"
#include "ai/AiControlHost.h"
#include "app/HotkeysHost.h"
#include "ui/TimerRest.h"
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Held through pointers or named only in declarations; the files that use
// them include their headers.
class AudioSettingsPanel;
class AudioSettingsWindow;
class EvaluationResult;
class FileDialog;
class LooperStrip;
class MidiCatch;
class MidiMapOverlay;
class WindowSight;
struct ClipExportRequest;
struct VideoProbe;
namespace MainHelpers { class NameEditor; }
namespace VideoImport { struct Sound; }
// The Auto-Tune page and the Filter section (src/midi/).
class AutoTunePanel;
class XyFilterPanel;
class ArrangeView;
// The effect, mixer, master, transport and analysis panels and their widgets
// (src/effects/, src/mixer/, src/transport/, src/clips/).
class ArpPanel;
class ClipChip;
class CompKnob;
class CompPanel;
class DrivePanel;
class DynamicsPanel;
class EqPanel;
class FxPanel;
class GlitchPanel;
class LimitPanel;
class VocoderPanel;
class ChainPanel;
class LufsPanel;
class MasterPanel;
class MixerPanel;
class ScopePanel;
class BeatPanel;
class MetronomeKnob;
class TempoBox;
class TempoPanel;
class SpectrumPanel;
class TunerPanel;
// The browser's page, bar, fields and top crop bar, the clip table's header
// parts and the waveform strip (src/browser/, src/clips/).
class PageBrowser;
class AddressField;
class FindField;
class Wordmark;
struct BrowserBar;
class PageCropper;
class ClipHeader;
class ColumnWatch;
class WaveformStrip;
class AboutWindow;        // the About window (app/AboutWindow.h)
struct UpdateResult;      // an update check's answer (app/UpdateCheck.h)
// The look, the window's widgets, bars and parts (src/ui/, src/app/).
class Theme;
class DrawableIconButton;
class VolumeDial;
class TapButton;
class SectionGrip;
class ModuleHandle;
class ZoneEdge;
class SideGrip;
class ZoneDrop;
class PaneSplitter;
class StatusMark;
class TipBar;
class PanBar;
class LevelMeter;
class WorkBar;
class DeviceBackgroundClicks;
class CaptionButton;

#include "browser/CancelGeneration.h"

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
                      public ArrangeHost,
                      public MidiSettingsHost,
                      public MixerHost,
                      public LayoutHost,
                      public TipHost,
                      public HotkeysHost,
                      public AiControlHost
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

    using Theme = ::Theme;
    // The drawable icon button of the toolbars (ui/MainWidgets.h).
    using IconButton = ::DrawableIconButton;
    using SectionGrip = ::SectionGrip;
    using ModuleHandle = ::ModuleHandle;
    using ZoneEdge = ::ZoneEdge;
    using SideGrip = ::SideGrip;
    using ZoneDrop = ::ZoneDrop;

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
    void showStartNotices();
    // A one-line entry field: centred 13-point text, a placeholder while
    // empty, all text selected on focus and a hover hint.
    void setupCropField (juce::TextEditor& field, const juce::String& placeholder, const juce::String& hint);
    // The zone-viewport callback of zone z: lays out again when the browser
    // is shown in that zone of the modular layout.
    void zoneAreaChanged (int zone);
    // Teardown after the user data is saved: drains the pools and autosaves
    // the work when needed; true when the crash-restore marker may go.
    bool drainWorkAtClose (bool autosaveNeeded);
    // The message-thread end of a work-file write.
    void workWriteFinished (const juce::File& target, const juce::String& error, int notReady, bool listSaved,
                            bool userVisible, const juce::String& remembered);

    // -- first members
    DragScroll dragScroll;
    std::unique_ptr<Theme> theme;                 // phase 5
    // -- audio core (the mixer link joins after the device manager)
    juce::AudioFormatManager formatManager;       // basic formats from phase 6
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer audioPlayer;
    juce::AudioTransportSource previewTransport;  // the clip preview
    // -- thread pools. Every job is a BackgroundWork::FnJob named "work" that
    // holds only what it owns (inputs by value or shared pointer) and
    // reaches this object only by a posted call that checks it still lives.
    // Each pool, as it goes, waits for a job still running to end.
    // The file pool: clip saves, work-file writes and reads. (A close that
    // leaves a work write stuck in the file system leaves this pool with
    // it and takes a new one.)
    std::unique_ptr<BackgroundWork::Pool> savePool = std::make_unique<BackgroundWork::Pool> (1);
    BackgroundWork::Pool downloadPool { 3 };        // the fetch pool: link and page-media downloads, video imports
    BackgroundWork::Pool analysisPool { 1 };        // tempo, key and tuner readings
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
    using PaneSplitter = ::PaneSplitter;
    // What the layout's bars read and change (ui/LayoutHost.h,
    // ui/MainComponentLayoutHost.cpp).
    juce::Component& layoutWindow() override;
    void layOutAgain() override;
    int sectionCount() const override;
    int sectionHeightLimit (int section, bool maximum) const override;
    juce::String sectionHeightKey (int section) const override;
    int laidOutSectionHeight (int section) const override;
    int storedSectionHeight (int section) const override;
    void forgetSectionHeight (int section) override;
    ::PaneState& paneLayout() override;
    bool isModularLayout() const override;
    juce::Rectangle<int> zoneArea (int zone) const override;
    int& zoneRowWidth (int row) override;
    bool isBrowserSection (int section) const override;
    bool isDeviceSection (int section) const override;
    using TempoPanel = ::TempoPanel;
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
    using PaneState = ::PaneState;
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
    void setStatus (const juce::String& text) override;
    // "Playing: <name>" for a clip preview that starts or goes on; once the
    // start found no sound device, that nothing can sound until one is chosen.
    void showPlayingStatus (const juce::String& name, bool loop);
    // Shows a message that is already in the log (a failed save), without
    // writing it a second time.
    void showLoggedStatus (const juce::String& text);
    // What a start found (data recovered or reset, a dead run, AI control
    // that could not start): shown for at least startNoticeMs unless another
    // message replaces it, and joined to a notice still shown. `logged`:
    // the text is in the log already.
    void showStartNotice (const juce::String& text, bool logged = false);
    // A routine start hint: waits behind a notice that is shown.
    void showRoutineStatus (const juce::String& text);
    void endNoticeHoldLater (int hold, int delayMs);
    static constexpr int startNoticeMs = 10000;
    static constexpr const char* browserStartingText = "The browser is still starting. The page opens when it is ready.";
    static bool looksLikeError (const juce::String& text);
    void showHint (const juce::String& text);
    void clearHint();
    // Gives a component a hover hint shown in the status line while
    // tooltips are on. The component must outlive this object or be a member.
    void hintOnHover (juce::Component& component, juce::String text);
    void layoutStatusLine();
    // How many rows (one to three) the status line needs to draw `text`
    // whole across a status area `areaWidth` pixels wide.
    int statusRowsFor (const juce::String& text, int areaWidth) const;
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
    // Takes out a row that never held a sound (a take that brought nothing,
    // a duplicate): no undo step and no save, the playing row kept on its
    // clip, the views refreshed.
    void eraseClipRow (int row);
    // The first row whose id equals `id` exactly; -1 when none.
    int clipIndexById (const juce::String& id) const;
    // Brings every view of the list up to date; never saves.
    void refreshClipViews();
    // Writes the needed WAVs and "clip-list.json"; true when all were written.
    bool saveClipList();
    // The same, telling whether the list file itself was stored.
    bool saveClipList (bool* listWritten);
    // Reads the list at start-up.
    void loadClipList();
    // Removes, off the window's way, what earlier runs killed mid-write left
    // behind (MainComponentLeftovers.cpp).
    void sweepLeftovers();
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
    // clip one undo step. False when memory ran out: then no clip changed.
    bool cropClips (const juce::StringArray& ids);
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

    using StatusMark = ::StatusMark;
    using TipBar = ::TipBar;
    TipBar& getTipBar() noexcept { return *tipBar; }
    using PanBar = ::PanBar;
    // What the hint poll shows its hints with (ui/TipHost.h).
    juce::Component& tipWindow() override;
    bool hasOwnHint (const juce::Component* component) const override;
    void showTip (const juce::String& tip) override;
    void endTip (const juce::String& tip) override;
    // What the Hotkeys editor and the AI control window use beyond the
    // members of their own blocks (app/HotkeysHost.h, ai/AiControlHost.h).
    bool hasHotkey (int action) const override;
    juce::Component*& openHotkeysPanel() override;
    juce::Component& hotkeysOwner() override;
    int aiControlPort() const override;
    juce::Component& aiControlOwner() override;
    juce::LookAndFeel* aiControlLook() override;

    // ---- AI control ----
    // Switches the MCP server on or off and reports in the status line.
    void setAiControl (bool on);
    bool isAiControlOn() const;
    // The stored switch ("mcpOn"), which the window's box and the Options
    // menu show: it stays on while a taken port keeps the server down.
    bool isAiControlChosen() const;
    // The bearer key of "mcpKey"; a stored key shorter than 16 characters
    // is replaced by a new one first.
    juce::String getMcpKey();
    // The port of "mcpPort": 1024..65535, anything else reads as 47110.
    static int mcpPortSetting();
    // At start-up: switches AI control on when "mcpOn" says it was on; a
    // start that fails leaves the switch on and tells why in the status line.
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
    using PageBrowser = ::PageBrowser;
    using AddressField = ::AddressField;
    using FindField = ::FindField;
    using Wordmark = ::Wordmark;
    using BrowserBar = ::BrowserBar;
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

    #include "app/MainComponentEffectsMembers.h"
    #include "app/MainComponentMixerMembers.h"
    #include "app/MainComponentAudioMembers.h"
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
    // The start left the list other than it was stored (clips not read, cut
    // short or back, or a damaged list rebuilt): other than the work file.
    bool listChangedAtStart = false;
    bool folderChooserOpen = false;
    bool importChooserOpen = false;
    juce::File saveFolder;               // where clips are exported; never empty after start-up
    juce::TextEditor saveFolderField;
    std::unique_ptr<IconButton> chooseFolderButton, openFolderButton;   // made in phase 3

    // The native choosers and OK/Cancel alerts, replaceable so that tests
    // answer them by calling the continuation themselves.
    struct ChooserRequest
    {
        juce::String title;
        juce::File start;
        juce::String pattern;
        bool save = false;        // a save chooser that warns before overwriting
        bool folder = false;      // picks one folder
        juce::String purpose;     // the chooser starts in the folder last used for it
    };
    std::function<void (const ChooserRequest&, std::function<void (const juce::File&)>)> showChooser;
    std::function<void (const juce::String& title, const juce::String& text, const juce::String& okText,
                        const juce::String& cancelText, std::function<void (bool ok)>)> askOkCancel;

    void openWork();
    void saveWork();
    void saveWorkAs();
    void writeWorkFile (const juce::File& target, bool userVisible);
    // What the list read from a work file is tied to once it is stored: the
    // file itself for an Open; for a crash restore the work file that was
    // current before the crash (none when there was none), its changes
    // unsaved. The internal autosave file is never tied to.
    struct WorkTie
    {
        juce::File file;
        bool unsaved = false;
    };
    void readWorkFile (const juce::File& file);   // an Open: tied to the file read
    void readWorkFile (const juce::File& file, WorkTie tie);
    void applyLoadedWork (const juce::File& file, std::vector<Clip> loaded, int failed, WorkTie tie);
    void runWorkAutosave();
    juce::File workAutosaveTarget() const;
    void offerCrashRestore();
    // Start-up: the save folder (with the native chooser and alert unless
    // a test set its own), its controls, then the work file from
    // "workFile", the autosave armed and the restore offer.
    void chooseSaveFolderAtStart();
    void wireSaveFolderControls();
    void restoreWorkSession();
    // The clip list changed since the work was last opened or saved to its
    // file; the window's title says so while there is a current work file.
    bool workUnsaved = false;
    void setWorkUnsaved (bool unsaved);   // also the stored "workUnsaved"
    juce::String windowTitleBase;   // the title the window was made with
    juce::String workWindowTitle() const;
    void showWorkInTitle();
    void parentHierarchyChanged() override;
    // The last work-file write: running, written, or failed (stopped included).
    static constexpr int workWriteRunning = 0, workWriteDone = 1, workWriteFailed = 2;
    std::shared_ptr<std::atomic<int>> workWriteOutcome;
    // The running work write as the close watches it: the blocks it has
    // written so far, and whether the close went on without it.
    struct WorkWriteWatch
    {
        juce::String fileName;
        std::atomic<juce::int64> blocks { 0 };
        std::atomic<bool> leftBehind { false };
    };
    std::shared_ptr<WorkWriteWatch> workWriteWatch;
    // What the window says while the close waits for the running work job:
    // "Saving <file>…" for a write, empty for a read.
    juce::String workJobSaying;

    // ---- Closing (MainComponentShutdown.cpp) ----
    // The one way the program is asked to close: the window's close button,
    // a quit signal and the quit key. AI tool calls are refused from here
    // on, and everything the program runs on its own stops (exports,
    // conversions, a work file being read, link fetches and video imports
    // with their tools); a work write the user asked for runs to its end,
    // then the autosave of unsaved work, the window saying so meanwhile and
    // taking no edits; then `quit` runs. A second request changes nothing.
    // A work write that writes nothing more for a few seconds while the
    // close waits for it (a drive that stopped answering) is offered to be
    // left: the window asks whether to wait or quit without finishing it;
    // a close asked for by a quit signal leaves it without asking.
    void beginClose (std::function<void()> quit, bool bySignal = false);
    bool closeBegun = false;
    // Called when a work job ends during the close: waits for the next save
    // or quits.
    void continueClose();
private:
    // Ends or stops every job but a work write (MainComponentWork.cpp):
    // queued jobs go, a running export or read is told to stop.
    void stopSaveJobsForClose();
    void stopWorkForClose();
    void sayClosing (const juce::String& text);
    std::function<void()> closeQuit;
    // The autosave the close wrote while the window was still up.
    std::shared_ptr<std::atomic<int>> closeAutosaveOutcome;
    std::unique_ptr<juce::Component> closeShield;
    bool closeBySignal = false;
    // The watch over a work write the close waits for.
    bool closeWatchArmed = false;
    std::shared_ptr<WorkWriteWatch> closeWatched;
    juce::int64 closeWatchBlocks = -1;
    juce::uint32 closeWatchMovedMs = 0;
    std::unique_ptr<juce::Component> stalledWriteQuestion;
    void watchWorkWriteAtClose();
    void askAboutStalledWrite();
    void leaveStalledWrite();
public:

    void chooseFolder();
    void useTypedSaveFolder();
    void openSaveFolder();
    void revealSavedFile (const juce::String& clipId);

    // Neighbours replacing the list calls; their owners fill them in.
    void cancelRecording();
private:
    std::unique_ptr<FileDialog> activeChooser;
    void launchNativeChooser (const ChooserRequest& request, std::function<void (const juce::File&)> done);
    // Ask the desktop to show a folder, or a file selected in its folder;
    // `done` hears on the message thread whether that worked.
    void openInFileBrowser (const juce::File& folder, std::function<void (bool opened)> done = {});
    void showInFileBrowser (const juce::File& file, std::function<void (bool opened)> done = {});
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
    #include "app/MainComponentInstrumentsMembers.h"
public:
    // ---- Clip readings: the tuner's note and key of the selected clip ----
    using TunerPanel = ::TunerPanel;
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
    // src/clips/MainComponentSpectrum.cpp) ----
    // The tuner's live reading of an analysis ring, the spectrum section and
    // the 30 ms analysis timer that drives both and the EQ graph's spectrum.
    using SpectrumPanel = ::SpectrumPanel;
    std::unique_ptr<SpectrumPanel> spectrumPanel;
    bool spectrumOn = false;                        // the section's Spectrum toggle
    std::unique_ptr<juce::Timer> analysisTimer;     // tickAnalysis every 30 ms
    std::unique_ptr<TimerRest> analysisRest;        // rests it while nothing is to analyse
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
    // Whether the analysis tick has anything to do: a live spectrum, EQ
    // graph or tuner shown whose source sounds, or a clip spectrum whose
    // region changed (the resting tick's wake test).
    bool analysisWanted();
    // The tuner shows a live reading (on, its tab and section shown).
    bool tunerLiveShown();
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
    // Finished readings change the stored clip list; the saves of readings
    // arriving close together are gathered into one.
    int analysisReadingsOut = 0;                      // thorough readings queued and not back yet
    bool analysisSavePending = false;                 // a reading changed the list since it was saved
    int analysisSaveGeneration = 0;                   // only the newest gathering timer acts
    // A reading changed a clip: saves the list once no reading is left, and
    // at the latest a short while after the first unsaved result.
    void noteAnalysisSaveNeeded();
    // Saves the list now when a reading's result is not stored yet.
    void flushAnalysisSave();
    std::unique_ptr<FileDialog> importChooser;
    // By extension, any case: mp4, m4v, mov, webm, mkv, avi, wmv, flv, mpg, mpeg, ts, 3gp.
    static bool isVideoFile (const juce::File& file);
    // Each video not listed yet has its sound read in a "work" job and appended to the list.
    void importVideoFiles (const juce::Array<juce::File>& files);
    // One import of files chosen or dropped together: the sounds are read at
    // once, the videos' sounds in jobs, and the status sums the whole import
    // up (how many were added, which files were refused and why) once the
    // last video is read. `refused` holds sentences for files turned away
    // before reading.
    struct ImportTally
    {
        int files = 0;                // files the import was given
        int added = 0, listed = 0;    // sounds added, sounds already in the list
        int videosReading = 0;        // videos whose sound is still being read
        juce::StringArray refused;    // "<file> <why>." for each file not imported
        juce::String videoText;       // what a lone video's import says of it
    };
    void importTogether (const juce::Array<juce::File>& sounds, const juce::Array<juce::File>& videos,
                         const juce::StringArray& refused);
    void importSounds (const juce::Array<juce::File>& files, ImportTally& tally);
    void importVideoSounds (const juce::Array<juce::File>& files, const std::shared_ptr<ImportTally>& tally);
    // Says the tally once no video of it is still being read.
    void reportImport (const ImportTally& tally);
    // A video's read sound (or why there is none) becomes a clip and counts in its import.
    void takeVideoSound (const juce::File& file, const juce::String& id, const VideoImport::Sound& sound, ImportTally& tally);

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
    // Removes the clips of these ids (ids naming no clip are skipped), as one
    // undo step unless `undoable` is false.
    void removeClips (const juce::StringArray& ids, bool undoable = true);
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
    using PageCropper = ::PageCropper;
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

    #include "app/MainComponentTransportMembers.h"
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
    void setMatchPageVolume (bool on) override;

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

    #include "app/MainComponentClipTableMembers.h"
    #include "app/MainComponentMenusMembers.h"
    #include "app/MainComponentPreviewMembers.h"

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
    #include "app/MainComponentRecorderMembers.h"

    // ==== Output level meter and work bar (ui/LevelMeter.*, ui/WorkBar.*,
    // ui/MainComponentMeter.cpp); About window, report helps and the update
    // check (app/AboutWindow.*, app/UpdateCheck.*, app/MainComponentHelp.cpp) ====
public:
    using LevelMeter = ::LevelMeter;
    using WorkBar = ::WorkBar;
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
    // Construction steps of these controls (public for the start-up benchmark).
    void setupWorkBarAndMeter();
    void setupHelpCommands();        // the update label and "Update" button
private:
    std::unique_ptr<AboutWindow> aboutWindow;
    bool checkingForUpdates = false;
    juce::String foundUpdateVersion, foundUpdateUrl;
    // ==== end of level meter, work bar, About and update check ====

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
