#pragma once

#include "instruments/DragValueControl.h"
#include "instruments/Sh101Engine.h"
#include "instruments/SynthEditCallbacks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The editor of the "101" settings: nine titled sections of faders,
// switches and the envelope graph, wrapped into rows that fit the width. It
// edits a working copy of the settings and hands the whole record to its
// host at every change, bracketed by a begin and an end per gesture.
// Message thread only.
class Sh101Panel : public juce::Component, public SynthEditCallbacks<Sh101::Settings>
{
public:
    class Control;
    class Fader;
    class Switch;
    class EnvGraph;

    struct Section
    {
        juce::String title;
        std::vector<Control*> controls;
        juce::Rectangle<int> bounds;
    };

    using Format = DragValue::Format;

    Sh101Panel();
    ~Sh101Panel() override;

    Sh101::Settings settings;
    std::vector<std::unique_ptr<Section>> sections;
    std::vector<std::unique_ptr<Control>> allControls;
    Section* envelopeSection = nullptr;
    bool filterPage = false; // false: the graph edits the level envelope
    juce::TextButton ampButton { "Amp" }, filterButton { "Filter" }, filterEnvButton { "On" };

    // Sets the page buttons from the copy and repaints every control.
    void refreshControls();
    void paint (juce::Graphics&) override;
    void resized() override;

    // The width a section's controls and title ask for.
    static int naturalWidth (const Section& section);
    // Sections (by natural width) packed into rows no wider than the width:
    // the count of sections in each row.
    static std::vector<int> packRows (const std::vector<int>& widths, double rowWidth);

    // Builders.
    Section& addSection (const juce::String& title);
    Fader& addFader (Section& section, const juce::String& caption, float defaultValue, Format format,
                     const juce::String& tooltip);
    Fader& fader (Section& section, const juce::String& caption, float Sh101::Settings::*member, float defaultValue,
                  Format format, const juce::String& tooltip);
    Fader& stepFader (Section& section, const juce::String& caption, int Sh101::Settings::*member, int min, int max,
                      int defaultValue, const juce::String& tooltip);
    Switch& choice (Section& section, const juce::String& caption, int Sh101::Settings::*member,
                    const juce::StringArray& options, const juce::String& tooltip);
    EnvGraph& addEnvelope();

    // Value texts.
    static juce::String percentText (float v);
    static juce::String glideTimeText (float v);
    static juce::String semitoneText (float v);        // 12 x v
    static juce::String squaredSemitoneText (float v); // 12 x v squared
    static juce::String lfoRateText (float v);
    static juce::String cutoffText (float v);
    static juce::String envelopeText (int dot, float v);
    // A time in seconds: "2.00 s" from one second up, else "500 ms".
    static juce::String secondsText (double seconds);

private:
    void layOutSection (Section& section);
    JUCE_DECLARE_NON_COPYABLE (Sh101Panel)
};

// What the panel's layout and refresh see of every widget.
class Sh101Panel::Control : public juce::Component, public juce::SettableTooltipClient
{
public:
    int preferredWidth = 36;
    juce::String caption;
    virtual void refresh() = 0;
};

// A vertical fader, continuous or with a number of positions, with the drag,
// double-click and MIDI handling of DragValue; a press away from its thumb
// jumps the value there.
class Sh101Panel::Fader : public DragValueControl<Sh101Panel::Control>
{
public:
    Fader();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void refresh() override { repaint(); }
    int dragRange() const override { return (int) travel(); }

    // Geometry: the track's bottom, its travel and the thumb's centre.
    float trackBottom() const;
    float travel() const;
    float thumbY (float v) const { return trackBottom() - v * travel(); }
};

// A stack of options; a click on an option picks it, elsewhere cycles.
class Sh101Panel::Switch : public Sh101Panel::Control
{
public:
    Switch();

    std::function<int()> getIndex;
    std::function<void (int)> setIndex;
    juce::StringArray options;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void refresh() override { repaint(); }

    // The option stack's top and height.
    int stackTop() const;
    int stackHeight() const;
};

// The envelope graph with its attack, decay, sustain and release dots.
class Sh101Panel::EnvGraph : public Sh101Panel::Control
{
public:
    EnvGraph();

    std::function<float (int)> getValue;
    std::function<void (int, float)> setValue;
    std::function<juce::String (int, float)> format;
    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::array<float, 4> defaults { 0.0f, 0.35f, 0.6f, 0.3f };
    int dragIndex = -1;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void refresh() override { repaint(); }

    struct Geometry
    {
        juce::Rectangle<float> frame;
        float left = 0, top = 0, base = 0, innerWidth = 0, innerHeight = 0, segment = 0;
        std::array<juce::Point<float>, 4> dots;
    };
    Geometry geometry() const;
    // The nearest dot closer than 14 pixels, the earlier on a tie; -1 for none.
    int dotAt (juce::Point<float> p) const;

private:
    float value (int dot) const;
};
