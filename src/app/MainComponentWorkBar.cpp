// The work bar: what the program is busy with, its progress, the "Stop"
// button while something can be stopped, its 450 ms minimum display, and the
// analysis note shown once all work is over.

#include "app/MainComponent.h"
#include "ui/WorkBar.h"
#include "browser/BrowserBar.h"

#include <algorithm>
#include <cmath>

// Recomputes the whole bar from the current state on each call, so callers only report that
// something changed. With work running, the bar shows at once and the method returns early. With
// none, it hides the bar, or arms a timer that calls this method again when the bar has been up
// for less than 450 ms.
void MainComponent::updateWorkBar()
{
    auto& bar = workBarState;
    juce::StringArray jobs;
    int savingClips = 0;
    bool takes = false, takeLengthCounts = false;
    double longestTake = 0.0;
    for (const auto& clip : clips)
    {
        if (clip.status == "saving")
            ++savingClips;
        else if (clip.status == "downloading")
        {
            jobs.add ("Downloading " + clip.name);
            takes = true;
        }
        else if (clip.status == "capturing" && ! clip.id.startsWith ("in-"))
        {
            jobs.add ("Recording " + clip.name + " from the page. Pause it there to finish");
            takes = true;
            // A take with neither a length nor a sample rate yet does not count, so it cannot put
            // the progress at 0 before anything is known about it.
            if (clip.seconds > 0.0 || clip.sampleRate > 0.0)
            {
                takeLengthCounts = true;
                longestTake = std::max (longestTake, clip.seconds);
            }
        }
    }
    // The loading sounds come first, the last one in the map's order first.
    for (const auto& [loadId, name] : pageLoads)
        jobs.insert (0, "Loading " + (name.isEmpty() ? juce::String ("a sound") : name) + " from the page");
    const bool fetching = runningFetches > 0;
    const bool loading = ! pageLoads.empty();
    // The old value is kept because both ends of the method compare with it: to lay out again
    // while working, and to hide the browser's stop control when idle.
    const bool stopWasShown = bar.stopShown;
    bar.stopShown = takes || fetching || loading;
    if (fetching)
        jobs.add ("Fetching audio from a link");

    // The larger count is taken, not the sum, so a save that appears in both counts once: 2
    // running saves and 1 clip marked "saving" give 2.
    const int exportingCount = std::max (savesRunning, savingClips);
    const bool exporting = exportingCount > 0;
    // The batch flag ends with the last save; otherwise a later single export would be titled as a
    // batch. The number shown is the save in progress, so 2 done of 5 reads "3 of 5", and the cap
    // keeps 5 done from reading "6 of 5".
    if (! exporting)
        exportingAll = false;
    else if (exportingAll)
        jobs.add (savesInBatch >= 2 ? "Exporting all clips (" + juce::String (std::min (savesDone + 1, savesInBatch)) + " of "
                                          + juce::String (savesInBatch) + ")"
                                    : juce::String ("Exporting all clips"));
    else
        jobs.add (exportingCount >= 2 ? "Exporting " + juce::String (exportingCount) + " clips" : juce::String ("Exporting a clip"));

    const auto& analysis = analysisBatch;
    const bool analysing = analysis.left > 0;
    if (analysing)
        jobs.add (analysis.left >= 2 ? "Analyzing " + juce::String (analysis.left) + " clips" : juce::String ("Analyzing a clip"));

    bar.fullText = jobs.joinIntoString (". ");
    // The label has room for the first job only, cut at its first full stop, so the advice after
    // "from the page" stays in the hint. Three jobs add "+2 more".
    bar.text = jobs.isEmpty() ? juce::String ("Working") : jobs[0].upToFirstOccurrenceOf (".", false, false);
    if (jobs.size() > 1)
        bar.text << "  +" << (jobs.size() - 1) << " more";
    workLabel.setText (bar.text, juce::dontSendNotification);

    const bool working = takes || analysing || exporting || fetching || loading;
    if (working)
    {
        // Keeps an open hint current while the mouse rests on the bar or its children.
        if (workBar != nullptr && workBar->isMouseOver (true))
            showHint (bar.fullText + ".");
        // A note still waiting when work goes on is dropped. The counter step also stops the 8
        // second timer of an earlier note from clearing the status.
        if (analysisBatch.note.isNotEmpty())
        {
            analysisBatch.note = {};
            ++analysisBatch.noteCounter;
        }
        // Outdates a hide timer armed in an earlier idle spell and lets the next one arm its own.
        ++bar.generation;
        bar.rearmPending = false;
        // -1 stands for no known share. The first matching source wins, and a fetch without a
        // percentage keeps -1 even if exports could give one. A 30 s take with a limit of 120 s
        // gives 0.25; 5 analyses with 3 left give 0.4.
        double progress = -1.0;
        if (fetching && fetchProgress >= 0 && fetchProgress <= 100)
            progress = fetchProgress / 100.0;
        else if (takes && maxCaptureSeconds > 0.0 && takeLengthCounts)
            progress = juce::jlimit (0.0, 1.0, longestTake / maxCaptureSeconds);
        else if (fetching)
            progress = -1.0;
        else if (exportingAll && savesInBatch > 1 && savesDone >= 1)
            progress = std::min (1.0, (double) savesDone / savesInBatch);
        else if (analysing && analysis.total >= 2 && analysis.total - analysis.left >= 1)
            progress = std::min (1.0, (double) (analysis.total - analysis.left) / analysis.total);
        bar.progress = progress;
        const bool wasShown = bar.shown;
        // Stamped only when the bar appears, so the minimum display counts from there and not from
        // the latest update.
        if (! wasShown)
            bar.shownAt = juce::Time::getMillisecondCounter();
        bar.shown = true;
        if (workBar != nullptr)
        {
            workBar->setVisible (true);
            workBar->setProgress (0xffe7e9ea, progress);
        }
        workLabel.setVisible (true);
        // Progress updates come through here too, so the window is laid out only when the bar
        // appears or the "Stop" button changes.
        if (! wasShown)
        {
            updateTipBarShown();
            ++bar.layouts;
            resized();
        }
        else if (stopWasShown != bar.stopShown)
            resized();   // the "Stop" button takes or gives back its place
        return;
    }

    if (stopWasShown && browserBar != nullptr)
        browserBar->stopGrab.setVisible (false);
    if (! bar.shown)
    {
        revealAnalysisNote();
        return;
    }
    // A bar shown at 1000 ms with work over at 1200 ms has elapsed 200, so the timer below waits
    // the other 250 ms.
    const auto elapsed = juce::Time::getMillisecondCounter() - bar.shownAt;
    if (elapsed > 449)
    {
        bar.shown = false;
        bar.rearmPending = false;
        ++bar.generation;
        if (workBar != nullptr)
            workBar->setVisible (false);
        workLabel.setVisible (false);
        updateTipBarShown();
        ++bar.layouts;
        resized();
        revealAnalysisNote();
        return;
    }
    // One timer is enough; further idle calls wait for it.
    if (bar.rearmPending)
        return;
    bar.rearmPending = true;
    juce::Component::SafePointer<MainComponent> safe (this);
    const int generation = bar.generation;
    juce::Timer::callAfterDelay ((int) (450 - elapsed), [safe, generation]
                                 {
                                     if (safe == nullptr || ! safe->alive)
                                         return;
                                     // Cleared before the call, or updateWorkBar would return at
                                     // its own pending test if the timer came slightly early.
                                     safe->workBarState.rearmPending = false;
                                     if (safe->workBarState.generation == generation)
                                         safe->updateWorkBar();
                                 });
}

void MainComponent::setWorkProgress (double progress)
{
    if (runningFetches <= 0)
        return;
    // Stored as a whole percent, with -1 for anything outside 0 to 1. The small addition offsets
    // rounding in the product: 0.29 * 100 comes out just below 29 and would otherwise floor to 28.
    fetchProgress = progress >= 0.0 && progress <= 1.0 ? (int) std::floor (progress * 100 + 0.0001) : -1;
    updateWorkBar();
}

// Shows the waiting note once, emptying the field first so that a second call finds nothing. The
// status is cleared 8 seconds later only if no newer note has stepped the counter and the text is
// still this one, so a later message is not wiped.
void MainComponent::revealAnalysisNote()
{
    auto& analysis = analysisBatch;
    if (analysis.note.isEmpty())
        return;
    const auto note = analysis.note;
    const int generation = analysis.noteCounter;
    analysis.note = {};
    setStatus (note);
    juce::Component::SafePointer<MainComponent> safe (this);
    juce::Timer::callAfterDelay (8000, [safe, generation, note]
                                 {
                                     if (safe != nullptr && safe->alive && safe->analysisBatch.noteCounter == generation
                                         && safe->getLastStatusText() == note)
                                         safe->setStatus ({});
                                 });
}
