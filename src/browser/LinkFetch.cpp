/*
 * Recognises links yt-dlp can take and fetches the sound or video behind them with child
 * processes. runLinkFetch drives a run: it builds the arguments, hands yt-dlp's lines to
 * FetchProgress as they arrive, then reads the title, description and file path from the gathered
 * output, so the prefixes in ytDlpArguments and in that reading loop must stay in step. Files go
 * to a work folder that is deleted on return, so a video is moved out and audio is loaded into
 * memory first. An error from one stage keeps conversion and delivery from running, and the
 * generation number is checked between stages.
 */
#include "browser/LinkFetch.h"
#include "browser/ToolRunner.h"
#include "base/JsonRead.h"

#include <cmath>

namespace
{
    struct LinkParts
    {
        juce::String host, path, query;
    };

    // Host (no user, no port, lower case, no leading "www."), path without
    // its leading slashes, and query of an http(s) link.
    LinkParts splitLink (const juce::String& text)
    {
        LinkParts parts;
        auto rest = text.fromFirstOccurrenceOf ("://", false, false);
        const int netEnd = rest.indexOfAnyOf ("/?#");
        auto net = netEnd < 0 ? rest : rest.substring (0, netEnd);
        rest = netEnd < 0 ? juce::String() : rest.substring (netEnd);
        net = net.fromLastOccurrenceOf ("@", false, false);
        // An IPv6 host in brackets holds colons of its own, so cutting at the first one would
        // leave only a piece of it.
        if (! net.startsWithChar ('['))
            net = net.upToFirstOccurrenceOf (":", false, false);
        parts.host = net.trim().toLowerCase();
        if (parts.host.startsWith ("www."))
            parts.host = parts.host.substring (4);
        // The fragment goes first, so that a "?" inside it is not taken for the start of the
        // query.
        rest = rest.upToFirstOccurrenceOf ("#", false, false);
        parts.query = rest.fromFirstOccurrenceOf ("?", false, false);
        auto path = rest.upToFirstOccurrenceOf ("?", false, false).trim();
        while (path.startsWithChar ('/'))
            path = path.substring (1);
        parts.path = path;
        return parts;
    }

    bool hostIs (const juce::String& host, const char* site)
    {
        // The added dot keeps the match on whole name parts: "m.youtube.com" belongs to
        // "youtube.com", but "netflix.com" does not belong to "x.com".
        return host == site || host.endsWith ("." + juce::String (site));
    }

    juce::String upper (const juce::String& container) { return container.toUpperCase(); }
}

bool isFetchableLink (const juce::String& text)
{
    if (! text.startsWithIgnoreCase ("http://") && ! text.startsWithIgnoreCase ("https://"))
        return false;
    const auto parts = splitLink (text);
    // Just the last piece of the path is tested, without the query: "a/song.mp3?dl=1" counts,
    // "song.mp3/list" does not. This comes before the site checks, so a media file is accepted on
    // any host.
    const auto name = parts.path.fromLastOccurrenceOf ("/", false, false).toLowerCase();
    for (const auto* ext : { ".mp3", ".wav", ".flac", ".ogg", ".opus", ".m4a", ".aac", ".aiff", ".aif", ".mp4", ".webm", ".mov" })
        if (name.endsWith (ext))
            return true;
    // A bare home page names nothing to download, even on a known site.
    if (parts.path.isEmpty())
        return false;
    if (hostIs (parts.host, "youtu.be"))
        return true;
    if (hostIs (parts.host, "youtube.com"))
    {
        // splitLink removed the leading slashes, so one is put back for the patterns below, which
        // all begin with a slash.
        const auto path = "/" + parts.path.toLowerCase();
        for (const auto* p : { "/watch", "/shorts/", "/live/", "/embed/", "/playlist", "/clip/" })
            if (path.contains (p))
                return true;
        // Any other path still counts when the query holds "v=", as in "?v=abc"; a channel page
        // without it is refused.
        return parts.query.toLowerCase().contains ("v=");
    }
    for (const auto* site : { "soundcloud.com", "tiktok.com", "instagram.com", "twitter.com", "x.com", "vimeo.com",
                              "facebook.com", "fb.watch", "twitch.tv", "bandcamp.com", "dailymotion.com", "dai.ly",
                              "mixcloud.com", "audiomack.com", "reddit.com", "v.redd.it", "streamable.com", "freesound.org" })
        if (hostIs (parts.host, site))
            return true;
    return false;
}

