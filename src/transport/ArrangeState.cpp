/*
 * Writes the arrangement to JSON text, reads it back, and applies tool and loop edits to the
 * model. toolsVar and readTools are two halves of one format, so a key changed in one must be
 * changed in the other. Numbers are read through small helpers that turn anything not finite into
 * 0. applyArrangeToolOn also selects the track and tool, and applyArrangeToolValue writes to
 * whatever is selected at that moment. These methods change only the model; storing it and
 * updating playback are left to the caller.
 */
#include "transport/ArrangeState.h"
#include "base/JsonRead.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <cmath>

juce::String ArrangeToolKind::name (int kind)
{
    // The order must match the kind numbers in ArrangeToolKind, since the kind is used as the
    // index; a kind out of range gives an empty string.
    static const char* const names[] { "EQ", "FX", "Glitch", "Comp", "Limit", "Drive", "Arp" };
    return kind >= 0 && kind < count ? juce::String (names[kind]) : juce::String();
}

namespace
{
    using Object = juce::DynamicObject;

    // A number read through the JSON library's conversions; not finite reads as 0.
    double number (const juce::var& v)
    {
        // A missing key arrives as a void var and converts to 0, so readers that need another
        // default test hasProperty first.
        const double d = (double) v;
        return std::isfinite (d) ? d : 0.0;
    }

    float numberF (const juce::var& v)
    {
        const double d = number (v);
        // A finite double can still lie beyond the float range; 1e300 reads as 0 instead of an
        // undefined conversion.
        return std::abs (d) <= (double) std::numeric_limits<float>::max() ? (float) d : 0.0f;
    }

    int integer (const juce::var& v, int lo, int hi)
    {
        // Text is parsed as a whole number and then held to the range, as numbers are below.
        if (v.isString())
            return std::clamp (v.toString().getIntValue(), lo, hi);
        const double d = number (v);
        // The fraction is cut off and the clamp is done on the double, so the cast cannot
        // overflow: for 0..5, 3.9 gives 3 and 1e20 gives 5.
        return (int) std::clamp (std::trunc (d), (double) lo, (double) hi);
    }

    // A float as the double of its shortest decimal form, so the text reads
    // "0.28" and not the float's binary expansion.
    juce::var fl (float f)
    {
        if (! std::isfinite (f))
            return 0.0;
        // 32 characters hold the shortest form of any finite float, so the error code of to_chars
        // is not looked at. Widened directly, 0.28f would come out as about 0.2800000012.
        char text[32];
        const auto end = std::to_chars (text, text + sizeof (text), f).ptr;
        return std::strtod (std::string (text, end).c_str(), nullptr);
    }

    juce::var boolArray (const std::array<bool, 8>& flags)
    {
        juce::Array<juce::var> a;
        for (bool f : flags)
            a.add (f);
        return a;
    }

    void readBools (const juce::var& v, std::array<bool, 8>& flags)
    {
        // Anything but an array leaves the flags as they were; an array of three sets the first
        // three, and entries past the eighth are ignored.
        if (const auto* a = v.getArray())
            for (int i = 0; i < std::min (a->size(), 8); ++i)
                flags[(size_t) i] = (bool) a->getReference (i);
    }

    juce::var fxBlockVar (const FxBlock& b)
    {
        // The var that is returned holds a counted reference to the object, so nothing here has to
        // delete it.
        auto* o = new Object();
        o->setProperty ("on", b.on);
        o->setProperty ("type", b.type);
        o->setProperty ("mix", fl (b.mix));
        o->setProperty ("a", fl (b.a));
        o->setProperty ("b", fl (b.b));
        o->setProperty ("more", fxExtraToString (b));
        return o;
    }

