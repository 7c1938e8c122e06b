// The main component's share of page capture: the page-message dispatcher,
// the take records and their assembly into finished clips, the stall rule,
// Stop for takes and the capture length.

#include "app/MainComponent.h"
#include "clips/ClipListOps.h"
#include "browser/ChromiumBridge.h"
#include "base/JsonFields.h"
#include "base/JsonRead.h"
#include "browser/PageBrowser.h"
#include "browser/PageCaptureHelpers.h"
#include "browser/PageCaptureMessages.h"
#include "audio/Mp3Frames.h"
#include "clips/MetadataLines.h"
#include "export/TagReader.h"
#include "audio/AudioFileHelpers.h"
#include "transport/AvAudioReader.h"

#include <cmath>

// stopGrabbing raises this by one, so work that remembers the earlier value can tell that it was
// cancelled. Being atomic, it can be read from another thread.
std::atomic<int> cancelGeneration { 0 };

namespace
{
    using namespace PageMessages;

    // The silence allowed after a take's last begin, chunk or end message before
    // flushStalledCaptures closes it.
    constexpr juce::uint32 stallMs = 15000;
    // The upper limit for a decoded take. It lies below the largest int, about 2.1 billion, so a
    // frame count that passes the check can be cast to int.
    constexpr juce::int64 maxFileFrames = 172800000;

    class CaptureTick : public juce::Timer
    {
    public:
        explicit CaptureTick (std::function<void()> f) : tick (std::move (f)) {}
        void timerCallback() override { tick(); }

    private:
        std::function<void()> tick;
    };

    // Tells takes sampled from the page from link fetches ("fetch-") and input recordings ("in-").
    // In deliverCapture the answer decides on the duplicate search, the wording of the status line
    // and the selection of the finished row.
    bool isPageTake (const juce::String& id)
    {
        return id.startsWith ("play-") || id.startsWith ("c") || id.startsWith ("u");
    }
}

//==============================================================================
void MainComponent::initPageCapture()
{
    juce::Component::SafePointer<MainComponent> safe (this);
    captureTick = std::make_unique<CaptureTick> ([safe]
                                                 {
                                                     if (safe != nullptr && safe->alive)
                                                         safe->flushStalledCaptures();
                                                 });
    // Ticks once a second on the message thread, where the page messages are handled too, so the
    // capture records need no lock.
    captureTick->startTimer (1000);
    alive = true;
}

//==============================================================================
void MainComponent::receivePagePush (const juce::Array<juce::var>& args, std::function<void (juce::var)> completion)
{
    // The page never waits for an answer.
    if (completion)
        completion (juce::var());
    // A deep copy: the handler runs after this call has returned, when the caller's array may have
    // gone.
    const juce::var message = args.isEmpty() ? juce::var() : args.getReference (0).clone();
    juce::WeakReference<MainComponent> weak (this);
    // Handling is put off to a later turn of the message loop. If the component is deleted before
    // then, the weak reference is null and the message is dropped.
    juce::MessageManager::callAsync ([weak, message]
                                     {
                                         if (auto* main = weak.get())
                                             main->handlePageMessage (message);
                                     });
}

