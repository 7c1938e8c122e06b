#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include "ui/TimerRest.h"

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// Links MIDI controllers and keys to on-screen controls. It sits over the
// whole main window: the MIDI thread hands it messages (takeMidi), its timer
// applies them on the message thread, and in map mode it lets the user link
// and unlink the controls it lights.
//
// A link key holds the controller or note number in bits 0..7, the channel
// in bits 8..11 (channel 16 as 0) and a note flag in bit 12. A control is
// named by its path: "<cleaned class name>:<index among same-named
// siblings>" steps from the root down, joined by "/".
class MidiMapOverlay : public juce::Component, private juce::Timer
{
public:
    struct Link
    {
        int key = 0;
        juce::String path;
        bool gestureOpen = false;
        double lastMoveMs = 0.0;
    };

    static constexpr int noteFlag = 0x1000;
    static constexpr int fifoSize = 512;
    static constexpr double gestureEndMs = 350.0;

    explicit MidiMapOverlay (juce::Component& rootComponent);
    ~MidiMapOverlay() override;

    // MIDI thread: true when the message is meant for the links (or a
    // control waits to be linked) and must go no further.
    bool takeMidi (const juce::MidiMessage& message);

    // Message thread.
    void setMapMode (bool on);
    bool isMapMode() const noexcept { return mapMode; }
    void clearLinks();
    void linksFromString (const juce::String& text);
    juce::String linksToString() const;
    juce::String linkCountText() const;
    juce::String pathOf (juce::Component* component) const;
    juce::Component* findControl (const juce::String& path) const;
    static juce::String linkLabel (int key);
    static int controllerKey (int channel, int controller) noexcept { return ((channel & 15) << 8) | (controller & 0x7f); }
    static int noteKey (int channel, int note) noexcept { return controllerKey (channel, note) | noteFlag; }
    // A class name as a path step: demangled, without space . : / |
    // (message thread).
    static juce::String cleanTypeName (const std::type_info& type);
    void publishLinkIds();

    // One timer run: drains the MIDI values, ends quiet gestures, paces
    // repaints. With no value, open gesture or map mode the timer rests
    // after a few runs; values waiting in the queue wake it (within the
    // rest watch's period).
    void tick();
    bool isTimerResting() const noexcept { return rest.isResting(); }

    // The lit controls with their rectangles in this component's coordinates.
    struct Lit
    {
        juce::Component* control;
        juce::Rectangle<int> area;
    };
    std::vector<Lit> collectLitControls() const;

    // Map mode: every lit control tinted in the MidiMap accent, linked
    // ones with their key's badge.
    void paint (juce::Graphics&) override;
    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& event) override;

    const std::vector<Link>& getLinks() const noexcept { return links; }
    bool isLearning() const noexcept { return learning.load(); }
    juce::Component* getArmed() const noexcept { return armed.get(); }

    std::function<void (const juce::String&)> onStatus;
    std::function<void (const juce::String&)> onLinksChanged;
    std::function<void()> onChanged;
    // Whether a MIDI input is open: without one no move can arrive, so a
    // click arms nothing. Unset counts as open.
    std::function<bool()> hasInput;
    // What the status line says when a control is clicked with no input.
    static constexpr const char* noInputText = "Choose your MIDI device in Options > MIDI first, then press Map.";
    // The clock of gestures; tests may replace it.
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

private:
    void timerCallback() override { tick(); }
    void handleValue (int key, float value);
    void applyValue (Link& link, float value, bool isNote, double now);
    void endGesture (Link& link);
    void endAllGestures();
    void linksChanged();
    void status (const juce::String& text);
    bool isLinkedKey (int key) const noexcept;

    juce::Component* root;
    std::vector<Link> links;
    mutable juce::SpinLock idsLock;
    std::vector<int> linkedKeys;
    juce::AbstractFifo fifo { fifoSize };
    struct Entry
    {
        int key;
        float value;
    };
    std::array<Entry, fifoSize> fifoData {};
    std::atomic<bool> learning { false };
    juce::WeakReference<juce::Component> armed;
    bool mapMode = false;
    int tickCount = 0;
    TimerRest rest { *this, [this] { return fifo.getNumReady() > 0; } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMapOverlay)
};
