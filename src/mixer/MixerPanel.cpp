/*
 * Builds the ten channel strips and carries values both ways between them and the host. A strip's
 * change goes out through stripChanged to setMixerLevel. Levels set elsewhere come back through
 * refreshFaders or through the timer's tick, and both hold back while a strip is being dragged, so
 * a gesture isn't overwritten under the mouse. The timer also moves the host's peaks into the
 * strips' meters, then tells rest whether anything is still moving.
 */
#include "mixer/MixerPanel.h"

#include <algorithm>
#include <cmath>

namespace
{
    // One row of fixed data per strip. The rows must stand in the order of MixerPanel::Strip,
    // since buildStrips picks them by that number.
    struct MixerStripInfo
    {
        const char* caption;
        // The highest level the strip's own fader and number can set, in dB. showGain isn't held
        // to it.
        double maxDb;
        const char* tooltip;
    };

    // The drum voices play levels above 1 as 1, so Drums and Seq stop at 0 dB.
    const MixerStripInfo mixerStripTable[MixerPanel::stripCount] {
        { "Out", 0.0, "Out. How loud a clip plays. 0 is full and 60 is off. The bar is the clip. The line is the level. "
                      "Drag the number by 0.1, or click it to type. Click Out to mute." },
        { "In", 0.0, "In. How loud the microphone or line is in a recording. It starts off. The bar is the incoming "
                     "line, before this fader. Drag the number by 0.1, or click it to type. Click In to mute." },
        { "Browser", 0.0, "Browser. How loud the page is. A saved sample stays dry. The page plays on its own, so this "
                          "fader has no bar. Click Browser to mute the page. That mute does not mute the list." },
        { "Drums", 0.0, "Drums. How loud the pads are. 0 is full and 60 is off. The bar is a pad hit." },
        { "Seq", 0.0, "Sequencer. How loud a playing pattern is. Pad hits keep the Drums level. The bar is the pattern." },
        { "Piano", 6.0, "Piano. How loud the piano roll is. 0 is full and 60 is off. The bar is the piano roll. The "
                        "synth keyboard has its own fader." },
        { "Sampler", 6.0, "Sampler. How loud the sample piano is. 0 is full and 60 is off. The bar is the sampler. The "
                          "Level knob on Sampler still shapes the sound." },
        { "Looper", 6.0, "Looper. How loud the looper is: the dropped beat and every recorded layer. 0 is full and 60 "
                         "is off. The bar is the looper." },
        { "Vocoder", 6.0, "Vocoder. How loud the vocoded sound is. 0 is full and 60 is off." },
        { "Master", 6.0, "Master. Unity is 0. The bar is the output. The line is the level. Drag the number by 0.1, "
                         "or click it to type." },
    };
}

// The condition given to rest asks for a panel shown in its tree and a peak waiting.
// anyMixerPeakWaiting takes nothing, so the peak that meets the condition is still there for tick
// to take.
MixerPanel::MixerPanel (MixerHost& owner)
    : main (owner), rest (*this, [this] { return TimerRest::shownInTree (*this) && main.anyMixerPeakWaiting(); }, TimerRest::Kind::drawsOnly)
{
    setOpaque (true);
    buildStrips();

    matchSwitch.setClickingTogglesState (true);
    matchSwitch.setMouseClickGrabsKeyboardFocus (false);
    matchSwitch.setWantsKeyboardFocus (false);
    matchSwitch.setTooltip ("Playback only. Drops Out to the level you hear in the browser. Raise or lower Out from "
                            "there and it is remembered. The saved sample stays dry.");
    // The host's own match handler does the work; the switch only mirrors
    // its flag.
    // wire: matchBrowserToggle (setToggleState with a synchronous click) once it exists.
    matchSwitch.onClick = [this] { main.setMatchPageVolume (matchSwitch.getToggleState()); };
    addAndMakeVisible (matchSwitch);

    // The panel has no size yet, so this pass gives its children empty bounds; the clamps in
    // resized keep them from going negative.
    resized();
    startTimerHz (30);
}

MixerPanel::~MixerPanel()
{
    // The condition held by rest uses the panel and its host, so rest is stopped before the
    // members go.
    rest.stop();
}

void MixerPanel::buildStrips()
{
    for (int k = 0; k < stripCount; ++k)
    {
        auto& strip = strips[(size_t) k];
        strip.caption.setText (mixerStripTable[k].caption, juce::dontSendNotification);
        strip.setTooltip (mixerStripTable[k].tooltip);
        strip.maxDb = mixerStripTable[k].maxDb;
        // k is captured by value because the callback outlives the loop.
        strip.onChange = [this, k] (double gain, bool commit) { stripChanged (k, gain, commit); };
        // Just these three have a mute in the host, so the other captions get no click handler.
        if (k == out || k == in || k == browser)
            strip.onCaptionClick = [this, k] { captionPressed (k); };
        addAndMakeVisible (strip);
    }
    // One drag of the piano roll level is one undo step.
    strips[piano].onDragStart = [this] { main.mixerDragStarted (piano); };
    strips[piano].onDragEnd = [this] { main.mixerDragEnded (piano); };
}

