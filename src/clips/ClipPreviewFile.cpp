/*
 * Makes the WAV a clip is previewed from: crop region, mono mean or doubled channel, mirror mix,
 * edge ramps, then resampling to the device rate where that applies. buildAudio does this on whole
 * buffers; writeClipFile pulls the same samples in blocks through RegionStream and SincResampler
 * into a temporary file, which is renamed over the target. WriteJob runs that on a thread pool and
 * hands over an open file with a FileKey, which records both the sound and the file's identity on
 * disk, so that a later request can tell whether the file still serves. The last functions word
 * the playback messages.
 */
#include "clips/ClipPreviewFile.h"

#include "clips/ClipExportRequest.h"
#include "audio/AudioFileHelpers.h"
#include "clips/CropRegion.h"
#include "audio/ClipAudioWriter.h"
#include "audio/SincResampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    // A stream over a file descriptor this object owns.
    class DescriptorStream : public juce::OutputStream
    {
    public:
        // `failure` outlives the stream and is set on any failed write or close.
        DescriptorStream (int fd, bool& failure) : descriptor (fd), failed (failure) {}
        // close can report a write error that came late. The stream is already going away by then,
        // so the error is left in the caller's flag.
        ~DescriptorStream() override
        {
            if (descriptor >= 0 && ::close (descriptor) != 0)
                failed = true;
        }

        // Nothing is buffered here: write hands its bytes straight to the descriptor.
        void flush() override {}
        juce::int64 getPosition() override { return position; }
        // The WAV writer needs this to go back and rewrite the header once the sample count is
        // known.
        bool setPosition (juce::int64 newPosition) override
        {
            if (descriptor < 0 || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
                return false;
            position = newPosition;
            return true;
        }
        bool write (const void* data, size_t bytes) override
        {
            auto* p = static_cast<const char*> (data);
            // ::write may take fewer bytes than it is given, so the loop goes on from where it
            // stopped; a call interrupted by a signal is simply made again.
            while (bytes > 0 && descriptor >= 0)
            {
                const auto n = ::write (descriptor, p, bytes);
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    failed = true;
                    return false;
                }
                p += n;
                bytes -= (size_t) n;
                position += n;
            }
            return bytes == 0;
        }

    private:
        int descriptor = -1;
        juce::int64 position = 0;
        bool& failed;
    };

    // A stream of an open preview file's bytes, read at its own positions.
    class DescriptorInput : public juce::InputStream
    {
    public:
        // The shared pointer keeps the descriptor open for as long as the stream lives. The length
        // is taken once, here; if fstat fails it stays 0 and the stream is exhausted from the
        // start.
        explicit DescriptorInput (std::shared_ptr<const ClipPreview::OpenFile> f) : file (std::move (f))
        {
            struct stat info {};
            if (::fstat (file->descriptor(), &info) == 0)
                length = (juce::int64) info.st_size;
        }

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override
        {
            // A position beyond the end lands on the end, and a negative one on 0.
            position = juce::jlimit ((juce::int64) 0, length, newPosition);
            return true;
        }
        int read (void* destination, int bytes) override
        {
            auto* p = static_cast<char*> (destination);
            int done = 0;
            while (done < bytes)
            {
                // pread takes its offset as an argument and leaves the descriptor's own position
                // alone, so several streams can read one OpenFile without disturbing each other.
                const auto n = ::pread (file->descriptor(), p + done, (size_t) (bytes - done), (off_t) position);
                if (n < 0 && errno == EINTR)
                    continue;
                // The end of the file or an error stops the reading; the caller gets the count
                // read so far, which may be short.
                if (n <= 0)
                    break;
                done += (int) n;
                position += n;
            }
            return done;
        }

    private:
        std::shared_ptr<const ClipPreview::OpenFile> file;
        juce::int64 length = 0, position = 0;
    };

    // The device rate when a region of n samples is resampled to it, else 0:
    // both rates at least 1000 Hz, 1 Hz or more apart, and at most three
    // minutes of the clip's rate.
    double resampledRate (const Clip& clip, int n, double deviceRate)
    {
        const double clipRate = clip.sampleRate;
        const bool ratesUsable = std::isfinite (deviceRate) && deviceRate >= 1000.0 && clipRate >= 1000.0;
        // A 44100 Hz clip on a 48000 Hz device is converted up to 7,938,000 samples (180 s); on a
        // 44100.5 Hz device it keeps its own rate.
        if (ratesUsable && std::abs (deviceRate - clipRate) >= 1.0 && n >= 2
            && (double) n <= std::trunc (clipRate * ClipPreview::longestResampled))
            return deviceRate;
        return 0.0;
    }

    // The length of the edge ramps of n samples at the rate; below 2 there
    // are none.
    int edgeRampLength (int n, double rate)
    {
        if (n < 1 || ! std::isfinite (rate))
            return 0;
        // At 48000 Hz this is 72 samples. A region of 100 samples is capped at 25 and one of 3
        // gets 0; the quarter limit keeps the two ramps from overlapping.
        return std::min (std::max (1, (int) std::round (rate * 0.0015)), n / 4);
    }

    float mirrorAmount (float amount)
    {
        // NaN and infinities become 0, which means no mirror mix.
        return juce::jlimit (0.0f, 1.0f, std::isfinite (amount) ? amount : 0.0f);
    }

    // The preview file's samples before resampling, read in pieces straight
    // from the clip's audio: the crop region, the Mono mean or the one
    // channel doubled, the Reverse glitch and the edge ramps, each sample
    // worked out exactly as the whole-buffer steps do.
    class RegionStream
    {
    public:
        // Needs a clip that has audio. The stream keeps raw pointers into that buffer, so the
        // audio must stay in place and unchanged while the stream is used.
        explicit RegionStream (const Clip& clip)
        {
            const auto& audio = *clip.audio;
            const auto region = MainHelpers::resolveCropRegion (clip);
            n = region.length;
            // JUCE marks a cleared buffer as silent; plain then writes zeros without reading the
            // samples.
            silent = audio.hasBeenCleared();
            sourceChannels = region.channels;
            // The pointers start at the region, so positions from here on count from the crop
            // start, not from the start of the clip.
            for (int c = 0; c < std::min (sourceChannels, audio.getNumChannels()); ++c)
                sources.push_back (audio.getReadPointer (c, region.start));
            // The mean needs at least two channels; a single channel is doubled instead. Four
            // channels stay four, or become two equal ones with Mono on.
            mono = clip.mono && sourceChannels >= 2;
            outChannels = mono || sourceChannels == 1 ? 2 : sourceChannels;
            if (clip.glitchOn && clip.glitchKind == 2)
            {
                b = mirrorAmount (clip.glitchB);
                // The same limits as in mixMirror; the two must agree for both ways of building
                // the preview to give the same samples.
                mirror = b > 0.0001f && n >= 2;
            }
            if (! clip.loop)
            {
                // A looped clip gets no ramps: they would be heard as a dip at each turn of the
                // loop.
                ramp = edgeRampLength (n, clip.sampleRate);
                if (ramp >= 2)
                {
                    float first = 0.0f, last = 0.0f;
                    std::vector<float> one ((size_t) outChannels);
                    std::vector<float*> to ((size_t) outChannels);
                    for (int c = 0; c < outChannels; ++c)
                        to[(size_t) c] = &one[(size_t) c];
                    // The edges are measured through read itself, so the levels include the mirror
                    // mix. rampIn and rampOut are still false at this point; were they set
                    // earlier, the ramps would falsify the measurement.
                    read (0, 1, to.data());
                    for (float x : one)
                        first = std::max (first, std::abs (x));
                    read (n - 1, 1, to.data());
                    for (float x : one)
                        last = std::max (last, std::abs (x));
                    // The loudest channel decides for all of them. An edge at or below 0.01 is
                    // left as it is.
                    rampIn = first > 0.01f;
                    rampOut = last > 0.01f;
                }
            }
        }

        int length() const noexcept { return n; }
        int channels() const noexcept { return outChannels; }

        // Samples [from, from + count) of every channel into dest[c].
        void read (int from, int count, float* const* dest)
        {
            // The caller keeps from and from + count within 0 to n; nothing is clamped here.
            // Channel 0 is filled first because with Mono on the second channel copies it.
            for (int c = 0; c < outChannels; ++c)
                plain (c, from, count, dest);
            if (mirror)
            {
                // Sample j meets sample n - 1 - j: the mirrored stretch, read plainly.
                if (reversed.size() < (size_t) count * (size_t) outChannels)
                    reversed.resize ((size_t) count * (size_t) outChannels);
                // The channels are packed `count` apart; the storage may be larger than this call
                // needs, as it does not shrink.
                std::vector<float*> back ((size_t) outChannels);
                for (int c = 0; c < outChannels; ++c)
                    back[(size_t) c] = reversed.data() + (size_t) c * (size_t) count;
                // With n = 10, from = 2 and count = 3, samples 2, 3, 4 meet 7, 6, 5. The stretch
                // read is 5 to 7 and is then walked backwards.
                const int mirrorFrom = n - from - count;
                for (int c = 0; c < outChannels; ++c)
                    plain (c, mirrorFrom, count, back.data());
                for (int c = 0; c < outChannels; ++c)
                {
                    float* x = dest[c];
                    const float* z = back[(size_t) c];
                    for (int i = 0; i < count; ++i)
                    {
                        const int j = from + i;
                        // Widened to 64 bits so that doubling the index of a long region cannot
                        // overflow.
                        if (2 * (juce::int64) j == (juce::int64) n - 1)
                            continue;   // the middle sample meets itself
                        // Both values come from the unmixed audio, so the result does not depend
                        // on how the region is cut into blocks.
                        const float a = x[i], other = z[count - 1 - i];
                        x[i] = a + (other - a) * b;
                    }
                }
            }
            // The ramps come after the mirror mix, which changes the edge samples. With a ramp of
            // 72, sample 0 is multiplied by 0, sample 36 by 0.5, and sample 72 is the first left
            // alone.
            if (rampIn && from < ramp)
                for (int c = 0; c < outChannels; ++c)
                    for (int j = from; j < std::min (from + count, ramp); ++j)
                        dest[c][j - from] *= (float) j / (float) ramp;
            // The tail starts at full level and ends at 1 / ramp, not at 0: with a ramp of 72 the
            // last sample keeps 1/72.
            if (rampOut && from + count > n - ramp)
                for (int c = 0; c < outChannels; ++c)
                    for (int j = std::max (from, n - ramp); j < from + count; ++j)
                        dest[c][j - from] *= 1.0f - (float) (j - (n - ramp)) / (float) ramp;
        }

    private:
        // One channel before the glitch and the ramps.
        void plain (int c, int from, int count, float* const* dest) const
        {
            float* out = dest[c];
            if (silent)
            {
                std::fill (out, out + count, 0.0f);
                return;
            }
            // Relies on dest[0] already holding the mean for this same stretch.
            if (mono && c > 0)
            {
                std::copy (dest[0], dest[0] + count, out);
                return;
            }
            // Channel 0 is the source for a doubled single channel and the start of the sum for
            // the mean.
            const int source = sourceChannels == 1 || mono ? 0 : c;
            std::copy (sources[(size_t) source] + from, sources[(size_t) source] + from + count, out);
            if (mono)
            {
                // Sum first and scale once afterwards, in the order buildAudio uses; float
                // rounding would differ if each channel were scaled before adding.
                for (int k = 1; k < sourceChannels; ++k)
                {
                    const float* add = sources[(size_t) k] + from;
                    for (int i = 0; i < count; ++i)
                        out[i] = out[i] + add[i];
                }
                const float gain = 1.0f / (float) sourceChannels;
                for (int i = 0; i < count; ++i)
                    out[i] *= gain;
            }
        }

        int n = 0, sourceChannels = 1, outChannels = 2, ramp = 0;
        bool silent = false, mono = false, mirror = false, rampIn = false, rampOut = false;
        float b = 0.0f;
        std::vector<const float*> sources;
        std::vector<float> reversed;
    };

    // Channel pointers into one block of storage, with the closing null
    // the sound writers expect.
    struct Block
    {
        // Resizing replaces the storage and the pointer table, so pointers taken from `pointers`
        // before a resize must not be used after it.
        Block (int channels, int length) { resize (channels, length); }

        void resize (int channels, int length)
        {
            capacity = length;
            storage.assign ((size_t) channels * (size_t) length, 0.0f);
            pointers.assign ((size_t) channels + 1, nullptr);
            for (int c = 0; c < channels; ++c)
                pointers[(size_t) c] = storage.data() + (size_t) c * (size_t) length;
        }

        int capacity = 0;
        std::vector<float> storage;
        std::vector<float*> pointers;
    };

    // The preview's WAV (two or more channels of 32-bit float, no metadata):
    // a new unique file in the target's folder (created exclusively, never
    // through a link, owner-only), filled by `fill`, renamed over the target
    // when complete.
    bool writeWavFile (const juce::File& target, int channels, int length, double rate, juce::String& error,
                       const std::function<bool (juce::AudioFormatWriter&)>& fill,
                       std::shared_ptr<ClipPreview::OpenFile>* opened = nullptr)
    {
        // Written as a negated comparison so that a NaN rate is refused too.
        if (length < 1 || channels < 1 || ! (rate > 0.0))
        {
            error = "Clip has no audio";
            return false;
        }
        const auto folder = target.getParentDirectory();
        const auto failOpen = [&]
        {
            error = "Could not open " + target.getFullPathName();
            return false;
        };
        juce::File temp;
        int fd = -1;
        // Another random name is tried only when the name is taken; any other error would meet the
        // next name as well.
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            // The temporary file lies in the target's own folder so that the rename stays on one
            // file system and replaces the target in a single step.
            temp = folder.getChildFile ("." + target.getFileNameWithoutExtension() + "-"
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                        + ".tmp");
            fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return failOpen();
        // The new file, read through a descriptor of its own: it is this very
        // file whatever is renamed over the target afterwards.
        std::shared_ptr<ClipPreview::OpenFile> reading;
        if (opened != nullptr)
        {
            // A failure to open is not reported here: `reading` stays null, and the check after
            // the writing turns that into a failed write.
            const int readFd = ::open (temp.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (readFd >= 0)
                reading = std::make_shared<ClipPreview::OpenFile> (readFd);
        }

        // Declared outside the writer's scope, because the stream may still set it while it is
        // being destroyed.
        bool streamFailed = false;
        auto* stream = new DescriptorStream (fd, streamFailed);
        bool ok = false;
        {
            juce::WavAudioFormat wav;
            // The writer owns the stream; its end writes the final header and closes the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream, rate, (unsigned int) channels, 32, {}, 0));
            // Without a writer nobody has taken over the stream, so it is deleted here, which also
            // closes the descriptor.
            if (writer == nullptr)
                delete stream;
            else
                ok = fill (*writer);
        }
        // This has to follow the scope above: the header is final and a close error is known only
        // once the writer is gone.
        ok = ok && ! streamFailed && (opened == nullptr || reading != nullptr) && completeFloatWavHeader (temp);
        // Whoever opens the target gets either the old file or the complete new one, not a
        // half-written one.
        if (ok && ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            if (opened != nullptr)
                *opened = std::move (reading);
            return true;
        }
        ::unlink (temp.getFullPathName().toRawUTF8());
        // If `ok` is still true, the samples were written and it was the rename that failed.
        error = ok ? "Could not open " + target.getFullPathName() : juce::String ("Could not write the audio samples");
        return false;
    }

    juce::String rateText (double rate)
    {
        // Six significant digits without trailing zeros: 44100 gives "44100" and 44100.5 gives
        // "44100.5".
        char text[64];
        std::snprintf (text, sizeof (text), "%g", rate);
        return text;
    }
}

