#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Opaque whole-pixel rectangles for one area of a paint, in the device pixels
// of the graphics context (the caller has undone the display scale). The
// fills are collected and written at finish(), in the order given, so the
// picture is the one the graphics context's own fills would give, at a
// fraction of the cost of a context call per rectangle:
// - the area's rows fall into bands between the rectangles' top and bottom
//   edges; the pixels of a band's rows are alike, so each band's first row
//   is written and copied down the band;
// - where the context is the software renderer drawing straight into an
//   ARGB image, at a whole-pixel offset and clipped by rectangles, the rows
//   are written into that image (what copying a picture of the area there
//   would give); otherwise they go into the panel's own image, copied out
//   with one image draw.
// Pixels no rectangle covers are left alone.
class PixelCanvas
{
public:
    // Which sides of a fill carry a one-pixel outline.
    enum Sides : int
    {
        noSides = 0,
        left = 1,
        right = 2,
        top = 4,
        bottom = 8,
        allSides = left | right | top | bottom
    };

    struct Op
    {
        int x0, y0, x1, y1;
        juce::uint32 colour, outline;
        int sides;
    };

    // Scratch room of the fills and bands, one per thread (so one canvas at
    // a time on a thread), kept between paints so a paint allocates nothing
    // once the sizes have been reached.
    struct Scratch
    {
        std::vector<Op> ops;
        std::vector<int> bandOfRow, bandStarts, bucketStart, order, active, merged;
        std::vector<juce::Rectangle<int>> clips;
    };

    // `area` is in the context's current coordinates, which must be device
    // pixels; fills outside it are dropped.
    // `image` is the panel's own picture of the area, used where the fills
    // cannot be written into the context's image.
    PixelCanvas (juce::Graphics& context, juce::Image& image, juce::Rectangle<int> area)
        : g (context), picture (image), store (scratch()), bounds (area)
    {
        store.ops.clear();
    }

    ~PixelCanvas() { finish(); }

    void setColour (juce::Colour c) { colour = c.getPixelARGB().getNativeARGB(); }

    void fillRect (int x, int y, int w, int h)
    {
        if (w > 0 && h > 0 && x < bounds.getRight() && y < bounds.getBottom() && x + w > bounds.getX() && y + h > bounds.getY())
            store.ops.push_back ({ x, y, x + w, y + h, colour, colour, noSides });
    }

    void fillRect (const juce::Rectangle<int>& r) { fillRect (r.getX(), r.getY(), r.getWidth(), r.getHeight()); }

    // The rectangle filled with `inside`, then the given sides of it drawn
    // one pixel wide with `outline` (the left and right ones first), each
    // pixel written once.
    void fillFramed (const juce::Rectangle<int>& r, juce::Colour inside, juce::Colour outline, int sides = allSides)
    {
        const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        if (w > 0 && h > 0 && x < bounds.getRight() && y < bounds.getBottom() && x + w > bounds.getX() && y + h > bounds.getY())
            store.ops.push_back ({ x, y, x + w, y + h, inside.getPixelARGB().getNativeARGB(),
                                   outline.getPixelARGB().getNativeARGB(), sides });
    }

    // Writes the fills out (the destructor does it too). Later drawing on the
    // context goes over them.
    void finish()
    {
        if (finished)
            return;
        finished = true;
        if (store.ops.empty() || bounds.isEmpty())
            return;
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        if (auto* state = softwareState (g))
        {
            if (state->clip == nullptr || state->fillType.colour.isTransparent())
                return; // an image draw would show nothing either
            if (writeInto (*state))
                return;
        }
        if (picture.getWidth() != bounds.getWidth() || picture.getHeight() != bounds.getHeight()
            || picture.getFormat() != juce::Image::ARGB)
            picture = juce::Image (juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), false);
        {
            juce::Image::BitmapData data (picture, juce::Image::BitmapData::readWrite);
            store.clips.assign (1, { 0, 0, bounds.getWidth(), bounds.getHeight() });
            render (data, -bounds.getX(), -bounds.getY());
        }
        g.drawImageAt (picture, bounds.getX(), bounds.getY());
    }

    // Where the software renderer fills `r` (a colour fill under the current
    // transform, clipped by rectangles): the pixels it writes whole and the
    // ones it blends at the edges. False for other contexts.
    static bool fillFootprint (juce::Graphics& context, juce::Rectangle<float> r, juce::RenderingHelpers::FloatRectangleRasterisingInfo& out)
    {
        using Region = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;
        auto* state = softwareState (context);
        if (state == nullptr || dynamic_cast<const Region*> (state->clip.get()) == nullptr || ! state->fillType.isColour())
            return false;
        if (state->transform.isOnlyTranslated)
            out = juce::RenderingHelpers::FloatRectangleRasterisingInfo (state->transform.translated (r));
        else if (! state->transform.isRotated)
            out = juce::RenderingHelpers::FloatRectangleRasterisingInfo (state->transform.transformed (r));
        else
            return false;
        return true;
    }

