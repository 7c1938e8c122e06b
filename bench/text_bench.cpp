// Drawing and measuring a line of text through the program's typeface, which
// draws characters its face lacks with installed fallback faces, beside the
// plain face of JUCE's own look: plain ASCII must cost the same. Run under
// Xvfb.

#include "ui/FontFallback.h"
#include "BenchMain.h"

#include <benchmark/benchmark.h>

namespace
{
    const juce::String ascii ("Field take 04 - back porch, 92.4 BPM (F#m)");
    // The bytes are wrapped in CharPointer_UTF8 because juce::String's constructor from a plain
    // char pointer accepts only ASCII.
    const juce::String mixed (juce::CharPointer_UTF8 ("Field take \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe3\x82\xaf\xe3\x83\xaa\xe3\x83\x83\xe3\x83\x97 \xf0\x9f\x8e\xb5 92.4"));

    juce::Font fontWith (juce::Typeface::Ptr typeface)
    {
        // withHeight() returns a resized copy; 15 is also the height at which Faces looks up the
        // plain face.
        return juce::Font (typeface).withHeight (15.0f);
    }

    struct Faces
    {
        Faces()
        {
            BenchMain::juceGui();
            juce::LookAndFeel_V4 look;
            // juce::Font (15.0f) carries JUCE's placeholder name for the default sans-serif, which
            // the look swaps for the name set here. The name therefore has to be set before the
            // lookup.
            look.setDefaultSansSerifTypefaceName ("DejaVu Sans");
            plain = look.getTypefaceForFont (juce::Font (15.0f));
            // The fallback face is built on the same plain face, so a plain row and its fallback
            // row differ only in the added fallback.
            fallback = withFontFallback (plain);
        }
        juce::Typeface::Ptr plain, fallback;
    };

    Faces& faces() { return BenchMain::fixture<Faces>(); }

    // One iteration draws 20 lines, not one. The font is made before the loop, so its construction
    // is not timed.
    void drawLines (benchmark::State& state, juce::Typeface::Ptr typeface, const juce::String& text)
    {
        const auto font = fontWith (typeface);
        juce::Image image (juce::Image::ARGB, 600, 400, true);
        for (auto _ : state)
        {
            // The Graphics is made anew in each iteration and so is timed. The image is not
            // cleared, so text is drawn over the same text.
            juce::Graphics g (image);
            g.setFont (font);
            g.setColour (juce::Colours::white);
            // Rows of 20 pixels start at 0, 20 and so on to 380, which just fills the image's 400.
            for (int row = 0; row < 20; ++row)
                g.drawText (text, 4, row * 20, 592, 20, juce::Justification::centredLeft, true);
        }
    }

    // One iteration measures one line, so these times compare with each other, not with the
    // 20-line drawing rows.
    void measure (benchmark::State& state, juce::Typeface::Ptr typeface, const juce::String& text)
    {
        const auto font = fontWith (typeface);
        for (auto _ : state)
            benchmark::DoNotOptimize (font.getStringWidthFloat (text));
    }

    // faces() is evaluated as an argument, before the timed loop starts, so loading the typefaces
    // is not counted.
    void BM_DrawAsciiPlainFace (benchmark::State& state) { drawLines (state, faces().plain, ascii); }
    void BM_DrawAsciiWithFallback (benchmark::State& state) { drawLines (state, faces().fallback, ascii); }
    void BM_DrawMixedScriptsWithFallback (benchmark::State& state) { drawLines (state, faces().fallback, mixed); }
    void BM_MeasureAsciiPlainFace (benchmark::State& state) { measure (state, faces().plain, ascii); }
    void BM_MeasureAsciiWithFallback (benchmark::State& state) { measure (state, faces().fallback, ascii); }
    void BM_MeasureMixedScriptsWithFallback (benchmark::State& state) { measure (state, faces().fallback, mixed); }

    BENCHMARK (BM_DrawAsciiPlainFace)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_DrawAsciiWithFallback)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_DrawMixedScriptsWithFallback)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_MeasureAsciiPlainFace)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_MeasureAsciiWithFallback)->Unit (benchmark::kMicrosecond);
    BENCHMARK (BM_MeasureMixedScriptsWithFallback)->Unit (benchmark::kMicrosecond);
}

ORVEX_BENCH_MAIN()
