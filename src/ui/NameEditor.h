#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace MainHelpers
{
    // The one-line editor placed over a clip-table cell. Return or a click
    // elsewhere commits, Escape cancels; either ends it for good, so
    // `onCommit` or `onCancel` runs at most once between them.
    class NameEditor : public juce::TextEditor
    {
    public:
        NameEditor();

        std::function<void (const juce::String&)> onCommit;
        std::function<void()> onCancel;
        int leftIndent = 6;
        bool closed = false;

        void commit();
        void cancel();
        void resized() override;
    };
}
