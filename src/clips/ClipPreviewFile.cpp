#include "clips/ClipPreviewFile.h"

#include "clips/ClipExportRequest.h"
#include "transport/AudioFileHelpers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>

namespace
{
    // A stream over a file descriptor this object owns.
    class DescriptorStream : public juce::OutputStream
    {
    public:
        // `failure` outlives the stream and is set on any failed write or close.
        DescriptorStream (int fd, bool& failure) : descriptor (fd), failed (failure) {}
        ~DescriptorStream() override
        {
            if (descriptor >= 0 && ::close (descriptor) != 0)
                failed = true;
        }

        void flush() override {}
        juce::int64 getPosition() override { return position; }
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

    juce::String rateText (double rate)
    {
        char text[64];
        std::snprintf (text, sizeof (text), "%g", rate);
        return text;
    }
}

namespace ClipPreview
{
    juce::AudioBuffer<float> buildAudio (const Clip& clip, double deviceRate, double& fileRate)
    {
        fileRate = clip.sampleRate;
        if (! clip.hasAudio())
            return {};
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

        if (clip.glitchOn && clip.glitchKind == 2)
            mixMirror (region, clip.glitchB);
        if (! clip.loop)
            rampEdges (region, clip.sampleRate);

        const double clipRate = clip.sampleRate;
        const bool ratesUsable = std::isfinite (deviceRate) && deviceRate >= 1000.0 && clipRate >= 1000.0;
        if (ratesUsable && std::abs (deviceRate - clipRate) >= 1.0 && n >= 2
            && (double) n <= std::trunc (clipRate * longestResampled))
        {
            region = MainHelpers::resampleSinc (region, clipRate, deviceRate);
            fileRate = deviceRate;
        }
        return region;
    }

    void mixMirror (juce::AudioBuffer<float>& buffer, float amount)
    {
        const float b = juce::jlimit (0.0f, 1.0f, std::isfinite (amount) ? amount : 0.0f);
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
        if (n < 1 || channels < 1 || ! std::isfinite (rate))
            return;
        const int m = std::min (std::max (1, (int) std::round (rate * 0.0015)), n / 4);
        if (m < 2)
            return;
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

    bool usablePrivateFolder (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (path.isEmpty())
            return false;
        if (! folder.getParentDirectory().isDirectory())
            folder.getParentDirectory().createDirectory();
        if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat info {};
        if (::lstat (path.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return false;
        return (info.st_mode & 077) == 0 || ::chmod (path.toRawUTF8(), 0700) == 0;
    }

    bool writeWav (const juce::File& target, const juce::AudioBuffer<float>& buffer, double rate, juce::String& error)
    {
        if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1 || ! (rate > 0.0))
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
        for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
        {
            temp = folder.getChildFile ("." + target.getFileNameWithoutExtension() + "-"
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())
                                        + ".tmp");
            fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return failOpen();

        bool streamFailed = false;
        auto* stream = new DescriptorStream (fd, streamFailed);
        bool ok = false;
        {
            juce::WavAudioFormat wav;
            // The writer owns the stream; its end writes the final header and closes the file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream, rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
            if (writer == nullptr)
                delete stream;
            else
                ok = writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        ok = ok && ! streamFailed;
        if (ok && ::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;
        ::unlink (temp.getFullPathName().toRawUTF8());
        error = ok ? "Could not open " + target.getFullPathName() : juce::String ("Could not write the audio samples");
        return false;
    }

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
        for (bool on : c.eqPointOn)
            eq = eq || on;
        if (eq)
            parts.add ("EQ");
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
        const auto name = clip.name.replace ("\\", "\\\\").replace ("\"", "\\\"");
        const int channels = clip.audio != nullptr ? clip.audio->getNumChannels() : clip.channels;
        juce::String m;
        m << "Play \"" << name << "\": file " << rateText (clip.sampleRate) << " Hz " << clip.bitDepth
          << (clip.bitFloat ? "-bit float " : "-bit ") << channels << " ch, played at " << rateText (x.fileRate)
          << " Hz. Output " << x.output << ". Match " << (x.match ? "on" : "off") << ", browser "
          << levelText (x.browser) << ", site player " << levelText (x.sitePlayer)
          << (x.sitePlayerLive ? " (live)" : "") << ", Out " << levelText (x.out) << (x.outMuted ? " muted" : "")
          << ", boost " << levelText (x.boost) << ", session " << levelText (x.session) << ", Windows "
          << levelText (x.system) << ", clip gain " << levelText (x.clipGain) << ", master " << levelText (x.master)
          << ". Clip effects: " << effectsText (clip) << ".";
        return m;
    }

    juce::String outputText (const juce::String& type, const juce::String& device, double rate, int bufferSize)
    {
        return type + " / " + device + " / " + rateText (rate) + " Hz / " + juce::String (bufferSize) + " samples";
    }
}
