/*
 * Tidies names, joins audio chunks, builds quality texts, trims silence and scores how alike two
 * sounds are. For the duplicate test, monoPreview8k reduces a buffer to a short mono preview and
 * previewCorrelation compares two of them; lengthsMayMatch is a cheap test on durations alone. The
 * direct and the FFT form share bestCorrelation and differ in how they supply the sum for a lag.
 * trimCaptureSilence returns a shorter copy, while trimQuietEnds leaves the samples alone and sets
 * the clip's crop range.
 */
#include "browser/PageCaptureHelpers.h"
#include "dsp/Fft.h"
#include "clips/MetadataLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace MainHelpers
{

//==============================================================================
juce::String cleanClipName (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Matching uses the lower-case copy, but the result is cut from the trimmed original, so the
    // name keeps its capitals.
    const auto lower = trimmed.toLowerCase();
    const juce::String separators (juce::CharPointer_UTF8 (" \t:\xc2\xb7\xe2\x80\xa2-|/"));

    for (auto word : { "play", "pause", "preview", "stop" })
    {
        const int length = (int) std::strlen (word);
        // At least two characters must follow the word, so "Play" or "Stop!" alone stays a name.
        if (! lower.startsWith (word) || trimmed.length() <= length + 1)
            continue;
        // The word must end at a separator: "Playful rain" has an "f" after "play" and is left
        // whole.
        const auto next = trimmed[length];
        if (! juce::CharacterFunctions::isWhitespace (next) && ! separators.containsChar (next))
            continue;
        auto rest = trimmed.substring (length);
        int skip = 0;
        while (skip < rest.length() && separators.containsChar (rest[skip]))
            ++skip;
        rest = rest.substring (skip).trim();
        // A rest of one character is too little for a name, so "Play: A" comes back unchanged.
        if (rest.length() >= 2)
            return rest;
    }
    return trimmed;
}

//==============================================================================
bool joinCaptureChunks (const std::map<int, juce::MemoryBlock>& chunks, int count, juce::MemoryBlock& out)
{
    // The first pass proves that the chunks 0..count-1 exist and adds up their sizes; out is still
    // untouched when a missing one ends the call.
    size_t total = 0;
    for (int i = 0; i < count; ++i)
    {
        const auto it = chunks.find (i);
        if (it == chunks.end())
            return false;
        total += it->second.getSize();
    }
    out.setSize (total, false);
    auto* to = static_cast<char*> (out.getData());
    // The map is sorted by key and the first pass found no gap, so walking on from 0 meets the
    // chunks in order. Keys from count upwards are ignored, and a count of 0 gives an empty block
    // and true.
    for (auto it = chunks.find (0); it != chunks.end() && it->first < count; ++it)
    {
        std::memcpy (to, it->second.getData(), it->second.getSize());
        to += it->second.getSize();
    }
    return true;
}

//==============================================================================
namespace
{
    // The Quality column's name of a reader's format, and whether it is lossy.
    std::pair<juce::String, bool> formatLabel (const juce::String& formatName)
    {
        // The tests run from top to bottom and the first match wins, so a name with both "ogg" and
        // "opus" in it is labelled OGG.
        const auto name = formatName.toLowerCase();
        if (name.contains ("mp3"))
            return { "MP3", true };
        if (name.contains ("ogg") || name.contains ("vorbis"))
            return { "OGG", true };
        if (name.contains ("opus"))
            return { "Opus", true };
        if (name.contains ("flac"))
            return { "FLAC", false };
        if (name.contains ("aiff"))
            return { "AIFF", false };
        if (name.contains ("wav"))
            return { "WAV", false };
        if (name.contains ("windows media") || name.contains ("aac") || name.contains ("m4a") || name.contains ("mp4"))
            return { "AAC", true };
        // An unknown format keeps its first word and counts as lossless, so qualityText shows its
        // bit depth instead of a bit rate.
        return { formatName.upToFirstOccurrenceOf (" ", false, false), false };
    }
}

bool isLossyFormat (const juce::String& formatName)
{
    return formatLabel (formatName).second;
}

juce::String qualityText (const juce::String& formatName, juce::int64 bytes, int bits, bool isFloat,
                          const juce::String& sourceUrl, double seconds, double rate)
{
    const auto [label, compressed] = formatLabel (formatName);

    juce::String text = label;
    // The bit rate is the average over the whole file: 160000 bytes in 10 s are 1280000 bits, or
    // "128k". Without a size, or at 0.05 s or less, a lossy format gets no number at all, since
    // its bit depth would say nothing about the file.
    if (compressed && bytes > 0 && seconds > 0.05)
        text << " " << juce::String ((juce::int64) std::nearbyint ((double) bytes * 8.0 / seconds / 1000.0)) << "k";
    else if (! compressed && bits > 0)
        text << " " << bits << (isFloat ? "f" : "-bit");

    const auto rateText = rateLabel (rate);
    if (rateText.isNotEmpty())
        text << " " << rateText;

    const auto source = sourceUrl.toLowerCase();
    if (source.contains ("-lq."))
        text << " LQ preview";
    else if (source.contains ("-hq."))
        text << " HQ preview";
    return text.trim();
}

//==============================================================================
bool looksLikeMp3 (const void* data, size_t size, const juce::String& mime)
{
    const auto* b = static_cast<const juce::uint8*> (data);
    // An MPEG frame starts with eleven set bits, hence 0xff and then 0xe0 or more; "ID3" opens a
    // tag placed before the frames. The size test comes first because three bytes are read.
    if (b != nullptr && size > 2 && ((b[0] == 0xff && b[1] > 0xdf) || (b[0] == 'I' && b[1] == 'D' && b[2] == '3')))
        return true;
    return mime.contains ("mpeg") || mime.contains ("mp3");
}

//==============================================================================
std::vector<float> monoPreview8k (const juce::AudioBuffer<float>& buffer, double rate)
{
    const int frames = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    // Written as a negated comparison so that a NaN rate is turned away too.
    if (! (rate > 0) || frames <= 0 || channels <= 0)
        return {};
    // Frames per output value: 44100 Hz gives 5.5125. Rates below 8000 Hz stay at a step of 1, so
    // they are not stretched and their preview keeps the lower rate.
    const double step = std::max (rate / 8000.0, 1.0);
    const int n = (int) std::min (std::floor ((double) frames / step), 16000.0);
    std::vector<float> out ((size_t) std::max (n, 0));
    for (int i = 0; i < n; ++i)
    {
        // Each value averages the frames between two rounded-down multiples of the step. At 5.5125
        // the first spans are 0..4 and 5..10, so they meet without gap or overlap even though
        // their lengths differ.
        const int from = (int) std::floor (step * i);
        const int to = std::min (std::max ((int) std::floor (step * (i + 1)), from + 1), frames);
        double sum = 0;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* s = buffer.getReadPointer (ch);
            for (int k = from; k < to; ++k)
                sum += s[k];
        }
        const int count = (to - from) * channels;
        out[(size_t) i] = count > 0 ? (float) (sum / count) : 0.0f;
    }
    return out;
}

