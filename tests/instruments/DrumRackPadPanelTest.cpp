/*
 * Checks the 4 by 4 panel of pads: how it is laid out and drawn, and what clicks, menus, dropped
 * files and drags do to the rack. Mouse and drop calls go straight to the pad components, and the
 * tests then read the rack, its callbacks or the pixels of a snapshot. The last test uses a whole
 * MainComponent with a rack of its own, because turning a clip into a pad sound happens outside
 * the panel.
 */
#include "DrumPanelTestUtil.h"
#include "app/MainComponent.h"

#include <sys/stat.h>

using namespace drumtest;

namespace
{
    struct DrumPads : PanelFixture
    {
        DrumRack::RackPanel& panel() { return rack->rackPanel(); }
    };

    // A drag description as the drop target sees it.
    juce::DragAndDropTarget::SourceDetails described (const juce::String& text, juce::Component& source)
    {
        return { text, &source, { 10, 10 } };
    }
}

TEST_F (DrumPads, GridLayoutFillsOutlinesAndNoteNames)
{
    panel().setSize (200, 200);
    // Pads are 44 pixels wide and start 48 apart, which leaves gaps of 4. Index i goes to column i
    // % 4 and row i / 4, so pad 0 is at the top left.
    const int xs[] = { 2, 50, 98, 146 }, ys[] = { 6, 54, 102, 150 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (panel().pad (i).getBounds(), juce::Rectangle<int> (xs[i % 4], ys[i / 4], 44, 44)) << i;

    // A tiny panel still gives 1-pixel pads.
    panel().setSize (3, 3);
    EXPECT_EQ (panel().pad (15).getWidth(), 1);
    // The pixel positions below count on this size, so it has to be back before the snapshot.
    panel().setSize (200, 200);

    loadPad (1, "Kick");
    loadPad (2, "Snare");
    rack->hitPad (2, 1.0f);
    // The hit shows only after a tick, so the tick must come before the snapshot.
    rack->tickNow(); // lights pad 3
    rack->setPadNote (0, 36);
    // Selected last, after the loading and the hit, so the thick outline is on pad 0.
    rack->selectPad (0);

    const auto shot = UiTest::snapshot (panel());
    // Fill just inside each outline, the outline itself, and the panel.
    const auto px = UiTest::pixelsAt (shot, { { 2 + 40, 6 + 40 }, { 50 + 40, 6 + 40 }, { 98 + 40, 6 + 40 },
                                               { 2, 6 + 30 }, { 3, 6 + 30 }, { 4, 6 + 30 }, { 50, 6 + 30 }, { 51, 6 + 30 },
                                               { 0, 0 } });
    EXPECT_EQ (UiTest::hex (px[0]), UiTest::hex (0xff0c0c0c)); // empty
    EXPECT_EQ (UiTest::hex (px[1]), UiTest::hex (0xff16181a)); // loaded
    EXPECT_EQ (UiTest::hex (px[2]), UiTest::hex (0xff2a2e32)); // lit
    EXPECT_EQ (UiTest::hex (px[3]), UiTest::hex (0xffe7e9ea)); // selected: 2 px outline
    EXPECT_EQ (UiTest::hex (px[4]), UiTest::hex (0xffe7e9ea));
    EXPECT_EQ (UiTest::hex (px[5]), UiTest::hex (0xff0c0c0c));
    EXPECT_EQ (UiTest::hex (px[6]), UiTest::hex (0xff2a2e32)); // others: 1 px
    EXPECT_EQ (UiTest::hex (px[7]), UiTest::hex (0xff16181a));
    EXPECT_EQ (UiTest::hex (px[8]), UiTest::hex (0xff000000));

    // "C2" in the top-left corner of pad 1, grey; no note text on pad 2.
    EXPECT_EQ (padNoteName (36), "C2");
    EXPECT_EQ (padNoteName (61), "C#4");
    // Finds the strongest pixel by its red part alone, which is enough for these near-grey
    // colours. Text shows up as a pixel brighter than the fill.
    const auto brightest = [&shot] (juce::Rectangle<int> area)
    {
        juce::uint32 best = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (shot.getPixelAt (x, y).getRed() > ((best >> 16) & 0xff))
                    best = shot.getPixelAt (x, y).getARGB();
        return best;
    };
    // Glyph edges are blended with the fill, so the text colour is matched within 12 and not
    // exactly.
    EXPECT_TRUE (UiTest::near (brightest ({ 2 + 4, 6 + 2, 18, 12 }), 0xff9197a1, 12)) << UiTest::hex (brightest ({ 6, 8, 18, 12 }));
    // The same corner on the next pad holds nothing brighter than its fill, so no text was drawn
    // there.
    EXPECT_EQ (UiTest::hex (brightest ({ 50 + 4, 6 + 2, 18, 12 })), UiTest::hex (0xff16181a));
}

TEST_F (DrumPads, ClickPlaysALoadedPadAndSelectsEitherWay)
{
    panel().setSize (200, 200);
    loadPad (5, "Clap");
    // Taking the mask empties it, so the bits read later come from the clicks alone.
    rack->takeHitMask();
    struct Case { int pad; bool plays; };
    for (const auto& c : { Case { 5, true }, Case { 9, false } })
    {
        auto& button = panel().pad (c.pad);
        button.mouseDown (press (button, 20, 20));
        button.mouseUp (press (button, 20, 20));
        EXPECT_EQ (rack->getSelectedPad(), c.pad);
        // Bit n of the mask stands for pad n.
        EXPECT_EQ ((rack->takeHitMask() >> c.pad) & 1u, c.plays ? 1u : 0u) << c.pad;
    }
}

TEST_F (DrumPads, MenuOffersOnlyWhatThePadCanDo)
{
    // Joins the enabled entries in menu order. Greyed entries and separators are left out, so the
    // strings below show what can be chosen.
    const auto enabledItems = [] (const juce::PopupMenu& menu)
    {
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().isEnabled && ! it.getItem().isSeparator)
                names.add (it.getItem().text);
        return names.joinIntoString (",");
    };
    auto& empty = panel().pad (4);
    EXPECT_EQ (enabledItems (empty.padMenu()), "Learn MIDI note");
    loadPad (0, "Kick");
    // The pad itself is still empty; "Clear all" depends on a sound being on some pad.
    EXPECT_EQ (enabledItems (empty.padMenu()), "Clear all,Learn MIDI note");
    rack->setPadNote (4, 40);
    EXPECT_EQ (enabledItems (empty.padMenu()), "Clear all,Learn MIDI note,Forget MIDI note");
    EXPECT_EQ (enabledItems (panel().pad (0).padMenu()), "Edit,Clear,Clear all,Learn MIDI note");

    // A control-click selects the pad and plays nothing.
    rack->takeHitMask();
    auto& loaded = panel().pad (0);
    // Selects another pad first, so that finding pad 0 selected proves the control-click did it.
    rack->selectPad (3);
    loaded.mouseDown (press (loaded, 5, 5, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier)));
    // The press opens the menu, which has to be closed before the test goes on.
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (rack->getSelectedPad(), 0);
    EXPECT_EQ (rack->takeHitMask(), 0u);

    int learnt = -1, edited = -1;
    rack->onLearnPadNote = [&] (int p) { learnt = p; };
    rack->onPadEdit = [&] (int p) { edited = p; };
    // The numbers are item ids: 5 forgets the note, 4 starts learning, 1 edits and 2 clears.
    // Learning and editing only tell the owner through a callback.
    empty.menuChosen (5);
    EXPECT_EQ (rack->getPadNote (4), -1);
    empty.menuChosen (4);
    loaded.menuChosen (1);
    EXPECT_EQ (learnt, 4);
    EXPECT_EQ (edited, 0);
    loaded.menuChosen (2);
    EXPECT_FALSE (rack->hasAnySample());
}

