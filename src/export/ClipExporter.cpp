/*
 * Turns a clip save request into one finished audio file. exportClipFile checks the request, then
 * moves the sound through render, rate change, dither and write; source points at the request's
 * own audio until a stage has to put a changed version in rendered. A table of rules per format
 * decides extension, rates, depth and quality, and small helpers shape the name, page address and
 * metadata. The order matters: the name carries the final rate, and dither must follow the last
 * step that alters samples. An exit check is asked between stages, and the outcome gathers in one
 * ClipExportResult.
 */
#include "export/ClipExporter.h"

#include "base/TextLetters.h"

#include "audio/ClipAudioWriter.h"
#include "export/ClipExportRender.h"
#include "clips/MetadataLines.h"
#include "export/OpusAudioFormat.h"
#include "audio/AudioFileHelpers.h"

#include <cmath>
#include <memory>
#include <new>

namespace
{
    // Ascending order settles ties: nearestSupportedRate keeps the earlier entry, so the lower
    // rate wins. Ogg asked for 46050 Hz is 1950 Hz from both 44100 and 48000 and gets 44100.
    const int flacRates[] = { 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000 };
    const int oggRates[] = { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000 };
    // Opus codes every stream at 48 kHz, whatever rate goes in.
    const int opusRates[] = { 48000 };

    struct FormatRule
    {
        const char* extension;
        const int* rates;       // null: any rate
        int rateCount;
        bool floatOnly;         // always 32-bit float
        bool hasFloat;          // 32-bit float can be asked for
        // Passed unchanged to writeAudioFile; the quoted texts in ruleFor show the choice behind
        // the number.
        int quality;
    };

    // Falls back to WAV just as makeFormat and knownFormat do. The three have to agree, or a file
    // would get one format's extension and another's contents.
    FormatRule ruleFor (int format)
    {
        switch (format)
        {
            case exportAiff: return { ".aiff", nullptr, 0, false, true, 0 };                                // float as AIFF-C
            case exportFlac: return { ".flac", flacRates, (int) std::size (flacRates), false, false, 5 };    // "5 (Default)"
            case exportOgg:  return { ".ogg", oggRates, (int) std::size (oggRates), true, true, 8 };         // "256 kbps"
            case exportOpus: return { ".opus", opusRates, (int) std::size (opusRates), true, true, 10 };     // "320 kbps"
            default:         return { ".wav", nullptr, 0, false, true, 0 };
        }
    }

    std::unique_ptr<juce::AudioFormat> makeFormat (int format)
    {
        switch (format)
        {
            case exportAiff: return std::make_unique<juce::AiffAudioFormat>();
            case exportFlac: return std::make_unique<juce::FlacAudioFormat>();
            case exportOgg:  return std::make_unique<juce::OggVorbisAudioFormat>();
            case exportOpus: return std::make_unique<juce::OpusAudioFormat>();
            default:         return std::make_unique<juce::WavAudioFormat>();
        }
    }

    // Runs before formats are compared. An unknown value would still get WAV from ruleFor and
    // makeFormat, but metadataFor would miss its WAV branch and return no pairs.
    int knownFormat (int format)
    {
        return format == exportAiff || format == exportFlac || format == exportOgg || format == exportOpus ? format : exportWav;
    }

    // WAV gets broadcast-wave fields, Ogg an encoder, title and comment, Opus the encoder alone;
    // AIFF and FLAC get an empty set.
    juce::StringPairArray metadataFor (int format, const ClipExportRequest& request)
    {
        if (format == exportWav)
            return juce::WavAudioFormat::createBWAVMetadata (request.description, "Orvex", {}, juce::Time::getCurrentTime(), 0,
                                                             addressWithoutCredentials (request.pageUrl));
        juce::StringPairArray pairs;
        if (format == exportOgg || format == exportOpus)
            pairs.set (juce::OggVorbisAudioFormat::encoderName, "Orvex");
        if (format == exportOgg)
        {
            pairs.set (juce::OggVorbisAudioFormat::id3title, request.name);
            pairs.set (juce::OggVorbisAudioFormat::id3comment, request.description);
        }
        return pairs;
    }

    juce::String depthText (int depth)
    {
        return depth == 32 ? juce::String ("32-bit float") : juce::String (depth) + "-bit";
    }

    void appendNote (juce::String& notes, const juce::String& note)
    {
        notes += (notes.isEmpty() ? "" : " ") + note;
    }
}

double nearestSupportedRate (const int* rates, int count, double asked, bool& changed)
{
    changed = false;
    if (rates == nullptr || count < 1)
        return asked;
    double best = rates[0];
    for (int i = 1; i < count; ++i)
        if (std::abs (rates[i] - asked) < std::abs (best - asked))
            best = rates[i];
    // The negated comparison makes a NaN in asked count as changed; the loop then finds nothing
    // nearer and the first rate is returned. 44100 asked of the Opus list gives 48000 and sets
    // changed.
    changed = ! (std::abs (best - asked) < 1.0);
    return best;
}

