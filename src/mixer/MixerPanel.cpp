#include "mixer/MixerPanel.h"
#include "app/MainComponent.h"
#include "app/MainHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double mixerSilent = 0.0005;     // at or below: silence
    constexpr float mixerMostLevel = 1.9953f;  // +6 dB

    struct MixerStripInfo
    {
        const char* caption;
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

    float mixerLevel (double gain) { return (float) juce::jlimit (0.0, (double) mixerMostLevel, gain); }
}

MixerPanel::MixerPanel (MainComponent& owner)
    : main (owner), rest (*this, [this] { return TimerRest::shownInTree (*this) && anyPeakWaiting(); }, TimerRest::Kind::drawsOnly)
{
    setOpaque (true);
    buildStrips();

    matchSwitch.setClickingTogglesState (true);
    matchSwitch.setMouseClickGrabsKeyboardFocus (false);
    matchSwitch.setWantsKeyboardFocus (false);
    matchSwitch.setTooltip ("Playback only. Drops Out to the level you hear in the browser. Raise or lower Out from "
                            "there and it is remembered. The saved sample stays dry.");
    // The application's own match handler does the work; the switch only
    // mirrors its flag.
    // wire: matchBrowserToggle (setToggleState with a synchronous click) once it exists.
    matchSwitch.onClick = [this] { main.setMatchPageVolume (matchSwitch.getToggleState()); };
    addAndMakeVisible (matchSwitch);

    resized();
    startTimerHz (30);
}

MixerPanel::~MixerPanel()
{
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
        strip.onChange = [this, k] (double gain, bool commit) { stripChanged (k, gain, commit); };
        if (k == out || k == in || k == browser)
            strip.onCaptionClick = [this, k] { captionPressed (k); };
        addAndMakeVisible (strip);
    }
    // One drag of the piano roll level is one undo step.
    strips[piano].onDragStart = [this] { main.keyboardSynth.beginChange(); };
    strips[piano].onDragEnd = [this] { main.keyboardSynth.endChange(); };
}

double MixerPanel::levelOf (int strip) const
{
    switch (strip)
    {
        case out:     return main.previewVolume;
        case in:      return main.inputVolume;
        case browser: return main.pageVolume;
        // The drum voices play levels above 1 as 1.
        case drums:   return std::min (main.drumRack.getDrumsLevel(), 1.0f);
        case seq:     return std::min (main.drumRack.getSequenceLevel(), 1.0f);
        case piano:   return main.keyboardSynth.rollLevel.load();
        case sampler: return main.samplePiano.level.load();
        case looper:  return main.beatLevel;
        case vocoder: return main.engine.vocoderLevel.load();
        case master:  return main.masterVolume;
        default:      return 0.0;
    }
}

void MixerPanel::stripChanged (int strip, double g, bool commit)
{
    auto& m = main;
    switch (strip)
    {
        case out:
            if (m.matchPageVolume)
                m.setMatchTrim (commit, g);
            m.previewVolume = (float) g;
            if (g > mixerSilent)
            {
                m.previewMuted = false;
                m.lastPreviewVolume = g;
            }
            // wire: the Out volume dial: setValue (g) without callback, setMuted (g <= 0.0005 || previewMuted).
            strips[out].setMutedLook (m.previewMuted);
            m.applyPreviewGain();
            m.refreshMasterDial();
            if (commit)
                MainHelpers::setSessionVolume ("previewVolume", "previewMuted", m.previewMuted, (float) m.previewVolume);
            break;

        case in:
            m.inputVolume = g;
            if (g > mixerSilent)
            {
                m.inputMuted = false;
                m.lastInputVolume = g;
            }
            // wire: the In volume dial: setValue (g) without callback, setMuted (g <= 0.0005 || inputMuted).
            strips[in].setMutedLook (m.inputMuted);
            m.applyInputGain();
            if (commit)
                MainHelpers::setSessionVolume ("inputVolume", "inputMuted", m.inputMuted, (float) m.inputVolume);
            break;

        case browser:
            m.pageVolume = g;
            if (g > mixerSilent)
            {
                m.pageMuted = false;
                m.lastPageVolume = g;
            }
            if (m.pageVolumeDial != nullptr && m.showVolumes)
                m.showVolumes();
            strips[browser].setMutedLook (m.pageMuted);
            m.refreshPageVolumeIcon();
            m.setPageVolume();
            m.applyPreviewGain();
            if (commit)
                MainHelpers::setSessionVolume ("pageVolume", "pageMuted", m.pageMuted, (float) m.pageVolume);
            break;

        case drums:
            m.drumRack.setDrumsLevel ((float) g);
            if (commit)
                MainHelpers::setSessionLevel ("drumVolume", m.drumRack.getDrumsLevel(), mixerMostLevel);
            break;

        case seq:
            m.drumRack.setSequenceLevel ((float) g);
            if (commit)
                MainHelpers::setSessionLevel ("sequenceVolume", m.drumRack.getSequenceLevel(), mixerMostLevel);
            break;

        case piano:
            m.keyboardSynth.setRollLevel ((float) g);
            break;

        case sampler:
        {
            const float level = mixerLevel (g);
            m.samplePiano.setLevel (level);
            if (commit)
                MainHelpers::setSessionLevel ("samplerVolume", level, mixerMostLevel);
            break;
        }

        case looper:
            // The engine hears the level only while the looper is on.
            m.beatLevel = mixerLevel (g);
            m.engine.setBeatLevel (m.beatOn ? m.beatLevel : 0.0f);
            if (commit)
                MainHelpers::setSessionLevel ("beatLevel", m.beatLevel, mixerMostLevel);
            break;

        case vocoder:
        {
            const float level = mixerLevel (g);
            m.engine.setVocoderLevel (level);
            if (commit)
                MainHelpers::setSessionLevel ("vocoderLevel", level, mixerMostLevel);
            break;
        }

        case master:
            m.setMasterVolume (g);
            m.refreshMasterDial();
            if (commit)
                MainHelpers::setSessionLevel ("masterVolume", (float) m.masterVolume, mixerMostLevel);
            break;

        default:
            break;
    }
}