juce::String fetchLengthLimitText (double maxSeconds)
{
    // NaN fails both comparisons and so becomes 1800, as zero, negative and larger values do.
    const double seconds = maxSeconds > 0 && maxSeconds <= 1800 ? maxSeconds : 1800.0;
    return juce::String (seconds, 2);
}

juce::StringArray ytDlpArguments (const juce::String& ytDlp, const juce::String& ffmpegFolder, const juce::String& link,
                                  double maxSeconds, bool video, const juce::String& container,
                                  const juce::File& workFolder)
{
    // The user's own configuration files could change the lines read back.
    juce::StringArray args { ytDlp, "--ignore-config", "--no-playlist", "--newline", "--progress", "--no-warnings",
                             "--restrict-filenames", "--ffmpeg-location", ffmpegFolder };
    // H.264 video with m4a sound is asked for first, because both fit mp4 and mov and runLinkFetch
    // can then copy the streams instead of encoding them again. Each "/" begins a fallback, down
    // to whatever the site offers. For video in a container other than mp4, mov or webm no "-f" is
    // added and yt-dlp chooses.
    if (video && (container == "mp4" || container == "mov"))
        args.addArray (juce::StringArray { "-f", "bv*[vcodec^=avc1]+ba[ext=m4a]/b[vcodec^=avc1]/bv*+ba/b" });
    else if (video && container == "webm")
        args.addArray (juce::StringArray { "-f", "bv*[ext=webm]+ba[ext=webm]/b[ext=webm]/bv*+ba/b" });
    else if (! video)
        args.addArray (juce::StringArray { "-x", "--audio-format", "wav", "--ppa",
                                           "ExtractAudio:-t " + fetchLengthLimitText (maxSeconds) });
    // Printing makes yt-dlp quiet, which is why --progress is needed above for the percent lines.
    // The "j" form writes the description as JSON, so its line breaks stay escaped and it reaches
    // runLinkFetch as a single line.
    args.addArray (juce::StringArray { "-o", workFolder.getFullPathName() + "/%(title).80s-%(id)s.%(ext)s",
                                       "--print", "title:%(title)s", "--print", "after_move:%(filepath)s",
                                       "--print", "desc:%(description)j", link });
    return args;
}

//==============================================================================
void FetchProgress::send (double value)
{
    if (value >= 0)
    {
        // Steps under 0.001 are dropped: after 0.5, a value of 0.5004 is not reported but 0.502
        // is. As last stays at the reported value, many tiny steps still add up to a report.
        value = std::min (value, 1.0);
        if (last >= 0 && std::abs (last - value) < 0.001)
            return;
    }
    else
    {
        // last starts at -2, so -1 goes out only after a real value and not twice in a row. A real
        // value that follows -1 is passed on whatever its size.
        if (last < 0)
            return;
        value = -1;
    }
    last = value;
    if (report)
        report (value);
}

