#pragma once

#include "effects/CompKnob.h"
#include "transport/ArrangeHost.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

// The arranger's panel: eight lanes over a 32-bar timeline with the
// transport row, the loop ruler, the buttons at the head of every lane and,
// while a track tool is shown, the track tools editor strip in the top bar.
// Clips dragged from the clip list ("clip:" descriptions) drop onto lanes as
// regions; regions are selected, moved and deleted with the mouse. The
// panel keeps no arrangement of its own: every edit goes into the owner's
// model, which saves it and hands it to the engine. A 15 Hz timer reads the
// model back into the buttons. Message thread only.
class ArrangeView : public juce::Component, public juce::DragAndDropTarget, public juce::Timer
{
public:
    static constexpr int numLanes = 8;
    static constexpr int numTools = 7;
    static constexpr int barsShown = 32;
    static constexpr int regionsPerLane = 16;

    explicit ArrangeView (ArrangeHost& owner);
    ~ArrangeView() override;

    // Quarter-note beats in one bar: max(beats, 1) x 4 / max(unit, 1).
    static double beatsPerBar (int meterBeats, int meterUnit) noexcept;

    // Where things are, from the panel's size, the meter and whether a tool
    // is shown. Recomputed on every use.
    struct Geometry
    {
        double barBeats = 4.0;     // B
        double totalBeats = 128.0; // T, 32 bars
        int bars = 32;             // bar lines drawn: bars + 1
        float topBar = 32.0f;      // 32, or 140 with the editor strip
        float left = 8.0f;         // lane number column
        float laneX = 0.0f, laneW = 0.0f;      // lane area X0, W
        float rulerY = 0.0f, rulerH = 0.0f;    // Ry, Rh
        float lanesY = 0.0f, lanesH = 0.0f;    // Y0, H (all eight lanes)

        float xOfBeat (double beat) const noexcept;
        double beatAt (float x) const noexcept;         // unsnapped, 0..T
        double snappedBeatAt (float x) const noexcept;  // whole beats, 0..max(T - 0.25, 1)
        int laneAt (float y) const noexcept;            // 0..7
        float laneTop (int lane) const noexcept;
        bool onRuler (float x, float y) const noexcept;
    };
    Geometry geometry() const;

    // A region's drawn length in beats: its clip's crop at the tempo (clamped
    // 20..300), at least a quarter beat; 0.5 s for a clip that is gone or has
    // no audio.
    double regionBeats (const ArrangeRegion& region) const;
    // The region's drawn rectangle (inset 2 px in its lane).
    juce::Rectangle<float> regionBounds (const ArrangeRegion& region, const Geometry& g) const;
    // Index of the top-most region under a point, or -1.
    int regionAt (float x, float y) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    // The 15 Hz poll: button states, the editor's values, and a repaint only
    // while the arrangement plays or records.
    void timerCallback() override;

    // ---- Track tools editor (TrackToolsEditor.cpp) ----
    // Rebuilds the strip when the shown layout changed, then loads the
    // model's values into it without notifications.
    void syncEditor();
    // Option button i (EQ point, FX block or glitch kind) was pressed.
    void pickToolOption (int index);
    // The type button: the selected EQ point's type moves on by one.
    void cycleEqType();

    // What decides which widgets the strip shows. kind -2: never built;
    // -1: no tool shown.
    struct EditorLayoutKey
    {
        int kind = -2, track = 0, point = 0, block = 0, glitchKind = 0, pattern = 0, rate = 0;
        bool operator== (const EditorLayoutKey&) const = default;
    };
    static EditorLayoutKey layoutKeyOf (const ArrangeState& model);

    juce::TextButton playButton { "Play" }, stopButton { "Stop" }, loopButton { "Loop" }, recButton { "Rec" };
    std::array<juce::TextButton, numLanes> armButtons, muteButtons, soloButtons, monoButtons;
    std::array<std::array<juce::TextButton, numTools>, numLanes> toolButtons;
    std::array<juce::TextButton, 8> optionButtons;
    juce::TextButton typeButton;
    std::array<CompKnob, 5> knobs;

    juce::String selectedRegionId;
    bool draggingRegion = false;
    bool draggingLoop = false;
    // The region was held on its lane because the lane under the pointer was full.
    bool dragHeldByFullLane = false;
    double grabOffset = 0.0;
    double loopAnchor = 0.0;
    bool editorUpdating = false;
    EditorLayoutKey editorLayoutKey;

private:
    // Whether the owner shows a tool on a valid track.
    bool toolShown() const noexcept;
    int regionsOnLane (int lane, int skipIndex) const noexcept;
    void setUpEditorWidgets();
    void layoutEditor();
    // After a tool edit: engine, save, strip, layout and picture.
    void afterToolEdit();

    ArrangeHost& owner;

public:
    // The view's tick rests while the arrangement neither plays nor records
    // a take (clicks, keys and tools wake it; ui/TimerRest.h).
    TimerRest rest { *this, [this] { return owner.isArrangePlaying() || owner.isArrangeRecording(); } };
};
