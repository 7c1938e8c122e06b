/*
 * Lays the panel out in rows from the top down, paints it and turns mouse presses on the drawn
 * keys into notes. resized hands out width and height from shrinking budgets and leaves dropArea,
 * captionAreas and keysTop behind for paint and keyAt, so it has to run before they give useful
 * results. The keyboard is not made of components: paint and keyAt both work out its geometry from
 * the same numbers, so a change in one needs the same change in the other. heldKey holds the note
 * under the mouse, or -1, and pairs a noteOn with its noteOff.
 */
#include "instruments/SamplePiano.h"
#include "ui/SharedWidgets.h"

#include <algorithm>
#include <array>
#include <cmath>

// The Sampler panel's layout, painting and on-screen keyboard, and the timer
// that shows wheel movements from MIDI. Message thread only; the engine's
// voices are read under its lock, once per paint.

namespace
{
    // Semitones of the seven white keys above the C that starts their octave.
    constexpr int samplerWhiteSteps[7] = { 0, 2, 4, 5, 7, 9, 11 };

    // Hands out widths from a running budget: every piece is limited by what
    // is left, so a small panel squeezes the later pieces to nothing.
    struct SamplerRowCursor
    {
        int x = 0, left = 0;
        // With 30 pixels left, take (44) returns 30 and the calls after it return 0. A negative
        // wish also gives 0, so the budget never grows.
        int take (int wanted)
        {
            const int w = std::max (std::min (wanted, left), 0);
            x += w;
            left -= w;
            return w;
        }
    };
}

int SamplePiano::keyOctaves() const
{
    const int w = getWidth();
    // Counts octaves of seven 24-pixel white keys, 168 pixels, in the width that remains after 72
    // pixels on the left and 8 on the right. A panel 416 wide gives 336 / 168 = 2; one under 248
    // still shows 1 octave, with narrower keys.
    return w - 16 < 232 ? 1 : std::clamp ((w - 80) / 168, 1, 8);
}

int SamplePiano::keyHeight() const
{
    const int room = getHeight() - keysTop;
    // Keeps 6 pixels free below the keys and caps their height at 148: 100 pixels of room give 94,
    // fewer than 6 give 0.
    return room < 6 ? 0 : std::min (room, 154) - 6;
}

int SamplePiano::whiteKeyNote (int index) const
{
    // Index 9 from a base of 48 is the third white key of the second octave: 48 + 12 + 4 = 64.
    return shownKeyBase() + 12 * (index / 7) + samplerWhiteSteps[index % 7];
}

int SamplePiano::keyAt (float px, float py) const
{
    const int K = keyHeight();
    const float span = (float) (getWidth() - 80);
    const float left = 72.0f;
    // The negated comparisons also turn away NaN positions. Keys under 8 pixels high are not drawn
    // by paint, so they cannot be hit either.
    if (K < 8 || span <= 0.0f || ! (px >= left && px < left + span) || ! (py >= (float) keysTop && py < (float) (keysTop + K)))
        return -1;
    const int count = 7 * keyOctaves();
    const float t = span / (float) count;
    // Black keys lie over the white ones in the upper 62 percent, so they are tried first; a press
    // lower down goes straight to the white key.
    if (py < (float) keysTop + 0.62f * (float) K && count > 1)
    {
        for (int i = 1; i < count; ++i)
        {
            const int below = whiteKeyNote (i - 1);
            // White keys two semitones apart have a black key between them. E to F and B to C are
            // one apart and have none.
            if (whiteKeyNote (i) - below != 2)
                continue;
            // The black key is centred on the border between its two white keys: at 24 pixels a
            // key it is 14.88 wide and starts 7.44 before the border.
            const float x0 = left + t * (float) i - 0.31f * t;
            if (px >= x0 && px < x0 + 0.62f * t)
                return below + 1;
        }
    }
    // The clamp keeps rounding at the right edge from giving an index past the last key.
    const int index = std::clamp ((int) std::floor ((px - left) / std::max (t, 1.0f)), 0, count - 1);
    return whiteKeyNote (index);
}

