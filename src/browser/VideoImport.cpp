/*
 * Reads a video's length, frame size and sound through ffmpeg. readSound() starts the extraction,
 * runs probe() beside it, and lets probeError() decide whether the extraction's output is read at
 * all. That output goes chunk by chunk into FloatWavStream, which collects header bytes until
 * readHeader() finds the samples, then sorts the interleaved frames into one buffer that grows as
 * needed. Once its failed flag is set, the stream refuses further input and take() gives nothing.
 */
#include "browser/VideoImport.h"
#include "audio/LargeSampleBuffer.h"
#include "browser/ToolRunner.h"
#include "clips/Clip.h"

#include <cstring>
#include <regex>

namespace VideoImport
{
    VideoProbe parseProbeText (const juce::String& text)
    {
        VideoProbe probe;
        probe.durationSeconds = -1;
        if (text.contains ("Duration:"))
        {
            const auto value = text.fromFirstOccurrenceOf ("Duration:", false, false)
                                   .upToFirstOccurrenceOf ("\n", false, false)
                                   .upToFirstOccurrenceOf (",", false, false)
                                   .trim();
            const auto tokens = juce::StringArray::fromTokens (value, ":", "");
            // "00:01:23.45" gives 0 * 3600 + 1 * 60 + 23.45 = 83.45 seconds; "N/A" is a single
            // token and leaves -1.
            if (tokens.size() == 3 && tokens[0].trim().isNotEmpty() && tokens[0].trim().containsOnly ("0123456789")
                && tokens[0].trim().length() <= 9)
            {
                const auto seconds = tokens[2].trim();
                const bool numeric = seconds.isNotEmpty() && seconds.containsOnly ("0123456789.")
                                     && tokens[1].trim().containsOnly ("0123456789") && tokens[1].trim().length() <= 9;
                if (numeric)
                    probe.durationSeconds = tokens[0].trim().getLargeIntValue() * 3600.0
                                            + tokens[1].trim().getLargeIntValue() * 60.0 + seconds.getDoubleValue();
            }
        }
        bool rotated = false;
        // Two to five digits on each side: 1920x1080 fits, a tag such as 0x31637661 does not, and
        // std::stoi cannot overflow.
        static const std::regex frameSize ("\\b([0-9]{2,5})x([0-9]{2,5})\\b");
        for (const auto& line : juce::StringArray::fromLines (text))
        {
            if (line.contains ("Audio:"))
                probe.hasAudio = true;
            for (const auto* r : { "rotation of -90", "rotation of 90", "rotation of -270", "rotation of 270" })
                rotated = rotated || line.contains (r);
            if (probe.width == 0 && line.contains ("Video:"))
            {
                const auto s = line.toStdString();
                std::smatch m;
                if (std::regex_search (s, m, frameSize))
                {
                    probe.width = std::stoi (m[1].str());
                    probe.height = std::stoi (m[2].str());
                }
            }
        }
        // Done after the loop because the rotation may be named below the size: 1920x1080 turned
        // by 90 becomes 1080x1920. A half turn keeps the size.
        if (rotated)
            std::swap (probe.width, probe.height);
        return probe;
    }

    juce::String probeError (const VideoProbe& p)
    {
        if (! (p.durationSeconds > 0) || p.width <= 0 || p.height <= 0)
            return "Could not read that video";
        if (! p.hasAudio)
            return "That video has no sound";
        if (p.durationSeconds > 3600)
            return "The sound of videos up to an hour long can be taken";
        return {};
    }

    juce::String clipIdFor (const juce::File& file) { return "video-" + ClipRules::stringHashText (file.getFullPathName()); }

    VideoProbe probe (const juce::String& path, int generation)
    {
        ToolProcess process;
        juce::String output;
        // ffmpeg given an input but no output file prints the facts to standard error and ends
        // with an error code, so both outputs are read and the exit code is not looked at.
        if (toolJobStopped (generation)
            || ! process.start ({ FetchTools::ffmpegPath(), "-hide_banner", "-nostdin", "-i", path })
            || ! runToolProcess (process, 30000, {}, output, generation))
            return {};
        return parseProbeText (output);
    }

    Sound readSound (const juce::File& video, int generation)
    {
        Sound sound;
        sound.error = FetchTools::ensureAudioTool();
        if (sound.error.isNotEmpty())
            return sound;
        // The sound comes as a float WAV through a pipe, read straight into
        // the clip's buffer: no temporary file is written and read again.
        // The extraction starts while the probe runs (it waits on its full
        // pipe until read), so its start-up overlaps the probe's; a refused
        // video has it stopped unread.
        ToolProcess process;
        // outputOnly keeps ffmpeg's messages out of the WAV bytes. A failed start is reported only
        // after the probe, whose own error comes first.
        const bool started = ! toolJobStopped (generation) && process.start ({ FetchTools::ffmpegPath(), "-hide_banner", "-nostdin", "-y", "-i",
                                            video.getFullPathName(), "-vn", "-sn", "-ac", "2", "-c:a", "pcm_f32le",
                                            "-f", "wav", "-" }, true);
        sound.probe = probe (video.getFullPathName(), generation);
        sound.error = probeError (sound.probe);
        if (sound.error.isNotEmpty())
            return sound;

        FloatWavStream wav (sound.probe.durationSeconds, std::numeric_limits<int>::max());
        // The exit code is tested after the run since a failing ffmpeg can leave a well-formed but
        // shortened stream. The 30 minutes count from here, not from the start of the process.
        if (started
            && runToolProcessBytes (process, 1800000, [&wav] (const char* data, size_t size) { return wav.feed (data, size); },
                                    generation)
            && process.exitCode() == 0 && wav.sampleRate() > 0)
        {
            sound.audio = wav.take();
            sound.sampleRate = wav.sampleRate();
        }
        if (sound.audio == nullptr)
            sound.error = "Could not read the video's sound";
        return sound;
    }

