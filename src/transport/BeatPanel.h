#pragma once

#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The looper section's beat slot: On, Play and Loop, and a drop area for a
// sound file, a folder of them or a clip, with the beat's title and times.
class BeatPanel : public juce::Component,
                                 public juce::FileDragAndDropTarget,
                                 public juce::DragAndDropTarget,
                                 public juce::Timer
{
public:
    BeatPanel();
    ~BeatPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    void timerCallback() override;

    void setLoaded (const juce::String& title, bool isLoaded);
    void setPlaying (bool isPlaying);
    void setTimes (double positionSeconds, double lengthSeconds);
    void setStrip (juce::Component* strip);

    // The file a drop of these paths chooses: the first sound file, or the
    // first sound file (natural order) directly inside the first folder
    // that holds one; an empty file when none.
    static juce::File chooseDroppedFile (const juce::StringArray& paths);

    std::function<void (bool)> onToggle;
    std::function<void()> onPlay;
    std::function<void (bool)> onLoop;
    std::function<void (const juce::File&)> onFileDropped;
    std::function<void (const juce::String&)> onClipDropped;
    std::function<void()> onTimer;
    // Whether the 100 ms tick has anything to follow; while it has not, the
    // tick rests (and this is its wake test).
    std::function<bool()> timerWanted;
    TimerRest rest { *this, [this] { return timerWanted && timerWanted(); } };

    juce::TextButton onButton { "On" }, playButton { "Play" }, loopButton { "Loop" };
    juce::Label titleLabel, timeLabel;
    bool loaded = false;
    bool playing = false;
    bool hovering = false;
    // Play was asked for while the beat is still being prepared.
    bool playWhenReady = false;
    juce::Rectangle<int> dropArea;

private:
    void setHovering (bool on);
    juce::Component::SafePointer<juce::Component> stripComponent;
};
