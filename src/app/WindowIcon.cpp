#include "app/WindowIcon.h"
#include "ui/DrawingHelpers.h"

namespace WindowIcon
{
    juce::Image make()
    {
        auto mark = MainHelpers::loadIcon ("tarrow-mark.svg", juce::Colour (0xffe7e9ea), false);
        if (mark == nullptr)
            return {};
        juce::Image image (juce::Image::ARGB, 256, 256, true);
        {
            juce::Graphics g (image);
            mark->drawWithin (g, juce::Rectangle<float> (8.0f, 8.0f, 240.0f, 240.0f), juce::RectanglePlacement::centred, 1.0f);
        }
        return image;
    }

    void post (juce::Component& component)
    {
        juce::Component::SafePointer<juce::Component> safe (&component);
        juce::MessageManager::callAsync ([safe]
        {
            if (safe == nullptr)
                return;
            const auto icon = make();
            if (! icon.isValid())
                return;
            if (auto* peer = safe->getPeer())
                peer->setIcon (icon);
        });
    }
}
