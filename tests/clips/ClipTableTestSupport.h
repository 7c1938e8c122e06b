#pragma once

#include "clips/ClipTableParts.h"
#include "../ui/LayoutTestSupport.h"

#include <vector>

// A real main component with clips in its table, the table's places in the
// main component, and ImageMagick readings of a part of a picture.
namespace ClipTableTest
{
    inline Clip clipNamed (const juce::String& id, const juce::String& name = {}, bool withAudio = true)
    {
        Clip c;
        c.id = id;
        c.name = name.isEmpty() ? id : name;
        c.status = "ready";
        c.sampleRate = 8000;
        if (withAudio)
            c.audio = std::make_shared<juce::AudioBuffer<float>> (TestTools::sine (1, 800, 8000, 300));
        return c;
    }

    struct Table : LayoutTest::Window
    {
        explicit Table (juce::var session = {}, int w = 1280, int h = 800) : LayoutTest::Window (session, w, h)
        {
            LayoutTest::pump (150);   // the first layout's header reports settle
        }

        void setClips (std::vector<Clip> list)
        {
            main->clips = std::move (list);
            main->refreshClipViews();
            main->resized();
        }

        void setClips (std::initializer_list<const char*> ids)
        {
            std::vector<Clip> list;
            for (auto id : ids)
                list.push_back (clipNamed (id));
            setClips (std::move (list));
        }

        juce::String order() const
        {
            juce::StringArray ids;
            for (const auto& c : main->clips)
                ids.add (c.id);
            return ids.joinIntoString (",");
        }

        juce::TableHeaderComponent& header() { return main->clipTable.getHeader(); }

        // The table's area in the main component.
        juce::Rectangle<int> tableArea() const { return main->getLocalArea (&main->clipTable, main->clipTable.getLocalBounds()); }

        // The top of a row in the main component.
        int rowTop (int row) const
        {
            return tableArea().getY() + main->clipTable.getViewport()->getY() + row * ClipTable::rowHeight
                   - main->clipTable.getViewport()->getViewPositionY();
        }

        // The x range of a column's cells in the main component.
        juce::Range<int> columnSpan (int id)
        {
            const auto r = header().getColumnPosition (header().getIndexOfColumnId (id, true));
            const int x = tableArea().getX() + main->clipTable.getViewport()->getX() + r.getX();
            return { x, x + r.getWidth() };
        }
    };

    // ImageMagick's output for a part of the picture after the given operations.
    inline juce::String magick (const juce::Image& image, juce::Rectangle<int> area, const juce::StringArray& operations)
    {
        TempFolder dir;
        const auto file = dir / "shot.png";
        {
            juce::FileOutputStream out (file);
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        juce::StringArray args { "convert", file.getFullPathName(), "-crop",
                                 juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                                     + juce::String (area.getX()) + "+" + juce::String (area.getY()),
                                 "+repage" };
        args.addArray (operations);
        return TestTools::run (args);
    }
}
