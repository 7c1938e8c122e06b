#pragma once

// The drum rack's three panels: the pad grid, the step sequencer and the
// sample edit panel. Message thread only.

#include "instruments/DrumRack.h"
#include "ui/ArcKnobComponent.h"
#include "ui/SharedWidgets.h"
#include "ui/ToolbarParts.h"

// ---- Value texts ---------------------------------------------------------------

juce::String formatCents (float cents);
juce::String formatSemitones (int semitones);
juce::String formatPan (float pan);
juce::String formatTime (float seconds);
// The rounded percent (halves to even) and "%".
juce::String formatPercent (float share);

// The sound file a drop on a pad loads: the first of the dropped paths that
// is a regular sound file, a folder contributing its own sound files in
// natural order; empty when there is none.
juce::String findDroppedAudioFile (const juce::StringArray& paths);

// "C2" for note 36: the note's name and its octave (60 is C4).
juce::String padNoteName (int note);

// ---- Pads ------------------------------------------------------------------------

class DrumRack::PadButton : public juce::Component, public juce::FileDragAndDropTarget, public juce::DragAndDropTarget
{
public:
    PadButton (DrumRack& owner, int padIndex);
    ~PadButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // The pad's menu as it would open now (ids 1 Edit, 2 Clear, 3 Clear all,
    // 4 Learn MIDI note, 5 Forget MIDI note) and what choosing an id does.
    juce::PopupMenu padMenu() const;
    void menuChosen (int id);

    DrumRack& rack;
    const int index;
    bool hover = false;
    bool dragStarted = false;
};

class DrumRack::RackPanel : public juce::Component
{
public:
    explicit RackPanel (DrumRack& owner);
    ~RackPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void repaintPadButtons();

    PadButton& pad (int i) { return *pads[(size_t) juce::jlimit (0, numPads - 1, i)]; }

private:
    DrumRack& rack;
    std::array<std::unique_ptr<PadButton>, numPads> pads;
};

// ---- Step sequencer -------------------------------------------------------------

class DrumRack::SeqPanel : public juce::Component
{
public:
    explicit SeqPanel (DrumRack& owner);
    ~SeqPanel() override;

    // Length, grid button and page label texts; lays out again when a
    // button's text changed.
    void refreshToolbarText();
    // Toggle buttons from the rack's state, without notification.
    void refreshToggles();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;

    // Toolbar actions.
    void pageBack();
    void pageForward();
    void onBars (int count);
    void onLength (int count);
    juce::PopupMenu gridMenu() const;
    juce::PopupMenu bounceMenu() const;

    // The view and the areas below the toolbar.
    struct View
    {
        int length = 1, first = 0, visibleBars = 1, stepsPerBar = 16, visibleSteps = 16, totalSteps = 16;
        int defaultLength = 1;
    };
    View view() const;
    int toolbarHeight = 32;
    int gridTop() const { return toolbarHeight; }
    int fullHeight() const { return juce::jmax (getHeight() - toolbarHeight - 6, 0); }
    int laneShare() const { return rack.getVelocityLane() ? juce::jmin (fullHeight() / 3, 70) : 0; }
    int rowHeight() const { return fullHeight() - laneShare(); }
    int gridLeft() const { return 28; }
    int gridWidth() const { return juce::jmax (juce::jmax (getWidth() - 8, 0) - 28, 0); }
    juce::Rectangle<int> laneArea() const;
    juce::Rectangle<int> gridArea() const;

    // Hit tests.
    struct Cell
    {
        int pad = 0, bar = 0, step = 0;
    };
    bool cellAt (float x, float y, Cell& cell) const;
    bool stepEdgeAt (float x, float y, int& pad, int& start, int& length, bool& startEdge) const;
    std::vector<StepRef> laneStepsAt (float x) const;
    int laneVelocityAt (float y) const;

    IconButton rewindButton, playButton, recordButton, loopButton;
    juce::TextButton clearButton { "Clear" }, bounceButton { "Bounce" }, gridButton, velocityButton { "Vel" },
        barsButton { "Bars" }, lengthButton, pageBackButton, pageForwardButton;
    ToolIcon hearButton, pencilButton;
    juce::Label pageLabel;

    int lanePad = 0;

    // Velocity drag.
    bool velocityDrag = false;
    std::vector<StepRef> velocityRefs;
    int dragVelocity = 127;

    // Rubber band.
    bool rubberBand = false;
    juce::Point<float> bandPress;
    juce::Rectangle<float> bandRect;

    // Pan drag (middle button).
    bool panDrag = false;
    juce::Point<float> panLast, panOffset;

    // Pencil stroke.
    bool stroke = false, strokeErase = false;
    Cell lastCell { -1, -1, 0 };
    int lastDrawn = -1;

