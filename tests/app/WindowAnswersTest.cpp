#include "support/TestLimit.h"
#include <gtest/gtest.h>

#include "app/MainComponent.h"
#include "browser/BrowserTestSupport.h"
#include "support/DesktopApp.h"
#include "support/TempFolder.h"
#include "support/XServerHold.h"
#include "support/XWindowClose.h"

using apptest::DesktopApp;
using apptest::waitFor;

namespace
{
    // Points of the main window (1280 x 800 on the private desktop).
    const juce::Point<int> fileMenu { 13, 15 }, importItem { 49, 153 }, addressBar { 150, 52 }, inputList { 663, 52 };
    const juce::Colour pageColour (0xff2a7f62);
    const char* const stillPage = "<html><body style='margin:0;background:#2a7f62;height:100vh'></body></html>";

    // The program's data folder names the start page before it starts.
    void seedStartPage (DesktopApp& d, const juce::String& url)
    {
        const auto folder = d.app.home.getChildFile (".config/Orvex");
        folder.createDirectory();
        folder.getChildFile ("session.json").replaceWithText ("{\"startPage\": \"" + url + "\"}");
    }

    // The page the program last arrived at, as it remembers it.
    juce::String arrivedAt (DesktopApp& d)
    {
        const auto session = juce::JSON::parse (d.app.home.getChildFile (".config/Orvex/session.json"));
        return session.getProperty ("url", {}).toString();
    }

    juce::Image screen (DesktopApp& d, juce::Rectangle<int> area)
    {
        return grabScreenArea (d.desktop.display.toRawUTF8(), area);
    }

    juce::Rectangle<int> mainOnScreen (DesktopApp& d)
    {
        return screenAreaOf (d.desktop.display.toRawUTF8(), (unsigned long) d.mainId.getLargeIntValue());
    }

    // Of the pixels of an area where `shown` differs from `before` (what a
    // menu or a dialog drew there), how many there are and how many `now`
    // still shows as `shown` did.
    struct Trace
    {
        int changed = 0, left = 0;
    };

    Trace traceOf (const juce::Image& before, const juce::Image& shown, const juce::Image& now)
    {
        Trace t;
        if (! before.isValid() || ! shown.isValid() || before.getBounds() != shown.getBounds()
            || ! now.isValid() || now.getBounds() != before.getBounds())
            return t;
        const juce::Image::BitmapData b (before, juce::Image::BitmapData::readOnly), s (shown, juce::Image::BitmapData::readOnly),
            n (now, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < before.getHeight(); ++y)
            for (int x = 0; x < before.getWidth(); ++x)
                if (b.getPixelColour (x, y) != s.getPixelColour (x, y))
                {
                    ++t.changed;
                    t.left += n.getPixelColour (x, y) == s.getPixelColour (x, y) ? 1 : 0;
                }
        return t;
    }

    // A menu or a dialog is drawn over the area: it changed more than a few
    // of its pixels.
    bool drawnOver (const juce::Image& before, const juce::Image& now)
    {
        return traceOf (before, now, now).changed * 100 > before.getWidth() * before.getHeight();
    }

    // No trace of it is left: of the pixels it had changed, all but a few
    // (where the window happens to draw the same) show something else now.
    bool traceGone (const juce::Image& before, const juce::Image& shown, const juce::Image& now)
    {
        const auto t = traceOf (before, shown, now);
        return t.changed > 0 && t.left * 50 <= t.changed;
    }

    // The page area shows the start page's colour.
    bool pageDrawn (DesktopApp& d)
    {
        const auto window = mainOnScreen (d);
        const auto shot = screen (d, { window.getX() + 100, window.getY() + 300, 200, 100 });
        if (! shot.isValid())
            return false;
        const juce::Image::BitmapData pixels (shot, juce::Image::BitmapData::readOnly);
        return pixels.getPixelColour (0, 0) == pageColour && pixels.getPixelColour (199, 99) == pageColour;
    }

