/*
 * Wraps a typeface so that characters its family lacks are drawn from other installed fonts, found
 * through fontconfig and read as outlines with FreeType. getGlyphPositions gives each character a
 * slot (the own face, invisible, or a fallback face) and packs slot and character into the glyph
 * number; getOutlineForGlyph and getEdgeTableForGlyph take that number apart again. Text that is
 * all ASCII goes straight to the wrapped face. The FreeType library, the faces and the family
 * lists are shared between typefaces through weak pointers and end with their last user.
 */
#include "ui/FontFallback.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
    // Every fallback structure below is reached under this one lock; the
    // wrapped faces are called outside it.
    std::mutex& fallbackLock()
    {
        static std::mutex lock;
        return lock;
    }

    // Characters that no script shows: variation selectors, joiners,
    // direction marks, invisible operators, the byte-order mark, tags.
    bool isInvisible (juce::juce_wchar c)
    {
        return c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160 || c == 0x17b4 || c == 0x17b5
            || (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e)
            || (c >= 0x2060 && c <= 0x206f) || c == 0x3164 || (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff
            || c == 0xffa0 || (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a)
            || (c >= 0xe0000 && c <= 0xe0fff);
    }

    // Each byte of a multi-byte UTF-8 sequence has its top bit set, so this is decided without
    // decoding. Empty text counts as ASCII and goes to the wrapped face.
    bool isPlainAscii (const juce::String& text)
    {
        for (auto* p = text.toRawUTF8(); *p != 0; ++p)
            if ((static_cast<unsigned char> (*p) & 0x80) != 0)
                return false;
        return true;
    }

    struct FreeTypeLibrary
    {
        FreeTypeLibrary()
        {
            if (FT_Init_FreeType (&library) != 0)
                library = nullptr;
        }
        ~FreeTypeLibrary()
        {
            if (library != nullptr)
                FT_Done_FreeType (library);
        }
        FT_Library library = nullptr;
    };

    std::shared_ptr<FreeTypeLibrary> freeType()
    {
        // The weak pointer lets the library close with its last face and be made anew later. No
        // lock is taken here: callers already hold fallbackLock().
        static std::weak_ptr<FreeTypeLibrary> shared;
        auto library = shared.lock();
        if (library == nullptr)
        {
            library = std::make_shared<FreeTypeLibrary>();
            shared = library;
        }
        return library;
    }

    // One face of a font file with its glyph outlines loaded on demand, in
    // em units with y growing downwards from the baseline.
    class OutlineFace
    {
    public:
        struct Glyph
        {
            juce::Path path;
            float advance = 0.0f;
        };

        OutlineFace (const std::string& file, int index) : library (freeType())
        {
            if (library->library == nullptr || FT_New_Face (library->library, file.c_str(), index, &face) != 0)
            {
                face = nullptr;
                return;
            }
            if (FT_Select_Charmap (face, FT_ENCODING_UNICODE) != 0 && face->num_charmaps > 0)
                FT_Set_Charmap (face, face->charmaps[0]);
        }

        // The face is closed in the body, while the library member is still held; FreeType needs
        // the library open for that.
        ~OutlineFace()
        {
            if (face != nullptr)
                FT_Done_Face (face);
        }

        // units_per_EM is a divisor below, and faces made only of bitmaps can have 0 there.
        bool isValid() const { return face != nullptr && face->units_per_EM > 0; }

        // Font height (ascender to descender, as JUCE measures a face) per em.
        float heightPerEm() const
        {
            // A descender below the baseline is negative, so the subtraction adds the two: 1900
            // and -500 at 2048 units per em give 2400 / 2048, about 1.17.
            const auto height = (float) (face->ascender - face->descender);
            return height > 0.0f ? height / (float) face->units_per_EM : 1.0f;
        }

        const Glyph& glyph (juce::juce_wchar c)
        {
            auto found = glyphs.find (c);
            if (found != glyphs.end())
                return found->second;
            // The entry is stored before loading, so a character that cannot be loaded keeps an
            // empty path and zero advance and is not tried again. The returned reference stays
            // valid while the map grows, as unordered_map does not move its elements.
            auto& g = glyphs[c];
            const auto index = FT_Get_Char_Index (face, (FT_ULong) c);
            // Index 0 is the missing glyph and is refused. Unscaled loading gives font units, so
            // one cached outline serves all sizes: an advance of 1024 at 2048 units per em becomes
            // 0.5.
            if (index != 0
                && FT_Load_Glyph (face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM | FT_LOAD_NO_HINTING) == 0
                && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            {
                const float scale = 1.0f / (float) face->units_per_EM;
                g.path = outline (face->glyph->outline, scale);
                g.advance = (float) face->glyph->metrics.horiAdvance * scale;
            }
            return g;
        }

    private:
        static juce::Path outline (FT_Outline& source, float scale)
        {
            struct Context
            {
                juce::Path path;
                float scale;
                bool open = false;
                // FreeType's y grows upwards and JUCE's downwards, hence the sign: (500, 700) at
                // 1000 units per em becomes (0.5, -0.7).
                juce::Point<float> at (const FT_Vector* v) const { return { (float) v->x * scale, -(float) v->y * scale }; }
            } context { {}, scale };
            FT_Outline_Funcs funcs {};
            // FreeType reports no end of a contour. The next move closes the one before, and the
            // last is closed after FT_Outline_Decompose; returning 0 tells it to go on.
            funcs.move_to = [] (const FT_Vector* to, void* user)
            {
                auto& c = *static_cast<Context*> (user);
                if (c.open)
                    c.path.closeSubPath();
                c.path.startNewSubPath (c.at (to));
                c.open = true;
                return 0;
            };
            funcs.line_to = [] (const FT_Vector* to, void* user)
            {
                auto& c = *static_cast<Context*> (user);
                c.path.lineTo (c.at (to));
                return 0;
            };
            funcs.conic_to = [] (const FT_Vector* control, const FT_Vector* to, void* user)
            {
                auto& c = *static_cast<Context*> (user);
                c.path.quadraticTo (c.at (control), c.at (to));
                return 0;
            };
            funcs.cubic_to = [] (const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user)
            {
                auto& c = *static_cast<Context*> (user);
                c.path.cubicTo (c.at (control1), c.at (control2), c.at (to));
                return 0;
            };
            if (FT_Outline_Decompose (&source, &funcs, &context) != 0)
                return {};
            if (context.open)
                context.path.closeSubPath();
            return context.path;
        }

        std::shared_ptr<FreeTypeLibrary> library;
        FT_Face face = nullptr;
        std::unordered_map<juce::juce_wchar, Glyph> glyphs;
    };

    std::shared_ptr<OutlineFace> outlineFace (const std::string& file, int index)
    {
        // Keyed by file and index, since one collection file can hold several faces. An expired
        // entry is filled again on the next request.
        static std::map<std::pair<std::string, int>, std::weak_ptr<OutlineFace>> faces;
        auto& slot = faces[{ file, index }];
        auto face = slot.lock();
        if (face == nullptr)
        {
            face = std::make_shared<OutlineFace> (file, index);
            slot = face;
        }
        return face;
    }

    // What a character of one family and style is drawn with: the family's
    // own face, nothing, or one of the installed faces in fontconfig's order.
    class FallbackFaces
    {
    public:
        static constexpr int own = -1, invisible = -2;
        // Bounds the glyph number: the largest one, 1001 << 21 = 2099249152, still fits a 32-bit
        // int.
        static constexpr int maxSlots = 1000;

        FallbackFaces (const juce::String& family, const juce::String& style)
        {
            if (FcInit() != FcTrue)
                return;
            auto* pattern = FcPatternCreate();
            FcPatternAddString (pattern, FC_FAMILY, (const FcChar8*) family.toRawUTF8());
            if (style.isNotEmpty())
                FcPatternAddString (pattern, FC_STYLE, (const FcChar8*) style.toRawUTF8());
            FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute (pattern);
            FcResult result = FcResultNoMatch;
            // Not trimmed (FcFalse): trimming drops fonts whose characters an earlier one covers,
            // and that earlier one may be a colour or bitmap font refused below.
            fonts = FcFontSort (nullptr, pattern, FcFalse, nullptr, &result);
            FcPatternDestroy (pattern);
            if (fonts == nullptr)
                return;

            for (int i = 0; i < fonts->nfont; ++i)
            {
                auto* font = fonts->fonts[i];
                FcChar8* file = nullptr;
                FcChar8* name = nullptr;
                FcCharSet* charset = nullptr;
                int index = 0;
                FcBool outline = FcTrue, colour = FcFalse;
                // The charsets fetched here belong to the font set and are kept as plain pointers,
                // which is why fonts must stay alive until the destructor.
                if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch
                    || FcPatternGetCharSet (font, FC_CHARSET, 0, &charset) != FcResultMatch)
                    continue;
                FcPatternGetInteger (font, FC_INDEX, 0, &index);
                FcPatternGetString (font, FC_FAMILY, 0, &name);
                FcPatternGetBool (font, FC_OUTLINE, 0, &outline);
                FcPatternGetBool (font, FC_COLOR, 0, &colour);
                const juce::String familyName (juce::CharPointer_UTF8 ((const char*) name));
                // fontconfig puts a substitute first when the family is not installed, so the name
                // is compared. Without a match ownCharset stays null.
                if (i == 0 && familyName.equalsIgnoreCase (family))
                {
                    // The family's own face: what it covers and how large its em is.
                    ownCharset = charset;
                    auto face = outlineFace ((const char*) file, index);
                    if (face->isValid())
                        ownHeightPerEm = face->heightPerEm();
                    continue;
                }
                // Only outlines can be drawn at every size; colour pictures cannot.
                if (outline != FcTrue || colour == FcTrue)
                    continue;
                candidates.push_back ({ (const char*) file, index, charset, familyName, -1, {} });
            }
        }

        ~FallbackFaces()
        {
            if (fonts != nullptr)
                FcFontSetDestroy (fonts);
        }

        // The slot that draws the character (or own or invisible); the
        // previous character's slot is kept while it has this one too.
        int slotFor (juce::juce_wchar c, int previous)
        {
            if (isInvisible (c))
                return invisible;
            // With ownCharset null, what the wrapped face covers is unknown, and it keeps all
            // visible characters.
            if (c < 0x80 || ownCharset == nullptr || FcCharSetHasChar (ownCharset, (FcChar32) c))
                return own;
            // Staying with the previous face keeps a run of one script in one font even if another
            // candidate ranks higher. The answer depends on the neighbour, so it is not stored in
            // chosen.
            if (previous >= 0 && FcCharSetHasChar (candidates[(size_t) used[(size_t) previous]].charset, (FcChar32) c))
                return previous;
            auto found = chosen.find (c);
            if (found != chosen.end())
                return found->second;
            int slot = own;
            for (size_t k = 0; k < candidates.size(); ++k)
            {
                auto& candidate = candidates[k];
                if (! FcCharSetHasChar (candidate.charset, (FcChar32) c))
                    continue;
                if (candidate.slot < 0)
                {
                    if ((int) used.size() >= maxSlots)
                        break;
                    candidate.face = outlineFace (candidate.file, candidate.index);
                    if (! candidate.face->isValid())
                    {
                        // The file cannot be used as a face: an empty charset makes later searches
                        // pass over it without opening it again.
                        candidate.charset = emptyCharset();
                        continue;
                    }
                    // Slots are numbered in order of first use and do not change afterwards,
                    // because glyph numbers already handed out contain them. If candidate 7 is the
                    // first one needed, it gets slot 0 and used[0] is 7.
                    candidate.slot = (int) used.size();
                    used.push_back ((int) k);
                }
                slot = candidate.slot;
                break;
            }
            // Own is stored as well for a character no font has, so the whole list is searched for
            // it only once.
            chosen[c] = slot;
            return slot;
        }

        OutlineFace* face (int slot) const
        {
            return slot >= 0 && slot < (int) used.size() ? candidates[(size_t) used[(size_t) slot]].face.get() : nullptr;
        }

        juce::String family (int slot) const
        {
            return slot >= 0 && slot < (int) used.size() ? candidates[(size_t) used[(size_t) slot]].family : juce::String();
        }

        // Height units of the family's own face per em, so that fallback
        // glyphs come out at the same em size (0 when unknown).
        float ownHeightPerEm = 0.0f;

    private:
        struct Candidate
        {
            std::string file;
            int index;
            FcCharSet* charset;
            juce::String family;
            int slot;
            std::shared_ptr<OutlineFace> face;
        };

        static FcCharSet* emptyCharset()
        {
            static FcCharSet* empty = FcCharSetCreate();
            return empty;
        }

        FcFontSet* fonts = nullptr;
        FcCharSet* ownCharset = nullptr;
        std::vector<Candidate> candidates;
        std::vector<int> used;                               // slot -> candidate
        std::unordered_map<juce::juce_wchar, int> chosen;    // character -> slot
    };

    std::shared_ptr<FallbackFaces> fallbackFaces (const juce::String& family, const juce::String& style)
    {
        static std::map<juce::String, std::weak_ptr<FallbackFaces>> known;
        // The newline keeps family and style apart in the key, so "A B" with "C" and "A" with "B
        // C" do not meet.
        auto& slot = known[family + "\n" + style];
        auto faces = slot.lock();
        if (faces == nullptr)
        {
            faces = std::make_shared<FallbackFaces> (family, style);
            slot = faces;
        }
        return faces;
    }

    //==========================================================================
    // Glyph numbers: the wrapped face's own below 2^21 (its characters),
    // fallback glyphs as (slot + 1) << 21 | character.
    constexpr int slotShift = 21;
    // 21 bits hold each Unicode character, whose highest is 0x10ffff. Slot 0 with 0x4e2d gives (1
    // << 21) | 20013 = 2117165; adding 1 to the slot keeps fallback numbers out of the wrapped
    // face's range.
    constexpr int characterMask = (1 << slotShift) - 1;
    // One step above the last slot: slot 999 packs as 1000 << 21, so no fallback glyph can equal
    // it.
    constexpr int invisibleGlyph = (FallbackFaces::maxSlots + 1) << slotShift;

    class FallbackTypeface : public juce::Typeface
    {
    public:
        explicit FallbackTypeface (juce::Typeface::Ptr wrapped)
            : juce::Typeface (wrapped->getName(), wrapped->getStyle()), base (std::move (wrapped))
        {
        }

        ~FallbackTypeface() override
        {
            // Fallback faces close under the lock, as they open.
            std::lock_guard<std::mutex> lock (fallbackLock());
            // An explicit reset, as members are destroyed only after the guard has gone out of
            // scope.
            faces.reset();
        }

        float getAscent() const override { return base->getAscent(); }
        float getDescent() const override { return base->getDescent(); }
        float getHeightToPointsFactor() const override { return base->getHeightToPointsFactor(); }
        bool isHinted() const override { return base->isHinted(); }
        bool isSuitableForFont (const juce::Font& font) const override { return base->isSuitableForFont (font); }

        float getStringWidth (const juce::String& text) override
        {
            if (isPlainAscii (text))
                return base->getStringWidth (text);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            getGlyphPositions (text, glyphs, offsets);
            return offsets.isEmpty() ? 0.0f : offsets.getLast();
        }

        void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
        {
            if (isPlainAscii (text))
                return base->getGlyphPositions (text, glyphs, offsets);

            std::vector<juce::juce_wchar> characters;
            std::vector<int> slots;
            for (auto t = text.getCharPointer(); ! t.isEmpty();)
                characters.push_back (t.getAndAdvance());
            {
                std::lock_guard<std::mutex> lock (fallbackLock());
                auto* faces = fallbacks();
                int previous = FallbackFaces::own;
                for (auto c : characters)
                {
                    const int slot = faces != nullptr ? faces->slotFor (c, previous) : (int) FallbackFaces::own;
                    slots.push_back (slot);
                    // An invisible character leaves previous alone, so a joiner inside a word does
                    // not make the search start over with another face.
                    if (slot != FallbackFaces::invisible)
                        previous = slot;
                }
            }

            // There is one more offset than glyphs: this 0, then the right edge of each glyph.
            // getStringWidth relies on the last one being the width.
            offsets.add (0.0f);
            float x = 0.0f;
            size_t i = 0;
            while (i < characters.size())
            {
                const int slot = slots[i];
                size_t end = i + 1;
                while (end < characters.size() && slots[end] == slot)
                    ++end;
                if (slot == FallbackFaces::own)
                {
                    // The run goes to the wrapped face in one piece, so kerning inside it is kept.
                    // Its offsets start at 0 and are shifted by x: with x = 2, run offsets 0, 0.5
                    // and 1.1 add 2.5 and 3.1.
                    const juce::String run (juce::CharPointer_UTF32 (characters.data() + i),
                                            juce::CharPointer_UTF32 (characters.data() + end));
                    juce::Array<int> runGlyphs;
                    juce::Array<float> runOffsets;
                    base->getGlyphPositions (run, runGlyphs, runOffsets);
                    for (int k = 0; k < (int) (end - i); ++k)
                    {
                        glyphs.add (runGlyphs[k]);
                        offsets.add (x + runOffsets[k + 1]);
                    }
                    x += runOffsets[(int) (end - i)];
                }
                else if (slot == FallbackFaces::invisible)
                {
                    for (size_t k = i; k < end; ++k)
                    {
                        // Zero width, but still a glyph of its own, so glyphs and characters keep
                        // the same count.
                        glyphs.add (invisibleGlyph);
                        offsets.add (x);
                    }
                }
                else
                {
                    // The lock is taken again because glyph() may load an outline and add to a
                    // cache other typefaces share.
                    std::lock_guard<std::mutex> lock (fallbackLock());
                    auto* face = faces->face (slot);
                    const float scale = scaleFor (*face);
                    for (size_t k = i; k < end; ++k)
                    {
                        x += face->glyph (characters[k]).advance * scale;
                        glyphs.add (((slot + 1) << slotShift) | (int) characters[k]);
                        offsets.add (x);
                    }
                }
                i = end;
            }
        }

        bool getOutlineForGlyph (int glyph, juce::Path& path) override
        {
            if (glyph >= 0 && glyph <= characterMask)
                return base->getOutlineForGlyph (glyph, path);
            path.clear();
            if (glyph == invisibleGlyph)
                return true;
            std::lock_guard<std::mutex> lock (fallbackLock());
            // Reverses the packing: 2117165 >> 21 is 1, so slot 0, and the low bits are 0x4e2d. A
            // number whose slot was not given out finds no face and returns false.
            auto* face = faces != nullptr ? faces->face ((glyph >> slotShift) - 1) : nullptr;
            if (face == nullptr)
                return false;
            // The path is a copy; scaling it leaves the cached em-sized outline untouched for
            // typefaces with another scale.
            path = face->glyph ((juce::juce_wchar) (glyph & characterMask)).path;
            path.applyTransform (juce::AffineTransform::scale (scaleFor (*face)));
            return true;
        }

        juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float fontHeight) override
        {
            if (glyph >= 0 && glyph <= characterMask)
                return base->getEdgeTableForGlyph (glyph, transform, fontHeight);
            juce::Path path;
            // Null means nothing to draw, as for invisible characters; otherwise the caller owns
            // the new table, whose bounds get one pixel more on the left and right.
            if (! getOutlineForGlyph (glyph, path) || path.isEmpty())
                return nullptr;
            return new juce::EdgeTable (path.getBoundsTransformed (transform).getSmallestIntegerContainer().expanded (1, 0),
                                        path, transform);
        }

        juce::String familyFor (juce::juce_wchar c)
        {
            std::lock_guard<std::mutex> lock (fallbackLock());
            auto* fallback = fallbacks();
            // Asked without a neighbour, so in running text the character may come from another
            // font when the one before it already used a fallback.
            const int slot = fallback != nullptr ? fallback->slotFor (c, FallbackFaces::own) : (int) FallbackFaces::own;
            if (slot == FallbackFaces::own)
                return base->getName();
            return slot == FallbackFaces::invisible ? juce::String() : fallback->family (slot);
        }

    private:
        // Made on the first character beyond ASCII; under the lock.
        FallbackFaces* fallbacks()
        {
            if (! looked)
            {
                looked = true;
                faces = fallbackFaces (base->getName(), base->getStyle());
            }
            return faces.get();
        }

        float scaleFor (OutlineFace& face) const
        {
            // JUCE glyphs are measured in font heights, so em units are divided by the height per
            // em of the own face: 1.25 gives a scale of 0.8, and a 1 em advance becomes 0.8. Using
            // the fallback's own height instead would give it another em size beside the wrapped
            // text.
            const float heightPerEm = faces->ownHeightPerEm > 0.0f ? faces->ownHeightPerEm : face.heightPerEm();
            return 1.0f / heightPerEm;
        }

        juce::Typeface::Ptr base;
        std::shared_ptr<FallbackFaces> faces;
        bool looked = false;
    };
}

juce::Typeface::Ptr withFontFallback (juce::Typeface::Ptr typeface)
{
    // Null passes through, and a typeface already wrapped is returned as it is, so applying this
    // twice does not stack wrappers.
    if (typeface == nullptr || dynamic_cast<FallbackTypeface*> (typeface.get()) != nullptr)
        return typeface;
    return new FallbackTypeface (std::move (typeface));
}

juce::String FontFallback::familyFor (juce::Typeface& typeface, juce::juce_wchar character)
{
    if (auto* fallback = dynamic_cast<FallbackTypeface*> (&typeface))
        return fallback->familyFor (character);
    return typeface.getName();
}
