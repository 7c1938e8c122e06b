// The browser bar's widgets and wiring, the page-arrival rules and the
// address rules behind them.

#include "support/TestLimit.h"
#include "BrowserTestSupport.h"
#include "FetchTestSupport.h"
#include "browser/BrowserBar.h"
#include "browser/PageScripts.h"
#include "../support/TempFolder.h"

using namespace browsertest;

namespace
{
    // The command goes in as a list of arguments, so no shell splits paths or format strings, and
    // the call blocks until the process has closed its output. A command that cannot start yields
    // the two words "start failed", which callers expecting four numbers see as a wrong token
    // count.
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess p;
        if (! p.start (command))
            return "start failed";
        return p.readAllProcessOutput().trim();
    }

    // Press position and current position are the same point, so a drag is told by the flag alone
    // and not by any distance moved. The component is both the event's target and its originator.
    juce::MouseEvent mouseAt (juce::Component& c, juce::ModifierKeys mods, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &c, &c, now, { 5.0f, 5.0f }, now, 1, dragged);
    }

    // Writes the image as a PNG and returns ImageMagick's view of its
    // non-black content: "width height left top" of the trimmed box.
    juce::String trimmedBox (const juce::Image& image, const juce::File& file)
    {
        // juce::FileOutputStream appends to an existing file, so a picture left from an earlier
        // run has to go first or the new PNG would land behind the old one.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // The stream is still open while ImageMagick reads the file, so its buffer has to be on
        // disk before the command starts.
        out.flush();
        // %X and %Y print signed offsets. An output such as "120 60 +18 +20" becomes "120 60 18
        // 20", with the left edge at index 2 and the top edge at index 3 for the callers.
        return run ({ "convert", file.getFullPathName(), "-trim", "-format", "%w %h %X %Y", "info:" }).removeCharacters ("+");
    }

    // The pixel as ImageMagick reads it, "RRGGBBAA".
    juce::String pixelAt (const juce::File& file, int x, int y)
    {
        // Switching alpha on makes the answer eight digits even for an image without transparency,
        // so opaque black reads "000000FF".
        return run ({ "convert", file.getFullPathName(), "-alpha", "on", "-format",
                      "%[hex:p{" + juce::String (x) + "," + juce::String (y) + "}]", "info:" });
    }
}

TEST (PageAddresses, InternalAndRememberedAddresses)
{
    // Scheme and host are matched without regard to case. The near misses matter most: a data
    // address counts only when it holds HTML, and "juce.invalidx" shares the whole beginning of
    // the internal host, so a plain prefix comparison would wrongly accept it.
    const struct
    {
        const char* address;
        bool internal;
    } internalCases[] = {
        { "about:blank", true },
        { "ABOUT:srcdoc", true },
        { "Data:Text/HTML,<p>x</p>", true },
        { "data:image/png;base64,AA", false },
        { "https://juce.invalid/", true },
        { "HTTPS://JUCE.invalid/page?x=1", true },
        { "https://juce.invalid", true },
        { "https://juce.invalidx/", false },
        { "https://example.org/", false },
    };
    for (auto& c : internalCases)
        EXPECT_EQ (MainHelpers::isInternalPageUrl (c.address), c.internal) << c.address;

    // An address is refused for its scheme, for a user part before the host, for a sign-in word in
    // host or path, or for a telling parameter name in query or fragment. Names are compared after
    // percent-decoding ("id%5Ftoken" is "id_token") and ";" separates parameters as "&" does.
    // Names have to match whole: "keyboard" and "codec" merely begin with "key" and "code" and
    // stay allowed.
    const struct
    {
        const char* address;
        bool remembered;
    } rememberCases[] = {
        { "HTTPS://example.org/a", true },
        { "https://h/a/Login", false },
        { "https://login.h/x", false },
        { "ftp://h/", false },
        { "https://h/cb?code=x", false },
        { "https://user:pw@h/", false },
        { "https://me@h/x", false },
        { "https://h/cb#access_token=abc&x=1", false },
        { "https://h/p?q=rain&Token=1", false },
        { "https://h/p?q=1;sig=2", false },
        { "https://h/p?id%5Ftoken=2", false },
        { "https://h/p#session", false },
        { "https://h/p?q=code&sort=key", true }, // values do not count
        { "https://h/p?keyboard=1&codec=opus", true },
        { "https://h/user@home/x", true },        // "@" in the path only
    };
    for (auto& c : rememberCases)
        EXPECT_EQ (MainHelpers::isRememberablePage (c.address), c.remembered) << c.address;
}

