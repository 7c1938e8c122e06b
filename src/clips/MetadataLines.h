#pragma once

#include "clips/Clip.h"
#include "clips/FileTag.h"

#include <functional>

// The short rate text of file names, the clip table and the typed lines:
// 48000 gives "48kHz", 44100 "44.1kHz", below 1 Hz an empty text.
juce::String rateLabel (double sampleRate);

namespace MainHelpers
{
    // The typed-value parsers: each writes its result and returns whether
    // the text is valid (a digit is needed, the value must be in range).
    bool parseBpmText (const juce::String& text, double& bpm);          // 40..240
    bool parseLengthText (const juce::String& text, double& seconds);   // 0.02..3600
    bool parseRateText (const juce::String& text, double& hz);          // 8000..192000
    bool parseBitText (const juce::String& text, int& bits, bool& isFloat);

    // Sets the first line with that label (any case) to the trimmed value
    // (at most 2000 characters), appends it while fewer than 40 lines exist,
    // or removes it when the value is empty.
    void setFileTag (FileTagList& lines, const juce::String& label, const juce::String& value);

    juce::String clipLengthText (const Clip& clip);
    juce::String clipRateText (const Clip& clip);
    juce::String clipBitText (const Clip& clip);
    juce::String bpmLineText (double bpm);

    // Resamples the clip's audio to a new rate with its crop region scaled
    // along (a negative end still means the end of the sound); the kept file
    // bytes, the typed rate text and the peaks go, and an automatic kind is
    // derived again. False (nothing changed) when no buffer resulted.
    bool resampleClip (Clip& clip, double hz);

    // Rewrites the six typed lines (Type, Length, BPM, Key, Rate, Bit) from
    // the clip's fields.
    void writeClipInfoLines (Clip& clip);

    // True when a line other than the typed ones carries a value.
    bool hasOwnMetadata (const FileTagList& lines);

    // What taking typed lines into a clip did: the fields it changed ("Rate
    // 96kHz (the sound resampled)") and, as whole sentences, the typed values
    // it did not take as they were, each with the reason.
    struct TypedLinesReport
    {
        juce::StringArray applied, notApplied;
    };

    // Takes edited lines into a clip: when they differ from the clip's
    // lines, the typed lines are read back into the clip's fields (a new
    // rate resamples the audio; `stopPlayback` runs first when it is set),
    // the lines replace the clip's and the typed lines are rewritten.
    // Returns true when the clip changed; `report`, when given, says what
    // the typed lines did.
    bool commitMetadataLines (Clip& clip, const FileTagList& lines, const std::function<void()>& stopPlayback,
                              TypedLinesReport* report = nullptr);

    // The status line after a commit changed a clip's lines from `before` to
    // `after`: what was saved or cleared among the clip's own lines, what
    // the typed lines changed, and what they did not take, with why.
    juce::String metadataCommitStatus (const juce::String& clipName, const FileTagList& before, const FileTagList& after,
                                       const TypedLinesReport& report);
}
