#pragma once

// What the mixer section's strips drive: the application's and the engine's
// levels, the three mutes, the browser matching and the meters. Strips are
// numbered as MixerPanel::Strip. Message thread only.
class MixerHost
{
public:
    virtual ~MixerHost() = default;

    // The level a strip drives and shows, as a linear gain.
    virtual double mixerLevel (int strip) const = 0;
    // A strip's new gain; commit (the end of a gesture or a typed value)
    // also writes its settings key.
    virtual void setMixerLevel (int strip, double gain, bool commit) = 0;
    // Out, In and Browser: whether the strip is muted, and a click on its
    // caption (mute, or unmute to the level before).
    virtual bool mixerMuted (int strip) const = 0;
    virtual void mixerCaptionClicked (int strip) = 0;
    // The "Match browser volume" switch.
    virtual bool mixerMatching() const = 0;
    virtual void setMatchPageVolume (bool on) = 0;
    // One drag of a strip begins and ends.
    virtual void mixerDragStarted (int strip) = 0;
    virtual void mixerDragEnded (int strip) = 0;
    // The strip's peaks (linear) and stereo flag since the last call: each
    // peak is taken once. False for a strip without a meter.
    virtual bool takeMixerPeaks (int strip, float& left, float& right, bool& stereo) = 0;
    // Any peak waiting in the engine's or the input's meters (nothing taken).
    virtual bool anyMixerPeakWaiting() const = 0;
};