    FloatWavStream::FloatWavStream (double expectedSeconds, juce::int64 maxFrames)
        : expected (expectedSeconds > 0 && expectedSeconds < 1.0e6 ? expectedSeconds : 0), limit (maxFrames)
    {
    }

    bool FloatWavStream::feed (const char* data, size_t size)
    {
        if (failed)
            return false;
        if (! inData)
        {
            // The header is small; a stream that never reaches its samples is refused.
            const size_t room = 1 << 20;
            // At most 1 MiB is gathered as header; bytes beyond that stay in data and are added as
            // samples after the header has been read.
            const size_t take = std::min (size, room - std::min (room, header.size()));
            header.append (data, take);
            data += take;
            size -= take;
            if (! readHeader())
            {
                // readHeader() returns false both for a bad header and for one still incomplete;
                // only failed or a full store ends the stream.
                failed = failed || header.size() >= room;
                return ! failed;
            }
            // Whatever followed the header already belongs to the samples.
            const auto rest = header.substr (dataStart);
            header.clear();
            addSamples (rest.data(), rest.size());
        }
        if (size > 0 && ! failed)
            addSamples (data, size);
        return ! failed;
    }

    bool FloatWavStream::readHeader()
    {
        auto u16 = [this] (size_t at) { return (unsigned) (juce::uint8) header[at] | (unsigned) (juce::uint8) header[at + 1] << 8; };
        auto u32 = [&] (size_t at) { return (juce::uint32) (u16 (at) | u16 (at + 2) << 16); };
        if (header.size() < 12)
            return false;
        if (header.compare (0, 4, "RIFF") != 0 || header.compare (8, 4, "WAVE") != 0)
        {
            failed = true;
            return false;
        }
        size_t at = 12;
        while (at + 8 <= header.size())
        {
            const auto id = header.substr (at, 4);
            const juce::uint32 size = u32 (at + 4);
            // The size the data chunk names is not used: ffmpeg writing to a pipe cannot go back
            // to fill it in, so the samples run to the end of the stream.
            if (id == "data")
            {
                if (channels <= 0 || ! (rate > 0))
                {
                    failed = true;
                    return false;
                }
                inData = true;
                dataStart = at + 8;
                return true;
            }
            // The chunk has not fully arrived; the next feed() parses again from the start.
            if (at + 8 + size > header.size())
                return false;
            if (id == "fmt " && size >= 16)
            {
                unsigned tag = u16 (at + 8);
                if (tag == 0xfffe && size >= 26)
                    tag = u16 (at + 8 + 24);
                channels = (int) u16 (at + 10);
                rate = (double) u32 (at + 12);
                // addSamples() copies four bytes straight into a float, so other sample formats
                // are refused here.
                if (tag != 3 || u16 (at + 22) != 32 || channels < 1 || channels > 64 || ! (rate > 0))
                {
                    failed = true;
                    return false;
                }
            }
            // Chunks are padded to an even length: a size of 17 moves on by 8 + 17 + 1 = 26 bytes.
            at += 8 + size + (size & 1);
        }
        return false;
    }

    void FloatWavStream::addSamples (const char* data, size_t size)
    {
        const size_t frameBytes = (size_t) channels * 4;
        if (buffer == nullptr)
        {
            // One second more than expected: 10 seconds at 48000 Hz make 480000 + 48000 = 528000
            // frames, so a slightly low length needs no regrowth.
            capacity = std::min (limit, (juce::int64) (expected * rate + rate));
            // Written once from start to end: large pages spare a page fault per 4 KiB.
            buffer = MainHelpers::makeLargeSampleBuffer (channels, (int) std::max<juce::int64> (capacity, 1));
            capacity = buffer->getNumSamples();
        }
        // A frame split between two reads is completed first.
        if (! partial.empty())
        {
            const size_t need = std::min (size, frameBytes - partial.size());
            partial.append (data, need);
            data += need;
            size -= need;
            if (partial.size() < frameBytes)
                return;
            // Moved out and partial cleared first, so the inner call starts without a partial
            // frame and may assign partial while it reads from frame.
            const std::string frame = std::move (partial);
            partial.clear();
            addSamples (frame.data(), frame.size());
        }
        const juce::int64 count = (juce::int64) (size / frameBytes);
        if (written + count > limit)
        {
            failed = true;
            return;
        }
        if (written + count > capacity)
        {
            capacity = std::min (limit, std::max (written + count, capacity + capacity / 2));
            buffer->setSize (channels, (int) capacity, true, false, false);
        }
        // Interleaved frames go to one channel at a time; memcpy is used as data may not be
        // aligned for float.
        for (int c = 0; c < channels; ++c)
        {
            float* out = buffer->getWritePointer (c, (int) written);
            const char* in = data + (size_t) c * 4;
            for (juce::int64 i = 0; i < count; ++i, in += frameBytes)
                std::memcpy (out + i, in, 4);
        }
        written += count;
        // The bytes of an unfinished frame wait for the next call; at the end of the stream they
        // are dropped.
        partial.assign (data + (size_t) count * frameBytes, size - (size_t) count * frameBytes);
    }

    std::shared_ptr<juce::AudioBuffer<float>> FloatWavStream::take()
    {
        if (buffer == nullptr || written < 1 || failed)
            return nullptr;
        // A buffer much larger than its sound is copied down to size.
        const bool tight = capacity - written <= (juce::int64) rate * 2;
        // Spare room of up to two seconds stays: 528000 frames with 480000 written leave 48000,
        // within 96000, so nothing is copied.
        buffer->setSize (channels, (int) written, true, false, tight);
        return std::move (buffer);
    }
}
