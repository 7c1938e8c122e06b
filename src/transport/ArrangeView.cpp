/*
 * Draws the arrangement as a ruler above a stack of track lanes and turns button clicks, mouse
 * drags and clip drops into changes of the owner's state. The view itself keeps the selection and
 * the drag in progress; regions, switches, tools and loop range live in the owner and are read
 * again at each use. Painting, hit testing and dropping take their coordinates from geometry(), so
 * a beat and its pixel agree between them. An edit changes the owner's region list first, then
 * saves, then refreshes playback; a drag leaves those last two steps to mouseUp. A timer copies
 * the owner's switches back onto the buttons.
 */
#include "transport/ArrangeView.h"
#include "base/SettingsStore.h"
#include "clips/InstrumentLinks.h"
#include "transport/ArrangeRender.h"
#include "ui/SharedWidgets.h"

#include <algorithm>
#include <cmath>

namespace
{
    // ARGB values; the leading ff makes each one fully opaque.
    constexpr juce::uint32 black = 0xff000000, buttonColour = 0xff0c0c0c, onColour = 0xff22282a, textColour = 0xffe7e9ea,
                           dimText = 0xff9197a1, recColour = 0xff8f2d2d, toolOnColour = 0xff3a4048;

    // Indexed by tool number, so the order here and in the tips below must follow ArrangeToolKind,
    // with one entry per tool.
    const char* const arrangeToolTexts[] { "EQ", "FX", "Gl", "Cmp", "Lim", "Drv", "Arp" };
    const char* const arrangeToolTips[] {
        "EQ for this track. The clips stay dry. Click to edit. Click the open tool again to turn it off.",
        "Reverb, delay, and chorus for this track. Click to edit. Click the open tool again to turn it off.",
        "Glitch for this track. Stutter, crush, and gate. Click to edit. Click the open tool again to turn it off.",
        "Compressor for this track. It glues the clips on the track. Click to edit. Click the open tool again to turn it off.",
        "Limiter for this track. Click to edit. Click the open tool again to turn it off.",
        "Drive for this track. Click to edit. Click the open tool again to turn it off.",
        "Arpeggio for this track. The clips stay dry. Click to edit. Click the open tool again to turn it off.",
    };

    // Buttons styled here neither take the keyboard focus on a click nor accept it otherwise, so
    // keys keep going to whatever had the focus. Only the background changes between off and on;
    // the text colour is the same in both.
    void styleArrangeButton (juce::TextButton& b, juce::uint32 on = onColour)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (on));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (textColour));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (textColour));
        b.setMouseClickGrabsKeyboardFocus (false);
        b.setWantsKeyboardFocus (false);
    }

    // Whole beats, halves away from zero, then 0 .. max(T - 0.25, 1).
    double arrangeSnapBeat (double beat, double total) noexcept
    {
        // With a total of 32, beat 2.5 becomes 3 and beat 31.9 rounds to 32 but is held at 31.75,
        // so the last position is not a whole beat. The floor of 1 on the upper limit keeps it
        // above the lower one, which std::clamp requires even for a tiny total.
        return std::clamp (std::round (beat), 0.0, std::max (total - 0.25, 1.0));
    }

    // Takes widths from what is left of a row, never below 0.
    struct ArrangeRow
    {
        int x, left;
        // Returns the x where the piece starts and moves on by the width really granted. With 10
        // left, asking for 22 grants 10, and later calls get 0, so a narrow row squeezes its last
        // items to nothing and does not overflow.
        int take (int width) noexcept
        {
            const int w = std::clamp (width, 0, std::max (left, 0));
            const int at = x;
            x += w;
            left -= w;
            return at;
        }
    };
}