void MainComponent::handlePageMessage (const juce::var& value)
{
    if (! alive)
        return;
    // The page may send an object or its JSON text. Whatever does not end up as an object is
    // ignored by the next test.
    const juce::var message = value.isString() ? JsonRead::parse (value.toString()) : value;
    if (message.getDynamicObject() == nullptr)
        return;
    const auto op = textField (message, "op");

    // Notes the time of the latest message for the stall rule. Zero means "no activity noted"
    // there, so a counter value of 0 is raised to 1. It runs after the handler because begin or
    // chunk may first have to create the record.
    const auto stamp = [this, &message]
    {
        const auto it = captures.find (textField (message, "id"));
        if (it != captures.end())
            it->second.lastActivity = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    };

    if (op == "begin")
    {
        beginCapture (message);
        stamp();
    }
    else if (op == "chunk")
    {
        receiveCaptureChunk (message);
        stamp();
    }
    else if (op == "end")
    {
        endCapture (message);
    }
    else if (op == "url")
    {
        noteUrl (message);
    }
    else if (op == "loading" || op == "loaded")
    {
        // pageLoads maps a sound's id to its name while it loads. A repeated "loading" replaces
        // the name, and "loaded" takes the entry out.
        const auto id = textField (message, "id");
        if (id.isEmpty())
            return;
        if (op == "loading")
            pageLoads[id] = MainHelpers::cleanClipName (textField (message, "name").trim());
        else
            pageLoads.erase (id);
        updateWorkBar();
    }
    else if (op == "info")
    {
        setStatus (textField (message, "message"));
    }
    else if (op == "screenshot") takeScreenshot();
    else if (op == "find") openFindBar();
    else if (op == "undo") undo();
    else if (op == "redo") redo();
    else if (op == "rename") renameSelected();
    else if (op == "own")
    {
        // Accepts numbers alone; a missing gain or a text is ignored rather than read as zero.
        const auto gain = message.getProperty ("gain", {});
        if (! (gain.isInt() || gain.isInt64() || gain.isDouble()))
            return;
        const double g = gain;
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (! (g >= 0.0 && g <= 1.0))
            return;
        const bool playing = JsonFields::jsonBool (message, "playing");
        // A player that is not playing cannot override one that is: with 0.3 noted from a playing
        // one, an idle player's 0.8 is ignored.
        if (playing || ! sitePlayerPlaying)
        {
            sitePlayerGain = (float) g;
            sitePlayerPlaying = playing;
            if (matchPageVolume)
                applyPreviewGain();
        }
    }
    else if (op == "location")
    {
        // Sounds that the previous page announced may not get their "loaded" message after a move,
        // so the list is emptied to keep them from showing as loading for good.
        if (! pageLoads.empty())
        {
            pageLoads.clear();
            updateWorkBar();
        }
        notePageLocation (textField (message, "url"));
    }
    else if (op == "direct")
    {
        // The page keeps its own copy of the mode, which may lag behind the chooser; the chooser
        // decides.
        if (! isDirectMode())
            return;
        const auto page = textField (message, "pageUrl").trim();
        const auto source = textField (message, "sourceUrl").trim();
        // The page's address is preferred and the sound's own address is the fallback. When
        // neither can be fetched, the message has no effect.
        const auto target = isFetchableLink (page) ? page : isFetchableLink (source) ? source : juce::String();
        if (target.isNotEmpty())
            fetchLink (target, textField (message, "description"));
    }
}

//==============================================================================
void MainComponent::beginCapture (const juce::var& message)
{
    const auto id = textField (message, "id");
    if (id.isEmpty())
        return;
    // Creates the record, or fills in one that an early chunk has already made; chunks stored
    // there are kept.
    auto& c = captures[id];
    c.id = id;
    c.name = MainHelpers::cleanClipName (textField (message, "name").trim());
    c.pageUrl = textField (message, "pageUrl");
    c.pageTitle = textField (message, "pageTitle");
    c.description = textField (message, "description").trim();
    c.sourceUrl = textField (message, "sourceUrl");
    c.format = textField (message, "format");
    c.mime = textField (message, "mime");
    c.sampleRate = rateField (message, "sampleRate");
    c.channels = channelField (message, "channels");
    c.frames = int64Field (message, "frames");
    c.loop = JsonFields::jsonBool (message, "loop");
    if (c.name.isEmpty())
        c.name = "clip";

    // A repeated begin for the same id refreshes the record above but adds no second row.
    if (clipIndexById (id) < 0)
    {
        Clip clip;
        clip.id = id;
        clip.name = c.name;
        clip.pageUrl = c.pageUrl;
        clip.pageTitle = c.pageTitle;
        clip.loop = c.loop;
        // stopGrabbing looks for this status to find the takes it has to end.
        clip.status = "capturing";
        clip.sampleRate = c.sampleRate;
        clip.channels = c.channels;
        insertClip (0, std::move (clip));
        refreshClipViews();
        selectClipRow (0);
    }
    setStatus ("Capturing " + c.name);
    updateWorkBar();
}