    // Move drag.
    bool moveDrag = false, moveMoved = false, moveWholeSelection = false;
    int movePad = 0, moveStart = 0, grabbedPad = 0, grabbedStep = 0, padOffset = 0, stepOffset = 0;
    int pressBox[4] {}; // pad from, pad to, step from, step to
    std::vector<StepRef> moved;

    // Resize drag.
    bool resizeDrag = false, resizeStart = false;
    int resizePad = 0, pressStart = 0, pressEnd = 0, currentStart = 0;

    // What a paint reads under the rack's lock: the view and transport
    // values, and the whole pattern copied into the panel's own copy.
    struct PaintView
    {
        int first = 0, shown = 1, length = 1, playBar = 0, playStep = 0, stepsPerBar = 16, defaultLength = 1;
        bool playing = false;
    };
    PaintView copyForPaint();

    // Repaints the columns the play line left and reached since the last call.
    void refreshPlayLine();
    // Where the play line is drawn now (empty while none is), with a margin.
    juce::Rectangle<int> playLineArea() const;

private:
    void layoutToolbar();
    void choosePad (int row);
    void audition (int pad);
    void beginMove (int pad, int start, int grabbed);
    void dragMove (const juce::MouseEvent&);
    void endMove();
    void refreshCursor();
    bool coveredAt (int pad, int absolute, int& start, int& length) const;

    DrumRack& rack;
    // Pattern copies made once: one for painting, one for the move drag.
    std::unique_ptr<Pattern> paintCopy, moveCopy;
    // The grid's picture in device pixels, redrawn by each paint.
    juce::Image gridPixels;
    // The step spans of one row while it paints (grown once, then reused).
    juce::Array<juce::Range<int>> covered;
    std::unique_ptr<PadRows> resizeRows;
    juce::Rectangle<int> shownPlayLine;
};

// ---- Sample edit panel -----------------------------------------------------------

// A small labelled number dragged up and down (110 px cover its range).
class EditNumber : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditNumber();
    ~EditNumber() override;

    std::function<void()> onDragStart, onDragEnd, onChange;
    std::function<juce::String (float)> format;
    juce::String label;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f, value = 0.0f, dragStartValue = 0.0f;
    juce::uint32 lastClickTime = 0;
    bool movedFar = false;

    void setup (const juce::String& text, float maximum, float defaultValue);
    // Clamped; stored with a repaint when it differs, no callback.
    void setShownValue (float v);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
};

// The attack, decay, sustain and release graph with four dragged dots.
class EditEnvelope : public juce::Component, public juce::SettableTooltipClient
{
public:
    EditEnvelope();
    ~EditEnvelope() override;

    std::function<void()> onDragStart, onDragEnd;
    std::function<void (float, float, float, float)> onChange;
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;
    int dragDot = 0, lastClickedDot = 0;
    juce::uint32 lastClickTime = 0;
    bool movedFar = false;

    // Clamped; values that are not finite are left as they were.
    void setValues (float a, float d, float s, float r);
    juce::Point<float> dotPosition (int dot) const;
    int dotAt (juce::Point<float> p) const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void notify();
};

class DrumRack::EditPanel : public juce::Component, public juce::DragAndDropTarget
{
public:
    explicit EditPanel (DrumRack& owner);
    ~EditPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // Title, knobs and the On button from the selected pad or the clip target.
    void refresh();
    void refreshEditSwitch();
    void syncEnvelopeDisplay();
    void applyEnvelope();
    void reset();

    ArcKnob volumeKnob, attackKnob, decayKnob, sustainKnob, releaseKnob, transposeKnob, fineKnob, panKnob, widthKnob,
        lengthKnob, lowCutKnob, highCutKnob;
    juce::Label title;
    EditNumber attackNumber, decayNumber, sustainNumber, releaseNumber;
    EditEnvelope envelope;
    juce::TextButton resetButton { "Reset" }, onButton { "On" };
    bool updating = false;

private:
    bool clipTarget() const;
    SampleEdit editFromKnobs() const;
    // For a clip target: sends the knobs as one clip edit and says so.
    bool sendToClip();
    void gestureStart();
    void gestureEnd (const juce::String& status);
    void knobChanged (ArcKnob& knob, float v);
    juce::String knobStatus (const ArcKnob& knob) const;
    void setKnobsFrom (const std::array<float, 12>& values);
    void numberChanged (EditNumber& number, ArcKnob& knob);
    void envelopeChanged (float a, float d, float s, float r);

    DrumRack& rack;
    // What the open gesture started: 0 nothing, 1 a rack change, 2 a clip edit.
    int openGesture = 0;
};
