// Page arrival and preparation, the list refresh, the page volume calls and
// the per-site top crop of the main component.

#include "app/MainComponent.h"
#include "browser/BrowserBar.h"
#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"
#include "browser/PageCropper.h"
#include "browser/PageScripts.h"

// An arrival that is not an error page runs preparePage first and ends any page recording. After
// that an about: page is sent on to shellAddress, an internal page matters only while the address
// field is empty, and any other non-empty address becomes pageAddress. All but the about: case end
// by refreshing the star and the crop.
void MainComponent::pageArrived (const juce::String& address)
{
    // The browser's own error pages change nothing.
    if (browserBar == nullptr || address.startsWithIgnoreCase ("chrome-error:")
        || (address.startsWithIgnoreCase ("data:") && address.containsIgnoreCase ("Error code:")))
        return;

    preparePage();

    // A page recording cannot go on across a page change.
    if (pageRecording)
    {
        setPageRecording (false);
        pageRecordingTake = {};
        bool changed = false;
        for (auto& clip : clips)
            if (clip.status == "capturing")
            {
                // The recording ends here, so a clip left at "capturing" would keep that status.
                // The flag gathers the changes into one refresh after the loop, or none when no
                // clip was caught.
                clip.status = "incomplete capture";
                changed = true;
            }
        if (changed)
            refreshClipViews();
        setStatus ("Recording stopped because the page changed");
    }

    if (address.startsWithIgnoreCase ("about:"))
    {
        if (pageBrowser != nullptr)
        {
            // The return after this leaves the address bar, pageAddress and the crop as they were.
            pageBrowser->evaluateJavascript (MainHelpers::shellPaintScript());
            pageBrowser->goToURL (shellAddress);
        }
        return;
    }

    // What the user is typing in the address bar stays as typed: the bar
    // takes the page's address when it loses the focus (syncAddressBar).
    auto& field = browserBar->address;
    // Passing true counts focus in a child of the field as well, not just in the field itself.
    const bool typing = field.hasKeyboardFocus (true);
    if (MainHelpers::isInternalPageUrl (address))
    {
        // With text already in the field, an internal page changes neither the bar nor the
        // browser's address.
        if (field.getText().trim().isEmpty())
        {
            if (! typing)
            {
                field.setText (defaultStartPage(), juce::dontSendNotification);
                field.setCaretPosition (0);
            }
            hideHomePanel();
            if (pageBrowser != nullptr)
                pageBrowser->goToURL (defaultStartPage());
        }
    }
    else if (address.isNotEmpty())
    {
        if (! typing)
        {
            field.setText (address, juce::dontSendNotification);
            field.setCaretPosition (0);
        }
        pageAddress = address;
        MainHelpers::rememberPageUrl (address);
        hideHomePanel();
        showBrowserPane();
        // The wait the status line told of is over.
        if (lastStatusText == browserStartingText)
            setStatus ("Opened " + address);
    }

    refreshStar();
    restorePageCrop();
}

// Changes only the flag and its button. A caller that ends a recording has to deal with the take
// and its clips itself, as pageArrived does.
void MainComponent::setPageRecording (bool on)
{
    pageRecording = on;
    refreshRecordButton();
}

// Gives a newly arrived document what the app had told the one before it: the capture script goes
// first, then the take mode, the length limit and the volume.
void MainComponent::preparePage()
{
    if (pageBrowser == nullptr)
        return;
    // The gain of the last page's player must not go on shaping the preview, so it returns to
    // neutral before applyPreviewGain runs.
    sitePlayerGain = 1.0f;
    sitePlayerPlaying = false;
    if (matchPageVolume)
        applyPreviewGain();
    // The frame already runs the script from its start; this reaches a
    // document that came up without it.
    pageBrowser->evaluateJavascript (MainHelpers::withPageEntry (MainHelpers::pageCaptureScript()));
    sendTakeModeToPage();
    sendMaxCaptureLength();
    setPageVolume();
    requestPageAudioReport();
}