void MainComponent::receiveCaptureChunk (const juce::var& message)
{
    const auto id = textField (message, "id");
    if (id.isEmpty())
        return;
    const auto seq = message.getProperty ("seq", {});
    int index = 0;
    // A chunk without a whole-number position cannot be placed and is dropped. Decoding also comes
    // before the record is touched, so bad data leaves no empty record behind.
    if (! wholeNumber (seq, index))
        return;
    juce::MemoryBlock bytes;
    if (! decodeBase64 (textField (message, "b64"), bytes))
        return;
    // A chunk may arrive before its begin message, so the record is created here if need be.
    auto& c = captures[id];
    if (c.id.isEmpty())
        c.id = id;
    if (c.done)
        return;   // finished once; late data is not kept
    // The sequence number is the key, so chunks may arrive in any order, and one sent twice
    // replaces itself without raising the count.
    c.chunks[index] = std::move (bytes);
    // Reads the bytes from the map because the local block was just moved from, and runs before
    // finishCapture, which empties the map when the take is complete.
    addCapturePeaks (id, c.chunks[index]);
    // Tried after each stored chunk, because the end message may already have come and this may be
    // the one that was missing.
    finishCapture (id);
}

void MainComponent::endCapture (const juce::var& message)
{
    const auto id = textField (message, "id");
    if (id.isEmpty())
        return;
    auto& c = captures[id];
    if (c.id.isEmpty())
        c.id = id;
    c.ended = true;
    // The announced number of chunks. If fewer have arrived, finishCapture returns and a later
    // chunk completes the take.
    c.expectedChunks = clampedInt (message.getProperty ("count", {}));
    // The stall rule also ends takes whose announced chunks never come.
    c.lastActivity = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
    finishCapture (id);
}

//==============================================================================
namespace
{
    // Puts a failed take's reason in its row. A take whose row has been removed meanwhile needs no
    // message, so a missing row is ignored.
    void setRowStatus (MainComponent& main, const juce::String& id, const juce::String& status)
    {
        const int row = main.clipIndexById (id);
        if (row < 0)
            return;
        // A link fetch whose file cannot be read brought nothing: no row
        // stays, and the status line says why.
        if (id.startsWith ("fetch-"))
        {
            main.eraseClipRow (row);
            main.setStatus ("Could not fetch audio from that link: the downloaded file could not be read");
            return;
        }
        main.clips[(size_t) row].status = status;
        main.refreshClipViews();
    }
}

