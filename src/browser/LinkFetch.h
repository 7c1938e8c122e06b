#pragma once

#include "browser/CancelGeneration.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Direct-mode link fetching with yt-dlp (and ffmpeg for container changes):
// the link classifier, the argument list, yt-dlp's progress lines and the
// run itself. The run happens on a work-pool thread.

// True for web links the fetch tool can take: a media file name, or a page
// of a known video or sound site.
bool isFetchableLink (const juce::String& text);

struct LinkFetchResult
{
    juce::String title;
    juce::String description;
    juce::MemoryBlock data;     // audio: the downloaded sound file
    juce::String error;         // empty on success
    juce::String savedFile;     // video: the saved file's full path
};

// The capture length limit as yt-dlp's ExtractAudio argument ("12.50"; 0 or
// above 1800 seconds gives "1800.00").
juce::String fetchLengthLimitText (double maxSeconds);

// yt-dlp's whole argument list, executable first.
juce::StringArray ytDlpArguments (const juce::String& ytDlp, const juce::String& ffmpegFolder, const juce::String& link,
                                  double maxSeconds, bool video, const juce::String& container,
                                  const juce::File& workFolder);

// Turns yt-dlp's lines into one progress value over every download of the
// run (0..1, or -1 while a later stage runs). Reports only changes.
class FetchProgress
{
public:
    explicit FetchProgress (std::function<void (double)> reportIn) : report (std::move (reportIn)) {}
    void line (const juce::String& text);
    double lastReported() const noexcept { return last; }
    void send (double value);

private:
    struct Segment
    {
        double size = -1, done = 0;
    };
    std::function<void (double)> report;
    std::vector<Segment> segments;
    double last = -2;
};

// A legal file name from a title ("video" when nothing is left).
juce::String videoBaseName (const juce::String& title);
// folder/base.ext, or "base 2.ext", "base 3.ext" ... when taken.
juce::File uniqueTarget (const juce::File& folder, const juce::String& base, const juce::String& extension);

// Rewrites input into output with ffmpeg (extra arguments between input and
// output); true when the output was written. `generation` as for
// runToolProcess: a stop that came before starts nothing.
bool convertVideo (const juce::File& output, const juce::String& ffmpeg, const juce::String& input,
                   const juce::String& container, juce::String& collected, const juce::StringArray& extra,
                   int generation = cancelGeneration.load());

// The whole fetch. `generation` is the value of `cancelGeneration` noted when
// the fetch was asked for: once it has moved on (Stop, or the program
// closing), the running tool is stopped and no later stage starts.
LinkFetchResult runLinkFetch (const juce::String& link, double maxSeconds, bool video, const juce::String& container,
                              const juce::File& destination, const std::function<void (const juce::String&)>& onStatus,
                              const std::function<void (double)>& onProgress, int generation = cancelGeneration.load());
