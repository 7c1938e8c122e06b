#pragma once

#include "clips/Clip.h"

#include <juce_core/juce_core.h>
#include <vector>

class MainComponent;

// Sound import into the clip list and the batches of clip readings, acting
// on the main component's list (message thread only). The quick reading of
// one clip is MainComponent::quickAnalyzeClip.
namespace ClipImport
{
    // The "Import sounds" chooser (asynchronous); sound files go to
    // importFiles, videos to VideoImport::importVideoFiles.
    void importAudio (MainComponent& main);
    // Appends the readable sound files not listed yet and reports the counts.
    void importFiles (MainComponent& main, const juce::Array<juce::File>& files);
    // The thorough tempo and key reading on the analysis pool (batch 0: none).
    void queueDetailedAnalysis (MainComponent& main, Clip& clip, unsigned int batch);
    // Reads the clips again; typed tempo and key are replaced.
    void analyzeClips (MainComponent& main, const juce::StringArray& ids);
    // The text of one reading's outcome.
    juce::String describeAnalysis (const juce::String& oldKey, const juce::String& newKey, double oldTempo, double newTempo);
    // Counts one finished reading of a batch; the last one writes the note.
    void noteAnalysisResult (MainComponent& main, unsigned int batch, bool applied, const juce::String& name,
                             const juce::String& oldKey, const juce::String& newKey, double oldTempo, double newTempo);

    struct AnalysisResult
    {
        juce::String name, oldKey, newKey;
        double oldTempo = 0, newTempo = 0;
        bool applied = false;
    };
    struct AnalysisBatch
    {
        unsigned int number = 0;
        int left = 0, applied = 0, total = 0;
        std::vector<AnalysisResult> results;
        juce::String note;
        int noteCounter = 0;
    };
    // The batch of this main component (the work bar reads it).
    AnalysisBatch& analysisBatch (MainComponent& main);
}