void MainComponent::finishCapture (const juce::String& id)
{
    const auto it = captures.find (id);
    if (it == captures.end())
        return;
    auto& c = it->second;
    // Lets a take through once: it must have ended, not be done, and hold exactly the announced
    // number of chunks. It is called after each chunk and after the end message, so their order
    // does not matter.
    if (c.done || ! c.ended || c.expectedChunks < 0 || (size_t) c.expectedChunks != c.chunks.size())
        return;

    auto bytes = std::make_shared<juce::MemoryBlock>();
    // The right count does not prove a whole take: chunks 0, 1 and 3 with a count of 3 pass the
    // test above. The join's own answer decides.
    const bool whole = MainHelpers::joinCaptureChunks (c.chunks, c.expectedChunks, *bytes);
    // Set before the outcome is known, so a take that fails below is not tried again and later
    // chunks are ignored. The separate chunks are then released, since the joined block holds the
    // data.
    c.done = true;
    std::map<int, juce::MemoryBlock>().swap (c.chunks);
    if (! whole)
    {
        setRowStatus (*this, id, "incomplete capture");
        return;
    }
    if (bytes->getSize() == 0)
    {
        setRowStatus (*this, id, "empty");
        return;
    }

    // Raw interleaved 32-bit floats carry no header, so the rate and channel count come from the
    // begin message.
    if (c.format == "f32")
    {
        // Takes of more than 8 channels keep their first 8.
        const int stride = c.channels;
        const int kept = juce::jmin (stride, 8);
        // Four bytes per sample: 3200 bytes of stereo give 3200 / 8 = 400 frames. An incomplete
        // frame at the end is dropped, and a channel count below 1 gives 0 frames instead of a
        // division by zero.
        const auto frames = stride > 0 ? bytes->getSize() / (4 * (size_t) stride) : 0;
        // The frame count is checked before it is cast to int below. The rate test is negated so
        // that NaN is refused along with zero.
        if (stride < 1 || frames < 1 || frames > (size_t) maxFileFrames || ! (c.sampleRate > 0))
        {
            setRowStatus (*this, id, "could not read samples");
            return;
        }
        auto audio = std::make_shared<juce::AudioBuffer<float>> (kept, (int) frames);
        // The stride steps over whole frames while fewer channels may be copied: with 10 channels,
        // 8 are taken and 2 skipped in each frame.
        deinterleaveFloats (static_cast<const char*> (bytes->getData()), stride, kept, (int) frames, *audio);
        c.bitDepth = 32;
        c.bitFloat = true;
        if (c.quality.isEmpty())
            c.quality = "Page audio " + rateLabel (c.sampleRate);
        deliverCapture (c, std::move (audio), nullptr, {});
        return;
    }

    const bool mp3 = MainHelpers::looksLikeMp3 (bytes->getData(), bytes->getSize(), c.mime);
    // MP4 and WebM go to their own reader first: the general readers may
    // take some of them for something else.
    std::unique_ptr<juce::AudioFormatReader> reader;
    // The stream reads the joined block in place, without a copy, so the block has to outlive the
    // reader.
    if (AvAudioFormat::looksLikeOwnContainer (bytes->getData(), bytes->getSize()))
        reader.reset (AvAudioFormat().createReaderFor (new juce::MemoryInputStream (*bytes, false), true));
    // A second attempt, with a fresh stream from the first byte, for data that is in neither
    // container or that the container reader refused.
    if (reader == nullptr)
        reader.reset (formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (*bytes, false)));
    if (reader == nullptr)
    {
        setRowStatus (*this, id, "could not read audio");
        return;
    }
    const auto formatName = reader->getFormatName();
    const bool mp3Format = formatName.containsIgnoreCase ("mp3");
    const int frameSize = mp3Format ? MainHelpers::mp3FrameSamples (bytes->getData(), bytes->getSize()) : 1152;
    // Samples are limited to maxFileFrames. The MP3 trimming that follows may shorten the buffer,
    // so the test for an empty result comes after it.
    auto audio = MainHelpers::readAllSamples (*reader, frameSize, maxFileFrames);
    if (mp3Format && audio != nullptr)
        MainHelpers::trimMp3GapsInPlace (*audio, bytes->getData(), bytes->getSize());
    if (audio == nullptr || audio->getNumSamples() < 1 || ! (reader->sampleRate > 0))
    {
        setRowStatus (*this, id, "could not read audio");
        return;
    }
    // A lossy file has no bit depth of its own; a video's bit rate is its
    // sound stream's, not the whole file's.
    const bool lossy = MainHelpers::isLossyFormat (formatName);
    const auto streamBytes = AvAudioFormat::soundStreamBytes (*reader);
    c.sampleRate = reader->sampleRate;
    // Zero stands for "no bit depth". The record now takes its rate, depth and channels from the
    // decoded file, replacing what the begin message said.
    c.bitDepth = lossy ? 0 : (int) reader->bitsPerSample;
    c.bitFloat = ! lossy && reader->usesFloatingPointData;
    c.channels = audio->getNumChannels();
    // An MP3's bit rate is its frames', not the file's: a cover picture is no sound.
    const auto frames = mp3Format ? MainHelpers::mp3Frames (bytes->getData(), bytes->getSize()) : MainHelpers::Mp3Frames();
    // Size and length are chosen in step: an MP3 uses its frames' bytes and seconds, other files
    // the sound stream's bytes if known (0 or more), and otherwise the whole file over the decoded
    // length.
    c.quality = MainHelpers::qualityText (formatName, frames.seconds > 0 ? frames.bytes
                                                      : streamBytes >= 0 ? streamBytes : (juce::int64) bytes->getSize(),
                                          c.bitDepth, c.bitFloat, c.sourceUrl,
                                          frames.seconds > 0 ? frames.seconds : audio->getNumSamples() / c.sampleRate,
                                          c.sampleRate);

    auto clipName = c.name;
    // A name typed during the capture wins over the page's name when the tags are read.
    if (const int row = clipIndexById (id); row >= 0 && clips[(size_t) row].nameEdited)
        clipName = clips[(size_t) row].name;
    auto tags = readTagsFromBytes (bytes->getData(), bytes->getSize(), &reader->metadataValues, clipName);
    // Released after its metadata has been read and before the block it reads from is handed on.
    reader.reset();
    // The original bytes go along when the data looks like MP3; for other formats the clip gets
    // the decoded samples alone.
    deliverCapture (c, std::move (audio), mp3 ? bytes : nullptr, std::move (tags));
}