void SamplePiano::holdKeyAt (juce::Point<float> at)
{
    // The old note is released before the new one starts, so a drag plays from key to key. Staying
    // on one key does not strike it again, and sliding off the keyboard gives -1, which just
    // releases.
    const int n = keyAt (at.x, at.y);
    if (n == heldKey)
        return;
    if (heldKey >= 0)
        noteOff (heldKey);
    heldKey = n;
    if (n >= 0)
        noteOn (n, 0.9f);
    repaint();
}

void SamplePiano::mouseDown (const juce::MouseEvent& e) { holdKeyAt (e.position); }
void SamplePiano::mouseDrag (const juce::MouseEvent& e) { holdKeyAt (e.position); }

void SamplePiano::mouseUp (const juce::MouseEvent&)
{
    if (heldKey >= 0)
    {
        // heldKey is cleared before noteOff, so anything reached from that call already sees no
        // key held.
        const int held = heldKey;
        heldKey = -1;
        noteOff (held);
    }
    heldKey = -1;
    repaint();
}

int SamplePiano::lfoBlockWidth() const
{
    const auto font = getLookAndFeel().getTextButtonFont (const_cast<juce::TextButton&> (syncButton), 24);
    const auto w = [&font] (const char* text) { return (int) std::ceil (measureText (font, text).getWidth()); };
    // The wider of the block's two lines. The first is Sync with 20 of padding, a gap of 8 and two
    // 64-pixel knobs, 156 in all; the second is four buttons with 20 of padding each and gaps of
    // 6, 14 and 6, which makes 106. Both must agree with the sizes used in resized.
    return std::max (w ("Sync") + 156, w ("Vib") + w ("Trem") + w ("Poly") + w ("Mono") + 106);
}

