// Direct-mode link fetch: the placeholder clip, the background yt-dlp run,
// its progress in the status line and its answer.

#include "base/Folders.h"
#include "app/MainComponent.h"
#include "base/DataFolders.h"
#include "base/BackgroundWork.h"
#include "browser/LinkFetch.h"
#include "browser/ToolRunner.h"

#include <cmath>

namespace
{
    // The dashes go and the letters are lowered, so an id reads "fetch-" followed by plain hex
    // digits.
    juce::String newHexUuid() { return juce::Uuid().toString().removeCharacters ("-").toLowerCase(); }

    // The background job gets its own copy of this, so it reads no field of the component from the
    // pool's thread. The pointer to the component is weak because a download can outlast the
    // window.
    struct FetchRequest
    {
        juce::WeakReference<MainComponent> main;
        juce::String link, id, container, description;
        double maxSeconds = 0;
        bool video = false;
        juce::File destination;
        // The value of cancelGeneration at the start. A different value when the answer arrives
        // means the answer is out of date.
        int generation = 0;
    };

    void showFetchProgress (MainComponent& main, double value);
}

// Starts one fetch and returns at once. A link that is not http or https, or that is already being
// fetched, is turned away without a message.
void MainComponent::fetchLink (const juce::String& address, const juce::String& description)
{
    if (closeBegun)
        return;
    if (! address.startsWithIgnoreCase ("http://") && ! address.startsWithIgnoreCase ("https://"))
        return;
    // This holds just the newest link. After an audio fetch of A and then one of B, a second A
    // passes here and is stopped by its placeholder in the search below.
    if (address == lastFetchUrl)
        return;
    for (const auto& clip : clips)
        if (clip.id.startsWith ("fetch-") && clip.pageUrl == address && clip.status == "downloading")
            return;

    FetchRequest request;
    request.main = this;
    request.link = address;
    request.video = browserBar != nullptr && isVideoTake();
    request.container = request.video ? videoFormat() : juce::String();
    request.id = "fetch-" + newHexUuid();
    request.maxSeconds = maxCaptureSeconds;
    request.description = description;
    lastFetchUrl = address;

    // A video gets no row while it downloads. It comes into the list at the end, through
    // importVideoFiles.
    if (! request.video)
    {
        Clip placeholder;
        placeholder.id = request.id;
        placeholder.name = "fetch";
        placeholder.pageUrl = address;
        placeholder.kind = "LINK";
        placeholder.status = "downloading";
        insertClip (0, std::move (placeholder));
        refreshClipViews();
        selectClipRow (0);
    }
    // The progress fields are shared by all running fetches, so a fetch that joins others leaves
    // them alone. With -1 as the last percent, even 0% counts as a change and is shown.
    if (runningFetches == 0)
    {
        fetchProgress = -1;
        lastFetchPercent = -1;
    }
    ++runningFetches;
    setStatus (request.video ? "Downloading the video from that link." : "Fetching audio from that link.");
    updateWorkBar();

    request.destination = request.video && isPortableInstall() ? appFolderChild ("Downloads")
                                                                 : DataFolders::saveFolderAtStart();
    // Read before the job is queued, so a change made while the job still waits in the pool is
    // noticed too.
    request.generation = cancelGeneration.load();

    // The pool deletes the job once it has run, as the true at the end asks. Inside it, whatever
    // touches the component is posted to the message thread.
    downloadPool.addJob (new BackgroundWork::FnJob ([request]
    {
        auto weak = request.main;
        // Called on the pool's thread, which merely copies the weak pointer. It is looked at in
        // the posted call, on the message thread.
        auto onStatus = [weak] (const juce::String& text)
        {
            juce::MessageManager::callAsync ([weak, text]
            {
                if (auto* m = weak.get())
                    m->setStatus (text);
            });
        };
        auto onProgress = [weak] (double value)
        {
            juce::MessageManager::callAsync ([weak, value]
            {
                if (auto* m = weak.get())
                    showFetchProgress (*m, value);
            });
        };
        // Shared, so that copying the posted lambda copies a pointer and not the sound. The data
        // can also be moved out through it, although a lambda's captures are const.
        auto result = std::make_shared<LinkFetchResult>();
        // An exception becomes an error text. If it left the job instead, the answer below would
        // not be posted and runningFetches would stay too high.
        try
        {
            *result = runLinkFetch (request.link, request.maxSeconds, request.video, request.container,
                                    request.destination, onStatus, onProgress, request.generation);
        }
        catch (...)
        {
            *result = {};
            result->error = request.video ? "Could not download the video from that link" : "Could not fetch audio from that link";
        }

        juce::MessageManager::callAsync ([request, result]
        {
            auto* main = request.main.get();
            if (main == nullptr)
                return;
            // An outdated answer is dropped before it can touch the counter, the clips or the
            // status line.
            if (cancelGeneration.load() != request.generation)
            {
                main->updateWorkBar();
                return;
            }
            // The floor at zero keeps the count usable for the "first fetch" test in fetchLink. If
            // other fetches still run, their next report fills in the progress again.
            main->runningFetches = std::max (0, main->runningFetches - 1);
            main->fetchProgress = -1;
            main->lastFetchPercent = -1;
            if (! main->alive)
            {
                main->updateWorkBar();
                return;
            }
            // A newer fetch may have put its own link here, so it is cleared only for this link.
            // Once cleared, the same link can be fetched again.
            if (main->lastFetchUrl == request.link)
                main->lastFetchUrl = {};

            if (request.video)
            {
                const juce::File saved (result->savedFile.isNotEmpty() ? juce::File (result->savedFile) : juce::File());
                const bool exists = result->savedFile.isNotEmpty() && saved.existsAsFile();
                // An error text comes first. Without one, a missing file still counts as a failed
                // download.
                main->setStatus (result->error.isNotEmpty() ? result->error
                                 : exists ? "Saved the video into " + saved.getParentDirectory().getFileName() + ": " + saved.getFileName()
                                          : juce::String ("Could not download the video from that link"));
                main->updateWorkBar();
                if (result->error.isEmpty() && exists)
                    main->importVideoFiles ({ saved });
                return;
            }
            if (result->error.isEmpty() && result->data.getSize() > 0)
            {
                // The capture carries the placeholder's id, which ties the sound to the row made
                // at the start.
                MainComponent::Capture capture;
                capture.id = request.id;
                capture.name = result->title;
                capture.pageUrl = request.link;
                capture.pageTitle = "Fetch";
                capture.format = "file";
                capture.description = result->description.isNotEmpty() ? result->description : request.description.trim();
                main->addDownloadedFile (std::move (capture), std::move (result->data), {});
                main->updateWorkBar();
                return;
            }
            // Nothing came: the placeholder goes, and the status line says why.
            main->eraseClipRow (main->clipIndexById (request.id));
            main->setStatus (result->error.isNotEmpty() ? result->error : juce::String ("Could not fetch audio from that link"));
            main->updateWorkBar();
        });
    }), true);
}

