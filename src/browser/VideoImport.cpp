#include "browser/VideoImport.h"
#include "app/MainComponent.h"
#include "browser/ToolRunner.h"
#include "clips/Clip.h"

#include <juce_audio_formats/juce_audio_formats.h>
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

    namespace
    {
        VideoProbe probeVideo (const juce::String& ffmpeg, const juce::String& path)
        {
            ToolProcess process;
            juce::String output;
            if (! process.start ({ ffmpeg, "-hide_banner", "-nostdin", "-i", path }) || ! runToolProcess (process, 30000, {}, output))
                return {};
            return parseProbeText (output);
        }
    }

    Sound readSound (const juce::File& video)
    {
        Sound sound;
        sound.error = FetchTools::ensureFetchTools();
        if (sound.error.isNotEmpty())
            return sound;
        const auto ffmpeg = FetchTools::ffmpegPath();
        sound.probe = probeVideo (ffmpeg, video.getFullPathName());
        sound.error = probeError (sound.probe);
        if (sound.error.isNotEmpty())
            return sound;

        const auto folder = FetchTools::makeWorkFolder();
        if (folder.isDirectory())
        {
            const auto wav = folder.getChildFile (juce::Uuid().toString().removeCharacters ("-").toLowerCase() + ".wav");
            ToolProcess process;
            juce::String output;
            if (process.start ({ ffmpeg, "-hide_banner", "-nostdin", "-y", "-i", video.getFullPathName(), "-vn", "-sn",
                                 "-ac", "2", "-c:a", "pcm_f32le", wav.getFullPathName() })
                && runToolProcess (process, 1800000, {}, output) && process.exitCode() == 0)
            {
                juce::WavAudioFormat format;
                std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
                if (reader != nullptr && reader->lengthInSamples > 0 && reader->sampleRate > 0
                    && reader->lengthInSamples <= std::numeric_limits<int>::max() && reader->numChannels > 0)
                {
                    auto buffer = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
                    if (reader->read (buffer.get(), 0, (int) reader->lengthInSamples, 0, true, true))
                    {
                        sound.audio = buffer;
                        sound.sampleRate = reader->sampleRate;
                    }
                }
            }
            folder.deleteRecursively();
        }
        if (sound.audio == nullptr)
            sound.error = "Could not read the video's sound";
        return sound;
    }
}