//==============================================================================
void SamplePiano::resized()
{
    const int W = getWidth(), H = getHeight();
    const int E = std::max (W - 16, 0);
    const int x0 = 8;
    int y = 6;
    // Leaves 6 pixels free at the top and the bottom.
    int remaining = std::max (H - 12, 0);
    const auto takeHeight = [&remaining] (int wanted)
    {
        const int h = std::max (std::min (wanted, remaining), 0);
        remaining -= h;
        return h;
    };

    // Top row: the buttons from the left, the play directions from the right.
    const int h1 = takeHeight (26);
    SamplerRowCursor row { x0, E };
    const auto place = [&] (juce::Component& c, int wanted)
    {
        // The position is read before take moves the cursor; inside one call the order in which
        // arguments are evaluated is not fixed.
        const int at = row.x;
        c.setBounds (at, y, row.take (wanted), h1);
    };
    place (onButton, 44);        row.take (6);
    place (loadButton, 52);      row.take (6);
    place (clearButton, 56);     row.take (6);
    place (resetButton, 56);     row.take (6);
    place (sliceButton, 56);     row.take (8);
    place (octaveDownButton, 28);
    place (keyBaseLabel, 44);
    place (octaveUpButton, 28);  row.take (6);
    // The right-hand buttons draw on the same budget as the left-hand ones, so the two groups
    // cannot overlap however narrow the panel gets.
    int right = x0 + E;
    const auto placeRight = [&] (juce::Component& c, int wanted)
    {
        const int w = row.take (wanted);
        right -= w;
        c.setBounds (right, y, w, h1);
    };
    const auto gapRight = [&] (int wanted) { right -= row.take (wanted); };
    placeRight (bounceToggle, 28);   gapRight (2);
    placeRight (reverseToggle, 28);  gapRight (2);
    placeRight (forwardToggle, 28);
    // The loop toggle gets no space, but its state still counts: readSettingsFromControls takes
    // the loop setting from it.
    loopToggle.setBounds ({});
    y += h1;

    // The sample row: the drop area with the name, the slice controls beside it.
    y += takeHeight (6);
    const int h2 = takeHeight (36);
    dropArea = { x0, y, std::min (E, 360), h2 };
    nameLabel.setBounds (20, y + 4, std::max (dropArea.getWidth() - 24, 0), std::max (h2 - 8, 0));
    {
        const int sx = std::min (x0 + dropArea.getWidth() + 10, x0 + E);
        SamplerRowCursor slice { sx, x0 + E - sx };
        const int sy = y + 4, sh = std::max (h2 - 8, 0);
        // Widths are claimed in order of importance and the slider gets the rest, while positions
        // run back from the right edge. With E at 760 the area is 390 wide, the fixed pieces and
        // gaps take 300 and the slider gets 90.
        const int modeW = slice.take (124);
        slice.take (8);
        const int drumsW = slice.take (84);
        const int gapW = slice.take (6);
        const int countW = slice.take (78);
        const int sensitivityW = slice.left;
        sliceModeBox.setBounds (sx, sy, modeW, sh);
        const int drumsX = x0 + E - drumsW;
        toDrumsButton.setBounds (drumsX, sy, drumsW, sh);
        sliceCountLabel.setBounds (drumsX - gapW - countW, sy, countW, sh);
        sensitivitySlider.setBounds (drumsX - gapW - countW - sensitivityW, sy, sensitivityW, sh);
    }
    y += h2;

    // The knob row: the "Sample" caption and nine knob slots.
    captionAreas.clear();
    y += takeHeight (6);
    const int h3 = takeHeight (58);
    const int sampleCaption = std::min (E, 62);
    captionAreas.push_back ({ x0, y, sampleCaption, h3 });
    {
        const int A = E - sampleCaption;
        SamplerRowCursor slots { x0 + sampleCaption, A };
        for (int k : { levelKnob, startKnob, endKnob, rootKnob, tuneKnob, fineKnob, velocityKnob, toneKnob, glideKnob })
        {
            const int at = slots.x;
            // A is divided by nine rather than taken from the cursor, so the slots stay equally
            // wide: with E at 400 each gets 338 / 9 = 37.
            const int w = slots.take (std::min (A / 9, 76));
            knob (k).setBounds (at + 1, y, std::max (w - 2, 0), h3);
        }
    }
    y += h3;

    // The envelope and LFO row.
    y += takeHeight (6);
    const int rowTop = y;
    // Unlike the rows above, this height is not taken off remaining, so the keys' position further
    // down subtracts h4 itself.
    const int h4 = std::max (std::min (remaining, 128), 0);
    const int L = lfoBlockWidth();
    // The envelope keeps at least 262 pixels where the panel has them, at the LFO block's expense,
    // and stops growing at 622. With L at 250, E at 760 gives 490; E at 500 gives 262 and squeezes
    // the block to 218.
    const int V = E - L - 20 < std::min (E, 262) ? std::min (E, 262) : std::min (E - L - 20, 622);
    const int envCaption = std::min (V, 62);
    captionAreas.push_back ({ x0, rowTop, envCaption, h4 });
    envGraph.setBounds (x0 + envCaption, rowTop, V - envCaption, h4);
    {
        const int gap = std::max (std::min (E - V, 20), 0);
        const int xL = x0 + V + gap;
        const int blockW = std::max (std::min (L, E - V - gap), 0);
        const auto font = getLookAndFeel().getTextButtonFont (syncButton, 24);
        const auto textW = [&font] (const juce::String& text) { return (int) std::ceil (measureText (font, text).getWidth()); };
        const int c = std::min (blockW, textW ("Sync") + 20);
        captionAreas.push_back ({ xL, rowTop, c, std::min (h4, 58) });
        syncButton.setBounds (xL, rowTop + std::min (22, h4), c, std::max (std::min (26, h4 - 22), 0));

        SamplerRowCursor block { xL + c, blockW - c };
        block.take (8);
        // Halved once before the loop, since take shrinks the budget and the second knob would
        // otherwise come out smaller.
        const int half = block.left / 2;
        const int kh = std::min (h4, 58);
        for (int k : { speedKnob, depthKnob })
        {
            const int at = block.x;
            const int w = block.take (std::min (half, 76));
            knob (k).setBounds (at + 1, rowTop, std::max (w - 2, 0), kh);
        }

        const int by = rowTop + kh + std::min (6, std::max (h4 - kh, 0));
        const int bh = std::max (std::min (h4 - kh - 6, 26), 0);
        SamplerRowCursor line { xL, blockW };
        const auto placeButton = [&] (juce::TextButton& b, int gapAfter)
        {
            const int at = line.x;
            b.setBounds (at, by, line.take (textW (b.getButtonText()) + 20), bh);
            line.take (gapAfter);
        };
        placeButton (vibButton, 6);
        // The wider gap sets the two LFO targets apart from the two voice modes.
        placeButton (tremButton, 14);
        placeButton (polyButton, 6);
        placeButton (monoButton, 0);
    }

    // The keys and the wheels beside them.
    keysTop = rowTop + h4 + std::max (std::min (remaining - h4, 4), 0);
    // keyHeight works from keysTop, so it has to be called after that is set.
    const int K = keyHeight();
    pitchWheelControl.setBounds (x0, keysTop, 26, K);
    modWheelControl.setBounds (38, keysTop, 26, K);

    // The octave limit depends on the width.
    updateKeyBaseLabel();
}

