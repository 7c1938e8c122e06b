/*
 * Moves values between a clip's fields and the text lines that show them. commitMetadataLines
 * drives an edit: it reads the typed lines into the fields, stores the new list, then rewrites the
 * typed lines from the fields, so refused text gives way to the clip's own value. The parsers
 * check range and leave their outputs untouched on failure, while the text functions give what a
 * line shows and what an edit is compared with. What was taken or refused collects in a
 * TypedLinesReport, which metadataCommitStatus turns into the status line.
 */
#include "clips/MetadataLines.h"
#include "clips/ClipReadings.h"
#include "audio/AudioFileHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    constexpr int maxLines = 40;
    constexpr int maxValue = 2000;
    constexpr int maxLabel = 48;
    constexpr int maxTypedText = 32;

    // These lines are derived from clip fields. Lines with other labels are the clip's own
    // metadata, which hasOwnMetadata and metadataCommitStatus look at separately.
    const char* const typedLabels[] = { "Type", "Length", "BPM", "Key", "Rate", "Bit" };

    bool isTypedLabel (const juce::String& label)
    {
        for (auto* t : typedLabels)
            if (label.equalsIgnoreCase (t))
                return true;
        return false;
    }

    bool hasDigit (const juce::String& s)
    {
        return s.containsAnyOf ("0123456789");
    }

    // The leading number as juce::String::getDoubleValue reads it; false for
    // a text without a digit or a value that is not finite.
    bool leadingNumber (const juce::String& s, double& value)
    {
        // getDoubleValue also gives 0 for text that is no number, so the digit test tells "abc"
        // from a real "0".
        if (! hasDigit (s))
            return false;
        value = s.getDoubleValue();
        return std::isfinite (value);
    }

    // The match is case-sensitive, so callers lower the text first. The flag lets them try several
    // units in turn and stop after one.
    juce::String dropSuffix (const juce::String& s, const char* suffix, bool& dropped)
    {
        dropped = s.endsWith (suffix);
        return dropped ? s.dropLastCharacters ((int) std::strlen (suffix)) : s;
    }

    // Only the first line with a label counts; later duplicates are ignored when edits are read.
    // The pointer refers into the list and lasts only while the list is unchanged.
    const FileTag* firstLine (const FileTagList& lines, const char* label)
    {
        for (auto& l : lines)
            if (l.label.equalsIgnoreCase (label))
                return &l;
        return nullptr;
    }
}

