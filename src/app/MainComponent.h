#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include "clips/Clip.h"

#include <vector>

// The window's single content component: owns every panel and part of the
// program and wires them together.
class MainComponent : public juce::Component
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Shows a message in the status line; messages that read like failures
    // are also written to the log as errors.
    void setStatus (const juce::String& text);

    // ---- Clip list ----
    // The clips in table order (row 0 first) and the row whose preview is
    // loaded (-1 when none).
    std::vector<Clip> clips;
    int playingRow = -1;
    bool workAutosaveArmed = false;
    bool shuttingDown = false;
    bool listSaveForWork = false;
    juce::AudioFormatManager formatManager;

    // Inserts at the index clamped to 0..size; keeps the playing row on its clip.
    void insertClip (int index, Clip clip);
    // The first row whose id equals `id` exactly; -1 when none.
    int clipIndexById (const juce::String& id) const;
    // Brings every view of the list up to date; never saves.
    void refreshClipViews();
    // Writes the needed WAVs and "clip-list.json"; true when all were written.
    bool saveClipList();
    // Reads the list at start-up.
    void loadClipList();
    bool loadClipAudio (Clip& clip, const juce::File& file);

    // Neighbours the clip list calls; their owners fill them in.
    void refreshWave();
    void updateWorkBar();
    void refreshMasterDial();
    void quickAnalyzeClip (Clip& clip);
    void scheduleWorkAutosave();
    void stopPlayback();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