//==============================================================================
void SamplePiano::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0xff9197a1));
    // The smaller count is used because captionAreas is filled by resized and may still be empty
    // here.
    for (int i = 0; i < std::min (captionTexts.size(), (int) captionAreas.size()); ++i)
        g.drawText (captionTexts[i], captionAreas[(size_t) i].withTrimmedTop (4), juce::Justification::topLeft, false);

    if (! dropArea.isEmpty())
    {
        const auto area = dropArea.toFloat();
        g.setColour (juce::Colour (dropHover ? 0xff16181a : 0xff0c0c0c));
        g.fillRoundedRectangle (area, 8.0f);
        g.setColour (juce::Colour (dropHover ? 0xffe7e9ea : 0xff6e7681));
        g.drawRoundedRectangle (area.reduced (0.5f), 8.0f, dropHover ? 1.5f : 1.0f);
    }

    const int K = keyHeight();
    const int W = getWidth();
    if (K >= 8 && W > 80)
    {
        // The lit notes, copied once under the engine lock.
        std::array<bool, 128> lit {};
        {
            // A spin lock makes the other side wait actively, so it covers just this copy and the
            // drawing happens after it is released.
            const juce::SpinLock::ScopedLockType sl (lock);
            // A note kept going only by the pedal does not light its key, because the key itself
            // is no longer down.
            for (const auto& v : voices)
                if (v.active && v.gate && ! v.pedalHeld && v.note >= 0 && v.note < 128)
                    lit[(size_t) v.note] = true;
        }
        const auto isLit = [&lit] (int note) { return note >= 0 && note < 128 && lit[(size_t) note]; };

        const int count = 7 * keyOctaves();
        const float left = 72.0f;
        const float t = (float) (W - 80) / (float) count;
        const float top = (float) keysTop, height = (float) K;
        for (int i = 0; i < count; ++i)
        {
            g.setColour (juce::Colour (isLit (whiteKeyNote (i)) ? 0xffe7e9ea : 0xffc5cacf));
            g.fillRect (left + t * (float) i + 1.0f, top, std::max (t - 2.0f, 1.0f), height);
        }
        // Black keys are painted after the white ones because they overlap them. Their place and
        // size match the hit test in keyAt.
        for (int i = 0; i + 1 < count; ++i)
        {
            const int below = whiteKeyNote (i);
            if (whiteKeyNote (i + 1) - below != 2)
                continue;
            g.setColour (juce::Colour (isLit (below + 1) ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (left + t * (float) (i + 1) - 0.31f * t, top, 0.62f * t, 0.62f * height);
        }
    }

    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

void SamplePiano::timerCallback()
{
    // While the panel is hidden this counts as no movement, and nothing is repainted.
    const bool moved = isShowing() && wheelMoved();
    if (moved)
        for (auto* wheel : { &pitchWheelControl, &modWheelControl })
            if (wheel->movedSincePaint())
                wheel->repaint();
    wheelRest.tick (moved);
}

bool SamplePiano::wheelMoved() const
{
    for (auto* wheel : { &pitchWheelControl, &modWheelControl })
        if (wheel->movedSincePaint())
            return true;
    return false;
}