    void readFxBlock (const juce::var& v, FxBlock& b)
    {
        // A block that is missing keeps its values, but in one that is present each missing key
        // except "more" reads as off or 0.
        if (! v.isObject())
            return;
        b.on = (bool) v["on"];
        // Only made an int here, with no narrower range applied.
        b.type = integer (v["type"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        b.mix = numberF (v["mix"]);
        b.a = numberF (v["a"]);
        b.b = numberF (v["b"]);
        if (v.hasProperty ("more"))
            fxExtraFromString (b, v["more"].toString());
    }

    juce::var toolsVar (const ArrangeTrackTools& t)
    {
        auto* tool = new Object();

        auto* eq = new Object();
        eq->setProperty ("on", t.eqOn);
        juce::Array<juce::var> points;
        for (const auto& p : t.eqPoints)
        {
            auto* po = new Object();
            po->setProperty ("on", p.on);
            // The keys differ from the field names: "type" holds the shape and "hz" the frequency.
            po->setProperty ("type", p.shape);
            po->setProperty ("hz", fl (p.freq));
            po->setProperty ("gain", fl (p.gain));
            po->setProperty ("q", fl (p.q));
            points.add (po);
        }
        eq->setProperty ("points", points);
        tool->setProperty ("eq", eq);

        // The blocks are written only in this nested form, and without fx.on, which readTools
        // works out from the three blocks.
        auto* fx = new Object();
        fx->setProperty ("reverb", fxBlockVar (t.fx.reverb));
        fx->setProperty ("delay", fxBlockVar (t.fx.delay));
        fx->setProperty ("chorus", fxBlockVar (t.fx.chorus));
        tool->setProperty ("fx", fx);

        auto* glitch = new Object();
        glitch->setProperty ("on", t.glitchOn);
        glitch->setProperty ("kind", t.glitchKind);
        glitch->setProperty ("a", fl (t.glitchA));
        glitch->setProperty ("b", fl (t.glitchB));
        glitch->setProperty ("c", fl (t.glitchC));
        glitch->setProperty ("style", t.glitchStyle);
        glitch->setProperty ("filter", t.glitchFilter);
        glitch->setProperty ("tone", fl (t.glitchTone));
        glitch->setProperty ("mix", fl (t.glitchMix));
        // A var has no unsigned 64-bit type, so the bits go out as a signed number and readTools
        // casts them back. A pattern with all 64 bits set is stored as -1.
        glitch->setProperty ("steps", (juce::int64) t.glitchSteps);
        tool->setProperty ("glitch", glitch);

        auto* comp = new Object();
        comp->setProperty ("on", t.compOn);
        comp->setProperty ("threshold", fl (t.compThreshold));
        comp->setProperty ("ratio", fl (t.compRatio));
        comp->setProperty ("attack", fl (t.compAttack));
        comp->setProperty ("release", fl (t.compRelease));
        // "gain" in this section is the makeup gain.
        comp->setProperty ("gain", fl (t.compMakeup));
        tool->setProperty ("comp", comp);

        auto* limit = new Object();
        limit->setProperty ("on", t.limitOn);
        limit->setProperty ("threshold", fl (t.limitThreshold));
        limit->setProperty ("release", fl (t.limitRelease));
        limit->setProperty ("ceiling", fl (t.limitCeiling));
        tool->setProperty ("limit", limit);

        auto* drive = new Object();
        drive->setProperty ("on", t.driveOn);
        drive->setProperty ("drive", fl (t.driveAmount));
        drive->setProperty ("filter", fl (t.driveFilter));
        drive->setProperty ("mix", fl (t.driveMix));
        tool->setProperty ("drive", drive);

        auto* arp = new Object();
        arp->setProperty ("on", t.arp.on);
        arp->setProperty ("pattern", t.arp.pattern);
        arp->setProperty ("rate", t.arp.rate);
        arp->setProperty ("octaves", t.arp.octaves);
        arp->setProperty ("gate", fl (t.arp.gate));
        tool->setProperty ("arp", arp);
        return tool;
    }

    // A section that is absent leaves its tool as it was, so older text without it can still be
    // read. Inside a section that is present, a missing key mostly reads as off or 0, except where
    // hasProperty is asked.
    void readTools (const juce::var& v, ArrangeTrackTools& t)
    {
        if (const auto& eq = v["eq"]; eq.isObject())
        {
            t.eqOn = (bool) eq["on"];
            if (const auto* points = eq["points"].getArray())
                for (int i = 0; i < std::min (points->size(), 8); ++i)
                {
                    const auto& p = points->getReference (i);
                    // A bad entry leaves the point at this index alone, and the later points keep
                    // their places.
                    if (! p.isObject())
                        continue;
                    auto& point = t.eqPoints[(size_t) i];
                    point.on = (bool) p["on"];
                    point.shape = integer (p["type"], 0, 5);
                    point.freq = numberF (p["hz"]);
                    point.gain = std::clamp (numberF (p["gain"]), -12.0f, 12.0f);
                    point.q = numberF (p["q"]);
                }
        }

        // The older form keeps the blocks in the tool object; "fx" wins.
        readFxBlock (v["reverb"], t.fx.reverb);
        readFxBlock (v["delay"], t.fx.delay);
        readFxBlock (v["chorus"], t.fx.chorus);
        if (const auto& fx = v["fx"]; fx.isObject())
        {
            readFxBlock (fx["reverb"], t.fx.reverb);
            readFxBlock (fx["delay"], t.fx.delay);
            readFxBlock (fx["chorus"], t.fx.chorus);
        }
        // Derived after both forms have been read, so the flag matches the blocks that ended up
        // on.
        t.fx.on = t.fx.reverb.on || t.fx.delay.on || t.fx.chorus.on;

        if (const auto& g = v["glitch"]; g.isObject())
        {
            t.glitchOn = (bool) g["on"];
            // Any int is let through; toolsIdle treats a kind outside 1..4 as no glitch, and
            // applyArrangeToolOn replaces it with 1 when the tool is switched on.
            t.glitchKind = integer (g["kind"], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            t.glitchA = numberF (g["a"]);
            t.glitchB = numberF (g["b"]);
            // Text without "c" keeps the current value, where a plain read would set it to 0.
            if (g.hasProperty ("c"))
                t.glitchC = std::clamp (numberF (g["c"]), 0.0f, 1.0f);
            // "style" stands for all four keys, which toolsVar writes together; without it filter,
            // tone and mix keep their values too.
            if (g.hasProperty ("style"))
            {
                t.glitchStyle = integer (g["style"], 0, 5);
                t.glitchFilter = integer (g["filter"], 0, 4);
                t.glitchTone = std::clamp (numberF (g["tone"]), 0.0f, 1.0f);
                t.glitchMix = std::clamp (numberF (g["mix"]), 0.0f, 1.0f);
            }
            if (g.hasProperty ("steps"))
                t.glitchSteps = (std::uint64_t) (juce::int64) g["steps"];
        }

        if (const auto& c = v["comp"]; c.isObject())
        {
            t.compOn = (bool) c["on"];
            t.compThreshold = numberF (c["threshold"]);
            t.compRatio = numberF (c["ratio"]);
            t.compAttack = numberF (c["attack"]);
            t.compRelease = numberF (c["release"]);
            t.compMakeup = numberF (c["gain"]);
        }
        if (const auto& l = v["limit"]; l.isObject())
        {
            t.limitOn = (bool) l["on"];
            t.limitThreshold = numberF (l["threshold"]);
            t.limitRelease = numberF (l["release"]);
            t.limitCeiling = numberF (l["ceiling"]);
        }
        if (const auto& d = v["drive"]; d.isObject())
        {
            t.driveOn = (bool) d["on"];
            t.driveAmount = numberF (d["drive"]);
            t.driveFilter = numberF (d["filter"]);
            t.driveMix = numberF (d["mix"]);
        }
        if (const auto& a = v["arp"]; a.isObject())
        {
            t.arp.on = (bool) a["on"];
            t.arp.pattern = integer (a["pattern"], 0, 7);
            t.arp.rate = integer (a["rate"], 0, 5);
            // Without the key the arp gets 2 octaves and, below, a gate of 0.7; reading the
            // missing values as 0 would clamp them to 1 and 0.15.
            t.arp.octaves = a.hasProperty ("octaves") ? integer (a["octaves"], 1, 4) : 2;
            t.arp.gate = a.hasProperty ("gate") ? std::clamp (numberF (a["gate"]), 0.15f, 1.0f) : 0.7f;
        }
    }
}

std::array<std::uint8_t, ArrangeState::numTracks> ArrangeState::arrangeAudibleFlags() const noexcept
{
    // One byte per track, 1 when it is heard. render asks the same arrangeTrackAudible for its
    // whole mix, so both follow one mute and solo rule.
    std::array<std::uint8_t, numTracks> flags {};
    for (int t = 0; t < numTracks; ++t)
        flags[(size_t) t] = arrangeTrackAudible (arrangeMute, arrangeSolo, t) ? 1 : 0;
    return flags;
}

juce::String ArrangeState::arrangeToText() const
{
    // The root is owned by the var built in the last line. Track volumes and the loop's on switch
    // are not part of this text, and arrangeFromText leaves them untouched.
    auto* root = new Object();
    juce::Array<juce::var> regions;
    for (const auto& r : arrangeRegions)
    {
        auto* o = new Object();
        o->setProperty ("id", r.id);
        o->setProperty ("clip", r.clip);
        o->setProperty ("name", r.name);
        o->setProperty ("track", r.track);
        o->setProperty ("beat", r.beat);
        regions.add (o);
    }
    root->setProperty ("regions", regions);
    root->setProperty ("mute", boolArray (arrangeMute));
    root->setProperty ("solo", boolArray (arrangeSolo));
    root->setProperty ("mono", boolArray (arrangeMono));
    root->setProperty ("arm", boolArray (arrangeArm));
    root->setProperty ("loopFrom", arrangeLoopFrom);
    root->setProperty ("loopTo", arrangeLoopTo);
    juce::Array<juce::var> tools;
    for (const auto& t : arrangeTools)
        tools.add (toolsVar (t));
    root->setProperty ("tools", tools);
    return juce::JSON::toString (juce::var (root), false, 15);
}

void ArrangeState::readArrangeRegions (const juce::var& array)
{
    const auto* entries = array.getArray();
    if (entries == nullptr)
        return;
    // Appends to the list, so the caller has to clear it first.
    for (const auto& e : *entries)
    {
        if (! e.isObject())
            continue;
        ArrangeRegion r;
        r.id = e["id"].toString();
        r.clip = e["clip"].toString();
        r.name = e["name"].toString();
        if (r.id.isEmpty() || r.clip.isEmpty())
            continue;
        if (r.name.isEmpty())
            r.name = "clip";
        // An entry with an odd place is kept and moved into range: track -3 becomes 0, and so does
        // beat -1.5.
        r.track = integer (e["track"], 0, numTracks - 1);
        r.beat = std::max (number (e["beat"]), 0.0);
        arrangeRegions.push_back (std::move (r));
    }
}

void ArrangeState::arrangeFromText (const juce::String& text)
{
    // Cleared before the text is looked at, so empty or unreadable text leaves no regions, while
    // switches, loop and tools keep their values.
    arrangeRegions.clear();
    if (text.isEmpty())
        return;
    const auto root = JsonRead::parse (text);
    // A bare array is a list of regions with nothing else, so the remaining fields stay as they
    // are.
    if (root.isArray())
    {
        readArrangeRegions (root);
        return;
    }
    if (! root.isObject())
        return;
    readArrangeRegions (root["regions"]);
    readBools (root["mute"], arrangeMute);
    readBools (root["solo"], arrangeSolo);
    readBools (root["mono"], arrangeMono);
    readBools (root["arm"], arrangeArm);
    // A bound that is missing, negative or not finite becomes 0.
    arrangeLoopFrom = std::max (number (root["loopFrom"]), 0.0);
    arrangeLoopTo = std::max (number (root["loopTo"]), 0.0);
    // Tools belong to tracks by position: an entry that is not an object is passed over and its
    // track keeps its tools.
    if (const auto* tools = root["tools"].getArray())
        for (int i = 0; i < std::min (tools->size(), numTracks); ++i)
            if (const auto& t = tools->getReference (i); t.isObject())
                readTools (t, arrangeTools[(size_t) i]);
}

bool ArrangeState::arrangeToolIsOn (const ArrangeTrackTools& t, int kind) noexcept
{
    switch (kind)
    {
        case ArrangeToolKind::eq:     return t.eqOn;
        // Looks at the blocks themselves and not at fx.on, so it holds even if that flag lags
        // behind.
        case ArrangeToolKind::fx:     return t.fx.reverb.on || t.fx.delay.on || t.fx.chorus.on;
        case ArrangeToolKind::glitch: return t.glitchOn;
        case ArrangeToolKind::comp:   return t.compOn;
        case ArrangeToolKind::limit:  return t.limitOn;
        case ArrangeToolKind::drive:  return t.driveOn;
        case ArrangeToolKind::arp:    return t.arp.on;
        default:                      return false;
    }
}

bool ArrangeState::applyArrangeToolOn (int track, int kind, bool on)
{
    // The only case that returns false; neither the tools nor the selection have changed then.
    if (track < 0 || track >= numTracks || kind < 0 || kind >= ArrangeToolKind::count)
        return false;
    auto& t = arrangeTools[(size_t) track];
    switch (kind)
    {
        case ArrangeToolKind::eq:
            t.eqOn = on;
            // An EQ without an active point does nothing, so switching it on lights the fourth
            // point when none is lit. Points already on are left alone.
            if (on && std::none_of (t.eqPoints.begin(), t.eqPoints.end(), [] (const EqPoint& p) { return p.on; }))
                t.eqPoints[3].on = true;
            break;
        case ArrangeToolKind::fx:
            // Switching off clears all three blocks and does not remember which were on, so the
            // next switch on starts with the reverb alone.
            if (! on)
                t.fx.reverb.on = t.fx.delay.on = t.fx.chorus.on = false;
            else if (! arrangeToolIsOn (t, kind))
            {
                // Reached only when no block is on; the reverb then gets these starting values
                // over whatever it held.
                t.fx.reverb.on = true;
                t.fx.reverb.type = 0;
                t.fx.reverb.mix = 0.28f;
                t.fx.reverb.a = 0.55f;
                t.fx.reverb.b = 0.35f;
            }
            t.fx.on = on;
            break;
        case ArrangeToolKind::glitch:
            t.glitchOn = on;
            // A kind already in 1..4 is kept, so switching off and on again does not lose the
            // choice.
            if (on && (t.glitchKind < 1 || t.glitchKind > 4))
                t.glitchKind = 1;
            break;
        case ArrangeToolKind::comp:  t.compOn = on; break;
        case ArrangeToolKind::limit: t.limitOn = on; break;
        case ArrangeToolKind::drive: t.driveOn = on; break;
        case ArrangeToolKind::arp:
            t.arp.on = on;
            // Brings the values into the same ranges that readTools and applyArrangeToolValue use,
            // whatever set them before.
            if (on)
            {
                t.arp.pattern = std::clamp (t.arp.pattern, 0, 7);
                t.arp.rate = std::clamp (t.arp.rate, 0, 5);
                t.arp.octaves = std::clamp (t.arp.octaves, 1, 4);
                t.arp.gate = std::clamp (t.arp.gate, 0.15f, 1.0f);
            }
            break;
        default: break;
    }
    arrangeSelectedTrack = track;
    // Switching off leaves no tool selected, so a knob moved afterwards changes nothing: -1 falls
    // to the default case in applyArrangeToolValue.
    arrangeSelectedTool = on ? kind : -1;
    return true;
}

bool ArrangeState::applyArrangeToolValue (int knob, float value)
{
    const int track = arrangeSelectedTrack;
    // False means that no valid track is selected. True does not promise a change: a value that is
    // not finite, an unknown knob or no selected tool also ends in true.
    if (track < 0 || track >= numTracks)
        return false;
    if (! std::isfinite (value))
        return true;
    auto& t = arrangeTools[(size_t) track];
    const auto rounded = [value] (int lo, int hi)
    {
        // Halves go to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5
        // gives 4. The clamp comes before the cast to keep it in range.
        return (int) std::clamp (std::nearbyint ((double) value), (double) lo, (double) hi);
    };
    switch (arrangeSelectedTool)
    {
        case ArrangeToolKind::eq:
        {
            auto& p = t.eqPoints[(size_t) std::clamp (arrangeSelectedEqPoint, 0, 7)];
            // The factor is the natural log of 1000, so the knob's 0..1 covers 20 Hz to 20 kHz in
            // equal ratios: 0 gives 20 Hz, 0.5 about 632 Hz and 1 gives 20000 Hz.
            if (knob == 0)
                p.freq = (float) (20.0 * std::exp (6.907755278982137 * std::clamp ((double) value, 0.0, 1.0)));
            else if (knob == 1)
                p.gain = value;
            else if (knob == 2)
                p.q = value;
            break;
        }
        case ArrangeToolKind::fx:
        {
            // 1 is the delay, 2 and above the chorus, and anything else, negative numbers
            // included, the reverb.
            auto& b = arrangeSelectedFxBlock == 1 ? t.fx.delay : arrangeSelectedFxBlock >= 2 ? t.fx.chorus : t.fx.reverb;
            if (knob == 0) b.mix = value;
            else if (knob == 1) b.a = value;
            else if (knob == 2) b.b = value;
            break;
        }
        case ArrangeToolKind::glitch:
            if (knob == 0) t.glitchA = value;
            else if (knob == 1) t.glitchB = value;
            break;
        case ArrangeToolKind::comp:
            // Stored as handed over, in the units of the fields; a knob number not listed changes
            // nothing.
            if (knob == 0) t.compThreshold = value;
            else if (knob == 1) t.compRatio = value;
            else if (knob == 2) t.compAttack = value;
            else if (knob == 3) t.compRelease = value;
            else if (knob == 4) t.compMakeup = value;
            break;
        case ArrangeToolKind::limit:
            if (knob == 0) t.limitThreshold = value;
            else if (knob == 1) t.limitRelease = value;
            else if (knob == 2) t.limitCeiling = value;
            break;
        case ArrangeToolKind::drive:
            if (knob == 0) t.driveAmount = value;
            else if (knob == 1) t.driveFilter = value;
            else if (knob == 2) t.driveMix = value;
            break;
        case ArrangeToolKind::arp:
            // The first three knobs choose whole steps, so 2.6 becomes 3, while the gate stays
            // continuous within 0.15..1.
            if (knob == 0) t.arp.pattern = rounded (0, 7);
            else if (knob == 1) t.arp.rate = rounded (0, 5);
            else if (knob == 2) t.arp.octaves = rounded (1, 4);
            else if (knob == 3) t.arp.gate = value < 0.15f ? 0.15f : std::min (value, 1.0f);
            break;
        default: break;
    }
    return true;
}

void ArrangeState::applyArrangeLoopRange (double a, double b) noexcept
{
    // One bad bound rejects both, and the loop switch stays as it was.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return;
    // The bounds may come in either order: 8 and 4 give 4..8, -2 and 3 give 0..3, and two negative
    // ones give the empty range 0..0. Setting a range also turns the loop on.
    arrangeLoopFrom = std::max (std::min (a, b), 0.0);
    arrangeLoopTo = std::max (arrangeLoopFrom, std::max (a, b));
    arrangeLoopOn = true;
}