//==============================================================================
void MainComponent::deliverCapture (Capture& capture, std::shared_ptr<juce::AudioBuffer<float>> audio, SharedBytes bytes,
                                    FileTagList tags)
{
    const double rate = capture.sampleRate;
    // Last gate for both paths of finishCapture. A rate of zero or NaN stops here, before it is
    // used as a divisor.
    if (! alive || audio == nullptr || audio->getNumSamples() < 1 || ! (rate > 0))
        return;

    // The capture length.
    bool cut = false;
    // Zero means no limit.
    if (maxCaptureSeconds > 0)
    {
        // At 48000 Hz and a limit of 30 seconds, 1440000 frames are kept. The value is clamped to
        // the buffer's length before the cast, so a long limit cannot overflow the int.
        const auto keep = (int) juce::jlimit<double> (1.0, (double) audio->getNumSamples(), std::round (rate * maxCaptureSeconds));
        if (keep < audio->getNumSamples())
        {
            auto shorter = std::make_shared<juce::AudioBuffer<float>> (audio->getNumChannels(), keep);
            for (int ch = 0; ch < audio->getNumChannels(); ++ch)
                shorter->copyFrom (ch, 0, *audio, ch, 0, keep);
            audio = std::move (shorter);
            // The original bytes still hold the uncut sound and would no longer match the samples.
            bytes = nullptr;
            cut = true;
        }
    }

    const bool link = capture.id.startsWith ("fetch-");
    double seconds = audio->getNumSamples() / rate;
    // Short takes, up to 3 seconds, lose the silence around them; a link's file is left as it
    // came. The length is worked out again because the kind below depends on it.
    if (! link && seconds > 0 && seconds <= 3 && audio->getNumSamples() > 31)
    {
        audio = MainHelpers::trimCaptureSilence (audio, rate);
        seconds = audio->getNumSamples() / rate;
    }
    const juce::String kind = link ? juce::String ("LINK") : ClipRules::automaticKind (capture.loop, seconds);

    // The row may have been removed while the data was on its way. The take is then dropped.
    int row = clipIndexById (capture.id);
    if (row < 0)
        return;

    if (isPageTake (capture.id))
    {
        const auto preview = MainHelpers::monoPreview8k (*audio, rate);
        // A preview of fewer than 64 samples is too short to compare, so the loop does not run and
        // the take is kept.
        for (size_t i = 0; i < clips.size() && preview.size() >= 64; ++i)
        {
            const auto& other = clips[i];
            if ((int) i == row || ! other.hasAudio())
                continue;
            // The length comparison is cheap and comes first, so that previews are built and
            // correlated just for clips of a similar length.
            const double otherSeconds = other.numSamples() / other.sampleRate;
            if (! MainHelpers::lengthsMayMatch (seconds, otherSeconds))
                continue;
            if (MainHelpers::previewCorrelation (preview, MainHelpers::monoPreview8k (*other.audio, other.sampleRate)) < 0.99)
                continue;

            // Copied before the erase, because removing a row shifts the list and the reference to
            // the other clip may then point elsewhere.
            const auto existingId = other.id;
            const auto existingName = other.name;
            eraseClipRow (row);
            setStatus (existingName.isEmpty() ? juce::String ("That sound is already in the list. Play the next one.")
                                              : "That sound is already in the list as \"" + existingName + "\". Play the next one.");
            // The earlier clip's row number may have changed with the erase, so it is looked up
            // again by id.
            selectClipRow (clipIndexById (existingId));
            return;
        }
    }

    auto& clip = clips[(size_t) row];
    // A name the user typed during the capture stays.
    if (! clip.nameEdited && capture.name.isNotEmpty())
        clip.name = capture.name;
    clip.pageUrl = capture.pageUrl;
    clip.pageTitle = capture.pageTitle;
    clip.loop = capture.loop;
    clip.kind = kind;
    clip.sampleRate = rate;
    clip.bitDepth = capture.bitDepth;
    clip.bitFloat = capture.bitFloat;
    // The quality text known from the data comes first, then "Recorded" and the rate for an input
    // recording, and otherwise nothing.
    clip.quality = capture.quality.isNotEmpty() ? capture.quality
                   : capture.id.startsWith ("in-") ? "Recorded " + rateLabel (rate)
                                                   : juce::String();
    clip.seconds = seconds;
    clip.channels = audio->getNumChannels();
    clip.audio = audio;
    clip.audioDirty = true;
    // The crop starts as the whole sound. For a clip with a page address the quiet ends are
    // trimmed next, so that call has to follow these two lines.
    clip.cropStart = 0;
    clip.cropEnd = audio->getNumSamples();
    if (clip.pageUrl.isNotEmpty())
        MainHelpers::trimQuietEnds (clip);
    // Both peak lists described the unfinished take and no longer match the final samples.
    clip.peaks.clear();
    clip.capturePeaks.clear();
    clip.sourceBytes = std::move (bytes);
    clip.fileTags = std::move (tags);
    // The page's description becomes a tag when the file brought none. Besides the tag lookup, the
    // labels are compared without regard to case, so the loop prevents a second line.
    if (capture.description.isNotEmpty() && MainHelpers::descriptionTag (clip).isEmpty())
    {
        bool hasLine = false;
        for (const auto& line : clip.fileTags)
            hasLine = hasLine || line.label.equalsIgnoreCase ("Description");
        if (! hasLine)
            MainHelpers::setFileTag (clip.fileTags, "Description", MainHelpers::singleLine (capture.description));
    }
    // Built up from the name, then the page title and address where present, joined by " | ": for
    // example "Rain | Field sounds".
    clip.description = clip.name;
    quickAnalyzeClip (clip);
    if (capture.pageTitle.isNotEmpty())
        clip.description << " | " << capture.pageTitle;
    if (capture.pageUrl.isNotEmpty())
        clip.description << " | " << capture.pageUrl;
    clip.status = "ready";
    refreshClipViews();

    row = clipIndexById (capture.id);
    juce::String text = (isPageTake (capture.id) ? "Sampling: " : "Ready: ") + clips[(size_t) row].name + " ("
                        + clips[(size_t) row].kind + ", " + juce::String (seconds, 2) + " s)";
    if (cut)
        text << ". Kept the first " << maxCaptureLengthText() << ".";
    // Saved once the row is complete and "ready". A failure is added to the message, and the clip
    // stays usable in the list.
    if (! saveClipList())
        text << ". Could not store it for the next time you open Orvex.";
    setStatus (text);
    // A finished link fetch does not take the selection away from the clip the user is working on.
    if (isPageTake (capture.id) || capture.id.startsWith ("in-"))
        selectClipRow (clipIndexById (capture.id));
}

