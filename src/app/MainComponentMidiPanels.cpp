// The MIDI settings window and the MIDI tools section.
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "desktop/DesktopWindows.h"
#include "effects/ArpPanel.h"
#include "midi/MidiPanel.h"
#include "midi/MidiMapOverlay.h"

// An open window is brought to the front and refreshed, so there is at most one MIDI window at a
// time.
void MainComponent::showMidi()
{
    if (midiWindow != nullptr)
    {
        midiWindow->toFront (true);
        if (midiPanel != nullptr)
            midiPanel->refresh();
        return;
    }
    auto window = std::make_unique<MidiWindow> (*this, *this);
    // The reference is taken before the move. Moving a unique_ptr leaves the window where it is in
    // memory, so the panel can still take the keyboard focus once the dialog is shown.
    auto& panel = window->getPanel();
    midiWindow = std::move (window);
    DesktopWindows::showDialog (*midiWindow, this);
    panel.grabKeyboardFocus();
}

void MainComponent::closeMidi()
{
    // Learn mode ends even when no window is open.
    midiLearn.store (0);
    if (midiWindow != nullptr)
        midiWindow.reset();
}

void MainComponent::refreshMidiTools()
{
    midiToolsPanel.settings = midiToolsSettings;
    midiToolsPanel.refresh();
}

void MainComponent::setRollRecordsArp (bool on)
{
    keyboardSynth.rollRecordsArp.store (on);
    samplePiano.rollRecordsArp.store (on);
    SettingsStore::setSessionBool ("rollRecordsArp", on);
    setStatus (on ? "While the piano roll records, it writes the notes the arp plays."
                  : "While the piano roll records, it writes the keys you hold.");
}

void MainComponent::setupMidiTools()
{
    auto& panel = midiToolsPanel;
    panel.onFxChanged = [this] (const MidiFxSettings& settings)
    {
        midiToolsSettings = settings;
        setMidiFx (settings, true);
    };
    panel.onLearn = [this] (bool on)
    {
        setScaleLearn (on);
        refreshMidiTools();
    };
    panel.onLearnTick = [this]
    {
        // The tick repaints only on a real change: it compares the settings from before and after
        // takeLearntNotes, so an idle tick leaves the panel alone.
        const auto before = midiToolsSettings;
        takeLearntNotes();
        if (! (midiToolsSettings == before))
            refreshMidiTools();
    };
    panel.onMapMode = [this] (bool on) { setMidiMapMode (on); };
    panel.onUnmapAll = [this]
    {
        if (midiMapOverlay != nullptr)
            midiMapOverlay->clearLinks();
    };
    panel.onRecordArp = [this] (bool on) { setRollRecordsArp (on); };
    panel.onKeysTarget = [this] (int target) { setKeysTarget (target); };
    panel.onLayoutChanged = [this]
    {
        // With empty bounds there is nothing to lay out yet, and a closed arp section takes no
        // part in the layout change.
        if (isSectionOpen (sectionArp) && ! getBounds().isEmpty())
            resized();
    };

    refreshMidiTools();
    const auto session = SettingsStore::loadSession();
    // A session without the key counts as on, and only a stored false turns it off. Both
    // instruments get the same value, as in setRollRecordsArp.
    const bool recordsArp = ! session.hasProperty ("rollRecordsArp") || SettingsStore::sessionBool ("rollRecordsArp");
    keyboardSynth.rollRecordsArp.store (recordsArp);
    samplePiano.rollRecordsArp.store (recordsArp);
    panel.recordArpButton.setToggleState (recordsArp, juce::dontSendNotification);
    panel.setKeysTarget (keysTarget.load());
    panel.setArpPanel (arpPanel.get());
    panel.setNoteGrabber (&noteGrabberPanel);
    panel.showSection (0);
}