juce::String clipFileStem (const juce::String& name)
{
    juce::String stem;
    // Other characters are remembered here, and one underscore is written when the next letter or
    // digit arrives. In "My Kick (2)!" the space and bracket before the 2 give a single
    // underscore, and the closing ")!" gives none.
    bool afterOther = false;
    for (auto p = name.trim().getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Letters and digits of every script count, whatever the locale; a
        // combining mark stays with the letter it follows.
        if (TextLetters::isLetterOrDigit (c) || (TextLetters::isMark (c) && ! afterOther && stem.isNotEmpty()))
        {
            if (afterOther && stem.isNotEmpty())
                stem << '_';
            stem << TextLetters::toLowerCase (c);
            afterOther = false;
        }
        else
        {
            afterOther = true;
        }
    }
    // A cut can end on a separator; the stem never starts with one.
    stem = stem.substring (0, 80).trimCharactersAtEnd ("_");
    return stem.isEmpty() ? juce::String ("clip") : stem;
}

juce::String clipFileName (const juce::String& name, double sampleRate)
{
    const auto label = rateLabel (sampleRate);
    return label.isEmpty() ? clipFileStem (name) : clipFileStem (name) + "_" + label;
}

juce::File uniqueExportFile (const juce::File& folder, const juce::String& stem, const juce::String& extension)
{
    auto file = folder.getChildFile (stem + extension);
    // The plain name counts as the first, so with kick.wav and kick_2.wav present the result is
    // kick_3.wav.
    for (juce::int64 n = 2; file.exists(); ++n)
        file = folder.getChildFile (stem + "_" + juce::String (n) + extension);
    return file;
}

bool dithers (int bitDepth, int mode) noexcept
{
    // Depth 32 is out of range because it is written as float, which has no fixed step to dither
    // to.
    return mode >= 1 && mode <= 3 && bitDepth >= 2 && bitDepth <= 31;
}

void ditherBuffer (juce::AudioBuffer<float>& buffer, int bitDepth, int mode, std::mt19937& random)
{
    if (! dithers (bitDepth, mode))
        return;
    const double full = std::ldexp (1.0, bitDepth - 1);
    // At 16 bits full is 32768, a step is 1/32768 and top is 32767/32768: signed integers reach
    // one step further down than up.
    const double lsb = 1.0 / full, top = 1.0 - lsb;
    std::uniform_real_distribution<double> draw (0.0, 1.0);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        // Starts at zero for each channel, so one channel's rounding error does not run into the
        // next.
        double error = 0.0;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            double v = data[i];
            // In mode 3 a NaN would otherwise stay in error and spoil the rest of the channel.
            if (! std::isfinite (v))
                v = 0.0;
            if (mode == 1)
                v += lsb * (draw (random) - 0.5);
            else
            {
                // The difference of two independent draws stays within one step either way and is
                // most often near zero, which gives the triangular shape.
                const double r1 = draw (random);
                const double r2 = draw (random);
                v += lsb * (r1 - r2);
                if (mode == 3)
                    v -= error;
            }
            // Clamped before rounding so that y cannot pass top, and before error is taken so that
            // overload is not carried into the next sample.
            v = juce::jlimit (-1.0, top, v);
            const double y = std::round (v * full) / full;
            data[i] = (float) y;
            // A v of 100.3 steps rounds to 100 and leaves -0.3 steps, so mode 3 raises the next
            // sample by 0.3. This moves the noise towards higher frequencies.
            error = y - v;
        }
    }
}

juce::String addressWithoutCredentials (const juce::String& url)
{
    const int scheme = url.indexOf ("://");
    if (scheme < 0)
        return url;
    const int hostStart = scheme + 3;
    int hostEnd = url.length();
    // The search for "@" ends at the first of these, so one in a path or query is kept. Before
    // that point the last one counts, since a password may contain the sign itself.
    for (auto stop : { '/', '?', '#' })
    {
        const int at = url.indexOfChar (hostStart, stop);
        if (at >= 0)
            hostEnd = juce::jmin (hostEnd, at);
    }
    const int at = url.substring (hostStart, hostEnd).lastIndexOfChar ('@');
    // The index counts from hostStart. With a five-letter scheme and u:p@h after it, hostStart is
    // 8 and at is 3, so the text resumes at 12 with the h.
    return at < 0 ? url : url.substring (0, hostStart) + url.substring (hostStart + at + 1);
}

