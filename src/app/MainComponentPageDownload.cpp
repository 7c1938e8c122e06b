// Page media the program downloads itself: the "url" message, the download
// job on the work pool and the hand-over of the bytes to the capture
// assembly.

#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "base/JsonFields.h"
#include "browser/PageCaptureHelpers.h"
#include "browser/PageCaptureMessages.h"
#include "browser/PageDownload.h"

// Checks the message before anything is shown, then adds a clip row and starts the download in the
// background. The Capture travels with the job and comes back to addDownloadedFile with the bytes.
void MainComponent::noteUrl (const juce::var& message)
{
    using namespace PageMessages;
    Capture c;
    c.id = textField (message, "id");
    c.name = MainHelpers::cleanClipName (textField (message, "name").trim());
    c.pageUrl = textField (message, "pageUrl");
    c.pageTitle = textField (message, "pageTitle");
    c.description = textField (message, "description").trim();
    c.sourceUrl = textField (message, "sourceUrl");
    c.mime = textField (message, "mime");
    c.loop = JsonFields::jsonBool (message, "loop");
    c.format = "file";
    if (c.id.isEmpty() || c.sourceUrl.isEmpty())
        return;
    // Only web addresses, and local hosts only for pages on a local host.
    if (! PageDownload::mayFetch (c.pageUrl, c.sourceUrl, false))
        return;
    if (c.name.isEmpty())
        c.name = "clip";

    // A repeated message for the same id keeps the existing row and does not add a second one.
    if (clipIndexById (c.id) < 0)
    {
        Clip clip;
        clip.id = c.id;
        clip.name = c.name;
        clip.pageUrl = c.pageUrl;
        clip.pageTitle = c.pageTitle;
        clip.loop = c.loop;
        clip.status = "downloading";
        insertClip (0, std::move (clip));
        refreshClipViews();
        selectClipRow (0);
    }
    setStatus ("Downloading " + c.name);
    updateWorkBar();

    // The window may close during the download. The job only carries the weak reference, which is
    // followed back on the message thread.
    juce::WeakReference<MainComponent> weak (this);
    // The job remembers the counter's value at the start. If it was 3 and is now 4, the fetch is
    // told to stop.
    const int generation = cancelGeneration.load();
    downloadPool.addJob (new BackgroundWork::FnJob ([weak, c, generation]
    {
        auto result = PageDownload::fetch (c.pageUrl, c.sourceUrl, [generation] { return cancelGeneration.load() != generation; });
        // Held by a shared pointer so that the callback can be copied without copying the whole
        // file.
        auto bytes = std::make_shared<juce::MemoryBlock> (std::move (result.bytes));
        juce::MessageManager::callAsync ([weak, c, bytes, error = result.error]
        {
            if (auto* main = weak.get())
                main->addDownloadedFile (c, std::move (*bytes), error);
        });
    }), true);
}

void MainComponent::addDownloadedFile (Capture capture, juce::MemoryBlock bytes, const juce::String& error)
{
    if (! alive)
        return;
    // Looked up again because rows can move or be removed during the download. If the row is gone,
    // the bytes are dropped.
    const int row = clipIndexById (capture.id);
    if (row < 0)
        return;
    if (error.isEmpty() && bytes.getSize() > 0)
    {
        capture.format = "file";
        capture.ended = true;
        capture.done = false;
        // The whole file is stored as chunk 0 of 1, so finishCapture can treat it like a capture
        // that arrived in pieces.
        capture.expectedChunks = 1;
        capture.chunks.clear();
        capture.chunks[0] = std::move (bytes);
        // The id is copied first, because capture is moved from on the next line and finishCapture
        // still needs it.
        const auto id = capture.id;
        captures[id] = std::move (capture);
        finishCapture (id);
        return;
    }
    // A failed download keeps its row and shows the reason there. No error but no bytes counts as
    // a failure too.
    clips[(size_t) row].status = error.isNotEmpty() ? error : juce::String ("empty download");
    refreshClipViews();
    setStatus (error == "too large" ? juce::String ("That sound file is too large to download.")
               : error.isNotEmpty()  ? error
                                     : juce::String ("Download was empty"));
}
