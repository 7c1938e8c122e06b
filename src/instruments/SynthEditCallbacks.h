#pragma once

#include <functional>

// How a synth editor hands its edits to its host: onBeginChange when a
// gesture starts, onChange with the whole settings record at every change,
// onEndChange when the gesture ends. Any of them may be empty.
template <class Settings>
struct SynthEditCallbacks
{
    std::function<void()> onBeginChange;
    std::function<void (const Settings&)> onChange;
    std::function<void()> onEndChange;

    void beginChange() const
    {
        if (onBeginChange)
            onBeginChange();
    }

    void sendChange (const Settings& settings) const
    {
        if (onChange)
            onChange (settings);
    }

    void endChange() const
    {
        if (onEndChange)
            onEndChange();
    }

    // One complete edit: the begin, the change, the settings after it, the end.
    template <class Change>
    void completeEdit (const Settings& settings, Change&& change) const
    {
        beginChange();
        change();
        sendChange (settings);
        endChange();
    }

    // A control's gestures become this editor's begins and ends. The editor
    // owns the control, so it outlives the function objects.
    template <class Control>
    void bracketGestures (Control& control) const
    {
        control.onDragStart = [this] { beginChange(); };
        control.onDragEnd = [this] { endChange(); };
    }
};