void FetchProgress::line (const juce::String& text)
{
    if (text.startsWith ("[download]") && text.contains ("Destination:"))
    {
        // A new segment is opened only once the current one is past 1 percent, so repeated
        // destination lines do not pile up empty segments that would never get a size.
        if (! segments.empty() && segments.back().done > 0.01)
            segments.push_back ({});
        return;
    }
    double total = -1;
    const double p = parseDownloadPercent (text, total);
    if (p >= 0)
    {
        // A fall of more than 12 points also means that another file has begun: 0 after 100 opens
        // a segment, while 45 after 50 stays in the same one.
        if (! segments.empty() && segments.back().done > 0.15 && p + 12 < segments.back().done * 100)
            segments.push_back ({});
        if (segments.empty())
            segments.push_back ({});
        segments.back().done = p / 100;
        if (total > 1)
            segments.back().size = total;
        // Files are weighted by size: one of 80 that is finished and one of 20 that is half done
        // give (80 + 10) / 100 = 0.9. While any segment's size is unknown (-1) the sums are not
        // used, and the current file's own percentage is reported.
        double sizes = 0, weighted = 0;
        bool allSized = true;
        for (const auto& s : segments)
        {
            allSized = allSized && s.size > 1;
            sizes += s.size;
            weighted += s.size * juce::jlimit (0.0, 1.0, s.done);
        }
        const double overall = allSized && sizes > 1 ? weighted / sizes : p / 100;
        send (juce::jlimit (0.0, 1.0, overall));
        return;
    }
    // Another tagged line after a finished download, such as "[ExtractAudio]", belongs to a later
    // stage that has no percentage. Below 99 percent it is ignored, so a message in mid-download
    // does not hide the progress.
    if (text.startsWithChar ('[') && ! text.startsWith ("[download]") && ! text.startsWith ("[info]")
        && ! text.startsWith ("[debug]"))
        if (! segments.empty() && segments.back().done >= 0.99)
            send (-1);
}

//==============================================================================
juce::String videoBaseName (const juce::String& title)
{
    // Characters that are special in paths are removed before the cut: "Live: a/b?" becomes "Live
    // ab". The limit of 128 counts characters, not bytes.
    auto name = title.removeCharacters ("\"#@,;:<>*^|?\\/").substring (0, 128).trim();
    // Control characters and a leading dot would make an odd or hidden file.
    name = name.removeCharacters (juce::String::charToString (0x7f)).trimCharactersAtStart (".").trim();
    juce::String clean;
    for (auto c : name)
        if (c >= 32)
            clean += c;
    return clean.isEmpty() ? juce::String ("video") : clean;
}

juce::File uniqueTarget (const juce::File& folder, const juce::String& base, const juce::String& extension)
{
    auto target = folder.getChildFile (base + extension);
    // Counting begins at 2 because the plain name stands for the first. A folder of that name is
    // stepped over as well, and nothing is created here: the caller moves its file to the result.
    for (int n = 2; target.exists(); ++n)
        target = folder.getChildFile (base + " " + juce::String (n) + extension);
    return target;
}

bool convertVideo (const juce::File& output, const juce::String& ffmpeg, const juce::String& input,
                   const juce::String& container, juce::String& collected, const juce::StringArray& extra, int generation)
{
    // runLinkFetch may call this twice with the same output, so the remains of the first attempt
    // must go before the second.
    output.deleteFile();
    if (toolJobStopped (generation))
        return false;
    juce::StringArray args { ffmpeg, "-hide_banner", "-nostdin", "-y", "-i", input };
    args.addArray (extra);
    // Puts the file's index at the front, so a player can begin before it has read the whole file.
    if (container == "mp4" || container == "mov")
        args.addArray (juce::StringArray { "-movflags", "+faststart" });
    args.add (output.getFullPathName());
    ToolProcess process;
    if (! process.start (args))
        return false;
    const bool ended = runToolProcess (process, 3600000, {}, collected, generation);
    // All three must hold: the run came to its end, ffmpeg reported success, and the file is more
    // than 64 bytes long. On false a partial file may remain, which the caller has to remove.
    return ended && process.exitCode() == 0 && output.getSize() > 64;
}

