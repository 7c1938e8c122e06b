#pragma once

#include "transport/ArrangeState.h"

#include <juce_core/juce_core.h>
#include <vector>

struct Clip;

// The arrangement's owner as the arrange view sees it: the model, with the
// commands that change it, save it, hand it to the engine and report, and
// what the lanes are drawn with (tempo, meter, the clip list, the engine's
// position). Message thread only.
class ArrangeHost : public ArrangeState
{
public:
    virtual ~ArrangeHost() = default;

    // ---- Commands ----
    virtual void toggleArrangePlay() = 0;
    virtual void stopArrangement() = 0;
    virtual void toggleArrangeRecord() = 0;
    // The Loop switch: hands it to the engine and stores it.
    virtual void setArrangeLoopOn (bool on) = 0;
    virtual void toggleArrangeArm (int track) = 0;
    virtual void toggleArrangeMute (int track) = 0;
    virtual void toggleArrangeSolo (int track) = 0;
    virtual void toggleArrangeMono (int track) = 0;
    virtual void selectArrangeTool (int track, int kind) = 0;
    virtual void setArrangeToolValue (int knob, float value) = 0;
    virtual void commitArrangeTools() = 0;
    virtual void setArrangeLoopRange (bool save, double a, double b) = 0;
    // After an edit of the regions: stores the arrangement, then hands it to
    // the engine.
    virtual void saveArrangement() = 0;
    virtual void refreshArrangePlayback() = 0;
    // Shows a message in the status line.
    virtual void setStatus (const juce::String& text) = 0;

    // ---- What the lanes are drawn with ----
    virtual bool isArrangePlaying() const = 0;
    // The engine's position in quarter-note beats.
    virtual double arrangePosition() const = 0;
    virtual bool isArrangeRecording() const = 0;
    virtual double arrangeTempo() const = 0;
    virtual int arrangeMeterBeats() const = 0;
    virtual int arrangeMeterUnit() const = 0;
    // The clip list the regions name their clips in.
    virtual const std::vector<Clip>& arrangeClips() const = 0;
};