// Wires the widgets to the owner's commands. The buttons hold no state of their own that counts:
// whatever a click shows, the next timerCallback sets it from the owner.
ArrangeView::ArrangeView (ArrangeHost& ownerIn) : owner (ownerIn)
{
    // Being opaque obliges paint to cover the whole area, which its opening black fill does.
    setOpaque (true);

    for (auto* b : { &playButton, &stopButton, &loopButton, &recButton })
    {
        styleArrangeButton (*b, b == &recButton ? recColour : onColour);
        addAndMakeVisible (*b);
    }
    playButton.setTooltip ("Play the arrangement. Tempo sets the speed.");
    playButton.onClick = [this] { owner.toggleArrangePlay(); repaint(); };
    stopButton.setTooltip ("Stop the arrangement and return to the start.");
    stopButton.onClick = [this] { owner.stopArrangement(); repaint(); };
    loopButton.setTooltip ("Repeat the loop section. Drag the ruler to choose that section. Off plays through once.");
    // The button flips before onClick runs, so the handler below reads the new state and passes it
    // on.
    loopButton.setClickingTogglesState (true);
    loopButton.setToggleState (owner.arrangeLoopOn, juce::dontSendNotification);
    loopButton.onClick = [this] { owner.setArrangeLoopOn (loopButton.getToggleState()); };
    recButton.setTooltip ("Record the input onto every armed track. Arm a track with R first.");
    recButton.onClick = [this] { owner.toggleArrangeRecord(); repaint(); };

    for (int t = 0; t < numLanes; ++t)
    {
        const auto lane = (size_t) t;
        // One row per switch, with the owner's command as a member function pointer, so the four
        // buttons share the same wiring code.
        struct LaneButton { juce::TextButton* button; const char* text; const char* tip; void (ArrangeHost::*command) (int); };
        const LaneButton row[] {
            { &armButtons[lane], "R", "Arm this track. Rec records the input onto every armed track.", &ArrangeHost::toggleArrangeArm },
            { &muteButtons[lane], "M", "Mute this track.", &ArrangeHost::toggleArrangeMute },
            { &soloButtons[lane], "S", "Solo this track. Other tracks stay quiet.", &ArrangeHost::toggleArrangeSolo },
            { &monoButtons[lane], "2", "1 is mono. 2 is stereo.", &ArrangeHost::toggleArrangeMono },
        };
        for (const auto& item : row)
        {
            styleArrangeButton (*item.button, item.button == &armButtons[lane] ? recColour : onColour);
            item.button->setButtonText (item.text);
            item.button->setTooltip (item.tip);
            item.button->setClickingTogglesState (true);
            // The track number and the command are captured by value, because the table and the
            // loop variables are gone by the time a click arrives.
            item.button->onClick = [this, t, command = item.command] { (owner.*command) (t); };
            addAndMakeVisible (*item.button);
        }
        for (int k = 0; k < numTools; ++k)
        {
            auto& b = toolButtons[lane][(size_t) k];
            styleArrangeButton (b, toolOnColour);
            b.setButtonText (arrangeToolTexts[k]);
            b.setTooltip (arrangeToolTips[k]);
            // These buttons don't toggle on a click. Their light comes from the poll and shows
            // whether the tool is on, not whether it is the one open in the editor.
            b.onClick = [this, t, k] { owner.selectArrangeTool (t, k); };
            addAndMakeVisible (b);
        }
    }

    setUpEditorWidgets();
    // About 15 polls a second, one every 66 ms.
    startTimer (1000 / 15);
}

ArrangeView::~ArrangeView()
{
    // The callback touches the buttons and the editor, so it is stopped before those members are
    // destroyed.
    stopTimer();
}

// ---- Geometry ----------------------------------------------------------------------------

double ArrangeView::beatsPerBar (int meterBeats, int meterUnit) noexcept
{
    // Length of a bar in quarter-note beats: 6/8 gives 6 * 4 / 8 = 3. Zero or negative meter
    // values count as 1, which also rules out a division by zero.
    return (double) std::max (meterBeats, 1) * 4.0 / (double) std::max (meterUnit, 1);
}

float ArrangeView::Geometry::xOfBeat (double beat) const noexcept
{
    // Linear and not clamped, so a beat past the total lands right of the lanes. With laneX 380,
    // laneW 612 and 32 beats, beat 8 is at 380 + 153 = 533.
    return laneX + (float) ((double) laneW * beat / totalBeats);
}