namespace
{
    // Compared with a sum of squares over the overlap, not with a mean.
    constexpr double silentEnergy = 1e-9;

    // Sums of squares of the first k values, k = 0..n.
    std::vector<double> prefixEnergy (const std::vector<float>& v)
    {
        // One entry more than v has, so the energy of the range from i up to j is p[j] - p[i].
        // This gives each shift its two energies without another pass over the samples.
        std::vector<double> p (v.size() + 1, 0.0);
        for (size_t i = 0; i < v.size(); ++i)
            p[i + 1] = p[i] + (double) v[i] * (double) v[i];
        return p;
    }

    // Correlation from the lag sums: shared by the direct and the fast form.
    template <typename DotAt>
    double bestCorrelation (const std::vector<float>& a, const std::vector<float>& b, DotAt&& dotAt)
    {
        const int na = (int) a.size(), nb = (int) b.size();
        const int n = std::min (na, nb);
        // The limit keeps the overlap at four fifths of the shorter preview or more: 1000 values
        // allow shifts of up to 200 and overlaps down to 800. At 8 kHz, 240 values are 30 ms.
        const int maxShift = std::min (n / 5, 240);
        const int minOverlap = std::max (4 * n / 5, 1);
        const auto ea = prefixEnergy (a), eb = prefixEnergy (b);
        // Below any real correlation, which lies in -1..1, so it survives as the answer when no
        // shift could be scored.
        double best = -2.0;
        for (int s = -maxShift; s <= maxShift; ++s)
        {
            // A shift s pairs a[i] with b[i + s]. For s = 3 the overlap starts at a[0] and b[3],
            // for s = -3 at a[3] and b[0].
            const int aStart = std::max (-s, 0), bStart = std::max (s, 0);
            const int length = std::min (na - aStart, nb - bStart);
            if (length < minOverlap)
                continue;
            const double sa = ea[(size_t) (aStart + length)] - ea[(size_t) aStart];
            const double sb = eb[(size_t) (bStart + length)] - eb[(size_t) bStart];
            // Skips shifts where either side is almost silent, since dividing by such a small
            // energy would turn noise into a score.
            if (sa < silentEnergy || sb < silentEnergy)
                continue;
            // dotAt must return the sum over the whole overlap. The FFT form ignores the start and
            // length arguments and relies on that.
            best = std::max (best, dotAt (s, aStart, bStart, length) / std::sqrt (sa * sb));
        }
        return best;
    }
}