namespace ClipPreview
{
    // The whole-buffer way to the samples that RegionStream gives in pieces; a change to a step or
    // its order belongs in both. fileRate is set even when the clip has no audio and the result is
    // empty.
    juce::AudioBuffer<float> buildAudio (const Clip& clip, double deviceRate, double& fileRate)
    {
        fileRate = clip.sampleRate;
        if (! clip.hasAudio())
            return {};
        // A copy, so the steps below can work in place without changing the clip's own audio.
        auto region = MainHelpers::copyCropRegion (clip);
        const int n = region.getNumSamples();
        const int channels = region.getNumChannels();

        if (clip.mono && channels >= 2)
        {
            juce::AudioBuffer<float> mean (1, n);
            mean.copyFrom (0, 0, region, 0, 0, n);
            for (int c = 1; c < channels; ++c)
                mean.addFrom (0, 0, region, c, 0, n);
            mean.applyGain (1.0f / (float) channels);
            region = std::move (mean);
        }
        if (region.getNumChannels() == 1)
        {
            juce::AudioBuffer<float> two (2, n);
            two.copyFrom (0, 0, region, 0, 0, n);
            two.copyFrom (1, 0, region, 0, 0, n);
            region = std::move (two);
        }

        // Before the ramps, since the mix brings samples from the far end to each edge.
        if (clip.glitchOn && clip.glitchKind == 2)
            mixMirror (region, clip.glitchB);
        if (! clip.loop)
            rampEdges (region, clip.sampleRate);

        // A rate of 0 means no conversion, and fileRate keeps the clip's own rate.
        if (const double rate = resampledRate (clip, n, deviceRate); rate > 0.0)
        {
            region = MainHelpers::resampleSinc (region, clip.sampleRate, rate);
            fileRate = rate;
        }
        return region;
    }