double ArrangeView::Geometry::beatAt (float x) const noexcept
{
    // The inverse of xOfBeat, but held to the lanes: a point left of them gives beat 0, one right
    // of them the total. The minimum width of 1 avoids dividing by zero in a very narrow window.
    return totalBeats * std::clamp ((double) (x - laneX) / std::max ((double) laneW, 1.0), 0.0, 1.0);
}

double ArrangeView::Geometry::snappedBeatAt (float x) const noexcept
{
    return arrangeSnapBeat (beatAt (x), totalBeats);
}

int ArrangeView::Geometry::laneAt (float y) const noexcept
{
    // With no usable lane height every point counts as lane 0.
    if (lanesH <= 1.0f)
        return 0;
    // Points above the lanes give the first lane and points below give the last. The limit of
    // 0.999 keeps the bottom edge inside: with 8 lanes, 0.999 * 8 truncates to 7, not 8.
    const double f = std::clamp ((double) (y - lanesY) / (double) lanesH, 0.0, 0.999);
    return std::min ((int) (f * numLanes), numLanes - 1);
}

float ArrangeView::Geometry::laneTop (int lane) const noexcept
{
    // The clamp draws a region with a track number out of range on the nearest lane.
    return lanesY + lanesH * (float) std::clamp (lane, 0, numLanes - 1) / (float) numLanes;
}

bool ArrangeView::Geometry::onRuler (float x, float y) const noexcept
{
    return x >= laneX && x < laneX + laneW && y >= rulerY && y < rulerY + rulerH;
}

// Computed afresh from the size, the meter and the open tool, so nothing here can go stale.
// resized() repeats the same margins, top bar heights and ruler height in whole pixels; change
// both together or the buttons no longer line up with the lanes.
ArrangeView::Geometry ArrangeView::geometry() const
{
    Geometry g;
    const auto w = (float) getWidth(), h = (float) getHeight();
    g.barBeats = beatsPerBar (owner.arrangeMeterBeats(), owner.arrangeMeterUnit());
    g.totalBeats = barsShown * g.barBeats;
    // The number of bar columns the grid lines divide the lanes into, at least 1 because paint
    // divides by it.
    g.bars = std::max ((int) std::round (g.totalBeats / std::max (g.barBeats, 0.25)), 1);
    // An open tool needs the taller bar for its editor. As this moves the lanes, the buttons need
    // a new resized() whenever a tool opens or closes.
    g.topBar = toolShown() ? 140.0f : 32.0f;
    g.left = 8.0f;
    const float inner = std::max (w - 16.0f, 0.0f);
    // The header holds the track number and the buttons, which resized() lays out in 366 pixels.
    // In a narrow window it takes all the width and leaves laneW at 0.
    const float header = std::min (inner, 372.0f);
    g.laneX = g.left + header;
    g.laneW = inner - header;
    g.rulerY = g.topBar + 4.0f;
    const float a = std::max (std::max (h - g.topBar, 0.0f) - 8.0f, 0.0f);
    g.rulerH = std::min (a, 14.0f);
    g.lanesY = g.rulerY + g.rulerH;
    g.lanesH = a - g.rulerH;
    return g;
}

bool ArrangeView::toolShown() const noexcept
{
    // -1 is the value for no open tool.
    return owner.arrangeSelectedTool >= 0;
}

// A region's length in beats, worked out from the clip's seconds at the current tempo, so blocks
// grow wider as the tempo rises: 2 seconds at 120 is 4 beats.
double ArrangeView::regionBeats (const ArrangeRegion& region) const
{
    const double tempo = std::isfinite (owner.arrangeTempo()) ? std::clamp (owner.arrangeTempo(), 20.0, 300.0) : 120.0;
    const auto* clip = ArrangeRender::findClip (owner.arrangeClips(), region.clip);
    // Half a second stands in when the clip is missing or has no audio, so the region can still be
    // seen and grabbed.
    double seconds = 0.5;
    if (clip != nullptr && clip->hasAudio())
        seconds = ArrangeRender::makeSlot (region, clip).seconds;
    // Written as a negation so that NaN is caught along with zero and negative lengths.
    if (! (seconds > 0.0))
        seconds = 0.5;
    return std::max (tempo * seconds / 60.0, 0.25);
}