// The app's own views are refreshed before the page is asked, so they are up to date even with no
// browser or no answer.
void MainComponent::refreshList()
{
    refreshClipViews();
    refreshWave();
    updateWorkBar();
    refreshMasterDial();
    if (pageBrowser == nullptr)
    {
        setStatus ("Open a page, then play the sound again.");
        return;
    }
    // The answer comes back later, when this component may already be gone; the safe pointer then
    // reads as null and the answer is dropped.
    juce::Component::SafePointer<MainComponent> safe (this);
    pageBrowser->evaluateJavascript (MainHelpers::refreshListCall(), [safe] (EvaluationResult r)
                                     {
                                         if (safe == nullptr || r.getError() != nullptr)
                                             return;
                                         const auto* v = r.getResult();
                                         if (v != nullptr && v->toString() == "missing")
                                             safe->setStatus ("Reload the page, then play the sound again.");
                                     });
}

void MainComponent::requestPageAudioReport()
{
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript (MainHelpers::ownReportWalker());
}

//==============================================================================
juce::String MainComponent::currentSiteHost() const
{
    return MainHelpers::hostOfAddress (currentAddress());
}

// Keeps 80 px of the browser below the crop, but does not go under 120: a height of 150 leaves 70,
// which is raised to 120.
int MainComponent::maxPageCrop() const
{
    if (pageBrowser == nullptr)
        return 400;
    return juce::jlimit (120, MainHelpers::maxTopCrop, pageBrowser->getHeight() - 80);
}

juce::String MainComponent::pageCropHint() const
{
    if (pageCrop <= 0)
        return "Drag down to hide the top of the page. Double-click to show it again.";
    return "Hiding " + juce::String (pageCrop) + "px. Drag to adjust, or double-click to show the page.";
}

// Limits the wish, then updates the bar, the hint and the page. A negative px means no crop; a
// browser 600 px high allows at most 520, or maxTopCrop if that is less. Nothing is stored until
// savePageCrop runs.
void MainComponent::setPageCrop (int px)
{
    const int browserRoom = pageBrowser != nullptr ? pageBrowser->getHeight() - 80 : 400;
    const int wanted = px < 0 ? 0 : juce::jmin (px, MainHelpers::maxTopCrop, juce::jmax (120, browserRoom));
    if (wanted == pageCrop)
        return;
    const int old = pageCrop;
    pageCrop = wanted;
    if (pageCropper != nullptr)
        pageCropper->repaint();
    showHint (pageCropHint());
    // A step of one or two pixels, such as 100 to 102, changes the number and the hint but sends
    // no script. Zero is sent whatever the step, so that the top of the page comes back.
    if (wanted == 0 || std::abs (wanted - old) > 2)
        applyPageCrop();
}

void MainComponent::applyPageCrop()
{
    if (pageBrowser == nullptr || currentSiteHost().isEmpty())
        return;
    pageBrowser->evaluateJavascript (MainHelpers::applyCropScript (pageCrop));
}

// The crop is stored by host, so pages of one site share it. A crop of 0 is stored too and
// replaces an earlier one.
void MainComponent::savePageCrop()
{
    const auto host = currentSiteHost();
    if (host.isEmpty())
    {
        setStatus ("Open a page, then drag the bar above it to hide the top.");
        return;
    }
    MainHelpers::storeSiteCrop (host, pageCrop);
    setStatus (pageCrop <= 0 ? juce::String ("The top of this site is visible.")
                             : "Hiding " + juce::String (pageCrop) + "px at the top of this site. Double-click the bar to show it again.");
}

void MainComponent::restorePageCrop()
{
    const auto host = currentSiteHost();
    pageCrop = MainHelpers::storedSiteCrop (host);
    if (pageCropper != nullptr)
        pageCropper->repaint();
    // Any later restore supersedes the re-applications still pending.
    const int generation = ++cropRestoreGeneration;
    if (host.isEmpty())
        return;
    // A crop of 0 is also sent once, but needs no repeats, so the method ends after it.
    applyPageCrop();
    if (pageCrop <= 0)
        return;
    juce::Component::SafePointer<MainComponent> safe (this);
    // Both repeats send the pageCrop of their own moment, not the one restored here, so a drag
    // made meanwhile is not undone.
    for (int delay : { 500, 1400 })
        juce::Timer::callAfterDelay (delay, [safe, generation]
                                     {
                                         if (safe != nullptr && safe->cropRestoreGeneration == generation)
                                             safe->applyPageCrop();
                                     });
}