    bool writeClipFile (const juce::File& target, const Clip& clip, double deviceRate, double& fileRate,
                        juce::String& error, const std::function<bool()>& stop, std::shared_ptr<OpenFile>* opened)
    {
        fileRate = clip.sampleRate;
        if (! clip.hasAudio())
        {
            error = "Clip has no audio";
            return false;
        }
        RegionStream region (clip);
        const int n = region.length();
        const int channels = region.channels();
        const double rate = resampledRate (clip, n, deviceRate);
        // Without a device rate to convert to, the clip's rate stands on both sides.
        const SincResampler resampler (n, clip.sampleRate, rate > 0.0 ? rate : clip.sampleRate);
        // The rate in the header changes only when the samples are really converted; otherwise the
        // file would play at the wrong speed.
        if (resampler.converts())
            fileRate = rate;

        // Working in blocks of 16384 samples avoids a second copy of the whole region and gives
        // `stop` a chance between blocks.
        constexpr int blockLength = 16384;
        return writeWavFile (target, channels, resampler.outputLength(), fileRate, error,
                             [&] (juce::AudioFormatWriter& writer)
                             {
                                 Block in (channels, blockLength), out (channels, blockLength);
                                 for (int k = 0; k < resampler.outputLength(); k += blockLength)
                                 {
                                     // Returning false makes writeWavFile delete its temporary
                                     // file, so a stopped write leaves the target as it was.
                                     if (stop && stop())
                                         return false;
                                     const int end = std::min (k + blockLength, resampler.outputLength());
                                     // One block of output may need more input than its own
                                     // length, so the input block grows when the range asks for
                                     // it.
                                     const auto range = resampler.inputRange (k, end);
                                     if (range.getLength() > in.capacity)
                                         in.resize (channels, range.getLength());
                                     region.read (range.getStart(), range.getLength(), in.pointers.data());
                                     // Fetched after any resize, which would have replaced the
                                     // pointers.
                                     const float* const* samples = in.pointers.data();
                                     if (resampler.converts())
                                     {
                                         resampler.render (in.pointers.data(), range.getStart(), channels,
                                                           out.pointers.data(), k, end);
                                         samples = out.pointers.data();
                                     }
                                     if (! writer.writeFromFloatArrays (samples, channels, end - k))
                                         return false;
                                 }
                                 return true;
                             },
                             opened);
    }