//==============================================================================
void MainComponent::addCapturePeaks (const juce::String& id, const juce::MemoryBlock& bytes)
{
    // Live peaks are drawn for takes whose id starts with "play-". A block too small for one float
    // has nothing to show.
    if (! id.startsWith ("play-") || bytes.getSize() < 4)
        return;
    const auto it = captures.find (id);
    // The channel count and format come from the begin message, so a chunk that arrives before it
    // adds no peaks.
    if (it == captures.end() || it->second.format != "f32" || it->second.channels < 1)
        return;
    const int row = clipIndexById (id);
    if (row < 0)
        return;
    const auto& c = it->second;
    const int stride = juce::jlimit (1, 8, c.channels);
    const int frames = (int) ((bytes.getSize() / 4) / (size_t) stride);
    auto& clip = clips[(size_t) row];
    const auto* samples = static_cast<const char*> (bytes.getData());
    float blockPeak = 0.0f;
    // One peak per 256 frames, with a shorter last block: 1000 frames give 4 peaks, the last
    // covering 232.
    for (int start = 0; start < frames; start += 256)
    {
        const int end = juce::jmin (frames, start + 256);
        float peak = 0.0f;
        for (int f = start; f < end; ++f)
            for (int ch = 0; ch < stride; ++ch)
            {
                float v;
                // Copied byte by byte because the block gives no promise about float alignment.
                std::memcpy (&v, samples + ((size_t) f * (size_t) stride + (size_t) ch) * 4, 4);
                // NaN and infinity are skipped; a single one would otherwise spoil the peak.
                if (std::isfinite (v))
                    peak = juce::jmax (peak, std::abs (v));
            }
        blockPeak = juce::jmax (blockPeak, peak);
        clip.capturePeaks.push_back (juce::jmin (peak, 1.0f));
    }
    // Keeps the newest 480 peaks and drops the oldest. With full blocks that is 480 x 256 = 122880
    // frames, or 2.56 seconds at 48000 Hz.
    const size_t keep = 480;
    if (clip.capturePeaks.size() > keep)
        clip.capturePeaks.erase (clip.capturePeaks.begin(), clip.capturePeaks.end() - (std::ptrdiff_t) keep);
    // The level display gets the page's peak when the preview is silent, so that the two sounds do
    // not mix there.
    if (! previewTransport.isPlaying())
        engine.pushOutputPeak (blockPeak);
    if (c.sampleRate > 0)
    {
        clip.sampleRate = c.sampleRate;
        clip.channels = stride;
        // A running length while the take grows: 4800 frames at 48000 Hz add 0.1 seconds.
        // deliverCapture replaces it with the final length.
        clip.seconds += frames / c.sampleRate;
    }
    refreshWave();
    updateWorkBar();
}

