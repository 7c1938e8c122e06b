#pragma once

#include "clips/Clip.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// The sound file the clip preview plays, and the log line a preview writes.
namespace ClipPreview
{
    // Regions up to this many seconds are resampled to the device rate
    // into the file; longer ones keep the clip's rate.
    constexpr double longestResampled = 180.0;

    // The file's audio for a clip with audio: its crop region; a Mono clip
    // mixed to the mean of its channels; one channel doubled to two; the
    // Reverse glitch mixed in; click-free edges unless the clip loops; and,
    // for regions of at most three minutes, the device rate when both rates
    // are at least 1000 Hz and differ by 1 Hz or more. `fileRate` receives
    // the rate of the result.
    juce::AudioBuffer<float> buildAudio (const Clip& clip, double deviceRate, double& fileRate);

    // Writes the file of buildAudio's samples (see writeWav), streamed from
    // the clip's audio through small buffers: no copy of the whole region.
    // `fileRate` receives the rate of the file. `stop`, when given, is asked
    // between pieces; once it answers true the write ends, the target is
    // left as it was and the result is false.
    // `opened`, when given, receives the written file opened for reading
    // (the very file written, whatever is renamed over the target later).
    class OpenFile;
    bool writeClipFile (const juce::File& target, const Clip& clip, double deviceRate, double& fileRate,
                        juce::String& error, const std::function<bool()>& stop = {},
                        std::shared_ptr<OpenFile>* opened = nullptr);

    // A preview file open for reading, closed with its last owner. The
    // preview is checked and played through one such descriptor: another
    // copy of the program on the same data folder writes the same file name,
    // and its rename over the path never changes what this copy plays.
    class OpenFile
    {
    public:
        explicit OpenFile (int descriptor) noexcept : fd (descriptor) {}
        ~OpenFile();
        int descriptor() const noexcept { return fd; }

        // Opens a path for reading without following a link; null on failure.
        static std::shared_ptr<OpenFile> open (const juce::File& file);

        OpenFile (const OpenFile&) = delete;
        OpenFile& operator= (const OpenFile&) = delete;

    private:
        int fd = -1;
    };

    // A stream of the file's bytes from its start. It reads at positions of
    // its own, so streams of one file never disturb each other.
    std::unique_ptr<juce::InputStream> readStream (std::shared_ptr<const OpenFile> file);

    // What decides the samples of a clip's preview file, and which file on
    // disk holds them once written. A clip's audio is never changed in
    // place (an edit stores a new buffer), so the buffer itself stands for
    // its samples; a buffer that was freed matches nothing.
    struct FileKey
    {
        std::weak_ptr<juce::AudioBuffer<float>> audio;
        const juce::AudioBuffer<float>* samples = nullptr;
        int start = 0, length = 0, channels = 0;
        bool mono = false, ramps = false;
        float mirror = 0.0f;   // the Reverse glitch's amount, 0 when none
        double clipRate = 0.0, fileRate = 0.0;

        // The key of a clip with audio on a device of this rate.
        static FileKey of (const Clip& clip, double deviceRate);
        // The same samples (both buffers still alive).
        bool sameSound (const FileKey& other) const;

        // The file written with these samples, as its own descriptor tells:
        // device, inode, size and modification time.
        bool noteFile (const OpenFile& file);
        // The file at this path opened once, when it is a regular file and
        // still the one noteFile saw; else null.
        std::shared_ptr<OpenFile> openIfUnchanged (const juce::File& file) const;

    private:
        bool fileNoted = false;
        std::uint64_t device = 0, inode = 0;
        std::int64_t size = 0, modifiedNs = 0;
    };

    // A pool job that writes a clip's preview file (writeClipFile) from a
    // copy of the clip taken on the message thread (it shares the audio,
    // which no one changes), then calls `done` on its own thread with the
    // file's key (its file noted when written), the written file open for
    // reading, whether it was written and the error. The write ends early,
    // writing nothing, once `stop` is set or the pool asks its jobs to end.
    class WriteJob : public juce::ThreadPoolJob
    {
    public:
        using Done = std::function<void (FileKey key, std::shared_ptr<OpenFile> file, bool written, juce::String error)>;

        WriteJob (const juce::File& target, const Clip& clip, double deviceRate,
                  std::shared_ptr<std::atomic<bool>> stop, Done done);
        JobStatus runJob() override;

    private:
        juce::File target;
        Clip clip;
        double deviceRate = 0.0;
        std::shared_ptr<std::atomic<bool>> stop;
        Done done;
    };

    // Every channel becomes x[i] + (x[n - 1 - i] - x[i]) x b, for b (held
    // to 0..1) above 0.0001 and at least two samples.
    void mixMirror (juce::AudioBuffer<float>& buffer, float b);

    // 1.5 ms linear ramps at an edge whose loudest sample is above 0.01:
    // m = min(max(1, round(rate x 0.0015)), n / 4) samples, none below 2.
    void rampEdges (juce::AudioBuffer<float>& buffer, double rate);

    // The per-user folder of the preview file: "Preview" in the data
    // folder, created 0700; false when it is not a real folder owned by
    // this user (its mode is brought back to 0700 when it was wider).
    bool usablePrivateFolder (const juce::File& folder);

    // Writes the buffer as a two-channel 32-bit float WAV with no metadata:
    // a new unique file in the target's folder (created exclusively, never
    // through a link, owner-only) renamed over the target when complete.
    bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate, juce::String& error);

    // A level as the log line writes it: "off" at or below 0.00001, else
    // 20 log10(level) floored at -100 with one decimal and " dB".
    juce::String levelText (double level);

    // The clip's effects for the log line ("none" when there are none).
    juce::String effectsText (const Clip& clip);

    // What the log line says besides the clip.
    struct InfoContext
    {
        double fileRate = 0.0;
        juce::String output = "none";
        bool match = false;
        double browser = 1.0, sitePlayer = 1.0;
        bool sitePlayerLive = false;
        double out = 1.0;
        bool outMuted = false;
        double boost = 1.0, clipGain = 1.0, master = 1.0;
    };

    // "Play \"<name>\": file 48000 Hz 32-bit float 2 ch, played at 44100 Hz. Output ...
    // Clip effects: none." The name's '"' and '\' are written as \" and \\.
    juce::String infoMessage (const Clip& clip, const InfoContext& context);

    // Output part: type " / " device " / " rate " Hz / " buffer " samples".
    juce::String outputText (const juce::String& type, const juce::String& device, double rate, int bufferSize);
}
