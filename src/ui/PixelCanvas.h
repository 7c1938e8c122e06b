#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <typeinfo>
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
// Besides colours, a rectangle can take one given row of pixels on each of
// its rows (a run of cells alike in many rows is made once that way).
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
        const juce::uint32* pixels; // a row's pixels, or null for a colour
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
            store.ops.push_back ({ x, y, x + w, y + h, colour, colour, noSides, nullptr });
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
                                   outline.getPixelARGB().getNativeARGB(), sides, nullptr });
    }

    // Every row of the rectangle takes the same `w` pixels (opaque, in the
    // image's own pixel order), which must stay as they are until finish().
    void fillRows (int x, int y, int w, int h, const juce::uint32* pixels)
    {
        if (w > 0 && h > 0 && x < bounds.getRight() && y < bounds.getBottom() && x + w > bounds.getX() && y + h > bounds.getY())
            store.ops.push_back ({ x, y, x + w, y + h, 0, 0, noSides, pixels });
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

private:
    friend class FloatFills;
    using State = juce::RenderingHelpers::SoftwareRendererSavedState;

    struct Access : juce::LowLevelGraphicsSoftwareRenderer
    {
        static State* of (juce::LowLevelGraphicsSoftwareRenderer& r) { return &*(r.*(&Access::stack)); }
    };

    // The current state of a software renderer, or null for other contexts.
    static State* softwareState (juce::Graphics& context)
    {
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
                    if (op.pixels != nullptr)
                    {
                        const int a = std::max (op.x0, cx0), e = std::min (op.x1, cx1);
                        if (a < e)
                        {
                            std::memcpy (line + (a + dx), op.pixels + (a - op.x0), sizeof (juce::uint32) * (size_t) (e - a));
                            lo = std::min (lo, a);
                            hi = std::max (hi, e);
                        }
                    }
                    else if (op.sides == noSides)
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

// Colour fills of float rectangles, each written as it is given. Where the
// context is the software renderer drawing into an ARGB image through a clip
// of rectangles, with a colour fill and no rotation, the pixels are written
// here the way that renderer writes them (the pixels a rectangle covers whole
// take its colour, the ones along its edges are blended by how much of them
// it covers), with the same arithmetic, without the context's calls per
// rectangle; other contexts get their own fills.
class FloatFills
{
public:
    explicit FloatFills (juce::Graphics& context)
        : g (context), renderer (dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&context.getInternalContext()))
    {
    }

    // The colour of the following fills (the context's own colour is set only
    // where it does the fills).
    void setColour (juce::Colour c) { colour = c; }

    void fillRect (juce::Rectangle<float> r)
    {
        auto* state = current();
        if (state == nullptr)
        {
            g.setColour (colour);
            g.fillRect (r);
            return;
        }
        const auto f = footprintOf (*state, r);
        const auto source = colour.getPixelARGB();
        juce::Image::BitmapData data (state->image, juce::Image::BitmapData::readWrite);
        for (const auto& clip : region->clip)
            fillClipped (data, f, source, clip.getX(), clip.getY(), clip.getRight(), clip.getBottom());
    }

    void fillRect (float x, float y, float w, float h) { fillRect ({ x, y, w, h }); }

    // Fills the whole clip, as the context's fillAll does. Where the pixels
    // are written here, the ones that the rectangles `coveredLater` cover
    // whole are left out: the caller fills those rectangles with opaque
    // colours later, under the same transform, which replaces these pixels
    // whatever they hold.
    void fillAll (juce::Colour c, std::initializer_list<juce::Rectangle<float>> coveredLater = {})
    {
        auto* state = current();
        if (state == nullptr || ! c.isOpaque())
        {
            g.fillAll (c);
            return;
        }
        juce::RectangleList<int> area;
        for (const auto& clip : region->clip)
            area.addWithoutMerging (clip.getIntersection (state->image.getBounds()));
        for (const auto& r : coveredLater)
        {
            const auto f = footprintOf (*state, r);
            if (f.right > f.left && f.bottom > f.top)
                area.subtract ({ f.left, f.top, f.right - f.left, f.bottom - f.top });
        }
        const auto value = c.getPixelARGB().getNativeARGB();
        juce::Image::BitmapData data (state->image, juce::Image::BitmapData::readWrite);
        for (const auto& r : area)
            for (int y = r.getY(); y < r.getBottom(); ++y)
            {
                auto* line = reinterpret_cast<juce::uint32*> (data.getLinePointer (y));
                std::fill (line + r.getX(), line + r.getRight(), value);
            }
    }

    // Where a fill of `r` goes in the image: the pixels it covers whole and
    // the ones it blends. False where the fills are not written here.
    bool footprint (juce::Rectangle<float> r, juce::RenderingHelpers::FloatRectangleRasterisingInfo& out)
    {
        auto* state = current();
        if (state == nullptr)
            return false;
        out = footprintOf (*state, r);
        return true;
    }

    // Whether the fills are written here rather than by the context.
    bool writesItself() { return current() != nullptr; }

private:
    using Region = juce::RenderingHelpers::ClipRegions<PixelCanvas::State>::RectangleListRegion;

    // The renderer's current state when these fills can write for it (its
    // clip then in `region`), else null. Looked at on every fill, so saving,
    // restoring and clipping the context between fills are followed.
    PixelCanvas::State* current()
    {
        auto* state = renderer != nullptr ? PixelCanvas::Access::of (*renderer) : nullptr;
        const auto* clip = state != nullptr ? state->clip.get() : nullptr;
        if (clip == nullptr || typeid (*clip) != typeid (Region) || state->image.getFormat() != juce::Image::ARGB || state->transform.isRotated)
            return nullptr;
        region = static_cast<const Region*> (clip);
        return state;
    }

    static juce::RenderingHelpers::FloatRectangleRasterisingInfo footprintOf (const PixelCanvas::State& state, juce::Rectangle<float> r)
    {
        return { state.transform.isOnlyTranslated ? state.transform.translated (r) : state.transform.transformed (r) };
    }

    // One rectangle within one clip rectangle, in the renderer's order.
    static void fillClipped (juce::Image::BitmapData& data, const juce::RenderingHelpers::FloatRectangleRasterisingInfo& f,
                             juce::PixelARGB source, int clipLeft, int clipTop, int clipRight, int clipBottom)
    {
        if (! (f.totalBottom > clipTop && f.totalTop < clipBottom && f.totalRight > clipLeft && f.totalLeft < clipRight))
            return;
        const auto line = [&] (int y) { return reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y)); };
        // A pixel blended at a coverage, and runs of pixels at a coverage (255: whole).
        const auto pixel = [&] (int x, int y, int alpha) { line (y)[x].blend (source, (juce::uint32) alpha); };
        const auto rows = [&] (int x, int y, int width, int height, int alpha)
        {
            auto p = source;
            p.multiplyAlpha (alpha);
            for (int r = 0; r < height; ++r)
            {
                if (p.getAlpha() >= 0xff)
                {
                    auto* dest = reinterpret_cast<juce::uint32*> (data.getLinePointer (y + r)) + x;
                    std::fill (dest, dest + width, p.getNativeARGB());
                }
                else
                {
                    auto* dest = line (y + r) + x;
                    for (int i = 0; i < width; ++i)
                        dest[i].blend (p);
                }
            }
        };

        if (f.isOnePixelWide())
        {
            if (f.topAlpha != 0 && f.totalTop >= clipTop)
                pixel (f.left, f.totalTop, f.topAlpha);
            const int y1 = std::max (clipTop, f.top), y2 = std::min (f.bottom, clipBottom);
            if (y2 > y1)
                rows (f.left, y1, 1, y2 - y1, 255);
            if (f.bottomAlpha != 0 && f.bottom < clipBottom)
                pixel (f.left, f.bottom, f.bottomAlpha);
            return;
        }

        const int clippedLeft = std::max (f.left, clipLeft);
        const int clippedWidth = std::min (f.right, clipRight) - clippedLeft;
        const bool doLeftAlpha = f.leftAlpha != 0 && f.totalLeft >= clipLeft;
        const bool doRightAlpha = f.rightAlpha != 0 && f.right < clipRight;
        const auto edgeRow = [&] (int y, int alpha, int leftCorner, int rightCorner)
        {
            if (doLeftAlpha)
                pixel (f.totalLeft, y, leftCorner);
            if (clippedWidth > 0)
                rows (clippedLeft, y, clippedWidth, 1, alpha);
            if (doRightAlpha)
                pixel (f.right, y, rightCorner);
        };

        if (f.topAlpha != 0 && f.totalTop >= clipTop)
            edgeRow (f.totalTop, f.topAlpha, f.getTopLeftCornerAlpha(), f.getTopRightCornerAlpha());

        const int y1 = std::max (clipTop, f.top), y2 = std::min (f.bottom, clipBottom);
        if (y2 - y1 == 1)
        {
            edgeRow (y1, 255, f.leftAlpha, f.rightAlpha);
        }
        else if (y2 > y1)
        {
            if (doLeftAlpha)
                rows (f.totalLeft, y1, 1, y2 - y1, f.leftAlpha);
            if (clippedWidth > 0)
                rows (clippedLeft, y1, clippedWidth, y2 - y1, 255);
            if (doRightAlpha)
                rows (f.right, y1, 1, y2 - y1, f.rightAlpha);
        }

        if (f.bottomAlpha != 0 && f.bottom < clipBottom)
            edgeRow (f.bottom, f.bottomAlpha, f.getBottomLeftCornerAlpha(), f.getBottomRightCornerAlpha());
    }

    juce::Graphics& g;
    juce::LowLevelGraphicsSoftwareRenderer* const renderer;
    const Region* region = nullptr;
    juce::Colour colour;
};