ClipExportResult exportClipFile (const ClipExportRequest& request, const ExportExitCheck& shouldExit)
{
    ClipExportResult result;
    const auto audio = request.audio;   // held for the whole save
    // Once shouldExit has answered true it must keep doing so: an interrupted render comes back
    // empty, and the next check is what keeps that buffer from being used.
    const auto stop = [&] { return shouldExit && shouldExit(); };
    const auto cancelled = [&]
    {
        result.error = "Save cancelled";
        return result;
    };

    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumSamples() < 1
        || ! std::isfinite (request.sampleRate) || ! (request.sampleRate > 0.0))
    {
        result.error = "Clip has no audio";
        return result;
    }

    const auto folderText = request.folder.trim();
    // A relative or empty path becomes an invalid File and is refused below, where the error
    // quotes the typed text because there is no full path to show.
    const juce::File folder = juce::File::isAbsolutePath (folderText) ? juce::File (folderText) : juce::File();
    if (folder == juce::File() || ! folder.createDirectory().wasOk() || ! folder.isDirectory())
    {
        result.error = "Could not create " + (folder == juce::File() ? folderText : folder.getFullPathName());
        return result;
    }

    try
    {
        if (stop())
            return cancelled();

        // A clip that no stage changes is written from its own samples; a
        // copy is made only for a stage, a rate change or dither.
        juce::AudioBuffer<float> rendered;
        const juce::AudioBuffer<float>* source = audio.get();
        if (ExportRender::changesSound (request))
        {
            rendered = renderClipForExport (request, shouldExit);
            source = &rendered;
        }
        if (stop())
            return cancelled();

        const int format = knownFormat (request.format);
        const auto rule = ruleFor (format);

        // The rate: asked or the clip's, then the nearest the format holds.
        const bool targetSet = std::isfinite (request.targetRate) && request.targetRate > 0.0;
        double rate = targetSet ? request.targetRate : request.sampleRate;
        bool rateChanged = false;
        if (rule.rates != nullptr)
            rate = nearestSupportedRate (rule.rates, rule.rateCount, rate, rateChanged);
        // Less than 1 Hz apart counts as the same rate, so the samples go out unconverted.
        if (! (std::abs (rate - request.sampleRate) < 1.0))
        {
            // The conversion finishes before its result replaces rendered, which source may still
            // be pointing at.
            rendered = MainHelpers::resampleSinc (*source, request.sampleRate, rate, [&stop] { return stop(); });
            source = &rendered;
        }
        if (stop())
            return cancelled();

        // Named after the rate is settled: a 44100 Hz clip saved as Opus must carry the label for
        // 48000 Hz.
        const auto stem = clipFileName (request.name, rate);

        // The depth written: 32 is float, 16 and 24 integer. The note names
        // it for the formats that store one.
        int depth = request.bitDepth == 16 || request.bitDepth == 32 ? request.bitDepth : 24;
        if (rule.floatOnly)
            depth = 32;
        else if (depth == 32 && ! rule.hasFloat)
            appendNote (result.note, "Saved as 24-bit. This format does not store 32-bit float.");
        else
            appendNote (result.note, "Saved as " + depthText (depth) + ".");
        // Lowered after the note is chosen, because the branch above recognises a refused float
        // request by depth still being 32.
        if (depth == 32 && ! rule.hasFloat)
            depth = 24;
        const auto upper = juce::String (rule.extension).substring (1).toUpperCase();
        // Tells of a rate the format forced, such as 44100 Hz becoming 48000 for Opus, not of a
        // conversion the request itself asked for.
        if (rateChanged)
            appendNote (result.note, upper + " was saved at " + juce::String (juce::roundToInt (rate)) + " Hz.");

        if (depth < 32 && dithers (depth, request.dither))
        {
            // Dither works in place and the request's audio must stay untouched, so an unchanged
            // clip is copied first.
            if (source != &rendered)
            {
                rendered.makeCopyOf (*source);
                source = &rendered;
            }
            std::mt19937 random (std::random_device {}());
            ditherBuffer (rendered, depth, request.dither, random);
        }
        if (stop())
            return cancelled();

        const auto pairs = metadataFor (format, request);
        const auto file = uniqueExportFile (folder, stem, rule.extension);
        result.file = file.getFullPathName();
        if (stop())
            return cancelled();

        auto writer = makeFormat (format);
        result.ok = writeAudioFile (*writer, file, *source, depth, depth == 32, rule.quality, pairs, result.error, rate,
                                    [&stop] { return stop(); });
        // A write stopped on request is reported as cancelled, whatever message the writer left.
        if (! result.ok && stop())
            return cancelled();
        if (! result.ok && result.error.isEmpty())
            result.error = "Could not write " + file.getFileName();
    }
    catch (const std::bad_alloc&)
    {
        result.ok = false;
        result.error = "Not enough memory to save this clip.";
    }
    return result;
}