double previewCorrelationDirect (const std::vector<float>& a, const std::vector<float>& b)
{
    if (std::min (a.size(), b.size()) < 64)
        return -2.0;
    // Sums the overlap anew for each shift, so the cost grows with length times number of shifts.
    return bestCorrelation (a, b, [&] (int, int aStart, int bStart, int length)
    {
        double dot = 0;
        for (int k = 0; k < length; ++k)
            dot += (double) a[(size_t) (aStart + k)] * (double) b[(size_t) (bStart + k)];
        return dot;
    });
}

double previewCorrelation (const std::vector<float>& a, const std::vector<float>& b)
{
    const int na = (int) a.size(), nb = (int) b.size();
    if (std::min (na, nb) < 64)
        return -2.0;

    // Every lag sum at once: the circular cross-correlation of the two
    // zero-padded previews, long enough that no wanted lag wraps.
    const int maxShift = std::min (std::min (na, nb) / 5, 240);
    // Two previews of 16000 values need 16000 + 240 + 1 = 16241 places, which doubling from 64
    // rounds up to 16384.
    int size = 64;
    while (size < std::max (na, nb) + maxShift + 1)
        size *= 2;
    Dsp::Fft<double> fa (size), fb (size);
    std::copy (a.begin(), a.end(), fa.input());
    std::copy (b.begin(), b.end(), fb.input());
    fa.forward();
    fb.forward();

    // c[s] = sum a[i] b[i + s]: conj(A) x B, back to the time axis.
    const auto* spectrumA = fa.spectrum();
    // The product replaces B's spectrum in place, so both parts of B are read before the entry is
    // written. After this loop fb no longer holds b.
    auto* product = fb.spectrum();
    for (int k = 0; k < fb.bins(); ++k)
    {
        const double ar = spectrumA[k].real(), ai = -spectrumA[k].imag();
        const double br = product[k].real(), bi = product[k].imag();
        product[k] = { ar * br - ai * bi, ar * bi + ai * br };
    }
    fb.inverse();
    // Takes out the factor of size that the forward and inverse pair leaves in the sums, so that
    // they are on the same scale as the energies.
    const double scale = 1.0 / size;
    const double* lags = fb.input();

    return bestCorrelation (a, b, [&] (int s, int, int, int)
    {
        // Negative lags sit at the end of the circular result: with a size of 16384, lag -3 is at
        // 16381.
        return lags[s >= 0 ? s : size + s] * scale;
    });
}

std::vector<float> wavePeaks (const juce::AudioBuffer<float>& buffer, int count)
{
    // The result has count entries even for an empty buffer, then all 0; a negative count gives an
    // empty vector.
    std::vector<float> peaks ((size_t) juce::jmax (0, count), 0.0f);
    const juce::int64 n = buffer.getNumSamples();
    if (n < 1 || count < 1)
        return peaks;
    for (int i = 0; i < count; ++i)
    {
        // n is 64-bit, so n * i does not overflow for long buffers. With fewer frames than parts,
        // frames repeat: 3 frames in 6 parts start at 0, 0, 1, 1, 2, 2.
        const auto start = n * i / count;
        if (start >= n)
            break;
        const auto end = std::min (n, std::max (n * (i + 1) / count, start + 1));
        float peak = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, (int) start, (int) (end - start)));
        peaks[(size_t) i] = std::min (peak, 1.0f);
    }
    return peaks;
}

bool lengthsMayMatch (double t, double o)
{
    // The tolerance is 3 percent of the longer sound but at least 30 ms: 10 s and 9.8 s match, and
    // so do 0.10 s and 0.12 s. Two zero lengths do not.
    const double m = std::max (t, o);
    return m > 0 && std::abs (t - o) <= std::max (0.03 * m, 0.03);
}