// Takes each value a strip reports. The mute is read back after the level is set, so the caption
// shows what the host made of the change.
void MixerPanel::stripChanged (int strip, double g, bool commit)
{
    main.setMixerLevel (strip, g, commit);
    if (strip == out || strip == in || strip == browser)
        strips[(size_t) strip].setMutedLook (main.mixerMuted (strip));
}

void MixerPanel::captionPressed (int strip)
{
    // The click can change the level as well as the mute, because unmuting returns to the level
    // before, so the faders are read again afterwards.
    main.mixerCaptionClicked (strip);
    refreshFaders();
}

// Reads all ten levels. tick follows fewer strips, so a change made elsewhere to Drums, Seq,
// Vocoder or Master shows after a call to this.
void MixerPanel::refreshFaders()
{
    for (int k = 0; k < stripCount; ++k)
    {
        auto& strip = strips[(size_t) k];
        // Only the dragged strip is passed over; the others still update.
        if (strip.isBusy())
            continue;
        strip.showGain (main.mixerLevel (k));
        strip.number.repaint();
    }
    for (int k : { out, in, browser })
        strips[(size_t) k].setMutedLook (main.mixerMuted (k));
    // Without dontSendNotification this would run onClick and send the flag back to the host as if
    // the user had clicked.
    matchSwitch.setToggleState (main.mixerMatching(), juce::dontSendNotification);
}

void MixerPanel::timerCallback()
{
    // Stays false while the panel is hidden, so rest is told that nothing moves even if a meter
    // was still up.
    bool moving = false;
    if (isShowing())
    {
        tick();
        // A drag counts as movement too. A meter is down once both peaks and the stereo hold have
        // run out.
        moving = std::any_of (strips.begin(), strips.end(), [] (const Fader& f) { return ! f.meterAtRest() || f.isBusy(); });
    }
    rest.tick (moving);
}

void MixerPanel::tick()
{
    // Every peak is taken once: the audio side raises, this side exchanges
    // with zero.
    for (int k = 0; k < stripCount; ++k)
    {
        float left = 0.0f, right = 0.0f;
        bool stereo = false;
        // A strip without a meter returns false and its bar is left alone.
        if (main.takeMixerPeaks (k, left, right, stereo))
            strips[(size_t) k].pushMeter (left, right, stereo);
    }

    // The meters were fed above, so they keep moving during a drag. One busy strip in this list
    // holds back the levels, mutes and switch of the whole panel for the tick.
    for (int k : { out, in, browser, drums, seq, piano, sampler, looper, master })
        if (strips[(size_t) k].isBusy())
            return;
    for (int k : { out, in, browser, piano, sampler, looper })
        strips[(size_t) k].showGain (main.mixerLevel (k));
    for (int k : { out, in, browser })
        strips[(size_t) k].setMutedLook (main.mixerMuted (k));
    matchSwitch.setToggleState (main.mixerMatching(), juce::dontSendNotification);
}

void MixerPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (scaleArea.getWidth() <= 0 || scaleArea.getHeight() <= 0)
        return;
    const auto area = scaleArea.toFloat();
    const float h = area.getHeight();
    const float head = std::min (h, 20.0f);
    const float top = area.getY() + head;
    // The scale leaves 20 px above and 26 px below. The inner minimum stops the span going
    // negative: at a height of 30 it is 10 - 10 = 0.
    const float span = (h - head) - std::min (h - head, 26.0f);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (10.0f));
    static const char* const labels[] { "+6", "0", "-12", "-24", "-36", "-48", "-60" };
    // Each fraction is (6 - dB) / 66 over the range +6 to -60, so -12 sits at 18/66. With a span
    // of 200 px, 0 dB is about 18 px below the top.
    static const float fractions[] { 0.0f, 6.0f / 66.0f, 18.0f / 66.0f, 30.0f / 66.0f, 42.0f / 66.0f,
                                     54.0f / 66.0f, 1.0f };
    for (int i = 0; i < 7; ++i)
        g.drawText (labels[i], juce::Rectangle<float> (area.getX(), top + span * fractions[i] - 6.0f, area.getWidth(), 12.0f),
                    juce::Justification::centredRight, false);
}

// Each size is cut to the room that is left, so a small panel gives empty bounds instead of
// negative ones.
void MixerPanel::resized()
{
    const int left = 8, top = 6;
    const int W = std::max (0, getWidth() - 16), H = std::max (0, getHeight() - 12);
    const int t = std::min (H, 24);
    matchSwitch.setBounds (left, top, std::min (W, 210), t);
    const int gap = std::min (H - t, 6);
    const int y2 = top + t + gap, R = H - t - gap;
    scaleArea = { left, y2, std::min (W, 22), R };
    int x3 = left + std::min (W, 22);
    int W3 = W - std::min (W, 22);
    if (W3 > 4)
    {
        x3 += 4;
        W3 -= 4;
    }
    // Nine gaps of 4 px between ten strips take the 36. This, and the divisor 10 below, must
    // change together with stripCount.
    const int A = std::max (W3 - 36, 0);
    for (int k = 0; k < stripCount; ++k)
    {
        // Taking both edges from the running total spreads the rounding, so the widths add up to A
        // exactly. With A = 604 the first three strips are 60, 60 and 61 px wide.
        const int from = A * k / 10, to = A * (k + 1) / 10;
        strips[(size_t) k].setBounds (x3 + from + 4 * k, y2, to - from, R);
    }
}