juce::Rectangle<float> ArrangeView::regionBounds (const ArrangeRegion& region, const Geometry& g) const
{
    const double beat = std::isfinite (region.beat) ? region.beat : 0.0;
    const float x = g.xOfBeat (beat);
    // At least 6 pixels wide, so a very short clip can still be hit with the mouse.
    const float width = std::max ((float) ((double) g.laneW * regionBeats (region) / g.totalBeats), 6.0f);
    const float laneH = g.lanesH / (float) numLanes;
    return { x, g.laneTop (region.track) + 2.0f, width, std::max (laneH - 4.0f, 4.0f) };
}

int ArrangeView::regionAt (float x, float y) const
{
    const auto g = geometry();
    const float laneH = g.lanesH / (float) numLanes;
    // Goes from the last region to the first because paint draws them in list order: where regions
    // overlap, the press gets the one on top.
    for (int i = (int) owner.arrangeRegions.size() - 1; i >= 0; --i)
    {
        const auto& region = owner.arrangeRegions[(size_t) i];
        const auto r = regionBounds (region, g);
        const float top = g.laneTop (region.track);
        // Sideways the drawn block counts, but vertically the full lane does, including the 2
        // pixel margins that regionBounds leaves above and below.
        if (x >= r.getX() && x < r.getRight() && y >= top && y < top + laneH)
            return i;
    }
    return -1;
}

// Counts the regions on a lane, leaving out the one at skipIndex; -1 leaves out none.
int ArrangeView::regionsOnLane (int lane, int skipIndex) const noexcept
{
    int n = 0;
    for (size_t i = 0; i < owner.arrangeRegions.size(); ++i)
        if ((int) i != skipIndex && owner.arrangeRegions[i].track == lane)
            ++n;
    return n;
}

// ---- Painting and layout -------------------------------------------------------------

