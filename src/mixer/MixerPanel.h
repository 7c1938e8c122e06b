#pragma once

#include "ui/MidiMappable.h"
#include "mixer/MixerHost.h"
#include "ui/TimerRest.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>

// The mixer section: ten channel strips (Out, In, Browser, Drums, Seq, Piano,
// Sampler, Looper, Vocoder, Master) beside a shared dB scale, with the
// "Match browser volume" switch above them. Through their host the strips drive the
// application's and the engine's levels, write their settings keys when a
// gesture ends and show the engine's meters 30 times a second. Message
// thread only; the meters are taken from the audio side by atomic exchange.
// The timer rests while the panel is hidden or every meter is down, until a
// peak arrives (ui/TimerRest.h).
class MixerPanel : public juce::Component, private juce::Timer
{
public:
    // One channel strip: caption, a vertical fader whose track is also the
    // level meter, and a dB number that can be dragged or typed into. Holds
    // its value in dB (-60..+6 in steps of 0.1, -60 meaning silence) and
    // reports it as a linear gain.
    class Fader : public juce::Component, public juce::SettableTooltipClient, public MidiMappable
    {
    public:
        // The dB number under the bar: drag by 0.1 dB per 2 px, click to type.
        class Readout : public juce::Component
        {
        public:
            class ValueEditor : public juce::TextEditor
            {
            public:
                explicit ValueEditor (Readout& owner);
                void mouseDrag (const juce::MouseEvent&) override;
                void mouseUp (const juce::MouseEvent&) override;

                Readout& owner;
                bool dragging = false;
            };

            Readout();
            void mouseDown (const juce::MouseEvent&) override;
            void mouseDrag (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void mouseDoubleClick (const juce::MouseEvent&) override {}
            void paint (juce::Graphics&) override;
            void resized() override;

            // Reads the typed text (Return or focus loss) and hides the editor.
            void commitText();
            // The end of a drag that began on the open editor.
            void finishDrag();
            // Follows a vertical drag of dy pixels from dragStartDb.
            void dragBy (int dy);

            std::function<void (double dB, bool commit)> onValue;
            std::function<void()> onDragStart;
            std::function<void()> onDragEnd;
            ValueEditor editor { *this };
            double valueDb = 0.0;
            double dragStartDb = 0.0;
            bool dragging = false;
        };

        Fader();
        ~Fader() override;

        // The one way a new value enters: rounded to 0.1, clamped to -60..+6
        // and limited to maxDb, then reported as a gain. Not finite: ignored.
        void setDb (bool commit, double dB);
        // Shows a gain set elsewhere (not limited to maxDb, never reported);
        // nothing while the bar or the number is being dragged.
        void showGain (double gain);
        void setMutedLook (bool muted);
        // One meter reading per panel tick: peaks (linear) and the stereo flag.
        void pushMeter (float left, float right, bool stereo);
        // The bar or the number is being dragged.
        bool isBusy() const noexcept { return dragging || number.dragging; }
        bool meterAtRest() const noexcept { return peakLeft <= 0.0f && peakRight <= 0.0f && stereoHoldTicks == 0; }
        double getDb() const noexcept { return valueDb; }
        juce::String getCaption() const { return caption.getText(); }

        float getNormalisedValue() const override;
        void beginGesture() override;
        void setNormalisedValue (float n) override;
        void endGesture() override;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}
        void paint (juce::Graphics&) override;
        void resized() override;

        // The value rules shared by the strip, its number and the panel.
        static double roundTenth (double dB);
        static double clampDb (double dB);
        static double dbToGain (double dB);
        static double gainToDb (double gain);
        // One decimal, "+" above 0, never "-0.0".
        static juce::String dbText (double dB);
        // A typed text as a value in dB (before the strip's own maximum).
        static double parseTyped (const juce::String& text);

        std::function<void (double gain, bool commit)> onChange;
        std::function<void()> onDragStart;
        std::function<void()> onDragEnd;
        std::function<void()> onCaptionClick;
        double maxDb = 6.0;
        juce::Label caption;
        Readout number;
        double valueDb = 0.0;
        double meterLeftDb = -60.0;
        double meterRightDb = -60.0;
        bool meterStereo = false;
        float peakLeft = 0.0f, peakRight = 0.0f;
        int stereoHoldTicks = 0;
        bool dragging = false;
        bool muted = false;

    private:
        struct Geometry
        {
            int x0, y0, bw, th;
        };
        Geometry geometry() const;
        bool overBar (juce::Point<int> p) const;
        double dbAtHeight (int py) const;
    };

    enum Strip { out = 0, in, browser, drums, seq, piano, sampler, looper, vocoder, master, stripCount };

    explicit MixerPanel (MixerHost& owner);
    ~MixerPanel() override;

    // Shows every idle strip's level, the three mutes and the match flag.
    void refreshFaders();
    // One timer step (the timer calls it while the panel is showing).
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override;

    MixerHost& main;
    std::array<Fader, stripCount> strips;
    juce::ToggleButton matchSwitch { "Match browser volume" };
    juce::Rectangle<int> scaleArea;

private:
    void timerCallback() override;
    void buildStrips();
    void stripChanged (int strip, double gain, bool commit);
    void captionPressed (int strip);

    TimerRest rest;
};