    // The program's menu or list on screen (JUCE names its pop-up windows "menu").
    juce::String shownPopup (DesktopApp& d)
    {
        return d.desktop.x ({ "xdotool", "search", "--all", "--onlyvisible", "--pid", d.app.pid, "--name", "^menu$" })
            .upToFirstOccurrenceOf ("\n", false, false).trim();
    }

    void pointAt (DesktopApp& d, juce::Point<int> p, bool click = false)
    {
        juce::StringArray command { "xdotool", "mousemove", "--window", d.mainId, juce::String (p.x), juce::String (p.y) };
        if (click)
            command.addArray ({ "click", "1" });
        d.desktop.x (command);
    }

    // The program on a desktop of its own, on a still page served here.
    bool startOnStillPage (DesktopApp& d, browsertest::HttpServer& server)
    {
        server.add ("/still.html", stillPage);
        seedStartPage (d, server.url ("/still.html"));
        return d.start() && waitFor ([&] { return pageDrawn (d); }, testlimit::remainingMs());
    }
}

// What a closed menu or dialog covered is drawn again at once, with the
// pointer still. Each closes on Escape while the X server is held by another
// client (as on a busy desktop), so that what the close brings (the Escape
// itself, or the news that the dialog's area is uncovered) reaches the
// program while it waits for the server's answer to a request: it must still
// be handled, though nothing more arrives to wake the program.
TEST (WindowAnswers, ClosedMenuAndDialogLeaveNoTrace)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    browsertest::HttpServer server;
    DesktopApp d;
    ASSERT_TRUE (startOnStillPage (d, server));

    struct Case
    {
        const char* what;
        std::function<juce::String()> open; // the id of the window it opened
        // An open menu asks the server where the pointer is, twenty times a
        // second: the Escape comes while the program waits for an answer.
        // Closing a dialog asks the server things: the Escape comes first.
        bool escapeWhileWaiting;
    };
    const Case cases[] = {
        { "the File menu",
          [&]
          {
              pointAt (d, fileMenu, true);
              juce::String id;
              waitFor ([&] { return (id = shownPopup (d)).isNotEmpty(); }, testlimit::remainingMs());
              return id;
          },
          true },
        { "the Import dialog",
          [&]
          {
              d.openWindow ([&] { d.menu (fileMenu, importItem); }, "Import sounds");
              return d.window ("Import sounds", false, true);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The pointer rests on the menu bar, outside what either covers.
        pointAt (d, fileMenu);
        const auto window = mainOnScreen (d);
        const auto before = screen (d, window);
        ASSERT_TRUE (before.isValid());

        const auto id = c.open();
        ASSERT_TRUE (id.isNotEmpty());
        const auto covered = screenAreaOf (d.desktop.display.toRawUTF8(), (unsigned long) id.getLargeIntValue()).getIntersection (window);
        ASSERT_FALSE (covered.isEmpty());
        const auto uncovered = before.getClippedImage (covered - window.getPosition());
        // It is on screen, drawn over the window.
        ASSERT_TRUE (waitFor ([&] { return drawnOver (uncovered, screen (d, covered)); }, testlimit::remainingMs()));
        const auto shown = screen (d, covered);

        {
            XServerHold hold (d.desktop.display, d.app.pid.getIntValue());
            ASSERT_TRUE (hold.ok());
            if (c.escapeWhileWaiting)
                ASSERT_TRUE (hold.programWaits (testlimit::remainingMs())) << hold.programState();
            hold.pressKey ("Escape");
            if (! c.escapeWhileWaiting)
                ASSERT_TRUE (hold.programWaits (testlimit::remainingMs())) << hold.programState();
        }
        EXPECT_TRUE (waitFor ([&] { return traceGone (uncovered, shown, screen (d, covered)); }, testlimit::remainingMs()))
            << "its picture stays on the window";
    }
}

// Typed into the address bar right after the window shows, before the start
// page arrives: the page's arrival leaves the text as typed, and Return goes
// to the typed address, not to "Choose an input".
TEST (WindowAnswers, AddressTypedRightAfterTheWindowShowsIsKept)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    browsertest::HttpServer server;
    server.add ("/start.html", stillPage);
    server.add ("/typed.html", stillPage);
    server.hold ("/start.html");
    DesktopApp d;
    seedStartPage (d, server.url ("/start.html"));
    ASSERT_TRUE (d.start());

    pointAt (d, addressBar, true);
    d.key ("ctrl+a");
    d.type (server.url ("/typed.html"));
    // The screenshot key works while typing: once its picture is written,
    // every key before it has been handled.
    d.key ("F12");
    const auto pictures = d.app.home.getChildFile ("Pictures/Orvex");
    ASSERT_TRUE (waitFor ([&] { return pictures.getNumberOfChildFiles (juce::File::findFiles, "*.png") > 0; },
                          testlimit::remainingMs()));

    server.release();
    ASSERT_TRUE (waitFor ([&] { return arrivedAt (d) == server.url ("/start.html"); }, testlimit::remainingMs()));
    d.key ("Return");
    EXPECT_TRUE (waitFor ([&] { return server.wasAsked ("/typed.html"); }, testlimit::remainingMs()))
        << "the typed address was not opened";
}