void ArrangeView::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (juce::Colour (black));

    g.setFont (13.0f);
    g.setColour (juce::Colour (dimText));
    g.drawText ("Drop a clip. Track tools sit on the lane.", 250, 0, std::max (w - 258, 0), std::min (h, 32),
                juce::Justification::centredLeft, true);
    if (toolShown())
    {
        // Limits a selected tool number that is too high to the last tool, so the label always has
        // a name.
        const int kind = std::min (owner.arrangeSelectedTool, numTools - 1);
        g.drawText ("Track " + juce::String (owner.arrangeSelectedTrack + 1) + " " + ArrangeToolKind::name (kind), 8, 34, 148, 20,
                    juce::Justification::centredLeft, true);
    }

    const auto geo = geometry();
    const double total = geo.totalBeats;
    g.setColour (juce::Colour (0xff16181a));
    g.fillRect (geo.laneX, geo.rulerY, geo.laneW, geo.rulerH);

    // The same quarter-beat rule as arrangeLoopRangeSet(), so a range too short to count isn't
    // drawn.
    const bool loopShown = owner.arrangeLoopTo > owner.arrangeLoopFrom + 0.25 && total > 0.0;
    if (loopShown)
    {
        const float xa = geo.xOfBeat (owner.arrangeLoopFrom), xb = geo.xOfBeat (owner.arrangeLoopTo);
        g.setColour (juce::Colour (toolOnColour));
        g.fillRect (xa, geo.rulerY, std::max (xb - xa, 2.0f), geo.rulerH);
    }

    const float laneH = geo.lanesH / (float) numLanes;
    g.setFont (12.0f);
    for (int i = 0; i < numLanes; ++i)
    {
        const float top = geo.laneTop (i);
        g.setColour (juce::Colour (i % 2 == 0 ? 0xff101214 : black));
        g.fillRect (geo.laneX, top, geo.laneW, laneH);
        const bool picked = toolShown() && i == owner.arrangeSelectedTrack;
        g.setColour (juce::Colour (picked ? 0xffffffff : dimText));
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (geo.left, top, 16.0f, laneH), juce::Justification::centred, false);
    }
    if (loopShown)
    {
        // The range's edges run over the lanes (after their fills, so they show).
        g.setColour (juce::Colour (dimText));
        for (double beat : { owner.arrangeLoopFrom, owner.arrangeLoopTo })
            g.fillRect (std::floor (geo.xOfBeat (beat)), geo.lanesY, 1.0f, geo.lanesH);
    }
    g.setColour (juce::Colour (0xff2a2e32));
    for (int k = 1; k < numLanes; ++k)
        g.fillRect (geo.laneX, std::floor (geo.laneTop (k)), geo.laneW, 1.0f);
    g.setColour (juce::Colour (0xff6e7681));
    for (int j = 0; j <= geo.bars; ++j)
        g.fillRect (std::floor (geo.laneX + geo.laneW * (float) j / (float) geo.bars), geo.lanesY, 1.0f, geo.lanesH);

    for (const auto& region : owner.arrangeRegions)
    {
        const auto r = regionBounds (region, geo);
        g.setColour (juce::Colour (region.id == selectedRegionId ? 0xffffffff : textColour));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (juce::Colour (black));
        g.drawText (region.name, juce::Rectangle<float> (r.getX() + 4.0f, r.getY(), std::max (r.getWidth() - 6.0f, 0.0f), r.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    if (owner.isArrangePlaying())
    {
        double p = owner.arrangePosition();
        if (! std::isfinite (p))
            p = 0.0;
        if (total > 0.0)
            p = std::fmod (std::abs (p), total);
        g.setColour (juce::Colour (0xffa8b0b8));
        g.fillRect (geo.xOfBeat (p), geo.lanesY, 2.0f, geo.lanesH);
    }
    else if (owner.arrangeRegions.empty())
    {
        g.setFont (14.0f);
        g.setColour (juce::Colour (dimText));
        g.drawText ("Drop a clip on a track.", juce::Rectangle<float> (geo.laneX, geo.lanesY, geo.laneW, geo.lanesH),
                    juce::Justification::centred, true);
    }
}

void ArrangeView::resized()
{
    const int w = getWidth(), h = getHeight();
    const int top = toolShown() ? 140 : 32;

    // Starts 8 pixels in, and the four buttons with their 6 pixel gaps end at x 230, clear of the
    // hint text that paint starts at 250.
    ArrangeRow transport { 8, std::max (w - 8, 0) };
    const int rowH = std::max (std::min (h, 32) - 8, 0);
    int gapBefore = 0;
    const std::pair<juce::TextButton*, int> transportButtons[] { { &playButton, 58 }, { &stopButton, 52 }, { &loopButton, 52 },
                                                                 { &recButton, 42 } };
    for (auto [button, width] : transportButtons)
    {
        transport.take (gapBefore);
        // The granted width is worked out before take(), which changes what is left and returns
        // only the x.
        const int width0 = std::clamp (width, 0, std::max (transport.left, 0));
        button->setBounds (transport.take (width), 4, width0, rowH);
        gapBefore = 6;
    }

    const int below = std::max (h - top - 8, 0);
    const int ruler = std::min (below, 14);
    const int inner = below - ruler;
    // The 8 here and in the next line is the lane count. At height 600 with no tool open, inner is
    // 546, so the step is 68 and the buttons are 66 high. geometry() has lanes of 68.25, so the
    // rounded-down step leaves the lower rows slightly higher in their lanes.
    const int step = inner / 8 > 1 ? inner / 8 : 1;
    const int buttonH = std::max (inner / 8, 2) - 2;
    const int firstTop = top + ruler + 5;
    for (int t = 0; t < numLanes; ++t)
    {
        const auto lane = (size_t) t;
        const int y = firstTop + t * step;
        ArrangeRow row { 8, std::max (w - 16, 0) };
        row.take (16);
        // Puts one component at the row's current x, then uses up its width and the gap after it.
        // The x and the width are read before take() moves the row on.
        const auto place = [&row, y, buttonH] (juce::Component& c, int width, int gapAfter)
        {
            const int x = row.x;
            const int used = std::clamp (width, 0, std::max (row.left, 0));
            row.take (width);
            c.setBounds (x, y, used, buttonH);
            row.take (gapAfter);
        };
        place (armButtons[lane], 22, 2);
        place (muteButtons[lane], 22, 2);
        place (soloButtons[lane], 22, 2);
        place (monoButtons[lane], 22, 6);
        for (int k = 0; k < numTools; ++k)
            place (toolButtons[lane][(size_t) k], 34, k + 1 < numTools ? 2 : 0);
    }

    layoutEditor();
}

// ---- Mouse -------------------------------------------------------------------------------

void ArrangeView::mouseDown (const juce::MouseEvent& e)
{
    // The ruler is tested first and ends the press there, so a loop drag leaves the region
    // selection alone.
    const auto geo = geometry();
    const auto at = e.position;
    if (geo.onRuler (at.x, at.y))
    {
        draggingLoop = true;
        loopAnchor = geo.snappedBeatAt (at.x);
        // A press without a drag already gives a range one bar long.
        owner.setArrangeLoopRange (false, loopAnchor, loopAnchor + geo.barBeats);
        loopButton.setToggleState (true, juce::dontSendNotification);
        repaint();
        return;
    }

    const int i = regionAt (at.x, at.y);
    dragHeldByFullLane = false;
    if (i < 0)
    {
        // A press on an empty spot clears the selection.
        selectedRegionId = {};
        draggingRegion = false;
    }
    else if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        // The press deletes the region and is spent: the window's background
        // menu, which would open from the same press, stays shut.
        gridRightClickMillis = juce::Time::getMillisecondCounter();
        owner.arrangeRegions.erase (owner.arrangeRegions.begin() + i);
        selectedRegionId = {};
        draggingRegion = false;
        owner.saveArrangement();
        owner.refreshArrangePlayback();
    }
    else
    {
        const auto& region = owner.arrangeRegions[(size_t) i];
        selectedRegionId = region.id;
        draggingRegion = true;
        // Remembers how far into the region it was grabbed, so it doesn't jump to the pointer.
        // Grabbed at beat 5.5 with its start at 4, the offset is 1.5; dragging to 9 puts the start
        // at 7.5, and mouseUp snaps it to 8.
        grabOffset = geo.beatAt (at.x) - (std::isfinite (region.beat) ? region.beat : 0.0);
    }
    repaint();
}

void ArrangeView::mouseDrag (const juce::MouseEvent& e)
{
    const auto geo = geometry();
    const auto at = e.position;
    if (draggingLoop)
    {
        const double m = geo.snappedBeatAt (at.x);
        const double lo = std::min (m, loopAnchor), hi = std::max (m, loopAnchor);
        // The anchor may be either end. In 4/4 with the anchor at 8, dragging back to 4 gives 4 to
        // 8; returning to 8 would leave no length, so the range falls back to one bar, 8 to 12.
        owner.setArrangeLoopRange (false, lo, hi >= lo + 0.25 ? hi : lo + geo.barBeats);
        repaint();
        return;
    }
    if (! draggingRegion || selectedRegionId.isEmpty())
        return;
    auto& regions = owner.arrangeRegions;
    // The region is looked up by id on each move, since its index may shift if the list changes
    // during the drag. If it is gone, the drag does nothing.
    const auto it = std::find_if (regions.begin(), regions.end(), [this] (const ArrangeRegion& r) { return r.id == selectedRegionId; });
    if (it == regions.end())
        return;
    // A lane already holding 16 other regions keeps the region where it is:
    // the engine plays at most 16 per track.
    const int lane = geo.laneAt (at.y);
    // Worked out again on each move, so mouseUp reports a full track only if the last move was
    // refused.
    dragHeldByFullLane = lane != it->track && regionsOnLane (lane, (int) (it - regions.begin())) >= regionsPerLane;
    if (! dragHeldByFullLane)
        it->track = lane;
    // The beat follows the pointer unsnapped, even when the lane change was refused. It stays at
    // least a quarter beat before the end of the shown bars.
    it->beat = std::clamp (geo.beatAt (at.x) - grabOffset, 0.0, std::max (geo.totalBeats - 0.25, 0.0));
    repaint();
}

void ArrangeView::mouseUp (const juce::MouseEvent&)
{
    if (draggingLoop)
    {
        draggingLoop = false;
        // The fields listed for the arrangement's text form include the range but not the loop
        // switch, so the switch is stored with the session settings.
        SettingsStore::setSessionBool ("arrangeLoop", true);
        owner.saveArrangement();
        return;
    }
    if (! draggingRegion)
        return;
    // A plain click on a region also gets here, so it snaps, saves and refreshes even if the mouse
    // never moved.
    draggingRegion = false;
    const auto total = geometry().totalBeats;
    for (auto& region : owner.arrangeRegions)
        if (region.id == selectedRegionId)
        {
            region.beat = arrangeSnapBeat (std::isfinite (region.beat) ? region.beat : 0.0, total);
            break;
        }
    owner.saveArrangement();
    owner.refreshArrangePlayback();
    if (dragHeldByFullLane)
        owner.setStatus ("That track is full.");
    dragHeldByFullLane = false;
    repaint();
}

// ---- Drops -------------------------------------------------------------------------------

bool ArrangeView::isInterestedInDragSource (const SourceDetails& details)
{
    // Clips are dragged with a description of "clip:" followed by the clip's id; other drags are
    // ignored.
    return details.description.toString().startsWith ("clip:");
}

void ArrangeView::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (! text.startsWith ("clip:"))
        return;
    const auto id = text.fromFirstOccurrenceOf ("clip:", false, false);
    const auto* dropped = ArrangeRender::findClip (owner.arrangeClips(), id);
    // A clip without audio is refused with a reason in the status line. The pointer passed on is
    // null when the id matches no clip.
    if (dropped == nullptr || ! dropped->hasAudio())
    {
        owner.setStatus (InstrumentLinks::whyNoSound (dropped));
        return;
    }
    const auto geo = geometry();
    const auto at = details.localPosition.toFloat();
    const int lane = geo.laneAt (at.y);
    // The dropped region isn't in the list yet, so all regions on the lane count towards the
    // limit.
    if (regionsOnLane (lane, -1) >= regionsPerLane)
    {
        owner.setStatus ("That track is full.");
        return;
    }
    const auto& clip = *dropped;
    ArrangeRegion region;
    // A fresh id for each drop, because selecting and dragging find regions by id and the same
    // clip may be placed many times.
    region.id = "arr-" + juce::Uuid().toString();
    region.clip = clip.id;
    region.name = clip.name;
    region.track = lane;
    region.beat = geo.snappedBeatAt (at.x);
    owner.arrangeRegions.push_back (region);
    selectedRegionId = region.id;
    owner.saveArrangement();
    owner.refreshArrangePlayback();
    owner.setStatus ("Track " + juce::String (lane + 1) + ": " + clip.name + ".");
    repaint();
}

