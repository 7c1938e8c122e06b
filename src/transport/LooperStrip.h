#pragma once

#include "midi/XyPad.h"
#include "audio/LooperEngine.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <cstdint>
#include <functional>

// The looper's control strip in the beat panel: bar choice, Rec, Play/Stop,
// Undo, Clear, To clip, the source box, Wait, a status text and a lane with
// the eight layer slots and the loop's playhead. It reads the engine's
// atomics 20 times a second and acts only through its callbacks.
class LooperStrip : public juce::Component, public juce::Timer
{
public:
    explicit LooperStrip (LooperEngine& engine);
    ~LooperStrip() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    std::function<void()> onRecord, onPlay, onUndo, onClear, onToClip;
    std::function<void (int)> onBars;
    std::function<void (int)> onSource;
    std::function<void (bool)> onWait;
    std::function<void (int)> onLayerClicked;
    std::function<void()> onRecordEnded;

    LooperEngine& looper;
    std::array<juce::TextButton, 4> barButtons;
    RecordDot recordButton { "Record" };
    juce::TextButton playButton { "Play" }, undoButton { "Undo" }, clearButton { "Clear" }, toClipButton { "To clip" };
    juce::TextButton waitButton { "Wait" };
    juce::ComboBox sourceBox;
    juce::Label statusLabel;
    juce::Rectangle<int> laneArea;
    int shownBars = 4;
    bool syncing = false;
    bool wasRecording = false;

    // What the lane draws: layers, the take being recorded, mutes and the
    // play position (-1 without a loop). The lane repaints when it changes.
    struct LaneState
    {
        int layers = -1;
        bool recordingTake = false;
        std::uint32_t muted = 0;
        float position = -1.0f;
        int state = -1;
        bool operator== (const LaneState&) const = default;
    };
    LaneState laneState() const;
    LaneState shownLane;
    // The tick rests while the looper is idle and the lane shows its state.
    TimerRest rest { *this, [this] { return looperBusy() || laneState() != shownLane; } };
    bool looperBusy() const;

    static constexpr int barChoices[4] { 4, 8, 16, 32 };
    // The bar buttons' toggles follow the count (the one equal to it is on).
    void showBars (int bars);
    // Sets the source box (0..2) without reporting it.
    void showSource (int source);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperStrip)
};
