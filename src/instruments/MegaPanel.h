#pragma once

#include "instruments/DragValueControl.h"
#include "instruments/MegaSettings.h"
#include "instruments/SynthEditCallbacks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

// The editor of the FM synth's settings. It keeps a working copy of the
// settings; every control reads that copy when it paints and writes it when
// the user edits, and each edit reaches the host as onBeginChange, onChange
// (the whole record) and onEndChange. Two modes, chosen by the settings'
// simple flag: Simple derives the four operators from a few plain controls,
// Advanced edits the algorithm, the LFO and each operator. Message thread
// only; the panel never touches the synth engine.

// The editor's button look: dark face, lighter when on, no keyboard focus.
void styleMegaButton (juce::TextButton& button);

// A caption (height 11, up to two lines) above a value text (height 10) in
// the area; the value is brighter when highlighted.
void drawCaptionAndValue (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& caption,
                          const juce::String& valueText, bool highlighted);

class MegaPanel : public juce::Component, public SynthEditCallbacks<Mega::Settings>
{
public:
    // A value control driven by a normalised value 0..1 through its
    // function objects (the drag, double-click and MIDI handling of
    // DragValue); a wheel notch is an edit of its own too.
    class Control : public DragValueControl<juce::Component, juce::SettableTooltipClient>
    {
    public:
        juce::String caption;

        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        int dragRange() const override { return 160; }
    };

    class Knob : public Control
    {
    public:
        void paint (juce::Graphics&) override;

    private:
        // The dial as last drawn: redrawn only when its value, size, scale
        // or highlight changes, since a page shows dozens of knobs.
        juce::Image dial;
        float dialValue = -1.0f, dialScale = 0.0f;
        int dialWidth = -1, dialSize = -1;
        bool dialLit = false;
        void drawDial (juce::Graphics& g, float v, bool lit, int w, int d) const;
    };

    // A vertical fader; a press away from its thumb jumps the value there.
    class Slider : public Control
    {
    public:
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        int dragRange() const override;
        // The track length for the current height.
        int trackLength() const;
    };

    // Options stacked in rows above a caption; a click picks the row.
    class Switch : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        Switch();
        std::function<int()> getIndex;
        std::function<void (int)> setIndex;
        juce::StringArray options;
        juce::String caption;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    // One operator's envelope drawn from its rates and levels; a click
    // steps its Repeat mode, a right-click picks one from a menu.
    class EnvView : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        EnvView (MegaPanel& owner, int operatorIndex);
        MegaPanel& panel;
        int op = 0;
        bool simple = false;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        // A Repeat menu result: ids 1..9 pick a mode, others change nothing.
        void chooseRepeat (int menuId);
        // The name of a Repeat mode (clamped to 0..8).
        static juce::String repeatName (int ssg);
    };

    // The pop-up of an operator's less-used settings. It reaches the panel
    // only through a weak reference: once the panel is gone its knobs read
    // 0 and ignore input.
    class MoreBox : public juce::Component
    {
    public:
        MoreBox (MegaPanel& owner, int operatorIndex);
        juce::Component::SafePointer<MegaPanel> panel;
        int op = 0;
        std::vector<std::unique_ptr<Knob>> knobs;
        juce::TextButton tremolo;
        void add (const juce::String& caption, int lo, int hi, int Mega::Operator::* member, const juce::String& tooltip);
        void paint (juce::Graphics&) override;
        void resized() override;
    };

    struct OperatorModule
    {
        std::vector<Knob*> knobs;
        std::unique_ptr<Slider> level;
        std::unique_ptr<EnvView> envelope;
        juce::TextButton more { "More" };
        juce::Rectangle<int> box;
    };

    // A modulation line of the algorithm diagram, operators numbered 1..4.
    struct Link
    {
        int from = 0, to = 0;
    };

    MegaPanel();
    ~MegaPanel() override;

    Mega::Settings settings;

    std::vector<std::unique_ptr<Knob>> allControls;
    std::array<OperatorModule, 4> operators;
    std::vector<juce::Rectangle<int>> emptyCells;
    std::unique_ptr<Switch> tone;
    juce::TextButton retrigger, prevAlgorithm, nextAlgorithm;
    Knob* lfoKnob = nullptr;
    Knob* vibratoKnob = nullptr;
    Knob* tremoloKnob = nullptr;
    Knob* voicesKnob = nullptr;
    Knob* glideKnob = nullptr;
    Knob* octaveKnob = nullptr;
    Knob* velocityKnob = nullptr;
    Knob* bendKnob = nullptr;
    Knob* modWheelKnob = nullptr;
    Knob* levelKnob = nullptr;
    juce::Rectangle<int> patchArea, voicesArea, algorithmTextArea, algorithmTitleArea;
    int gridBottom = 0;
    juce::TextButton modeButton;
    std::array<juce::TextButton, 6> waveButtons;
    std::array<juce::TextButton, 5> layerButtons;
    Knob* brightKnob = nullptr;
    Knob* biteKnob = nullptr;
    Knob* pluckKnob = nullptr;
    Knob* wobbleKnob = nullptr;
    Knob* attackKnob = nullptr;
    Knob* decayKnob = nullptr;
    Knob* sustainKnob = nullptr;
    Knob* releaseKnob = nullptr;
    std::unique_ptr<EnvView> simpleEnvelope;
    juce::Rectangle<int> soundArea, layerArea, envelopeArea;
    std::vector<juce::Component*> advancedOnly, simpleOnly;

    // Sets the buttons' toggle states from the settings and repaints.
    void refreshControls();
    // Hands the settings to the host and repaints the envelope views.
    void notifyChange();
    // Opens operator index op's More box as a call-out at its button.
    void showMoreBox (int op);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The algorithm tables (values clamped to 0..7).
    static std::vector<Link> algorithmLinks (int algorithm);
    static std::array<juce::Point<int>, 4> algorithmCells (int algorithm);
    static juce::String algorithmDescription (int algorithm);
    // The value texts of the LFO speeds and the glide.
    static juce::String lfoSpeedText (int speed);
    static juce::String glideText (float x);

private:
    Knob& addKnob (const juce::String& caption, float defaultValue, const juce::String& tooltip);
    Knob& knob (const juce::String& caption, int lo, int hi, int defaultValue, std::function<int (const Mega::Settings&)> getter,
                std::function<void (Mega::Settings&, int)> setter, std::function<juce::String (int)> formatter,
                const juce::String& tooltip);
    Knob& opKnob (int op, const juce::String& caption, int lo, int hi, int defaultField, int Mega::Operator::* member,
                  bool invert, const juce::String& tooltip);
    Knob& realKnob (const juce::String& caption, float defaultValue, std::function<float (const Mega::Settings&)> getter,
                    std::function<void (Mega::Settings&, float)> setter, std::function<juce::String (float)> formatter,
                    const juce::String& tooltip);
    Knob& simpleKnob (const juce::String& caption, float defaultValue, float Mega::Settings::* member, const juce::String& tooltip);
    void buildOperator (int op);
    void buildVoices();
    void buildSimple();
    // One click edit: begin, the change, onChange, end.
    void edit (const std::function<void()>& change);
    void stepAlgorithm (int delta);
    void toggleMode();

    void layoutSimple (juce::Rectangle<int> area);
    void layoutOperators (juce::Rectangle<int> area);
    void layoutModule (OperatorModule& module);
    void layoutPatch();
    void layoutVoices();
    void drawSection (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& title) const;
    void drawAlgorithm (juce::Graphics& g) const;
    void drawOperatorCard (juce::Graphics& g, int n) const;

    JUCE_DECLARE_NON_COPYABLE (MegaPanel)
};