namespace
{
    // The largest file below the folder; the search ends early (with what
    // it found so far) once the fetch is stopped.
    juce::File largestFile (const juce::File& folder, const juce::String& pattern, bool skipSideFiles, int generation)
    {
        juce::File best;
        // Starting below zero lets even an empty file be found; among equal sizes the first one
        // met stays.
        juce::int64 bestSize = -1;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, pattern, juce::File::findFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            if (toolJobStopped (generation))
                break;
            const auto& f = entry.getFile();
            if (skipSideFiles)
            {
                // Unfinished pieces, thumbnails, subtitles and metadata can lie beside the video,
                // and the largest of them must not be taken for it.
                const auto ext = f.getFileExtension().toLowerCase();
                if (ext.isEmpty())
                    continue;
                bool side = false;
                for (const auto* s : { ".part", ".ytdl", ".temp", ".jpg", ".jpeg", ".png", ".webp", ".json", ".vtt", ".srt", ".ass" })
                    side = side || ext == s;
                if (side)
                    continue;
            }
            if (! FetchTools::isFileInside (f, folder))
                continue;
            const auto size = f.getSize();
            if (size > bestSize)
            {
                best = f;
                bestSize = size;
            }
        }
        return best;
    }

    // Owns the run's folder and deletes it on every way out of runLinkFetch. The object is
    // declared before the download's ToolProcess there, so it is destroyed after it. An empty File
    // means that no folder was made and there is nothing to delete.
    struct WorkFolder
    {
        juce::File folder = FetchTools::makeWorkFolder();
        ~WorkFolder()
        {
            if (folder != juce::File())
                folder.deleteRecursively();
        }
    };
}

