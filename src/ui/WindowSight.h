#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// Whether a window can be seen on the screen: not minimised (unmapped) and
// not fully covered by other windows. The X server reports both as events
// on a connection of this object's own, read by the message loop; nothing
// polls. Until the window has a native window it counts as seen.
class WindowSight : private juce::ComponentListener
{
public:
    // Watches the top-level window of `component` (from when it has one);
    // onChange is called on the message thread with the new state.
    WindowSight (juce::Component& component, std::function<void (bool seen)> onChange);
    ~WindowSight() override;

    bool isSeen() const noexcept { return seen; }

    // What the X server's reports mean: a window is seen while it is mapped
    // and not fully obscured.
    static bool seenFrom (bool mapped, bool fullyObscured) noexcept { return mapped && ! fullyObscured; }

    struct Connection;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void attach();
    void readEvents();
    void update (bool nowSeen);

    juce::Component::SafePointer<juce::Component> component;
    std::function<void (bool)> onChange;
    std::unique_ptr<Connection> connection;
    unsigned long watchedWindow = 0;
    bool mapped = true, obscured = false, seen = true;

    JUCE_DECLARE_NON_COPYABLE (WindowSight)
};