TEST (PageWidgets, FindFieldKeys)
{
    // The field is driven without a window or a page. Each callback adds its name to one list, so
    // a row shows which callback ran and also that it ran once.
    MainComponent::FindField field;
    juce::StringArray calls;
    field.onFindNext = [&] { calls.add ("next"); };
    field.onFindPrevious = [&] { calls.add ("previous"); };
    field.onFindClose = [&] { calls.add ("close"); };
    // The field asks this hook which key is the find key, so the test hands it the same rule the
    // main component uses.
    field.isFindKey = [] (const juce::KeyPress& k) { return MainComponent::isFindHotkey (k); };
    field.setText ("rain");

    const struct
    {
        juce::KeyPress key;
        const char* call; // empty: none
        const char* text;
    } cases[] = {
        { juce::KeyPress (juce::KeyPress::returnKey), "next", "rain" },
        { juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0), "previous", "rain" },
        { juce::KeyPress (juce::KeyPress::escapeKey), "close", "rain" },
        { juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0), "", "rain" },
        { juce::KeyPress ('F', juce::ModifierKeys::commandModifier, 0), "", "rain" },
        { juce::KeyPress ('f', 0, 'f'), "", "rainf" },
    };
    for (auto& c : cases)
    {
        calls.clear();
        // The find-key rows leave the whole text selected. Without dropping that selection, the
        // last row would type "f" over "rain" and give "f" instead of "rainf".
        field.moveCaretToEnd (false);
        // True means the key was consumed, so it does not travel on to parent components. That
        // holds for the rows that run no callback too.
        EXPECT_TRUE (field.keyPressed (c.key)) << c.key.getTextDescription();
        EXPECT_EQ (calls.joinIntoString (","), c.call) << c.key.getTextDescription();
        EXPECT_EQ (field.getText(), c.text) << c.key.getTextDescription();
    }
    // The find key selects the whole text instead of typing.
    field.setText ("rain");
    field.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (field.getHighlightedRegion(), juce::Range<int> (0, 4));
    // Shift makes it another key, so the modifiers must match exactly and not merely include the
    // command key.
    EXPECT_FALSE (MainComponent::isFindHotkey (juce::KeyPress ('f', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
}

TEST (PageWidgets, WordmarkTakesOnlyPlainClicks)
{
    MainComponent::Wordmark mark;
    int clicks = 0;
    mark.onClick = [&] { ++clicks; };
    const struct
    {
        juce::ModifierKeys mods;
        bool dragged;
        int clicks;
    } cases[] = {
        { juce::ModifierKeys::leftButtonModifier, false, 1 },
        { juce::ModifierKeys::rightButtonModifier, false, 0 },
        { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier, false, 0 },
        { juce::ModifierKeys::leftButtonModifier, true, 0 },
    };
    // No mouseDown comes first: the decision rests on the modifiers and the drag flag of the
    // release event alone. Ctrl with the left button is refused like a right-click.
    for (auto& c : cases)
    {
        clicks = 0;
        mark.mouseUp (mouseAt (mark, c.mods, c.dragged));
        EXPECT_EQ (clicks, c.clicks) << c.mods.getRawFlags() << " dragged " << c.dragged;
    }

    // The hover state is kept in the label's text colour, so leaving has to put the resting colour
    // back.
    mark.mouseEnter (mouseAt (mark, {}, false));
    EXPECT_EQ (mark.findColour (juce::Label::textColourId), juce::Colours::white);
    mark.mouseExit (mouseAt (mark, {}, false));
    EXPECT_EQ (mark.findColour (juce::Label::textColourId), juce::Colour (0xffe7e9ea));
    EXPECT_EQ (mark.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST (PageWidgets, PlaybackComboRefillsBeforeItsListOpens)
{
    MainComponent::PlaybackCombo combo;
    combo.setSize (200, 24);
    juce::Component host;
    host.setSize (300, 100);
    host.addAndMakeVisible (combo);
    // The host is a desktop window of its own, so the combo is really showing when its list opens.
    host.addToDesktop (0);
    host.setVisible (true);

    // An open popup menu is registered as a modal component, so a count above zero stands for an
    // open list. This works only while nothing else modal is up.
    const auto menusOpen = [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; };
    int refills = 0;
    // Both flags start on the failing side: if the refill never ran, this one would still be true
    // and the optional below would still be empty.
    bool openBeforeRefill = true;
    std::optional<bool> openAfterRefill;
    combo.beforePopup = [&]
    {
        ++refills;
        openBeforeRefill = menusOpen();
        // Clearing must not look like a choice by the user, so no change notification is sent.
        combo.clear (juce::dontSendNotification);
        // A combo item may not have id 0. Counting from 1 gives a valid id, and the number in the
        // text tells which refill produced the item.
        combo.addItem ("Out " + juce::String (refills), refills);
        // Looked at right after the list's opening, before any of the menu's
        // own timers run: on a shared display another program can take the
        // focus, and a menu closes itself once its program is not in front.
        juce::MessageManager::callAsync ([&] { openAfterRefill = menusOpen(); });
    };
    ASSERT_EQ (combo.getNumItems(), 0);

    // A click opens the list through the refill, also when it was empty.
    combo.mouseDown (mouseAt (combo, juce::ModifierKeys::leftButtonModifier, false));
    // The click opens the list through the message loop, and the look at it is queued as a further
    // message, so both need pumping before anything can be checked.
    ASSERT_TRUE (pumpUntil ([&] { return openAfterRefill.has_value(); }, testlimit::remainingMs()));
    EXPECT_TRUE (*openAfterRefill);
    EXPECT_EQ (refills, 1);
    EXPECT_FALSE (openBeforeRefill);
    EXPECT_EQ (combo.getItemText (0), "Out 1");
    juce::PopupMenu::dismissAllActiveMenus();
    pumpFor (50);
    // Dismissing closes the menu window; this also clears the combo's own record of an open list,
    // so that the next showPopup is a fresh opening.
    combo.hidePopup();

    // Called directly, the refill has to happen inside the call, which is why the count is checked
    // without pumping.
    combo.showPopup();
    EXPECT_EQ (refills, 2);
    EXPECT_EQ (combo.getItemText (0), "Out 2");
    juce::PopupMenu::dismissAllActiveMenus();
    // The second refill queued another look that refers to this test's local variables. Pumping
    // here runs it while they still exist.
    pumpFor (50);
}

TEST (PageWidgets, HomePanelMarginsFollowItsWidth)
{
    TempFolder temp;
    const struct
    {
        int width, height, margin;
    } cases[] = { { 400, 300, 18 }, { 479, 300, 18 }, { 480, 300, 32 }, { 900, 500, 32 } };
    // The margin steps at a width of 480: 479 still gives 18 and 480 gives 32, so the two middle
    // rows pin the boundary from both sides.
    for (auto& c : cases)
    {
        HomePanel panel ("v1.2.3");
        panel.setSize (c.width, c.height);
        EXPECT_TRUE (panel.isOpaque());
        const auto file = temp / ("home-" + juce::String (c.width) + ".png");
        const auto box = juce::StringArray::fromTokens (trimmedBox (panel.createComponentSnapshot (panel.getLocalBounds()), file), " ", "");
        ASSERT_EQ (box.size(), 4) << box.joinIntoString (" ");
        // The name's first glyph sits at the margin (its side bearing is a pixel or two).
        EXPECT_GE (box[2].getIntValue(), c.margin) << c.width;
        EXPECT_LE (box[2].getIntValue(), c.margin + 3) << c.width;
        EXPECT_GE (box[3].getIntValue(), c.margin) << c.width;
        // The top gets more slack than the left edge, because the ink of a glyph starts some way
        // below the top of its text line.
        EXPECT_LE (box[3].getIntValue(), c.margin + 8) << c.width;
        // Trimming measures the text only while the background around it is one colour. Two
        // opposite corners confirm that the panel paints opaque black over its whole area.
        EXPECT_EQ (pixelAt (file, 0, 0), "000000FF") << c.width;
        EXPECT_EQ (pixelAt (file, c.width - 1, c.height - 1), "000000FF") << c.width;
    }

    // Taller content than the panel: the body narrows for the scroll bar.
    HomePanel low ("v1.2.3");
    low.setSize (300, 40);
    // The height has to be measured at the narrowed width, since text wraps earlier there. With a
    // bar of 8 pixels, for example, the body would be 292 wide and as high as its content needs at
    // 292, not at 300.
    const int content = low.body.contentHeight (300 - low.viewport.getScrollBarThickness());
    EXPECT_GT (content, 40);
    EXPECT_EQ (low.body.getWidth(), 300 - low.viewport.getScrollBarThickness());
    EXPECT_EQ (low.body.getHeight(), content);
    // No width leaves no room for text, and the height must then be zero instead of a measurement
    // at a meaningless width.
    EXPECT_EQ (low.body.contentHeight (0), 0);
}

TEST (PageWidgets, AddressFieldGoesBackToItsStartOnFocusLoss)
{
    MainComponent::AddressField field;
    // The field is far narrower than the address set below, so moving the caret to the end has to
    // scroll the text.
    field.setSize (120, 30);
    int after = 0;
    // The caret is checked inside the callback because the order counts: the field must already be
    // back at its start when afterFocusLost runs.
    field.afterFocusLost = [&] { ++after; EXPECT_EQ (field.getCaretPosition(), 0); };
    field.setText ("https://example.org/a/very/long/address/that/does/not/fit/the/field");
    field.moveCaretToEnd (false);
    // The character under the left edge is not the first one, which proves the text was scrolled.
    // Without this the final check for index 0 could pass with nothing having moved.
    const int endIndexAtLeft = field.getTextIndexAt (10, 15);
    EXPECT_GT (endIndexAtLeft, 0);
    field.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (after, 1);
    EXPECT_EQ (field.getCaretPosition(), 0);
    EXPECT_EQ (field.getTextIndexAt (10, 15), 0);
}

//==============================================================================
namespace
{
    class PageControls : public BrowserFixture
    {
    protected:
        // The answer is JSON text, so a string value comes back with its quotes and the expected
        // values need them as well.
        juce::String jq (const juce::String& filter) { return sessionJq (folder, filter); }

        std::unique_ptr<MainComponent> openPage (const juce::String& path, const juce::String& body)
        {
            server.add (path, body);
            // The start page has to be in the session before the main component is built, because
            // that is where its first page comes from.
            SettingsStore::setSessionString ("startPage", server.url (path));
            auto main = std::make_unique<MainComponent>();
            // ASSERT macros return without a value and so cannot be used in a function that
            // returns one; a failure here is recorded and the function goes on.
            EXPECT_NE (main->pageBrowser, nullptr);
            // The loaded flag alone could belong to a page shown earlier, so the address must
            // match at the same time.
            EXPECT_TRUE (pumpUntil ([&] { return main->pageAddress == server.url (path) && main->pageBrowser->isPageLoaded(); }));
            return main;
        }

        // Lit pixels of the star button: the filled and the outline star differ.
        static int starInk (MainComponent& main)
        {
            auto& star = main.browserBar->star;
            const auto image = star.createComponentSnapshot (star.getLocalBounds());
            int lit = 0;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
            return lit;
        }

        HttpServer server;
    };

    Clip statusClip (const juce::String& id, const juce::String& status)
    {
        Clip c;
        c.id = id;
        c.name = id;
        c.status = status;
        return c;
    }
}

TEST_F (PageControls, PageArrivals)
{
    auto owner = openPage ("/a.html", "<html><body>a</body></html>");
    auto& main = *owner;
    auto& field = main.getAddressField();
    EXPECT_TRUE (main.pageBrowser->isVisible());
    EXPECT_TRUE (main.pageBrowser->isOpaque());
    EXPECT_EQ (jq (".url"), "\"" + server.url ("/a.html") + "\"");

    // The address lives in three places that must agree: the field, the component's own record and
    // the session on disk.
    const auto unchanged = [&] (const juce::String& what)
    {
        EXPECT_EQ (field.getText(), server.url ("/a.html")) << what;
        EXPECT_EQ (main.pageAddress, server.url ("/a.html")) << what;
        EXPECT_EQ (jq (".url"), "\"" + server.url ("/a.html") + "\"") << what;
    };

    // A failed load changes nothing.
    for (auto failed : { "chrome-error://chromewebdata/", "DATA:text/html,<p>ERROR CODE: -105</p>" })
    {
        // The arrival is reported by hand, with no real navigation behind it, so the browser
        // itself still shows /a.html. The upper-case "DATA:" row shows that case does not matter
        // here either.
        main.pageArrived (failed);
        unchanged (failed);
    }

    // An internal address with text in the field: no navigation.
    main.pageArrived ("https://juce.invalid/");
    // Nothing is supposed to happen, so there is no event to wait for; a fixed time gives an
    // unwanted navigation the chance to show itself in the location read below.
    pumpFor (400);
    unchanged ("shell");
    EXPECT_EQ (pageValue (main, "location.href").toString(), server.url ("/a.html"));

    // "about:" pages become the shell page; field and "url" stay.
    main.pageArrived ("about:blank");
    // Only this arrival leads to a navigation. If the shell's own address did so as well, its
    // arrival would start the next one.
    EXPECT_TRUE (pumpUntil ([&] { return pageValue (main, "location.href").toString() == "https://juce.invalid/"; }));
    unchanged ("about:blank");
    EXPECT_EQ (pageValue (main, "getComputedStyle(document.body).backgroundColor").toString(), "rgb(0, 0, 0)");

    // Ordinary addresses show in the field; only safe ones are remembered.
    const struct
    {
        const char* address;
        bool remembered;
    } cases[] = {
        { "HTTPS://example.org/a", true },
        { "https://h/a/Login", false },
        { "https://login.h/x", false },
        { "ftp://h/", false },
        { "https://h/cb?code=x", false },
    };
    juce::String lastRemembered = server.url ("/a.html");
    for (auto& c : cases)
    {
        main.pageArrived (c.address);
        if (c.remembered)
            lastRemembered = c.address;
        EXPECT_EQ (field.getText(), c.address);
        EXPECT_EQ (field.getCaretPosition(), 0);
        EXPECT_EQ (main.pageAddress, c.address);
        EXPECT_EQ (jq (".url"), "\"" + lastRemembered + "\"") << c.address;
    }
}

TEST_F (PageControls, APageChangeEndsAPageRecording)
{
    auto owner = openPage ("/a.html", "<html><body>a</body></html>");
    auto& main = *owner;
    main.clips.push_back (statusClip ("u1", "capturing"));
    main.clips.push_back (statusClip ("u2", "ready"));
    main.clips.push_back (statusClip ("u3", "capturing"));
    main.setPageRecording (true);
    // The running take is "u3", yet "u1" is expected to end as well: every clip still marked
    // "capturing" is closed, not just the one the recording points to.
    main.pageRecordingTake = "u3";

    // An address that differs only in its fragment already counts as a page change for a
    // recording.
    main.pageArrived (server.url ("/a.html") + "#later");
    EXPECT_FALSE (main.pageRecording.load());
    EXPECT_TRUE (main.pageRecordingTake.isEmpty());
    // Positions are counted from the end, so clips the component may already hold do not shift
    // them.
    EXPECT_EQ (main.clips[main.clips.size() - 3].status, "incomplete capture");
    EXPECT_EQ (main.clips[main.clips.size() - 2].status, "ready");
    EXPECT_EQ (main.clips[main.clips.size() - 1].status, "incomplete capture");
    EXPECT_EQ (main.getLastStatusText(), "Recording stopped because the page changed");

    // Without a recording, a page change leaves clips and status alone.
    main.clips.push_back (statusClip ("u4", "capturing"));
    // A marker text: if it is still there afterwards, no status was written.
    main.setStatus ("-");
    main.pageArrived (server.url ("/a.html"));
    EXPECT_EQ (main.clips.back().status, "capturing");
    EXPECT_EQ (main.getLastStatusText(), "-");
}

TEST_F (PageControls, FindBarAddressFieldAndWordmark)
{
    auto owner = openPage ("/find.html", "<html><body><p id='t'>x1 x2 x3</p></body></html>");
    auto& main = *owner;
    // The bars need a size before they have a layout to draw in the picture below.
    main.setSize (900, 600);
    auto& bar = *main.browserBar;
    // A match is selected in the page, so the selection's start tells which one it is. In "x1 x2
    // x3" the three matches start at 0, 3 and 6.
    const auto selectionAt = [&] { return (int) pageValue (main, "getSelection().anchorOffset"); };

    // Return, Shift+Return, Next and Previous move through the matches.
    main.openFindBar();
    bar.find.setText ("x");
    const struct
    {
        std::function<void()> action;
        int offset;
    } steps[] = {
        { [&] { bar.find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 0 },
        { [&] { bar.find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)); }, 3 },
        { [&] { bar.find.keyPressed (juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0)); }, 0 },
        { [&] { bar.next.triggerClick(); }, 3 },
        { [&] { bar.next.triggerClick(); }, 6 },
        { [&] { bar.previous.triggerClick(); }, 3 },
    };
    for (size_t i = 0; i < std::size (steps); ++i)
    {
        // Each step ends with the same message, so the old one has to be wiped or the wait would
        // succeed at once and read the previous selection.
        main.setStatus ("-");
        steps[i].action();
        // triggerClick only posts the click and the search is answered by the page, so every step
        // has to be waited for.
        ASSERT_TRUE (pumpUntil ([&] { return main.getLastStatusText() == "Found on the page."; }, testlimit::remainingMs())) << i;
        EXPECT_EQ (selectionAt(), steps[i].offset) << i;
    }

    // The picture of the browser and find bars; ORVEX_BAR_SHOT names a copy to keep.
    {
        const auto shot = main.createComponentSnapshot ({ 0, 0, main.getWidth(), 72 });
        const auto file = folder.getChildFile ("bars.png");
        const auto box = juce::StringArray::fromTokens (trimmedBox (shot, file), " ", "");
        ASSERT_EQ (box.size(), 4);
        EXPECT_GT (box[0].getIntValue(), main.getWidth() / 2); // the bar spans the window
        EXPECT_GT (box[1].getIntValue(), 40);                  // both rows show
        // The variable should hold a full path, as juce::File expects one.
        if (const auto keep = juce::SystemStats::getEnvironmentVariable ("ORVEX_BAR_SHOT", {}); keep.isNotEmpty())
            file.copyFileTo (juce::File (keep));
    }

    // Ctrl+F in the field selects its text; Escape and Close close the bar.
    bar.find.keyPressed (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (bar.find.getText(), "x");
    EXPECT_EQ (bar.find.getHighlightedRegion(), juce::Range<int> (0, 1));
    bar.find.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (main.findBarOpen);
    EXPECT_FALSE (bar.find.isVisible());
    main.openFindBar();
    bar.close.triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { return ! main.findBarOpen; }, testlimit::remainingMs()));
    EXPECT_FALSE (bar.next.isVisible());

    // Every keystroke in the address field refreshes the star.
    main.savedPages.push_back ({ server.url ("/saved.html"), "saved", {} });
    main.resized();
    // The field still shows an address that is not saved, so this is the count for the outline
    // star that later counts are compared with.
    const int outline = starInk (main);
    // The text is set silently, so that only the keystroke below can refresh the star. The typed
    // "l" completes "saved.htm" to the saved address, and backspace breaks the match again.
    bar.address.setText (server.url ("/saved.htm"), juce::dontSendNotification);
    bar.address.moveCaretToEnd (false);
    bar.address.keyPressed (juce::KeyPress ('l', 0, 'l'));
    EXPECT_TRUE (pumpUntil ([&] { return std::abs (starInk (main) - outline) > 10; }, testlimit::remainingMs())); // the saved page's star
    bar.address.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_TRUE (pumpUntil ([&] { return starInk (main) == outline; }, testlimit::remainingMs()));

    // Leaving the field shows the page's address from its start.
    bar.address.setText ("half typed", juce::dontSendNotification);
    bar.address.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (bar.address.getText(), server.url ("/find.html"));
    EXPECT_EQ (bar.address.getCaretPosition(), 0);

    // The wordmark: a right-click does nothing, a click goes home.
    EXPECT_FALSE (bar.wordmark.isVisible()); // the window arrangement keeps it hidden
    EXPECT_EQ (bar.wordmark.getText(), "Orvex");
    // The start page is changed after the component was built, so the click has to read it afresh.
    // No page is served at that address; only the text in the field counts.
    SettingsStore::setSessionString ("startPage", server.url ("/home.html"));
    bar.wordmark.mouseUp (mouseAt (bar.wordmark, juce::ModifierKeys::rightButtonModifier, false));
    EXPECT_EQ (bar.address.getText(), server.url ("/find.html"));
    bar.wordmark.mouseUp (mouseAt (bar.wordmark, juce::ModifierKeys::leftButtonModifier, false));
    EXPECT_EQ (bar.address.getText(), server.url ("/home.html"));

    // The grab stop button waits hidden for the work bar, its click drops grabs.
    EXPECT_FALSE (bar.stopGrab.isVisible());
    EXPECT_FALSE (bar.stopGrab.getMouseClickGrabsKeyboardFocus());
    // The handler is called directly, since the button is hidden, and its status can be read
    // without pumping.
    bar.stopGrab.onClick();
    EXPECT_EQ (main.getLastStatusText(), "Stopped grabbing.");
}

// The download button on the browser's error page (a host that does not
// resolve, a refused connection) says why nothing is downloaded, at once,
// and starts no fetch.
TEST_F (PageControls, DownloadOnTheErrorPageSaysWhyNothingIsDownloaded)
{
    fetchtest::ToolFolder tools;
    const auto ran = folder.getChildFile ("fetch-tool-ran");
    // The script leaves a marker file as soon as it runs, so the last check notices a fetch even
    // if nothing of it reached the status text or the clip list.
    tools.script ("yt-dlp", "touch '" + ran.getFullPathName() + "'\necho 'ERROR: Unsupported URL'\nexit 1");
    int refusing = 0;
    {
        juce::StreamingSocket probe;
        // Port 0 lets the system pick a free port. The socket closes at the end of this block, so
        // the noted port then has no listener and refuses connections.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        refusing = probe.getBoundPort();
    }
    const juce::String addresses[] { "http://no-such-host.invalid/", "http://127.0.0.1:" + juce::String (refusing) + "/" };
    SettingsStore::setSessionString ("startPage", addresses[0]);
    auto main = std::make_unique<MainComponent>();
    ASSERT_NE (main->pageBrowser, nullptr);
    main->browserBar->takeModeBox.setSelectedId (2, juce::sendNotificationSync);
    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        // The first address is already opened as the start page. The second goes through the field
        // and goToAddress, so both ways to an error page are covered.
        if (address != addresses[0])
        {
            main->browserBar->address.setText (address, juce::dontSendNotification);
            main->goToAddress();
        }
        // An error page also counts as loaded, so unreachableAddress has to name the address
        // before the button is pressed.
        ASSERT_TRUE (pumpUntil ([&] { return main->pageAddress == address && main->pageBrowser->isPageLoaded()
                                             && main->pageBrowser->unreachableAddress() == address; },
                                testlimit::remainingMs()));
        main->browserBar->download.onClick();
        EXPECT_EQ (main->getLastStatusText(), "Nothing was downloaded: " + address + " could not be reached.");
        EXPECT_TRUE (main->clips.empty());
        EXPECT_EQ (main->runningFetches, 0);
    }
    EXPECT_FALSE (ran.exists()) << "the fetch tool ran";
}