    OpenFile::~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }

    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link. Null is
    // returned on any failure.
    std::shared_ptr<OpenFile> OpenFile::open (const juce::File& file)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        return fd >= 0 ? std::make_shared<OpenFile> (fd) : nullptr;
    }

    std::unique_ptr<juce::InputStream> readStream (std::shared_ptr<const OpenFile> file)
    {
        return file != nullptr ? std::make_unique<DescriptorInput> (std::move (file)) : nullptr;
    }

    // Gathers what decides the file's samples, by the same rules as RegionStream: a setting that
    // comes to change the written sound has to enter the key as well, or an outdated file would be
    // taken as matching. A clip without audio gives an empty key.
    FileKey FileKey::of (const Clip& clip, double deviceRate)
    {
        FileKey key;
        if (! clip.hasAudio())
            return key;
        // `audio` does not keep the buffer alive but can tell that it is gone; `samples` keeps its
        // address for comparing.
        key.audio = clip.audio;
        key.samples = clip.audio.get();
        const auto region = MainHelpers::resolveCropRegion (clip);
        key.start = region.start;
        key.length = region.length;
        key.channels = region.channels;
        key.mono = clip.mono && region.channels >= 2;
        key.ramps = ! clip.loop;
        // The amount is recorded only where the mix takes effect, so clips that differ in an
        // amount too small to be applied still share a file.
        if (clip.glitchOn && clip.glitchKind == 2 && region.length >= 2)
            if (const float b = mirrorAmount (clip.glitchB); b > 0.0001f)
                key.mirror = b;
        key.clipRate = clip.sampleRate;
        const double rate = resampledRate (clip, region.length, deviceRate);
        key.fileRate = rate > 0.0 ? rate : clip.sampleRate;
        return key;
    }

    // The buffers are compared by address, and a freed address can be given to a new buffer, hence
    // the check that neither one has expired. An empty key matches nothing, not even another empty
    // key.
    bool FileKey::sameSound (const FileKey& o) const
    {
        return samples != nullptr && samples == o.samples && ! audio.expired() && ! o.audio.expired()
            && start == o.start && length == o.length && channels == o.channels && mono == o.mono
            && ramps == o.ramps && mirror == o.mirror && clipRate == o.clipRate && fileRate == o.fileRate;
    }

    // Asks the open descriptor, not the path, so the identity noted is that of the file actually
    // held, whatever the path leads to by now.
    bool FileKey::noteFile (const OpenFile& file)
    {
        struct stat info {};
        fileNoted = ::fstat (file.descriptor(), &info) == 0 && S_ISREG (info.st_mode);
        device = (std::uint64_t) info.st_dev;
        inode = (std::uint64_t) info.st_ino;
        size = (std::int64_t) info.st_size;
        // Seconds and nanoseconds joined in one number: 2 s and 5 ns give 2000000005.
        modifiedNs = (std::int64_t) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
        return fileNoted;
    }

    // Opens first and compares afterwards on the opened file, so a replacement between the two
    // cannot slip in. A file renamed over the path shows up by its inode, one rewritten in place
    // by its size or time.
    std::shared_ptr<OpenFile> FileKey::openIfUnchanged (const juce::File& file) const
    {
        if (! fileNoted)
            return nullptr;
        auto opened = OpenFile::open (file);
        FileKey now;
        if (opened == nullptr || ! now.noteFile (*opened) || now.device != device || now.inode != inode || now.size != size
            || now.modifiedNs != modifiedNs)
            return nullptr;
        return opened;
    }

    // The job works on its own copy of the clip. The stop flag is read without a null check, so
    // one has to be given.
    WriteJob::WriteJob (const juce::File& file, const Clip& c, double rate, std::shared_ptr<std::atomic<bool>> stopFlag,
                        Done whenDone)
        : juce::ThreadPoolJob ("work"), target (file), clip (c), deviceRate (rate), stop (std::move (stopFlag)),
          done (std::move (whenDone))
    {
    }

    juce::ThreadPoolJob::JobStatus WriteJob::runJob()
    {
        // Taken while the job still holds the clip, whose audio is let go of further down.
        auto key = FileKey::of (clip, deviceRate);
        double fileRate = 0.0;
        juce::String error;
        // Either the caller's flag or the thread pool's own request ends the writing at the next
        // block.
        const auto stopped = [this] { return stop->load() || shouldExit(); };
        std::shared_ptr<OpenFile> file;
        // noteFile runs after the write, when size and time are final; `file` is set whenever
        // writeClipFile succeeds with a place to put it.
        const bool written = writeClipFile (target, clip, deviceRate, fileRate, error, stopped, &file) && key.noteFile (*file);
        // A stop is not an error worth telling: the callback then gets written = false with an
        // empty text.
        if (! written && stopped())
            error = {};
        if (! written)
            file.reset();
        // The clip's audio is let go of here, not on the message thread.
        clip = {};
        // Runs on the pool's thread, after a failure or a stop as well as after success.
        if (done)
            done (std::move (key), std::move (file), written, error);
        return jobHasFinished;
    }

    // With b = 0.25 the samples 1, 0, 0, 0 become 0.75, 0, 0, 0.25; at 1 the buffer is fully
    // reversed. With an odd count the middle sample is left alone.
    void mixMirror (juce::AudioBuffer<float>& buffer, float amount)
    {
        const float b = mirrorAmount (amount);
        const int n = buffer.getNumSamples();
        if (b <= 0.0001f || n < 2)
            return;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* x = buffer.getWritePointer (c);
            // Pairs (i, n - 1 - i) are mixed together from their old values.
            for (int i = 0, j = n - 1; i < j; ++i, --j)
            {
                const float a = x[i], z = x[j];
                x[i] = a + (z - a) * b;
                x[j] = z + (a - z) * b;
            }
        }
    }

    void rampEdges (juce::AudioBuffer<float>& buffer, double rate)
    {
        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        const int m = edgeRampLength (n, rate);
        if (channels < 1 || m < 2)
            return;
        // Both edges are measured over all channels before either ramp is applied, and one
        // decision holds for every channel, which keeps the balance between them.
        float first = 0.0f, last = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            first = std::max (first, std::abs (buffer.getSample (c, 0)));
            last = std::max (last, std::abs (buffer.getSample (c, n - 1)));
        }
        if (first > 0.01f)
            for (int c = 0; c < channels; ++c)
            {
                auto* x = buffer.getWritePointer (c);
                for (int i = 0; i < m; ++i)
                    x[i] *= (float) i / (float) m;
            }
        if (last > 0.01f)
            for (int c = 0; c < channels; ++c)
            {
                auto* x = buffer.getWritePointer (c, n - m);
                for (int i = 0; i < m; ++i)
                    x[i] *= 1.0f - (float) i / (float) m;
            }
    }

    // Creates the folder when it is missing; true only for a real folder owned by this user and
    // closed to group and others.
    bool usablePrivateFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (path.isEmpty())
            return false;
        // The result is not checked: if the parent is still missing, mkdir fails below.
        if (! folder.getParentDirectory().isDirectory())
            folder.getParentDirectory().createDirectory();
        // An existing entry is no error yet; the checks below decide whether it will do.
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info {};
        // lstat looks at a symbolic link itself, so a link is refused even when it leads to a
        // folder.
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return false;
        // Mode 0755 leaves 055 under the mask and is tightened to 0700; if that fails, the folder
        // is refused.
        return (info.st_mode & 077) == 0 || ::chmod (path.toRawUTF8(), 0700) == 0;
    }

    // Writes the buffer as it is, with none of the clip steps, through the same temporary file and
    // rename.
    bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate, juce::String& error)
    {
        return writeWavFile (target, buffer.getNumChannels(), buffer.getNumSamples(), rate, error,
                             [&buffer] (juce::AudioFormatWriter& writer)
                             { return writer.writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()); });
    }

    // A gain of 1 gives "0.0 dB" and 0.5 gives "-6.0 dB". The limit for "off", 0.00001, is -100
    // dB, the lowest value shown.
    juce::String levelText (double level)
    {
        if (! std::isfinite (level) || level <= 0.00001)
            return "off";
        const double db = std::max (-100.0, 20.0 * std::log10 (level));
        return juce::String (db, 1) + " dB";
    }

    juce::String effectsText (const Clip& c)
    {
        juce::StringArray parts;
        bool eq = false;
        // EQ is named only when it is switched on and at least one of its points is on too.
        for (bool on : c.eqPointOn)
            eq = eq || (on && c.eqOn);
        if (eq)
            parts.add ("EQ");
        // Harmony counts only when it can be heard: switched on, with some mix and at least one
        // voice that is on and has a level. Reverb, delay and chorus count by their switches
        // alone.
        const auto fx = MainHelpers::clipFxSettings (c);
        bool voice = false;
        for (const auto& v : fx.harmony.voices)
            voice = voice || (v.on && v.level > 0.0001f);
        if (c.fxReverbOn || c.fxDelayOn || c.fxChorusOn || (fx.harmony.on && fx.harmony.mix > 0.0001f && voice))
            parts.add ("FX");
        if (c.driveOn)
            parts.add ("Drive");
        if (c.compOn)
            parts.add ("Comp");
        if (c.limitOn)
            parts.add ("Limit");
        if (c.glitchOn)
            parts.add ("Glitch");
        if (c.normalize)
            parts.add ("Normalize");
        if (c.mono)
            parts.add ("Mono");
        if (c.pitch != 0)
            parts.add ("Pitch " + juce::String (c.pitch));
        // Whole cents are shown, so smaller amounts are left out: 0.4 is not listed, 0.6 shows as
        // "Fine 1 ct".
        if (std::isfinite (c.fine) && std::abs (c.fine) >= 0.5f)
            parts.add ("Fine " + juce::String ((int) std::nearbyint (c.fine)) + " ct");
        if (c.editVolume < 0.999f)
            parts.add ("Volume " + levelText (c.editVolume));
        if (c.fadeIn > 0 || c.fadeOut > 0)
            parts.add ("Fades");
        return parts.isEmpty() ? juce::String ("none") : parts.joinIntoString (", ");
    }

    juce::String infoMessage (const Clip& clip, const InfoContext& x)
    {
        // Backslashes are doubled before the quotes are escaped; the other way round, the
        // backslashes added for the quotes would be doubled too.
        const auto name = clip.name.replace ("\\", "\\\\").replace ("\"", "\\\"");
        // A clip whose audio is not in memory still has its stored channel count to show.
        const int channels = clip.audio != nullptr ? clip.audio->getNumChannels() : clip.channels;
        juce::String m;
        m << "Play \"" << name << "\": file " << rateText (clip.sampleRate) << " Hz ";
        if (clip.bitDepth > 0)   // a lossy source has none
            m << clip.bitDepth << (clip.bitFloat ? "-bit float " : "-bit ");
        m << channels << " ch, played at " << rateText (x.fileRate)
          << " Hz. Output " << x.output << ". Match " << (x.match ? "on" : "off") << ", browser "
          << levelText (x.browser) << ", site player " << levelText (x.sitePlayer)
          << (x.sitePlayerLive ? " (live)" : "") << ", Out " << levelText (x.out) << (x.outMuted ? " muted" : "")
          << ", boost " << levelText (x.boost) << ", clip gain " << levelText (x.clipGain) << ", master " << levelText (x.master)
          << ". Clip effects: " << effectsText (clip) << ".";
        return m;
    }

    juce::String outputText (const juce::String& type, const juce::String& device, double rate, int bufferSize)
    {
        return type + " / " + device + " / " + rateText (rate) + " Hz / " + juce::String (bufferSize) + " samples";
    }
}