// ---- Poll --------------------------------------------------------------------------------

void ArrangeView::timerCallback()
{
    const bool playing = owner.isArrangePlaying();
    const bool recordingTake = owner.isArrangeRecording();
    // The states are set without notification; otherwise each poll would act as a click and send
    // the command back to the owner.
    playButton.setToggleState (playing, juce::dontSendNotification);
    loopButton.setToggleState (owner.arrangeLoopOn, juce::dontSendNotification);
    recButton.setToggleState (recordingTake, juce::dontSendNotification);
    for (int t = 0; t < numLanes; ++t)
    {
        const auto lane = (size_t) t;
        armButtons[lane].setToggleState (owner.arrangeArm[lane], juce::dontSendNotification);
        muteButtons[lane].setToggleState (owner.arrangeMute[lane], juce::dontSendNotification);
        soloButtons[lane].setToggleState (owner.arrangeSolo[lane], juce::dontSendNotification);
        monoButtons[lane].setToggleState (owner.arrangeMono[lane], juce::dontSendNotification);
        // A lit "1" means mono, an unlit "2" stereo.
        monoButtons[lane].setButtonText (owner.arrangeMono[lane] ? "1" : "2");
        for (int k = 0; k < numTools; ++k)
            toolButtons[lane][(size_t) k].setToggleState (ArrangeState::arrangeToolIsOn (owner.arrangeTools[lane], k),
                                                          juce::dontSendNotification);
    }
    syncEditor();
    // The play line moves between polls, so the view is redrawn while playing or recording; at
    // rest the poll updates only the widgets.
    if (playing || recordingTake)
        repaint();
    rest.tick (playing || recordingTake);
}