TEST_F (PageControls, PagePushesAnswerAtOnceAndArriveLater)
{
    SettingsStore::setSessionString ("startPage", server.url ("/none.html"));
    auto owner = std::make_unique<MainComponent>();
    auto& main = *owner;
    int answers = 0;
    // It starts as a number so that the void value checked below can only have come from the
    // callback.
    juce::var answer = 1;
    auto* info = new juce::DynamicObject();
    info->setProperty ("op", "info");
    info->setProperty ("message", "from the page");
    // The array shares the object instead of copying it, so the change made through info after the
    // call is visible in args too.
    juce::Array<juce::var> args { juce::var (info) };
    main.setStatus ("-");
    main.receivePagePush (args, [&] (juce::var v) { ++answers; answer = v; });
    info->setProperty ("message", "changed later"); // the message was copied
    EXPECT_EQ (answers, 1);
    EXPECT_TRUE (answer.isVoid());
    // The page gets its answer inside the call, while the message itself waits for the message
    // loop.
    EXPECT_EQ (main.getLastStatusText(), "-");
    EXPECT_TRUE (pumpUntil ([&] { return main.getLastStatusText() == "from the page"; }, testlimit::remainingMs()));

    // Empty arguments are answered too; a late message is dropped.
    main.receivePagePush ({}, [&] (juce::var) { ++answers; });
    EXPECT_EQ (answers, 2);
    // An empty callback is allowed. The component is deleted while this message is still queued,
    // and pumping afterwards shows that its delivery does not touch the deleted object.
    main.receivePagePush (args, {});
    owner.reset();
    pumpFor (100);
}