//==============================================================================
void MainComponent::flushStalledCaptures()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Limits the check to once a second. The unsigned subtraction gives the right distance even
    // after the millisecond counter wraps round to zero.
    if (lastStallCheck != 0 && now - lastStallCheck < 1000)
        return;
    lastStallCheck = now;

    // The ids are collected first and handled afterwards, so that finishing a take cannot disturb
    // the loop over the records.
    juce::StringArray stalled;
    for (auto& [id, c] : captures)
        if (! c.done && c.lastActivity != 0 && now - c.lastActivity > stallMs)
            stalled.add (id);
    for (const auto& id : stalled)
    {
        auto& c = captures[id];
        // No end message came, so the take ends with what has arrived: five chunks become a count
        // of five. finishCapture then delivers them, or marks the row when there is a gap or no
        // data.
        if (! c.ended)
        {
            c.ended = true;
            c.expectedChunks = (int) c.chunks.size();
            finishCapture (id);
        }
        else
        {
            // Announced chunks that never came: the take ends here.
            c.done = true;
            // The record stays, marked as done, so late chunks are turned away; just its data is
            // released.
            std::map<int, juce::MemoryBlock>().swap (c.chunks);
            setRowStatus (*this, id, "incomplete capture");
        }
    }
    if (! stalled.isEmpty())
        updateWorkBar();
}

void MainComponent::stopGrabbing()
{
    // The page is told first, so that it stops producing sound data before the rows go. The test
    // in the script covers a page without that function.
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript ("window.__ovxCancelGrabs && window.__ovxCancelGrabs();");
    pageLoads.clear();
    ++cancelGeneration;
    // The link fetches' counters go back to idle at once, without waiting for the running fetches
    // to notice the new generation.
    runningFetches = 0;
    fetchProgress = -1;
    lastFetchPercent = -1;
    lastFetchUrl = {};

    // Picks downloads and page takes, but leaves an input recording ("in-") running, although its
    // row has the status "capturing" too.
    juce::StringArray ids;
    for (const auto& clip : clips)
        if (clip.status == "downloading" || (clip.status == "capturing" && ! clip.id.startsWith ("in-")))
            ids.add (clip.id);
    for (const auto& id : ids)
        if (const int row = clipIndexById (id); row >= 0 && clips[(size_t) row].status == "capturing")
            stopCapture (id);
    // A chunk still on its way can create a new record after this, but that take has no row, and
    // deliverCapture drops it.
    for (const auto& id : ids)
        captures.erase (id);
    removeClips (ids);
    updateWorkBar();
    // Set last, because removeClips writes its own message.
    setStatus ("Stopped grabbing.");
}

