/*
 * Gives the strip tests a strip of fixed size, short calls that hand mouse and wheel events
 * straight to its handlers, and a log of the callbacks it fires. A test usually loads a sound with
 * show, puts a Recorder on the strip, sends gestures and compares the logged values. No window or
 * message loop takes part in a gesture.
 */
#pragma once

#include "clips/WaveStrip.h"
#include "support/UiTestSupport.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

// A 496 x 152 strip (a wave area 480 px wide from x 8) driven by synthetic
// mouse and wheel events at y 80, and a recorder of what it reports.
namespace wavestriptest
{
    struct Recorder
    {
        std::vector<std::pair<int, int>> regions, fades, zooms;
        std::vector<int> seeks, scrolls;
        std::vector<std::vector<int>> marks;
        int regionDone = 0, fadesDone = 0;

        // The callbacks hold this recorder's address, so it must stay in place and outlive the
        // last event sent to the strip.
        explicit Recorder (WaveformStrip& s)
        {
            s.onRegionChanged = [this] (int a, int b) { regions.emplace_back (a, b); };
            s.onRegionDone = [this] { ++regionDone; };
            s.onFadesChanged = [this] (int a, int b) { fades.emplace_back (a, b); };
            s.onFadesDone = [this] { ++fadesDone; };
            s.onSeek = [this] (int x) { seeks.push_back (x); };
            s.onZoom = [this] (int at, bool in) { zooms.emplace_back (at, in ? 1 : 0); };
            s.onScroll = [this] (int n) { scrolls.push_back (n); };
            s.onMarksChanged = [this] (std::vector<int> m) { marks.push_back (std::move (m)); };
        }
    };

    struct StripFixture : UiTest::Themed
    {
        WaveformStrip strip;
        static constexpr float y = 80.0f;

        void SetUp() override
        {
            UiTest::Themed::SetUp();
            strip.setSize (496, 152);
        }

        void show (int total, int start, int end, bool keepView = false)
        {
            strip.setWave (std::vector<float> (480, 0.5f), total, start, end, false, "Tone", keepView, true);
        }

        juce::MouseEvent at (float x, float downX, int mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
        {
            return UiTest::mouseAt (strip, { x, y }, { downX, y }, clicks, juce::ModifierKeys (mods));
        }

        void press (float x, int mods = juce::ModifierKeys::leftButtonModifier) { strip.mouseDown (at (x, x, mods)); }
        // The event sits at the new x but carries the press point, so from should be the x given
        // to press before.
        void drag (float from, float to) { strip.mouseDrag (at (to, from)); }
        void release (float x) { strip.mouseUp (at (x, x)); }
        void click (float x, int mods)
        {
            strip.mouseDown (at (x, x, mods));
            strip.mouseUp (at (x, x, mods));
        }
        void doubleClick (float x) { strip.mouseDoubleClick (at (x, x, juce::ModifierKeys::leftButtonModifier, 2)); }
        void wheel (float delta)
        {
            // No button is held and the pointer is at x 200: with 48000 samples shown over 480 px,
            // that is sample (200 - 8) * 100 = 19200.
            juce::MouseWheelDetails d { 0.0f, delta, false, false, false };
            strip.mouseWheelMove (at (200, 200, 0), d);
        }
    };
}
