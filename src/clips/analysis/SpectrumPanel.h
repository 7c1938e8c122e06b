#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

// The spectrum section: in Clip mode the averaged spectrum of the selected
// clip's crop region, standing still; in Live mode the moving spectrum of
// one analysis ring with a peak hold. Both name the peak's note. The main
// component fills it (setSpectrum, liveValues) and wires its controls.
// Message thread only.
class SpectrumPanel : public juce::Component
{
public:
    SpectrumPanel();
    ~SpectrumPanel() override;

    // Called after Clip, Live or the source box changed.
    std::function<void()> onModeChange;
    juce::TextButton onButton { "On" };
    // Called by the On button with its new state.
    std::function<void (bool)> onToggle;
    juce::TextButton clipButton { "Clip" }, liveButton { "Live" };
    // Ids 1 Clip, 3 Sampler .. 9 Mic, 10 Output (no Synth); id - 1 is the ring.
    juce::ComboBox sourceBox;
    bool live = false;
    std::vector<float> liveValues, livePeaks, clipValues;
    double lowHz = 20.0, highHz = 20000.0, peakHz = 0.0;
    int a4 = 440;
    bool hasClipData = false;
    bool hovering = false;
    float hoverX = 0.0f;

    void setSpectrum (const std::vector<float>& values, bool valid, double newLowHz, double newHighHz, double newPeakHz);
    // 400..480 Hz, else 440.
    void setConcertA (int hz);
    bool isOn() const { return onButton.getToggleState(); }
    void setOn (bool on);
    // The Clip / Live buttons' action.
    void setLive (bool isLive);
    // The analysis ring the live mode reads.
    int liveRing() const;

    // What the header shows at the peak ("D6 +37 ct  1.20 kHz"); empty
    // without a peak or data.
    juce::String peakText() const;
    // The peak in Hz: the clip's, or the loudest live point's centre above
    // -70 dB; 0 for none.
    double peakFrequency() const;
    bool hasData() const;
    // The graph below the control row, in panel coordinates.
    juce::Rectangle<float> graphArea() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
};