//==============================================================================
SharedAudio trimCaptureSilence (const SharedAudio& buffer, double rate)
{
    if (buffer == nullptr || ! (rate > 0))
        return buffer;
    const int frames = buffer->getNumSamples();
    const int channels = buffer->getNumChannels();
    const double seconds = frames / rate;
    // Sounds over 3 s or under 32 frames are handed back as they are.
    if (! (seconds > 0 && seconds <= 3) || frames <= 31 || channels < 1)
        return buffer;

    // A frame counts as soon as one channel reaches the level, so a sound in just one channel is
    // kept.
    const auto audible = [&] (int i)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (std::abs (buffer->getSample (ch, i)) >= 0.0005f)
                return true;
        return false;
    };
    int first = frames, end = frames;
    for (int i = 0; i < frames; ++i)
        if (audible (i)) { first = i; break; }
    if (first < frames)
        for (int i = frames - 1; i >= first; --i)
            if (audible (i)) { end = i + 1; break; }

    const int pre = (int) std::lround (rate * 0.02);
    const int tail = (int) std::lround (rate * 0.12);
    const int start = std::max (0, first - pre);
    // The end is cut only when more than 120 ms follow the last audible frame. At 48 kHz that is
    // 5760 frames; with less, the buffer keeps its own end and gets no fade.
    const bool cutEnd = (juce::int64) end + tail < frames;
    const int stop = cutEnd ? end + tail : frames;
    if (stop - start < 32 || ! (first - pre > 0 || cutEnd))
        return buffer;

    const int length = stop - start;
    auto cut = std::make_shared<juce::AudioBuffer<float>> (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        cut->copyFrom (ch, 0, *buffer, ch, start, length);
    if (cutEnd)
    {
        // The fade takes at most half of the cut, so a very short sound is not faded from its
        // start. The gain runs from 1 down to 1/f on the last frame.
        const int f = std::min (tail, length / 2);
        for (int ch = 0; ch < channels && f > 0; ++ch)
        {
            float* s = cut->getWritePointer (ch, length - f);
            for (int j = 0; j < f; ++j)
                s[j] *= 1.0f - (float) j / (float) f;
        }
    }
    return cut;
}

void trimQuietEnds (Clip& clip)
{
    if (clip.audio == nullptr || clip.sampleRate < 1000)
        return;
    const auto& audio = *clip.audio;
    const int frames = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    if (frames < 64 || channels < 1)
        return;

    float peak = 0;
    for (int ch = 0; ch < channels; ++ch)
        peak = std::max (peak, audio.getMagnitude (ch, 0, frames));
    if (peak <= 0)
        return;
    // One percent of the peak, held within fixed limits: a peak of 0.1 gives 0.001, a peak of 0.5
    // is capped at 0.003, and a very quiet one uses 0.0003.
    const float threshold = std::clamp (0.01f * peak, 0.0003f, 0.003f);
    const auto loud = [&] (int i)
    {
        for (int ch = 0; ch < channels; ++ch)
            if (std::abs (audio.getSample (ch, i)) > threshold)
                return true;
        return false;
    };
    int first = frames, end = frames;
    for (int i = 0; i < frames; ++i)
        if (loud (i)) { first = i; break; }
    if (first < frames)
        for (int i = frames - 1; i >= first; --i)
            if (loud (i)) { end = i + 1; break; }

    const double rate = clip.sampleRate;
    // Keeps 2 ms before the first loud frame and 10 ms after the last, so that attack and decay
    // are not clipped: 96 and 480 frames at 48 kHz.
    const int start = std::max (first - (int) std::lround (rate * 0.002), 0);
    const int stop = std::min (end + (int) std::lround (rate * 0.01), frames);
    // Crops only if at least 5 ms go and at least 10 ms remain; otherwise the crop fields keep
    // their values. When no frame was loud, the range is 2 ms at most and fails here.
    if (frames - (stop - start) >= (int) std::lround (rate * 0.005) && stop - start >= (int) std::lround (rate * 0.01))
    {
        clip.cropStart = start;
        clip.cropEnd = stop;
    }
}

//==============================================================================
juce::String singleLine (const juce::String& text)
{
    // Characters are replaced one for one, so a CR LF pair inside the text becomes two spaces.
    return text.replaceCharacters ("\r\n", "  ").trim();
}

juce::String descriptionTag (const Clip& clip)
{
    for (const auto& line : clip.fileTags)
        if (line.label.equalsIgnoreCase ("Description"))
            return singleLine (line.value);
    return {};
}

}
