#pragma once

#include "effects/CompKnob.h"
#include "mixer/MasterSettings.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <vector>

class MasterChain;

// The Imager tab of the master section: a stereo picture of the output (after
// the master chain) in three views (Polar Level, Polar Sample, Lissajous), a
// correlation bar, and the imager's controls. Edits the imager part of the
// master settings and reports each user change through onChange; the owner
// stores it and hands it back through setImager. Message thread only; the
// picture reads the chain's scope rings and correlation without a lock.
class ScopePanel : public juce::Component, public juce::Timer
{
public:
    ScopePanel();
    ~ScopePanel() override;

    // Shows the settings; reports nothing and does not repaint.
    void setImager (const ImagerSettings& settings);
    // Puts the state into the controls without notifications.
    void syncControls();

    void visibilityChanged() override;
    // Copies the newest 1024 output pairs, the correlation and the polar
    // levels (each direction decays by 0.88 per tick); repaints.
    void timerCallback() override;
    void resized() override;
    void paint (juce::Graphics&) override;

    // The polar direction 0..71 of a pair folded onto the upper half (right
    // only 18, centre 36, left only 54), or -1 below 1e-5.
    static int directionOf (float left, float right);

    std::function<void (const ImagerSettings&)> onChange;
    MasterChain* meterSource = nullptr;
    ImagerSettings imager;
    bool loading = false;
    int viewMode = 0;   // 0 Level, 1 Sample, 2 Lissajous
    juce::TextButton levelButton { "Level" }, sampleButton { "Sample" }, lissajousButton { "Lissajous" };
    juce::TextButton imagerButton { "Off" };
    juce::TextButton stereoizeButton { "Stereoize" };
    juce::TextButton modeOneButton { "I" }, modeTwoButton { "II" };
    CompKnob widthKnob, amountKnob, delayKnob;
    juce::Rectangle<int> graphArea, correlationArea;
    std::vector<float> pictureLeft = std::vector<float> (1024, 0.0f);
    std::vector<float> pictureRight = std::vector<float> (1024, 0.0f);
    float shownCorrelation = 0.0f;
    std::array<float, 72> directionLevels {};
    // The picture's tick rests while it shows silence, until sound reaches
    // the scope (ui/TimerRest.h).
    TimerRest rest { *this, [this] { return TimerRest::shownInTree (*this) && scopeSounds(); }, TimerRest::Kind::drawsOnly };
    // The newest part of the scope's ring holds sound.
    bool scopeSounds() const;

private:
    void setupButton (juce::TextButton& button, const juce::String& tip);
    void setupKnob (CompKnob& knob, const juce::String& caption, const juce::String& tip, float lo,
                    float hi, float step, float reset, std::function<juce::String (float)> text,
                    std::function<void (float)> apply);
    // A user change of the imager: applied unless loading, then shown and reported.
    void edit (const std::function<void()>& apply);
    void setView (int mode);
    void paintLissajous (juce::Graphics&, juce::Colour accent) const;
    void paintPolar (juce::Graphics&, juce::Colour accent) const;
    void paintCorrelation (juce::Graphics&, juce::Colour accent) const;
};