void MainComponent::stopCapture (const juce::String& id)
{
    // Input recordings belong to the transport; they end there.
    if (id.startsWith ("in-"))
        return;
    // The id is passed as a quoted literal. The row and the record are left alone here, so data
    // that the page still sends can complete the take.
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript ("window.__ovxStop && window.__ovxStop(" + cdp::jsonLiteral (id) + ");");
    refreshClipViews();
}

void MainComponent::removeClips (const juce::StringArray& ids, bool undoable)
{
    if (ids.isEmpty())
        return;
    // An edit still open on a clip that goes becomes the step before this one.
    if (undoable && editHistory.clipEditPending && ids.contains (editHistory.pendingClipState.id))
        commitPendingClipEdit();
    // An open cell editor refers to a row, and the rows are about to shift.
    cancelCellEdit();
    // The clip a recording fills goes: the recording ends without a take.
    const bool recordingCancelled = recording.load() && recordClipId.isNotEmpty() && ids.contains (recordClipId);
    if (recordingCancelled)
        cancelRecording();
    if (metadataWindow != nullptr && ids.contains (metadataClipId))
        closeMetadataWindow();
    // The playing clip is remembered by id, since its row number may be different after the
    // removal.
    const auto playingId = playingRow >= 0 && playingRow < (int) clips.size() ? clips[(size_t) playingRow].id : juce::String();
    const bool playingGoes = playingId.isNotEmpty() && ids.contains (playingId);
    if (playingGoes)
        stopPlayback();

    // Without undo there is no step, and takeOutClip gets a null pointer. With undo, the selection
    // is saved now, before it is cleared below.
    auto step = undoable ? std::make_shared<RemovedClips>() : nullptr;
    if (step != nullptr)
    {
        step->selection = clipSelection;
        step->selectedId = selectedClipId;
    }
    std::vector<Clip> kept;
    kept.reserve (clips.size());
    int removed = 0;
    for (size_t row = 0; row < clips.size(); ++row)
    {
        auto& clip = clips[row];
        if (! ids.contains (clip.id))
        {
            kept.push_back (std::move (clip));
            continue;
        }
        // Drops the capture record as well, so that a take still arriving for this clip does not
        // go on collecting chunks in it.
        captures.erase (clip.id);
        ++removed;
        // The file the clip was saved to stays; its session copy stays as
        // long as undo can bring the clip back.
        MainHelpers::takeOutClip (step.get(), (int) row, clip);
    }
    // The clips that stay were moved out of the old list, so the new one has to replace it even
    // when nothing was removed; that is why the early return follows.
    clips = std::move (kept);
    if (removed == 0)
        return;

    deselectAllClips();
    // Finds the playing clip's new row: with rows 1 and 2 removed, row 5 becomes row 3. It is -1
    // when nothing played or the playing clip went.
    playingRow = playingId.isNotEmpty() && ! playingGoes ? clipIndexById (playingId) : -1;
    refreshClipViews();
    refreshWave();
    saveClipList();
    if (step != nullptr)
        recordRemoval (std::move (step));
    const auto removedText = removed == 1 ? juce::String ("Removed from the list") : "Removed " + juce::String (removed) + " clips from the list";
    setStatus (recordingCancelled ? removedText + ". The recording was cancelled and not kept." : removedText);
}

void MainComponent::selectClipRow (int row)
{
    // A row outside the list, such as the -1 that clipIndexById gives for an unknown id, clears
    // the selection. The single id and the selection list are set together so that they agree.
    selectedClipId = row >= 0 && row < (int) clips.size() ? clips[(size_t) row].id : juce::String();
    clipSelection.clear();
    if (selectedClipId.isNotEmpty())
        clipSelection.add (selectedClipId);
    mirrorClipSelection();
    refreshWave();
}