private:
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;

    // The current state of a software renderer, or null for other contexts.
    static State* softwareState (juce::Graphics& context)
    {
        struct Access : juce::LowLevelGraphicsSoftwareRenderer
        {
            static State* of (juce::LowLevelGraphicsSoftwareRenderer& r) { return &*(r.*(&Access::stack)); }
        };
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context.getInternalContext());
        return renderer != nullptr ? Access::of (*renderer) : nullptr;
    }

    // Writes the rows straight into the renderer's image where drawing a
    // picture of the area would copy it pixel for pixel there.
    bool writeInto (State& state)
    {
        using Region = juce::RenderingHelpers::ClipRegions<State>::RectangleListRegion;
        const auto* region = dynamic_cast<const Region*> (state.clip.get());
        if (region == nullptr || state.image.getFormat() != juce::Image::ARGB || state.fillType.colour.getAlpha() != 0xff)
            return false;
        const auto t = state.transform.getTransformWith (juce::AffineTransform::translation ((float) bounds.getX(), (float) bounds.getY()));
        if (! (std::abs (t.mat01) < 0.002f && std::abs (t.mat10) < 0.002f && std::abs (t.mat00 - 1.0f) < 0.002f
               && std::abs (t.mat11 - 1.0f) < 0.002f))
            return false;
        // The whole-pixel position an image draw rounds to.
        const int tx = ((int) (t.getTranslationX() * 256.0f) + 128) >> 8;
        const int ty = ((int) (t.getTranslationY() * 256.0f) + 128) >> 8;
        const auto target = juce::Rectangle<int> (tx, ty, bounds.getWidth(), bounds.getHeight()).getIntersection (state.image.getBounds());
        store.clips.clear();
        for (const auto& r : region->clip)
        {
            const auto c = r.getIntersection (target);
            if (! c.isEmpty())
                store.clips.push_back (c);
        }
        if (! store.clips.empty())
        {
            juce::Image::BitmapData data (state.image, juce::Image::BitmapData::readWrite);
            render (data, tx - bounds.getX(), ty - bounds.getY());
        }
        return true;
    }

    // Writes the fills into `data`, each pixel (x, y) of the fills at
    // (x + dx, y + dy), within the store's clip rectangles (in `data`'s pixels).
    void render (juce::Image::BitmapData& data, int dx, int dy)
    {
        auto& ops = store.ops;
        const int areaTop = bounds.getY(), height = bounds.getHeight();
        const auto row = [&] (int y) { return std::clamp (y, areaTop, areaTop + height) - areaTop; };

        // Band edges: every row where a fill starts or ends (and where an
        // outline along its top or bottom ends).
        auto& bandOf = store.bandOfRow;
        bandOf.assign ((size_t) height + 1, 0);
        for (const auto& op : ops)
        {
            bandOf[(size_t) row (op.y0)] = bandOf[(size_t) row (op.y1)] = 1;
            if ((op.sides & Sides::top) != 0)
                bandOf[(size_t) row (op.y0 + 1)] = 1;
            if ((op.sides & Sides::bottom) != 0)
                bandOf[(size_t) row (op.y1 - 1)] = 1;
        }
        bandOf[0] = bandOf[(size_t) height] = 1;
        auto& starts = store.bandStarts;
        starts.clear();
        for (int r = 0; r <= height; ++r)
        {
            if (bandOf[(size_t) r] != 0)
                starts.push_back (r);
            bandOf[(size_t) r] = (int) starts.size() - 1;
        }
        const int bands = (int) starts.size() - 1;

        // The fills by the band they start in, in drawing order.
        auto& bucket = store.bucketStart;
        bucket.assign ((size_t) bands + 2, 0);
        for (const auto& op : ops)
            ++bucket[(size_t) bandOf[(size_t) row (op.y0)] + 1];
        for (int b = 0; b < bands + 1; ++b)
            bucket[(size_t) b + 1] += bucket[(size_t) b];
        auto& order = store.order;
        order.resize (ops.size());
        {
            auto& next = store.merged;
            next.assign (bucket.begin(), bucket.end());
            for (int i = 0; i < (int) ops.size(); ++i)
                order[(size_t) next[(size_t) bandOf[(size_t) row (ops[(size_t) i].y0)]]++] = i;
        }

        auto& active = store.active;
        auto& merged = store.merged;
        active.clear();
        for (int b = 0; b < bands; ++b)
        {
            const int y0 = areaTop + starts[(size_t) b], y1 = areaTop + starts[(size_t) b + 1];
            active.erase (std::remove_if (active.begin(), active.end(), [&] (int i) { return ops[(size_t) i].y1 <= y0; }), active.end());
            const auto first = order.begin() + bucket[(size_t) b], last = order.begin() + bucket[(size_t) b + 1];
            if (first != last)
            {
                merged.clear();
                std::merge (active.begin(), active.end(), first, last, std::back_inserter (merged));
                active.swap (merged);
            }
            if (active.empty())
                continue;
            for (const auto& clip : store.clips)
            {
                const int cy0 = std::max (y0 + dy, clip.getY()), cy1 = std::min (y1 + dy, clip.getBottom());
                if (cy0 >= cy1)
                    continue;
                const int cx0 = clip.getX() - dx, cx1 = clip.getRight() - dx; // in the fills' coordinates
                const int y = cy0 - dy;
                auto* line = reinterpret_cast<juce::uint32*> (data.getLinePointer (cy0));
                int lo = cx1, hi = cx0;
                const auto put = [&] (int a, int e, juce::uint32 c)
                {
                    a = std::max (a, cx0);
                    e = std::min (e, cx1);
                    if (a < e)
                    {
                        std::fill (line + (a + dx), line + (e + dx), c);
                        lo = std::min (lo, a);
                        hi = std::max (hi, e);
                    }
                };
                for (const int i : active)
                {
                    const auto& op = ops[(size_t) i];
                    if (op.sides == noSides)
                        put (op.x0, op.x1, op.colour);
                    else if ((y == op.y0 && (op.sides & Sides::top) != 0) || (y == op.y1 - 1 && (op.sides & Sides::bottom) != 0))
                        put (op.x0, op.x1, op.outline);
                    else
                    {
                        const int a = (op.sides & Sides::left) != 0 ? op.x0 + 1 : op.x0;
                        const int e = (op.sides & Sides::right) != 0 ? op.x1 - 1 : op.x1;
                        put (op.x0, a, op.outline);
                        put (a, std::max (e, a), op.colour);
                        put (std::max (e, op.x0), op.x1, op.outline);
                    }
                }
                if (lo < hi)
                    for (int r = cy0 + 1; r < cy1; ++r)
                        std::memcpy (reinterpret_cast<juce::uint32*> (data.getLinePointer (r)) + (lo + dx), line + (lo + dx),
                                     sizeof (juce::uint32) * (size_t) (hi - lo));
            }
        }
    }

    static Scratch& scratch()
    {
        static thread_local Scratch s;
        return s;
    }

    juce::Graphics& g;
    juce::Image& picture;
    Scratch& store;
    const juce::Rectangle<int> bounds;
    juce::uint32 colour = 0;
    bool finished = false;
};
