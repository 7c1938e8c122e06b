/*
 * Connects the XY filter panel to the audio engine and the session settings. The panel's settings
 * are the working copy: the panel or playClipThroughFilter changes them, then applyXyFilter copies
 * them to xyFilterApplied and the engine, and stores them when asked. setupXyFilter has to run
 * first, since it creates the panel and installs the callbacks through which the panel reaches the
 * other methods. Recording shares the recording flags with the rest of the component, so the
 * record dot is set from those flags and not from the click.
 */
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "midi/PitchToolTexts.h"
#include "midi/XyFilterPanel.h"

// The Filter section's share of the main component: start-up, applying and
// storing the XY filter, looping a clip through it and recording its output.

void MainComponent::setupXyFilter()
{
    XyFilterSettings stored;
    xyFilterFromString (stored, SettingsStore::sessionString ("xyFilter"));
    stored.on = false;   // never on at start, whatever was stored
    xyFilterApplied = stored;
    xyFilterPanel = std::make_unique<XyFilterPanel>();
    xyFilterPanel->settings = stored;
    xyFilterPanel->refresh();

    // A change reaches the engine only; a commit is also written to the session.
    xyFilterPanel->onChange = [this] { applyXyFilter (false); };
    xyFilterPanel->onCommit = [this] { applyXyFilter (true); };
    xyFilterPanel->onRecord = [this] { toggleXyFilterRecord(); };
    xyFilterPanel->onPlayClip = [this] (const juce::String& id) { playClipThroughFilter (id); };
    xyFilterPanel->getClips = [this] (juce::StringArray& ids, juce::StringArray& names) { xyFilterClips (ids, names); };

    // Brings the engine in line with the loaded settings without writing the forced "off" back to
    // the session.
    applyXyFilter (false);
}

void MainComponent::xyFilterClips (juce::StringArray& ids, juce::StringArray& names) const
{
    for (const auto& clip : clips)
    {
        // The same test as in playClipThroughFilter, so the panel is not offered a clip that would
        // be refused there. Ids and names are added in pairs and share their indexes.
        if (! clip.hasAudio() || clip.status == "capturing")
            continue;
        ids.add (clip.id);
        names.add (clip.name.isEmpty() ? juce::String ("Clip") : clip.name);
    }
}

void MainComponent::applyXyFilter (bool save)
{
    if (xyFilterPanel == nullptr)
        return;
    xyFilterApplied = xyFilterPanel->settings;
    engine.setXyFilter (xyFilterApplied);
    if (save)
        SettingsStore::setSessionString ("xyFilter", xyFilterToString (xyFilterApplied));
}

void MainComponent::playClipThroughFilter (const juce::String& clipId)
{
    const int row = clipIndexById (clipId);
    if (xyFilterPanel == nullptr)
        return;
    if (row < 0 || ! clips[(size_t) row].hasAudio() || clips[(size_t) row].status == "capturing")
    {
        setStatus ("That clip has no audio to play through the filter.");
        return;
    }

    auto& s = xyFilterPanel->settings;
    s.on = true;
    // Target 0 is kept; every other target becomes 1.
    if (s.target != 0)
        s.target = 1;
    xyFilterPanel->refresh();
    applyXyFilter (true);

    // Copied now so that the message does not depend on the clip list after the calls below.
    const auto name = clips[(size_t) row].name;
    selectClipRow (row);
    playClip (row, true, 0.0);
    // The loop flag goes to the start still pending if there is one, else to the source already
    // playing.
    if (previewStart.has_value())
        previewStart->loop = true;
    else if (previewSource != nullptr)
        previewSource->setLooping (true);
    setStatus ("Playing " + name + " through the filter, on a loop. Drag the dot.");
}

void MainComponent::toggleXyFilterRecord()
{
    const juce::String busy ("A recording is already running. Press Stop to finish it first.");
    if (recording)
    {
        // Only a recording with the resampling flag set is finished from here; any other kind
        // keeps running and the user is told.
        if (inputTap.resampling.load())
        {
            finishRecording();
            refreshXyFilterRecordDot();
        }
        else
            setStatus (busy);
        return;
    }
    if (pageRecording || arrangeRecording)
    {
        setStatus (busy);
        return;
    }
    recordOutput();
    // Reads the flag after the attempt, so the dot stays off if the recording did not start.
    if (xyFilterPanel != nullptr)
        xyFilterPanel->recordDot.setToggleState (recording.load(), juce::dontSendNotification);
    setStatus ("Recording the output. Move the filter, or anything else, while it plays. Click the record button again to finish.");
}

// Only ever switches the dot off, and does nothing while a recording runs.
void MainComponent::refreshXyFilterRecordDot()
{
    if (xyFilterPanel != nullptr && ! recording)
        xyFilterPanel->recordDot.setToggleState (false, juce::dontSendNotification);
}
