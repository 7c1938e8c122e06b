#pragma once

#include "browser/WebTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdint>
#include <functional>
#include <memory>

// The embedded web browser of the main window: one Chromium page, shown
// from its screencast and driven through the bridge (browser/ChromiumBridge.h).
class PageBrowser : public juce::Component
{
public:
    PageBrowser (const WebBrowserOptions& options, std::function<void (const juce::String&)> onArrived);
    ~PageBrowser() override;

    void goToURL (const juce::String& address);
    void goBack();
    void goForward();
    void refresh();

    // Runs a script in the main frame of the page; the callback (may be
    // empty) is called later on the message thread, at most once.
    void evaluateJavascript (const juce::String& script, EvaluationCallback callback = {});

    // The runtime or the page could not be started.
    bool hasFailed() const;
    // The page's DevTools session, empty while there is none.
    juce::String sessionId() const;
    // The page's target id, empty while there is none.
    juce::String targetId() const;
    // A page is showing (created and loaded at least once).
    bool isPageLoaded() const;
    // The address the browser could not load while it shows its error page
    // for it (a host that does not resolve, a refused connection); empty
    // while a page of its own is showing.
    juce::String unreachableAddress() const;

    // Whether the window can be seen (not minimised, not covered): the page's
    // screencast pauses while it cannot.
    void setWindowSeen (bool seen);
    // Screencast frames drawn so far (each repaints only what changed).
    int framesShown() const;

    // The browser is still starting, or its page has not sent a picture yet:
    // the page area says that the browser is starting.
    bool showsStartingNote() const;
    // The browser process was started and has not answered yet.
    bool isStarting() const;
    static void drawStartingNote (juce::Graphics&, juce::Rectangle<int> area);
    // Called on the message thread when the browser gave up starting after
    // this page browser was made (the page area then says so).
    void setOnStartFailed (std::function<void()> callback);

    // The part of a new frame that differs from the previous one, in the
    // frame's pixels: empty when they are the same, the whole frame when
    // their sizes differ.
    static juce::Rectangle<int> changedArea (const juce::Image& previous, const juce::Image& next);

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool keyPressed (const juce::KeyPress&) override;

    class Impl;

private:
    std::unique_ptr<Impl> impl;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PageBrowser)
};

// Schedules the runtime's work on the message thread (callable from any
// thread): only the latest request runs, none waits over 10 seconds.
void schedulePump (std::int64_t delayMs);
// Tests count the work the pump runs; null puts chromiumDoWork back.
void setPumpWorkForTesting (void (*work)());

namespace MainHelpers
{
    // Addresses of the program's own pages, letter case ignored: those that
    // start with "about:", "data:text/html" or the shell address, and the
    // shell address without its trailing "/".
    bool isInternalPageUrl (const juce::String& address);
    // The address-bar normaliser: hosts gain "https://", other text becomes
    // a web search.
    juce::String normaliseAddress (const juce::String& text);
    // Why a typed address is not opened: local files, the browser's own
    // pages (its settings and error pages among them), scripts and inline
    // documents are refused, however they are written, and so are web
    // addresses the browser cannot open (webAddressProblem). Empty for web
    // pages, searches and "about:" addresses.
    juce::String addressRefusal (const juce::String& text);
    // What makes an http or https address one the browser cannot open (an
    // unclosed "[", no host, a character no host name holds, a port past
    // 65535), in words; empty when there is nothing wrong with it.
    juce::String webAddressProblem (const juce::String& address);
    // True when the text would become a web search rather than an address.
    bool isSearchText (const juce::String& text);
    // The browser's own error page ("chrome-error://chromewebdata/").
    bool isBrowserErrorPage (const juce::String& address);

    // Wraps a script of the program so that it runs with the page channel's
    // local __JUCE__ in the main frame (through the shim's per-run secret
    // entry point); where the shim did not run, the script does nothing.
    juce::String withPageEntry (const juce::String& script);

    // Claims the profile folder's lock file "owner.pid" for this process.
    bool claimProfileLock (const juce::File& lockFile);
}