LinkFetchResult runLinkFetch (const juce::String& link, double maxSeconds, bool video, const juce::String& container,
                              const juce::File& destination, const std::function<void (const juce::String&)>& onStatus,
                              const std::function<void (double)>& onProgress, int generation)
{
    LinkFetchResult result;
    auto status = [&] (const juce::String& text) { if (onStatus) onStatus (text); };
    const juce::String stoppedText = "The fetch was stopped";
    result.error = FetchTools::ensureFetchTools();
    if (result.error.isNotEmpty())
        return result;
    if (toolJobStopped (generation))
    {
        result.error = stoppedText;
        return result;
    }

    const auto ffmpeg = FetchTools::ffmpegPath();
    WorkFolder work;
    if (work.folder == juce::File() || ! work.folder.isDirectory())
    {
        result.error = video ? "Could not download the video from that link" : "Could not fetch audio from that link";
        return result;
    }
    const auto args = ytDlpArguments (FetchTools::ytDlpPath(), juce::File (ffmpeg).getParentDirectory().getFullPathName(),
                                      link, maxSeconds, video, container, work.folder);
    status (video ? "Downloading the video from that link." : "Fetching audio from that link.");

    juce::String collected;
    FetchProgress progress (onProgress);
    ToolProcess process;
    // The tools and the folder may have taken time to prepare, so a stop that came meanwhile is
    // caught before yt-dlp is started.
    if (toolJobStopped (generation))
        result.error = stoppedText;
    else if (! process.start (args))
        result.error = "Could not start the fetch tool";
    else if (! runToolProcess (process, 900000, [&] (const juce::String& line) { progress.line (line); }, collected, generation))
        result.error = "The download took too long";

    juce::String printedTitle;
    juce::File picked;
    if (! process.isStarted())
        collected = {};
    for (auto line : juce::StringArray::fromLines (collected))
    {
        line = line.trim();
        if (line.startsWith ("desc:"))
        {
            // Parsing the JSON turns the escaped line breaks back into real ones.
            const auto value = JsonRead::parseValue (line.fromFirstOccurrenceOf (":", false, false));
            // yt-dlp writes "NA" for a field the site does not give.
            if (value.isString() && result.description.isEmpty() && value.toString() != "NA")
                result.description = value.toString().trim();
        }
        else if (line.startsWith ("title:"))
        {
            if (printedTitle.isEmpty())
                printedTitle = line.fromFirstOccurrenceOf (":", false, false).trim();
        }
        else
        {
            // The path is taken with or without its prefix. The last path that passes the test
            // wins, while for the title and description the first one is kept.
            if (line.startsWith ("after_move:"))
                line = line.fromFirstOccurrenceOf (":", false, false).trim();
            // Only a file of this run's own folder: a printed title must not
            // name some other file to be moved or loaded.
            if (line.isNotEmpty() && line.startsWithChar ('/') && FetchTools::isFileInside (juce::File (line), work.folder))
                picked = juce::File (line);
        }
    }
    // With no usable path printed, the largest file is the best guess. Audio runs look for "*.wav"
    // alone, the format that ytDlpArguments asks for.
    if (picked == juce::File())
        picked = video ? largestFile (work.folder, "*", true, generation) : largestFile (work.folder, "*.wav", false, generation);

    // The file's extension is lowered but container is compared as given, so callers must pass it
    // in lower case: "MP4" would not match ".mp4" and would start a conversion.
    if (result.error.isEmpty() && video && container.isNotEmpty() && picked.existsAsFile()
        && picked.getFileExtension().toLowerCase() != "." + container)
    {
        if (progress.lastReported() >= 0)
            progress.send (-1);
        status ("Converting the video to " + upper (container) + ".");
        const auto output = work.folder.getChildFile ("converted." + container);
        // Copying the streams is quick and loses no quality, so it is tried first. The "?" after
        // the audio map makes sound optional; without it a silent video would fail.
        bool ok = convertVideo (output, ffmpeg, picked.getFullPathName(), container, collected,
                                { "-map", "0:v:0", "-map", "0:a:0?", "-c", "copy" }, generation);
        if (! ok && ! toolJobStopped (generation))
        {
            // The copy fails when the new container cannot hold the old codecs, so the streams are
            // encoded again: VP9 and Opus for webm, H.264 and AAC for anything else.
            const juce::StringArray again = container == "webm"
                ? juce::StringArray { "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32",
                                      "-row-mt", "1", "-deadline", "good", "-cpu-used", "4", "-c:a", "libopus", "-b:a", "160k" }
                : juce::StringArray { "-map", "0:v:0", "-map", "0:a:0?", "-c:v", "libx264", "-preset", "veryfast", "-crf", "18",
                                      "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k" };
            ok = convertVideo (output, ffmpeg, picked.getFullPathName(), container, collected, again, generation);
            if (! ok)
                output.deleteFile();
        }
        // The stop is tested before the file, so a conversion that finished just as the stop came
        // is still thrown away. After that, the file's existence stands for success, which is why
        // a failed second attempt deletes it.
        if (toolJobStopped (generation))
        {
            output.deleteFile();
            result.error = stoppedText;
        }
        else if (output.existsAsFile())
            picked = output;
        else
            result.error = "Could not convert the video to " + upper (container);
    }

    // Last check before delivery: a stop seen here leaves the destination folder untouched.
    if (result.error.isEmpty() && toolJobStopped (generation))
        result.error = stoppedText;
    if (result.error.isEmpty())
    {
        result.title = printedTitle.isNotEmpty() ? printedTitle : picked.getFileNameWithoutExtension();
        // yt-dlp's exit code is not tested; a missing or tiny file is what shows a failure, and
        // the tool's own last message then explains it in the error text.
        const auto toolMessage = lastToolMessage (collected);
        if (video)
        {
            destination.createDirectory();
            const auto target = uniqueTarget (destination, videoBaseName (result.title), picked.getFileExtension().toLowerCase());
            // savedFile is set only after the move has worked, so a path in it means that the
            // video has left the work folder.
            if (picked.existsAsFile() && picked.getSize() >= 64 && picked.moveFileTo (target))
                result.savedFile = target.getFullPathName();
            else
                result.error = "Could not download the video from that link" + (toolMessage.isNotEmpty() ? ": " + toolMessage : juce::String());
        }
        else
        {
            if (! (picked.existsAsFile() && picked.getSize() > 63 && picked.loadFileAsData (result.data) && result.data.getSize() > 63))
            {
                // A load that failed part way may have left bytes behind; they are dropped so that
                // an error comes with no data.
                result.data.reset();
                result.error = "Could not fetch audio from that link" + (toolMessage.isNotEmpty() ? ": " + toolMessage : juce::String());
            }
        }
    }
    return result;
}