namespace
{
// Runs on the message thread. A report that arrives after the last fetch has ended finds the count
// at zero and is dropped, so it cannot overwrite the final status.
void showFetchProgress (MainComponent& main, double value)
{
    if (! main.alive || main.runningFetches <= 0)
        return;
    const bool video = main.browserBar != nullptr && main.isVideoTake();
    if (value < 0 || value > 1)
    {
        // Values outside 0 to 1 mean that no percentage is known. The mark -2 differs from -1 and
        // from every percent, so the "Preparing" text is written once and not at each report.
        if (main.lastFetchPercent != -2)
        {
            main.lastFetchPercent = -2;
            main.setStatus (video ? "Preparing the video." : "Preparing the audio.");
        }
    }
    else
    {
        // The small addition makes up for rounding: 0.29 * 100 comes out just under 29 in floating
        // point and would otherwise be shown as 28.
        const int percent = juce::jlimit (0, 100, (int) std::floor (value * 100 + 0.0001));
        if (percent != main.lastFetchPercent)
        {
            main.lastFetchPercent = percent;
            main.setStatus ((video ? "Downloading the video, " : "Fetching audio, ") + juce::String (percent) + "%.");
        }
    }
    // The bar gets each report, while the status text changes only with a whole percent.
    main.setWorkProgress (value);
}
}