// The window manager's close is obeyed while the input list is open, also
// when it reaches the program while it waits for the X server (the open
// list asks where the pointer is, twenty times a second).
TEST (WindowAnswers, CloseIsObeyedWithTheInputListOpen)
{
    if (! apptest::PrivateDesktop::available())
        GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xprop, wmctrl and xwininfo";
    browsertest::HttpServer server;
    DesktopApp d;
    ASSERT_TRUE (startOnStillPage (d, server));
    pointAt (d, inputList, true);
    ASSERT_TRUE (waitFor ([&] { return shownPopup (d).isNotEmpty(); }, testlimit::remainingMs()));
    {
        XServerHold hold (d.desktop.display, d.app.pid.getIntValue());
        ASSERT_TRUE (hold.ok());
        ASSERT_TRUE (hold.programWaits (testlimit::remainingMs())) << hold.programState();
        hold.askToClose ((unsigned long) d.mainId.getLargeIntValue());
    }
    EXPECT_TRUE (d.endsCleanly());
}

// A click on the window's own background leaves the keys to no control:
// neither to the one that had them (a list, which a Return would open) nor
// to the window's first one (the star, which a Return would work).
TEST (WindowAnswers, ClickOnTheBackgroundGivesTheKeysToNoControl)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";
    TempFolder data (true);
    juce::DocumentWindow window ("keys", juce::Colours::black, juce::DocumentWindow::allButtons, true);
    auto* main = new MainComponent();
    window.setContentOwned (main, false);
    window.setSize (1280, 800);
    window.setVisible (true);
    auto* peer = main->getPeer();
    ASSERT_NE (peer, nullptr);

    // A point of the main component itself, below the rows of controls.
    juce::Point<int> background { -1, -1 };
    for (int y = 120; y < main->getHeight() - 40 && background.x < 0; y += 3)
        for (int x = 8; x < main->getWidth() - 8 && background.x < 0; x += 3)
            if (main->getComponentAt (x, y) == main && ! main->isCaptionArea ({ x, y }))
                background = { x, y };
    ASSERT_GE (background.x, 0);

    juce::ComboBox* list = nullptr;
    std::function<void (juce::Component&)> findList = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && list == nullptr && box->isShowing()
                                                                   && box->getWantsKeyboardFocus())
                list = box;
            findList (*child);
        }
    };
    findList (*main);
    ASSERT_NE (list, nullptr);

    auto time = juce::Time::currentTimeMillis();
    const auto at = peer->globalToLocal (main->localPointToGlobal (background).toFloat());
    const auto press = [&] (juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons, juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation, time += 10);
    };
    for (const bool listHasKeys : { false, true })
    {
        SCOPED_TRACE (listHasKeys ? "a list has the keys" : "nothing has the keys");
        juce::Component::unfocusAllComponents();
        if (listHasKeys)
            list->grabKeyboardFocus();
        press ({});
        press (juce::ModifierKeys::leftButtonModifier);
        press ({});
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE (focused == nullptr || focused == &window) << typeid (*focused).name() << " " << focused->getName();
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a Return opened a list";
    }
    window.clearContentComponent();
}