void MixerPanel::captionPressed (int strip)
{
    if (strip == out)
        main.savePreviewVolume();
    else if (strip == in)
        main.saveInputVolume();
    else if (strip == browser)
        main.savePageVolume();
    refreshFaders();
}

void MixerPanel::refreshFaders()
{
    for (int k = 0; k < stripCount; ++k)
    {
        auto& strip = strips[(size_t) k];
        if (strip.isBusy())
            continue;
        strip.showGain (levelOf (k));
        strip.number.repaint();
    }
    strips[out].setMutedLook (main.previewMuted);
    strips[in].setMutedLook (main.inputMuted);
    strips[browser].setMutedLook (main.pageMuted);
    matchSwitch.setToggleState (main.matchPageVolume, juce::dontSendNotification);
}

void MixerPanel::timerCallback()
{
    bool moving = false;
    if (isShowing())
    {
        tick();
        moving = std::any_of (strips.begin(), strips.end(), [] (const Fader& f) { return ! f.meterAtRest() || f.isBusy(); });
    }
    rest.tick (moving);
}

bool MixerPanel::anyPeakWaiting() const
{
    const auto& in = main.inputTap;
    if (in.inPeakLeft.load() > 0.0f || in.inPeakRight.load() > 0.0f)
        return true;
    return std::any_of (std::begin (main.engine.meters), std::end (main.engine.meters),
                        [] (const StereoPeakMeter& m) { return m.peakLeft.load() > 0.0f || m.peakRight.load() > 0.0f; });
}

void MixerPanel::tick()
{
    // Every peak is taken once: the audio side raises, this side exchanges
    // with zero.
    const auto take = [] (Fader& strip, std::atomic<float>& left, std::atomic<float>& right, std::atomic<bool>& stereo)
    {
        const float l = left.exchange (0.0f), r = right.exchange (0.0f);
        strip.pushMeter (l, r, stereo.exchange (false));
    };
    const auto slot = [&] (Fader& strip, StereoPeakMeter& meter)
    { take (strip, meter.peakLeft, meter.peakRight, meter.stereo); };

    auto& meters = main.engine.meters;
    slot (strips[out], meters[0]);
    take (strips[in], main.inputTap.inPeakLeft, main.inputTap.inPeakRight, main.inputTap.inStereo);
    slot (strips[drums], meters[1 + EngineBus::drums]);
    slot (strips[seq], meters[1 + EngineBus::seq]);
    slot (strips[piano], meters[1 + EngineBus::piano]);
    slot (strips[sampler], meters[1 + EngineBus::sampler]);
    slot (strips[looper], meters[1 + EngineBus::looper]);
    slot (strips[vocoder], meters[1 + EngineBus::vocoder]);
    slot (strips[master], meters[8]);

    for (int k : { out, in, browser, drums, seq, piano, sampler, looper, master })
        if (strips[(size_t) k].isBusy())
            return;
    strips[out].showGain (main.previewVolume);
    strips[in].showGain (main.inputVolume);
    strips[browser].showGain (main.pageVolume);
    strips[piano].showGain (main.keyboardSynth.rollLevel.load());
    strips[sampler].showGain (main.samplePiano.level.load());
    strips[looper].showGain (main.beatLevel);
    strips[out].setMutedLook (main.previewMuted);
    strips[in].setMutedLook (main.inputMuted);
    strips[browser].setMutedLook (main.pageMuted);
    matchSwitch.setToggleState (main.matchPageVolume, juce::dontSendNotification);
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
    const float span = (h - head) - std::min (h - head, 26.0f);
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (juce::Font (10.0f));
    static const char* const labels[] { "+6", "0", "-12", "-24", "-36", "-48", "-60" };
    static const float fractions[] { 0.0f, 6.0f / 66.0f, 18.0f / 66.0f, 30.0f / 66.0f, 42.0f / 66.0f,
                                     54.0f / 66.0f, 1.0f };
    for (int i = 0; i < 7; ++i)
        g.drawText (labels[i], juce::Rectangle<float> (area.getX(), top + span * fractions[i] - 6.0f, area.getWidth(), 12.0f),
                    juce::Justification::centredRight, false);
}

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
    const int A = std::max (W3 - 36, 0);
    for (int k = 0; k < stripCount; ++k)
    {
        const int from = A * k / 10, to = A * (k + 1) / 10;
        strips[(size_t) k].setBounds (x3 + from + 4 * k, y2, to - from, R);
    }
}