juce::String rateLabel (double sampleRate)
{
    const double hz = std::round (sampleRate);
    // Written as a negated comparison so that NaN also ends here.
    if (! (hz >= 1))
        return {};
    const auto whole = (juce::int64) hz;
    if (whole % 1000 == 0)
        return juce::String (whole / 1000) + "kHz";
    // Three decimals hold any whole number of Hz exactly, then the padding goes: 22050 becomes
    // "22.050" and ends as "22.05".
    auto text = juce::String ((double) whole / 1000.0, 3);
    while (text.endsWithChar ('0'))
        text = text.dropLastCharacters (1);
    if (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    return text + "kHz";
}

namespace MainHelpers
{

bool parseBpmText (const juce::String& text, double& bpm)
{
    auto t = text.trim();
    if (t.endsWithIgnoreCase ("bpm"))
        t = t.dropLastCharacters (3).trim();
    double v = 0;
    if (! leadingNumber (t, v) || v < 40 || v > 240)
        return false;
    bpm = v;
    return true;
}

bool parseLengthText (const juce::String& text, double& seconds)
{
    auto t = text.trim().toLowerCase();
    bool dropped = false;
    // Units are tried from long to short and at most one is removed, so "2.5 seconds", "2.5 sec"
    // and "2.5s" all read as 2.5.
    t = dropSuffix (t, "seconds", dropped);
    if (! dropped)
        t = dropSuffix (t, "sec", dropped);
    if (! dropped)
        t = dropSuffix (t, "s", dropped);
    t = t.trim();
    double v = 0;
    if (! leadingNumber (t, v) || v < 0.02 || v > 3600)
        return false;
    seconds = v;
    return true;
}

bool parseRateText (const juce::String& text, double& hz)
{
    // Removing inner spaces lets "44 100 Hz" read as 44100 instead of stopping at 44.
    auto t = text.trim().toLowerCase().removeCharacters (" ");
    double scale = 1;
    bool dropped = false;
    // "khz" must be tested before "hz", which it also ends with; otherwise the factor of 1000
    // would be lost. "44.1k" gives 44100, while a bare "48" means 48 Hz and fails the range check.
    t = dropSuffix (t, "khz", dropped);
    if (dropped)
        scale = 1000;
    else
    {
        t = dropSuffix (t, "hz", dropped);
        if (! dropped)
        {
            t = dropSuffix (t, "k", dropped);
            if (dropped)
                scale = 1000;
        }
    }
    double v = 0;
    if (! leadingNumber (t, v))
        return false;
    v *= scale;
    if (v < 8000 || v > 192000)
        return false;
    hz = v;
    return true;
}

bool parseBitText (const juce::String& text, int& bits, bool& isFloat)
{
    auto t = text.trim().toLowerCase().removeCharacters (" ");
    // "-bit" goes before "bit", or "24-bit" would leave "24-" and match no depth.
    t = t.replace ("-bit", "").replace ("bit", "");
    // The float mark has to be read before the next line strips it. It counts only for 32: "32
    // float" and "32f" set isFloat, "16f" is plain 16.
    const bool marked = t.contains ("float") || t.containsChar ('f');
    t = t.replace ("float", "").removeCharacters ("f");
    if (t == "16" || t == "24")
    {
        bits = t.getIntValue();
        isFloat = false;
        return true;
    }
    if (t == "32")
    {
        bits = 32;
        isFloat = marked;
        return true;
    }
    return false;
}

void setFileTag (FileTagList& lines, const juce::String& label, const juce::String& value)
{
    const auto v = value.trim();
    for (auto it = lines.begin(); it != lines.end(); ++it)
    {
        if (! it->label.equalsIgnoreCase (label))
            continue;
        // Erasing invalidates the iterator, which is harmless only because the function returns
        // right after handling the first match.
        if (v.isEmpty())
            lines.erase (it);
        else
        {
            // The label takes the caller's spelling too, so a line typed as "bpm" becomes "BPM".
            it->label = label;
            it->value = v.substring (0, maxValue);
        }
        return;
    }
    // A full list still accepts new values for labels it already has; only a new label is dropped.
    if (v.isNotEmpty() && (int) lines.size() < maxLines)
        lines.push_back ({ label, v.substring (0, maxValue) });
}

juce::String clipLengthText (const Clip& clip)
{
    // Kept typed text wins over the measured length, so code that crops must clear lengthText
    // first to show the new length.
    if (clip.lengthText.isNotEmpty())
        return clip.lengthText;

    double seconds = clip.seconds;
    if (clip.hasAudio())
    {
        const int start = std::clamp (clip.cropStart, 0, clip.numSamples() - 1);
        seconds = (double) (cropEndSample (clip) - start) / clip.sampleRate;
    }
    if (! (seconds > 0))
        return {};
    // Two decimals below 10 s, one from there on: 3.456 gives "3.46 s" and 12.34 gives "12.3 s".
    return juce::String (seconds, seconds < 10 ? 2 : 1) + " s";
}

juce::String clipRateText (const Clip& clip)
{
    return clip.rateText.isNotEmpty() ? clip.rateText : rateLabel (clip.sampleRate);
}

juce::String clipBitText (const Clip& clip)
{
    if (clip.bitText.isNotEmpty())
        return clip.bitText;
    // An unknown depth gives an empty text, which makes setFileTag remove the Bit line.
    if (clip.bitDepth < 1)
        return {};
    return juce::String (clip.bitDepth) + (clip.bitFloat ? "f" : "");
}

juce::String bpmLineText (double bpm)
{
    if (! (bpm >= 40 && bpm <= 240))
        return {};
    const double whole = std::round (bpm);
    // A tempo very near a whole number is shown as that number: 127.9 becomes "128", while 127.8
    // stays "127.8".
    if (std::abs (bpm - whole) <= 0.15)
        return juce::String ((int) whole);
    return juce::String (bpm, 1);
}

// Existing lines keep their place in the list, missing ones are appended in this order, and a
// field with an empty text loses its line.
void writeClipInfoLines (Clip& clip)
{
    setFileTag (clip.fileTags, "Type", clip.kind);
    setFileTag (clip.fileTags, "Length", clipLengthText (clip));
    setFileTag (clip.fileTags, "BPM", bpmLineText (clip.bpm));
    setFileTag (clip.fileTags, "Key", clip.key);
    setFileTag (clip.fileTags, "Rate", clipRateText (clip));
    setFileTag (clip.fileTags, "Bit", clipBitText (clip));
}

bool hasOwnMetadata (const FileTagList& lines)
{
    for (auto& l : lines)
        if (l.value.trim().isNotEmpty() && ! isTypedLabel (l.label))
            return true;
    return false;
}

bool resampleClip (Clip& clip, double hz)
{
    if (! clip.hasAudio())
        return false;
    // Both failure exits come before the first write to the clip, so a failed resampling leaves it
    // as it was.
    auto resampled = MainHelpers::resampleToRate (*clip.audio, clip.sampleRate, hz);
    if (resampled == nullptr || resampled->getNumSamples() <= 0)
        return false;
    const double scale = hz / clip.sampleRate;
    const int n = resampled->getNumSamples();
    // The start stops at the last sample so that the region can hold at least one. From 48000 to
    // 96000 Hz the scale is 2 and a start of 1000 becomes 2000.
    const int start = (int) std::clamp (std::round (clip.cropStart * scale), 0.0, (double) (n - 1));
    int end = clip.cropEnd;
    if (end >= 0)
    {
        end = (int) std::min (std::round (end * scale), (double) n);
        // Rounding or the limit n can close a short region. As start is at most n - 1, start + 1
        // still lies within the sound.
        if (end <= start)
            end = start + 1;
    }
    clip.cropStart = start;
    clip.cropEnd = end;
    clip.audio = std::move (resampled);
    // The kept file bytes hold the old sound: a save encodes the new one.
    clip.sourceBytes.reset();
    // The quality text names the rate the sound is at now.
    const auto oldLabel = rateLabel (clip.sampleRate), newLabel = rateLabel (hz);
    juce::StringArray words;
    words.addTokens (clip.quality, " ", {});
    // The old rate is replaced where it stands as a word of its own: "WAV 44.1kHz" becomes "WAV
    // 48kHz". Without such a word the new label is appended, and an empty quality stays empty.
    const int at = oldLabel.isNotEmpty() ? words.indexOf (oldLabel) : -1;
    if (at >= 0)
        words.set (at, newLabel);
    else if (clip.quality.isNotEmpty())
        words.add (newLabel);
    clip.quality = words.joinIntoString (" ");
    // The rate changes only after the crop scale and the old label were taken from it, and before
    // updateSeconds and automaticKind run.
    clip.sampleRate = hz;
    ClipRules::updateSeconds (clip);
    clip.rateText = {};
    // Empty peaks make refreshWave compute them again, since it does so whenever their count is
    // not 480.
    clip.peaks.clear();
    clip.capturePeaks.clear();
    clip.audioDirty = true;
    ++clip.analysisGeneration;
    // A type set by hand, or "LINK", is not replaced by the automatic one.
    if (! clip.kindEdited && clip.kind != "LINK")
        clip.kind = ClipRules::automaticKind (clip.loop, clip.seconds);
    return true;
}

namespace
{
    void autoKindAfterLength (Clip& clip)
    {
        if (! clip.kindEdited && clip.kind != "LINK")
            clip.kind = ClipRules::automaticKind (clip.loop, clip.seconds);
    }

    // The order matters. Type comes first, so its kindEdited flag stops the automatic type in the
    // Length and Rate steps from replacing it. Length crops at the present rate, and Rate then
    // scales that crop with the sound. A label without a line leaves its field alone.
    void applyTypedLines (Clip& clip, const FileTagList& lines, const std::function<void()>& stopPlayback,
                          TypedLinesReport& report)
    {
        const auto quote = [] (const juce::String& v) { return "\"" + v + "\""; };
        if (auto* line = firstLine (lines, "Type"))
        {
            const auto v = line->value.trim().substring (0, maxTypedText);
            if (v != clip.kind)
            {
                clip.kind = v;
                clip.kindEdited = true;
                // Typing "loop" switches looping on, but typing another type does not switch it
                // off.
                if (v.equalsIgnoreCase ("loop"))
                    clip.loop = true;
                report.applied.add ("Type " + v);
            }
        }

        if (auto* line = firstLine (lines, "Key"))
        {
            const auto v = line->value.trim().substring (0, 24);
            if (v != clip.key)
            {
                // An emptied Key line counts as an edit: it clears the key and still marks it as
                // edited.
                clip.key = v;
                clip.keyEdited = true;
                report.applied.add ("Key " + v);
            }
        }

        if (auto* line = firstLine (lines, "BPM"))
        {
            const auto v = line->value.trim();
            double bpm = 0;
            if (! parseBpmText (v, bpm))
            {
                // An emptied BPM line does not clear the tempo. It fails to parse and is reported,
                // unless the clip has no tempo to show either.
                if (v != bpmLineText (clip.bpm))
                    report.notApplied.add ("BPM " + quote (v) + " was not taken: a tempo is 40 to 240 BPM.");
            }
            else if (std::abs (bpm - clip.bpm) > 0.05)
            {
                clip.bpm = bpm;
                clip.bpmEdited = true;
                report.applied.add ("BPM " + bpmLineText (bpm));
            }
        }

        // Text a field refuses is told and left out: the line shows the
        // clip's own value again.
        if (auto* line = firstLine (lines, "Length"))
        {
            const auto v = line->value.trim();
            double seconds = 0;
            // The text is compared before it is parsed because the shown length is rounded:
            // reading "3.46 s" back for a 3.456 s region would move the crop end without an edit.
            const bool typed = v != clipLengthText (clip);
            if (typed && ! parseLengthText (v, seconds))
            {
                report.notApplied.add ("Length " + quote (v) + " was not taken: a length is 0.02 to 3600 s.");
            }
            else if (typed && clip.hasAudio())
            {
                const int n = clip.numSamples();
                // Cleared so that clipLengthText below measures the new crop instead of returning
                // the kept text.
                clip.lengthText = {};
                clip.cropStart = std::clamp (clip.cropStart, 0, n - 1);
                const double wanted = (double) clip.cropStart + std::round (seconds * clip.sampleRate);
                // A region keeps at least one sample and ends with the sound. With a start of
                // 44100, 2 s at 44100 Hz wants sample 132300; a sound of 100000 samples ends the
                // crop there and the length becomes 1.27 s.
                clip.cropEnd = (int) std::clamp (wanted, (double) clip.cropStart + 1, (double) n);
                clip.seconds = (double) (clip.cropEnd - clip.cropStart) / clip.sampleRate;
                autoKindAfterLength (clip);
                const auto now = clipLengthText (clip);
                // The crop was still changed here; it is listed under notApplied because the
                // length differs from the one typed.
                if (wanted > n)
                    report.notApplied.add ("Length " + v + " is longer than the sound" + (clip.cropStart > 0 ? " after the crop start" : "")
                                           + ": it is " + now + ".");
                else
                    report.applied.add ("Length " + now);
            }
            else if (typed)
            {
                clip.lengthText = v.substring (0, maxTypedText);
                report.notApplied.add ("Length " + v + " is kept as text: the clip has no sound to crop yet.");
            }
        }

        if (auto* line = firstLine (lines, "Rate"))
        {
            const auto v = line->value.trim();
            double hz = 0;
            const bool typed = v != clipRateText (clip);
            if (typed && ! parseRateText (v, hz))
            {
                report.notApplied.add ("Rate " + quote (v) + " was not taken: a rate is 8 to 192 kHz.");
            }
            else if (typed && clip.hasAudio() && std::abs (hz - clip.sampleRate) >= 1)
            {
                // Playback is stopped before resampleClip replaces the buffer, even if the
                // resampling then fails.
                if (stopPlayback)
                    stopPlayback();
                if (resampleClip (clip, hz))
                    report.applied.add ("Rate " + rateLabel (hz) + " (the sound resampled)");
                else
                    report.notApplied.add ("Rate " + v + " was not taken: the sound could not be resampled.");
            }
            else if (typed)
            {
                // A rate within 1 Hz of the clip's needs no resampling: "48000 Hz" on a 48 kHz
                // clip only drops the kept text, and the line is rewritten as "48kHz".
                clip.rateText = {};
            }
        }

        if (auto* line = firstLine (lines, "Bit"))
        {
            const auto v = line->value.trim();
            int bits = 0;
            bool isFloat = false;
            if (parseBitText (v, bits, isFloat))
            {
                // Unlike Rate, this changes only the depth fields and leaves the samples in
                // clip.audio alone.
                if (bits != clip.bitDepth || isFloat != clip.bitFloat || clip.bitText.isNotEmpty())
                    report.applied.add ("Bit " + juce::String (bits) + (isFloat ? "f" : ""));
                clip.bitDepth = bits;
                clip.bitFloat = isFloat;
                clip.bitText = {};
            }
            else if (v != clipBitText (clip))
            {
                report.notApplied.add ("Bit " + quote (v) + " was not taken: a depth is 16, 24 or 32 bit.");
            }
        }
    }
}

bool commitMetadataLines (Clip& clip, const FileTagList& lines, const std::function<void()>& stopPlayback,
                          TypedLinesReport* report)
{
    if (lines == clip.fileTags)
        return false;

    TypedLinesReport told;
    applyTypedLines (clip, lines, stopPlayback, report != nullptr ? *report : told);
    // The lines are stored before the typed ones are rewritten; the other way round, the raw typed
    // text would replace the clip's values. The result is true even when every value was refused,
    // which metadataCommitStatus then words as nothing changed.
    clip.fileTags = lines;
    writeClipInfoLines (clip);
    return true;
}

juce::String metadataCommitStatus (const juce::String& clipName, const FileTagList& before, const FileTagList& after,
                                   const TypedLinesReport& report)
{
    // Typed lines are left out of the comparison, as their rewriting alone must not read as saved
    // metadata.
    const auto own = [] (const FileTagList& lines)
    {
        FileTagList kept;
        for (const auto& l : lines)
            if (! isTypedLabel (l.label))
                kept.push_back (l);
        return kept;
    };
    juce::String text;
    if (own (before) != own (after))
        text = (hasOwnMetadata (after) ? "Saved metadata for " : "Cleared metadata for ") + clipName;
    else if (! report.applied.isEmpty())
        text = "Changed " + clipName;
    else
        text = "Nothing changed for " + clipName;
    // A full stop is added only when details follow or sentences come after, as in "Changed Kick:
    // BPM 128." followed by the reason a length was refused.
    if (! report.applied.isEmpty())
        text << ": " << report.applied.joinIntoString (", ") << ".";
    else if (! report.notApplied.isEmpty())
        text << ".";
    for (const auto& sentence : report.notApplied)
        text << " " << sentence;
    return text;
}

}