TEST_F (DrumPads, DroppedFilesLoadTheFirstRegularSoundFile)
{
    const auto dir = dataFolder.getChildFile ("drops");
    const auto folder = dir.getChildFile ("kit");
    folder.createDirectory();
    // The names test the order within a folder: 2 comes before 10 and case is ignored, so B2.WAV
    // is first. Comparing letter by letter without case would pick b10.wav.
    for (auto name : { "b10.wav", "B2.WAV" })
        ASSERT_TRUE (writeWav (folder.getChildFile (name), stepSound (1, 480, 0.25f), 48000.0));
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    const auto fifo = dir.getChildFile ("x.wav");
    // Opening a pipe for reading waits until something writes to it, so one named like a sound
    // must be turned down before it is opened.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto dangling = dir.getChildFile ("gone.wav");
    ASSERT_TRUE (dir.getChildFile ("nothing.wav").createSymbolicLink (dangling, true) || true);
    const auto text = dir.getChildFile ("a.txt");
    text.replaceWithText ("x");

    struct Case { juce::StringArray paths; juce::String expected; };
    // Paths are tried in order and the first usable one wins, so the last case passes over the
    // text file. An empty result means that none would do.
    const Case cases[] = {
        { { folder.getFullPathName() }, folder.getChildFile ("B2.WAV").getFullPathName() },
        { { fifo.getFullPathName() }, "" },                           // a pipe named like a sound
        { { dangling.getFullPathName(), dir.getChildFile ("missing.wav").getFullPathName() }, "" },
        { { text.getFullPathName(), "relative.wav", "" }, "" },
        { { text.getFullPathName(), folder.getChildFile ("b10.wav").getFullPathName() }, folder.getChildFile ("b10.wav").getFullPathName() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findDroppedAudioFile (c.paths), c.expected) << c.paths.joinIntoString (" ");

    auto& button = panel().pad (6);
    EXPECT_FALSE (button.isInterestedInFileDrag ({ fifo.getFullPathName() }));
    // The same search decides whether a drag is of interest, so a folder counts when it holds a
    // sound file.
    ASSERT_TRUE (button.isInterestedInFileDrag ({ folder.getFullPathName() }));
    button.fileDragEnter ({ folder.getFullPathName() }, 1, 1);
    EXPECT_TRUE (button.hover);
    button.filesDropped ({ folder.getFullPathName() }, 1, 1);
    EXPECT_FALSE (button.hover);
    EXPECT_EQ (rack->padName (6), "B2");

    // An unreadable sound file reports the rack's message.
    const auto broken = dir.getChildFile ("broken.wav");
    // It is a regular file with a sound's extension, so it gets past the search and fails only
    // when it is read. The pad must then keep its old sound.
    broken.replaceWithText ("not a wave");
    statuses.clear();
    button.filesDropped ({ broken.getFullPathName() }, 1, 1);
    EXPECT_FALSE (lastStatus().isEmpty());
    EXPECT_EQ (rack->padName (6), "B2");
}

TEST_F (DrumPads, PadAndClipDescriptionsAreCheckedBeforeTheyDrop)
{
    loadPad (3, "Hat");
    auto& source = panel().pad (3);
    struct Case { int target; juce::String text; bool accepted; };
    // A pad may not drop on itself, and its number must be a real pad. "pad:" and "pad:abc" matter
    // because a plain conversion would turn them into 0, which is a pad, and the 30 nines would
    // overflow an int.
    const Case cases[] = {
        { 3, "pad:3", false }, { 7, "pad:3", true }, { 7, "pad:", false }, { 7, "pad:abc", false }, { 7, "pad:-1", false },
        { 7, "pad:99", false }, { 7, "pad:" + juce::String::repeatedString ("9", 30), false }, { 7, "clip:c1", true },
        { 7, "file:x", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (panel().pad (c.target).isInterestedInDragSource (described (c.text, source)), c.accepted) << c.text;

    juce::String dropped;
    rack->onClipToPad = [&] (int pad, const juce::String& id) { dropped = juce::String (pad) + "/" + id; };
    panel().pad (7).itemDropped (described ("clip:c1", source));
    EXPECT_EQ (dropped, "7/c1");
    // Dropping one pad on another moves the sound: pad 7 takes it and pad 3 is left empty.
    panel().pad (7).itemDropped (described ("pad:3", source));
    EXPECT_EQ (rack->padName (7), "Hat");
    EXPECT_FALSE (rack->padRecord (3).sample != nullptr);
}

TEST_F (DrumPads, OnlyALoadedPadDraggedEightPixelsStartsADrag)
{
    // A JUCE drag needs a DragAndDropContainer among the parents of the component, so the panel is
    // put inside one for this test.
    struct Holder : juce::Component, juce::DragAndDropContainer {} holder;
    holder.setSize (200, 200);
    holder.addAndMakeVisible (panel());
    panel().setBounds (holder.getLocalBounds());
    loadPad (0, "Kick");
    struct Case { int pad; float distance; bool starts; };
    // With a threshold of 8 pixels, 10 starts a drag and 7 does not. An empty pad has nothing to
    // carry, however far it is pulled.
    for (const auto& c : { Case { 0, 10, true }, Case { 0, 7, false }, Case { 1, 20, false } })
    {
        auto& button = panel().pad (c.pad);
        button.mouseDown (press (button, 10, 10));
        button.mouseDrag (dragTo (button, 10, 10, 10 + c.distance, 10));
        EXPECT_EQ (button.dragStarted, c.starts) << c.pad << " " << c.distance;
        button.mouseUp (dragTo (button, 10, 10, 10 + c.distance, 10));
        // Letting go resets the mark, so the next press starts afresh.
        EXPECT_FALSE (button.dragStarted);
    }
    // The panel belongs to the rack and outlives the holder, so it is taken out before the holder
    // goes.
    holder.removeChildComponent (&panel());
}

// The main window turns a "clip:" drop into a pad sound only for a clip with
// usable audio.
TEST_F (DrumPads, ClipDropsNeedAudioACropAndARate)
{
    MainComponent main;
    struct Case { juce::String id; int samples; double rate; int cropStart, cropEnd; bool loads; };
    // "none" has no audio, the crop of "empty" starts where it ends, and "slow" has a rate just
    // under 1000. "good" comes last because a loaded pad would make the checks for the refused
    // clips fail.
    const Case cases[] = {
        { "none", 0, 48000, 0, -1, false },
        { "empty", 4800, 48000, 100, 100, false },
        { "slow", 4800, 999, 0, -1, false },
        { "good", 4800, 48000, 100, 2500, true },
    };
    for (const auto& c : cases)
    {
        Clip clip;
        clip.id = c.id;
        clip.name = "Kick";
        if (c.samples > 0)
            clip.audio = std::make_shared<juce::AudioBuffer<float>> (stepSound (2, c.samples, 0.5f));
        clip.sampleRate = c.rate;
        clip.cropStart = c.cropStart;
        clip.cropEnd = c.cropEnd;
        main.insertClip ((int) main.clips.size(), clip);
    }
    auto& pad = main.drumRack.rackPanel().pad (0);
    for (const auto& c : cases)
    {
        pad.itemDropped (described ("clip:" + c.id, pad));
        const auto record = main.drumRack.padRecord (0);
        EXPECT_EQ (record.sample != nullptr, c.loads) << c.id;
    }
    // The pad gets the cropped part only: 2500 - 100 = 2400 of the 4800 samples.
    EXPECT_EQ (main.drumRack.padRecord (0).sample->getNumSamples(), 2400);
    EXPECT_EQ (main.getLastStatusText(), "Pad 1: Kick.");
    // An id that no clip has leaves the pad as it was.
    pad.itemDropped (described ("clip:unknown", pad));
    EXPECT_EQ (main.drumRack.padRecord (0).sample->getNumSamples(), 2400);
}
