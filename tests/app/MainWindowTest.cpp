/*
 * Checks the main window from the pure hit test up to what the X server holds. The tests that open
 * a window put their saved settings in place first, because the window reads them as it is built.
 * They then run the message loop by hand, since delayed notices and title changes arrive only
 * while it runs. The waiting loops end at testlimit::remainingMs(), so a missing change fails an
 * expectation instead of hanging.
 */
#include "support/TestLimit.h"
#include <gtest/gtest.h>
#include <signal.h>

#include "app/MainComponent.h"
#include "app/OrvexApplication.h"
#include "support/TempFolder.h"
#include "support/AudioTestTools.h"

TEST (MainWindow, ControlAtPointEdgesCornersAndCaption)
{
    using K = WindowControlKind;
    struct Case { float x, y; K kind; };
    const float w = 1000, h = 700;
    // Edges are 5 deep, inclusive: x = 995 is the right edge, 994.5 is client. Corners are not
    // symmetric. The top ones reach 8 along the width, the bottom ones 8 up the side, so (6, 3) is
    // a corner but its mirror (6, 697) is the bottom edge.
    const Case cases[] = {
        { 6, 3, K::topLeftCorner },      { 8, 5, K::topLeftCorner },      { 9, 5, K::topEdge },
        { 992, 0, K::topRightCorner },   { 500, 5, K::topEdge },          { 500, 5.5f, K::client },
        { 3, 694, K::bottomLeftCorner }, { 3, 691, K::leftEdge },         { 6, 697, K::bottomEdge },
        { 996, 692, K::bottomRightCorner }, { 995, 300, K::rightEdge },   { 994.5f, 300, K::client },
        { 500, 695, K::bottomEdge },     { 500, 300, K::client },         { 50, 40, K::caption },
    };
    // This also covers (6, 3) and (9, 5), which must still come out as corner and edge: resizing
    // wins over the caption.
    auto caption = [] (juce::Point<float> p) { return p.y < 60 && p.x < 100; };
    for (const auto& c : cases)
        EXPECT_EQ (windowControlAt ({ c.x, c.y }, w, h, caption), c.kind) << c.x << "," << c.y;
    EXPECT_EQ (windowControlAt ({ 50, 40 }, w, h, {}), K::client);
}

// The window as the application opens it: title, size, resize limits, and
// the delayed crash notice in its status line.
TEST (MainWindow, TitleSizeLimitsAndCrashNotice)
{
    // Declared before the window, so it is destroyed after it.
    TempFolder data (true);
    OrvexApplication::MainWindow window ("Orvex " + versionLabel ("1.1.21"));
    EXPECT_EQ (window.getName(), "Orvex v1.1.21");
    EXPECT_EQ (window.getWidth(), 1280);
    EXPECT_EQ (window.getHeight(), 800);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int>());

    auto* constrainer = window.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The last four flags say which sides are being dragged: here bottom and right, so the top
    // left corner stays put while the size is clamped.
    constrainer->setBoundsForComponent (&window, { 10, 10, 500, 300 }, false, false, true, true);
    EXPECT_EQ (window.getWidth(), 980);
    EXPECT_EQ (window.getHeight(), 680);
    constrainer->setBoundsForComponent (&window, { 0, 0, 5000, 4500 }, false, false, true, true);
    EXPECT_EQ (window.getWidth(), 4000);
    EXPECT_EQ (window.getHeight(), 4000);

    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    scheduleCrashNotice (main, 200);
    const juce::String notice = "Orvex closed unexpectedly last time. Help > Logs has the details.";
    EXPECT_NE (main->getLastStatusText(), notice); // not at once
    // (Where no sound device opens, the line says so first.)
    while (! main->getLastStatusText().contains (notice) && testlimit::remainingMs() > 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The loop accepts the notice anywhere in the last status text; the line itself must end up
    // showing the notice alone.
    EXPECT_EQ (main->getStatusLineText(), notice);

    // A notice for a window that is gone does nothing.
    {
        // Destroyed before the loop runs again, so the 10 ms delay ends with its target gone.
        juce::Component other;
        scheduleCrashNotice (&other, 10);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// The work file the last run left current is named in the title from the
// window's first showing; a change not yet saved to it is said there too.
TEST (MainWindow, TitleNamesTheWorkFileAndUnsavedChanges)
{
    TempFolder data (true);
    // The file is never created: the saved path is enough for the title.
    SettingsStore::setSessionString ("workFile", data.folder.getChildFile ("w1.ovx").getFullPathName());
    OrvexApplication::MainWindow window ("Orvex " + versionLabel ("1.1.21"));
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto id = juce::String ((juce::int64) (juce::pointer_sized_int) peer->getNativeHandle());
    // What the X server holds, once it holds the name expected.
    auto shownName = [&] (const juce::String& expected)
    {
        juce::String shown;
        // On a timeout the last answer is returned, so the failure shows the title really held.
        while (shown != expected && testlimit::remainingMs() > 0)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            shown = TestTools::run ({ "xprop", "-id", id, "_NET_WM_NAME" }).trim();
        }
        return shown;
    };
    const juce::String saved = "_NET_WM_NAME(UTF8_STRING) = \"Orvex v1.1.21 - w1.ovx\"";
    EXPECT_EQ (shownName (saved), saved);

    auto* main = dynamic_cast<MainComponent*> (window.getContentComponent());
    ASSERT_NE (main, nullptr);
    // Storing the clip list is not saving the work file, so this is what marks it as changed.
    main->saveClipList();
    EXPECT_EQ (window.getName(), "Orvex v1.1.21 - w1.ovx (changes not saved)");
    const juce::String changed = "_NET_WM_NAME(UTF8_STRING) = \"Orvex v1.1.21 - w1.ovx (changes not saved)\"";
    EXPECT_EQ (shownName (changed), changed);
}

TEST (MainWindow, UnhandledExceptionText)
{
    const std::runtime_error e ("bad thing");
    EXPECT_EQ (unhandledExceptionText (&e, {}, 0), "Unhandled error: bad thing");
    // JUCE passes a null exception when the thrown type does not derive from std::exception; the
    // place is then all there is to tell.
    EXPECT_EQ (unhandledExceptionText (nullptr, "Main.cpp", 12), "Unhandled error at Main.cpp:12");
    EXPECT_EQ (unhandledExceptionText (&e, "a.cpp", 3), "Unhandled error: bad thing at a.cpp:3");
}
