// The keyboard synth's keys panel, as the synth builds it: key geometry and
// mouse play, the strip's layout, the wheels, the hosted editors' edits, the
// model switch, patch stepping and deletion, and its picture.

#include "support/TestLimit.h"
#include "KeyboardSynthRollTestUtil.h"
#include "instruments/KeyboardSynthPanels.h"
#include "midi/MidiMapOverlay.h"
#include "support/UiTestSupport.h"
#include "support/WriteWatch.h"

#include <cstdlib>
#include <limits>

using namespace rolltest;

namespace
{
using UiTest::mouseAt;

// Adds the app's theme and a log of the notes reported by onKeyNote to the roll fixture. The
// default look and feel is a bare pointer to the theme member, so it is set before the synth
// exists and cleared after the synth is gone.
struct KeysPanelTest : RollFixture
{
    Theme theme;
    std::vector<int> played;

    void SetUp() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&theme);
        RollFixture::SetUp();
        synth->onKeyNote = [this] (int note) { played.push_back (note); };
    }

    void TearDown() override
    {
        RollFixture::TearDown();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    KeyboardSynth::KeysPanel& panel() { return *synth->getKeysPanel(); }

    // The 128 notes are spread over two 64-bit words: n >> 6 picks the word and n & 63 the bit, so
    // note 60 is bit 60 of mask[0] and note 64 is bit 0 of mask[1]. The result is in ascending
    // order, which lets tests compare it with a plain list.
    std::vector<int> heldNotes()
    {
        std::uint64_t mask[2] {};
        synth->getHeldNotes (mask);
        std::vector<int> out;
        for (int n = 0; n < 128; ++n)
            if ((mask[n >> 6] >> (n & 63)) & 1u)
                out.push_back (n);
        return out;
    }

    // The centre of white key i, low in the key (below the black keys).
    juce::Point<float> whiteKey (int i)
    {
        // The layout is read afresh on each call, so the point stays right after a resize or an
        // octave change. Key 2 lies 2.5 white widths from the left, and 0.9 of the height is well
        // below the 0.62 where black keys end.
        const auto k = panel().keyLayout();
        return { k.left + k.whiteWidth * ((float) i + 0.5f), k.top + k.height * 0.9f };
    }

    void setMega (bool mega)
    {
        const ScopedLock sl (synth->lock);
        synth->patch.model = mega ? 2 : 1;
        synth->applySettings();
    }
};

// Sets an environment variable for one scope and puts the old state back at its end. The name
// pointer is kept, not copied, so it must outlive the object; string literals do.
struct ScopedEnv
{
    const char* name;
    juce::String previous;
    bool had;
    ScopedEnv (const char* n, const juce::String& value) : name (n), had (std::getenv (n) != nullptr)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // The had flag tells an unset variable from an empty one, so the destructor knows whether
        // to restore or to unset.
        if (had)
            previous = std::getenv (n);
        ::setenv (name, value.toRawUTF8(), 1);
    }
    ~ScopedEnv()
    {
        if (had)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
};
} // namespace

TEST_F (KeysPanelTest, KeyGeometryFollowsWidthOctaveAndRollOctaves)
{
    struct Case
    {
        int width, octave, rollOctaves, shown, lowest;
        const char* label;
    };
    // Eight octaves from C2 (36) would end at 36 + 96 = 132, past the 128 MIDI notes, so the keys
    // start at 24 while the label still reads C2. Three octaves from C7 (96) likewise start at 84.
    // With four roll octaves, octave 7 gives 80, because 80 + 48 = 128, and there the label names
    // that very note, G#5.
    const Case cases[] = {
        { 247, 2, 2, 1, 36, "C2" },  { 248, 2, 2, 1, 36, "C2" }, { 584, 2, 2, 3, 36, "C2" },
        { 1425, 2, 2, 8, 24, "C2" }, { 400, 7, 2, 1, 96, "C7" }, { 584, 7, 2, 3, 84, "C7" },
        { 400, 7, 4, 1, 80, "G#5" }, { 60, 1, 1, 1, 24, "C1" },
    };
    for (const auto& c : cases)
    {
        synth->octaves = c.rollOctaves;
        synth->setOctave (c.octave);
        panel().setSize (c.width, 540);
        const auto k = panel().keyLayout();
        EXPECT_EQ (k.octaves, c.shown) << c.width;
        EXPECT_EQ (k.lowest, c.lowest) << c.width << " at octave " << c.octave;
        EXPECT_EQ (panel().octaveLabel.getText(), c.label) << c.width;
    }

    // The top 62 % of a black key plays it; lower, the white key under it.
    synth->octaves = 2;
    synth->setOctave (4);
    panel().setSize (800, 540);
    const auto k = panel().keyLayout();
    const float boundary = k.left + k.whiteWidth; // between C and D
    // Octave 4 starts the keys at note 60, and C# straddles the line between C and D. At 0.61 of
    // the height that line gives 61; at 0.63 one pixel to either side gives D (62) or C (60).
    EXPECT_EQ (panel().noteAt (boundary, k.top + 0.61f * k.height), 61);
    EXPECT_EQ (panel().noteAt (boundary + 1.0f, k.top + 0.63f * k.height), 62);
    EXPECT_EQ (panel().noteAt (boundary - 1.0f, k.top + 0.63f * k.height), 60);
    // A point exactly on the line between two white keys belongs to the right one, here F. The
    // same half-open rule puts the right and bottom edges outside the keys.
    EXPECT_EQ (panel().noteAt (k.left + 3.0f * k.whiteWidth, k.top + 2.0f), 65) << "no black key between E and F";
    EXPECT_EQ (panel().noteAt (k.left + k.width, k.top + 2.0f), -1) << "the right edge is outside";
    EXPECT_EQ (panel().noteAt (k.left, k.top + k.height), -1) << "the bottom edge is outside";
}

TEST_F (KeysPanelTest, StripEditorAndKeysAreLaidOutAt800By540)
{
    // From top to bottom, the editor ends at 34 + 354 = 388, a gap of 4 leads to the keys at 392,
    // and their 144 pixels leave a margin of 4 below. On the right the delete button and the
    // editor both end at 792.
    panel().setSize (800, 540);
    EXPECT_EQ (panel().patchBox.getBounds(), juce::Rectangle<int> (230, 4, 148, 26));
    EXPECT_EQ (panel().previousPatchButton.getX(), 382);
    EXPECT_EQ (panel().nextPatchButton.getX(), 408);
    EXPECT_EQ (panel().saveButton.getBounds(), juce::Rectangle<int> (696, 4, 52, 26));
    EXPECT_EQ (panel().deleteButton.getBounds(), juce::Rectangle<int> (752, 4, 40, 26));
    EXPECT_EQ (panel().octaveLabel.getBounds(), juce::Rectangle<int> (44, 4, 44, 26));
    EXPECT_EQ (panel().sh101Panel.getBounds(), juce::Rectangle<int> (4, 34, 788, 354));
    EXPECT_EQ (panel().keysTop, 392);
    EXPECT_EQ (panel().keyLayout().height, 144.0f);
    EXPECT_EQ (panel().pitchWheel.getBounds(), juce::Rectangle<int> (8, 392, 26, 144));
    EXPECT_EQ (panel().modWheel.getBounds(), juce::Rectangle<int> (38, 392, 26, 144));

    // A short panel: the editor shrinks first, to 230, then the keys to 90.
    panel().setSize (800, 34 + 230 + 4 + 94);
    // The height of 362 is the 34 above the editor, 230 for the editor, a gap of 4, 90 for the
    // keys and 4 below them, so both parts sit exactly at their minimum.
    EXPECT_EQ (panel().sh101Panel.getHeight(), 230);
    EXPECT_EQ (panel().keyLayout().height, 90.0f);

    // The pitch wheel is the first wheel child, for stored MIDI links.
    std::vector<juce::Component*> wheels;
    // The children are walked in the order they were added, so adding the mod wheel before the
    // pitch wheel would fail the check below.
    for (auto* c : panel().getChildren())
        if (dynamic_cast<PerformanceWheel*> (c) != nullptr)
            wheels.push_back (c);
    ASSERT_EQ (wheels.size(), 2u);
    EXPECT_EQ (wheels[0], &panel().pitchWheel);
    EXPECT_EQ (MidiMapOverlay::cleanTypeName (typeid (PerformanceWheel)), "PerformanceWheel");

    // Tiny sizes give no negative rectangles and no keys.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (1, 1), juce::Point<int> (70, 60) })
    {
        panel().setSize (size.x, size.y);
        for (auto* c : panel().getChildren())
        {
            EXPECT_GE (c->getWidth(), 0);
            EXPECT_GE (c->getHeight(), 0);
        }
        // With no room for keys a point must miss them cleanly instead of landing on a key of zero
        // or negative width. The picture drawn next is thrown away, as painting at these sizes
        // merely has to get through.
        EXPECT_EQ (panel().noteAt (72.0f, (float) panel().keysTop), -1);
        (void) UiTest::picture (80, 80, [this] (juce::Graphics& g) { panel().paintEntireComponent (g, true); });
    }
}

TEST_F (KeysPanelTest, DraggingAcrossKeysPlaysOneNoteAtATime)
{
    synth->setArpeggiator (true, 0, 2, 1, 0.7f); // keeps held keys and their velocities visible
    synth->setOctave (4);
    panel().setSize (800, 540);
    const auto start = whiteKey (0);
    panel().mouseDown (mouseAt (panel(), start, start));
    EXPECT_EQ (heldNotes(), std::vector<int> { 60 });
    for (int i : { 1, 2 })
    {
        panel().mouseDrag (mouseAt (panel(), whiteKey (i), start));
        // One held note after each move means the key left behind was released when the next one
        // was pressed.
        EXPECT_EQ (heldNotes().size(), 1u);
    }
    EXPECT_EQ (heldNotes(), std::vector<int> { 64 });
    // One pixel further is still the same key, so it must not sound again: the list of played
    // notes below has no second 64.
    panel().mouseDrag (mouseAt (panel(), whiteKey (2).translated (1.0f, 0.0f), start));
    panel().mouseUp (mouseAt (panel(), whiteKey (2), start));
    EXPECT_EQ (played, (std::vector<int> { 60, 62, 64 }));
    EXPECT_TRUE (heldNotes().empty());
    // The arpeggiator's table still holds each press's velocity after the release, which is why it
    // can be read here with no key held.
    for (int n : { 60, 62, 64 })
        EXPECT_FLOAT_EQ (synth->arpVelocity[(size_t) n], 0.9f);

    // Off the keys releases; back on presses again.
    panel().mouseDown (mouseAt (panel(), start, start));
    // At this size the keys start at y 392, so y 100 lies in the editor above them while the mouse
    // button stays down.
    panel().mouseDrag (mouseAt (panel(), { 400.0f, 100.0f }, start));
    EXPECT_TRUE (heldNotes().empty());
    panel().mouseDrag (mouseAt (panel(), start, start));
    EXPECT_EQ (heldNotes(), std::vector<int> { 60 });
    panel().mouseUp (mouseAt (panel(), start, start));
}

TEST_F (KeysPanelTest, WheelsDragSpringBackAndKeepMidiValues)
{
    auto& pitch = panel().pitchWheel;
    auto& mod = panel().modWheel;
    pitch.setBounds (8, 0, 26, 40); // drag range 20 px, not 14
    mod.setBounds (38, 0, 26, 40);
    const juce::Point<float> at (13, 20);

    pitch.mouseDown (mouseAt (pitch, at, at));
    // Five of the 20 pixels are a quarter of the travel. The bend runs from -1 to 1, twice the
    // normalised span, so a quarter becomes 0.5; thirty pixels overshoot and stop at 1.
    pitch.mouseDrag (mouseAt (pitch, at.translated (0, -5), at));
    EXPECT_FLOAT_EQ (synth->pitchBend.load(), 0.5f);
    pitch.mouseDrag (mouseAt (pitch, at.translated (0, -30), at));
    EXPECT_FLOAT_EQ (synth->pitchBend.load(), 1.0f);
    pitch.mouseUp (mouseAt (pitch, at.translated (0, -30), at));
    EXPECT_FLOAT_EQ (synth->pitchBend.load(), 0.0f) << "springs back";

    mod.mouseDown (mouseAt (mod, at, at));
    // The mod wheel runs from 0 to 1, so the same five pixels give 0.25 here, and releasing the
    // mouse leaves the value alone.
    mod.mouseDrag (mouseAt (mod, at.translated (0, -5), at));
    mod.mouseUp (mouseAt (mod, at.translated (0, -5), at));
    EXPECT_FLOAT_EQ (synth->modWheel.load(), 0.25f) << "stays where it was left";
    // The last argument is the click count: the second press of a double click resets the wheel
    // already on mouse down.
    mod.mouseDown (mouseAt (mod, at, at, 2));
    EXPECT_FLOAT_EQ (synth->modWheel.load(), 0.0f);

    synth->pitchBend.store (-0.4f);
    pitch.mouseDown (mouseAt (pitch, at, at, 2));
    EXPECT_FLOAT_EQ (synth->pitchBend.load(), 0.0f) << "a double click centres";

    // MIDI: a value stays; values that are not numbers are dropped.
    pitch.beginGesture();
    pitch.setNormalisedValue (0.8f);
    pitch.endGesture();
    // A normalised 0.8 is a bend of 2 * 0.8 - 1 = 0.6. Ending a gesture does not spring the wheel
    // back as mouseUp does, so a value sent over MIDI holds.
    EXPECT_NEAR (synth->pitchBend.load(), 0.6f, 1e-6f);
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : { std::nanf (""), inf, -inf })
    {
        // Infinity has to be dropped, not clamped: clamping would push the wheels to an end, and
        // the checks below expect 0.6 and 0 unchanged. A finite 1.5, in contrast, is clamped to 1.
        pitch.setNormalisedValue (bad);
        mod.setNormalisedValue (bad);
        pitch.setValue (bad);
    }
    EXPECT_NEAR (synth->pitchBend.load(), 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ (synth->modWheel.load(), 0.0f);
    mod.setNormalisedValue (1.5f);
    EXPECT_FLOAT_EQ (synth->modWheel.load(), 1.0f);
}

TEST_F (KeysPanelTest, TheTimerShowsAWheelMovedElsewhere)
{
    panel().setSize (800, 540);
    // The panel needs a window of its own here, since repaints reach a component through its peer.
    panel().addToDesktop (0);
    panel().setVisible (true);
    auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (150); };
    pump();
    // lastPaintedValue is normalised, so a centred bend of 0 is painted as 0.5 and a bend of 0.5
    // as 0.75. Both are exact in binary, which lets the loop below compare with != safely.
    ASSERT_FLOAT_EQ (panel().pitchWheel.lastPaintedValue, 0.5f);

    // The value goes straight into the atomic, past the wheel, so the refresh has to notice the
    // difference and ask for the repaint.
    synth->pitchBend.store (0.5f);
    panel().refreshKeysAndWheels();
    // The peer paints when the display is ready for it, which a loaded
    // machine can put off by more than a short pump.
    while (panel().pitchWheel.lastPaintedValue != 0.75f && testlimit::remainingMs() > 0)
        pump();
    EXPECT_FLOAT_EQ (panel().pitchWheel.lastPaintedValue, 0.75f);
    EXPECT_FLOAT_EQ (panel().modWheel.lastPaintedValue, 0.0f);
    panel().removeFromDesktop();
}

TEST_F (KeysPanelTest, AnEditorGestureIsOneUndoStepOneWriteAndMakesTheSoundCustom)
{
    panel().setSize (1200, 540);
    // Chooser ids start at 1 because 0 stands for Custom, so id 13 is factory index 12.
    panel().choose (13); // a factory patch
    ASSERT_EQ (panel().factoryIndex, 12);
    ASSERT_EQ (panel().patchBox.getSelectedId(), 13);
    // Choosing the patch may have left a step of its own; from here on just the gesture counts.
    undoSteps = 0;

    Sh101Panel::Fader* saw = nullptr;
    for (auto* c : panel().sh101Panel.getChildren())
        if (auto* f = dynamic_cast<Sh101Panel::Fader*> (c); f != nullptr && f->caption == "Saw")
            saw = f;
    ASSERT_NE (saw, nullptr);
    // A fixed size gives the fader a known travel, whatever the panel's layout made of it.
    saw->setBounds (0, 0, 34, 200);
    {
        WriteWatch watch (folder());
        // The press lands on the thumb at its present value, so the drag starts from there.
        const auto thumb = juce::Point<float> (17.0f, saw->thumbY (saw->getNormalisedValue()));
        saw->mouseDown (mouseAt (*saw, thumb, thumb));
        for (int dy = 4; dy <= 40; dy += 4)
            saw->mouseDrag (mouseAt (*saw, thumb.translated (0, (float) -dy), thumb));
        saw->mouseUp (mouseAt (*saw, thumb.translated (0, -40.0f), thumb));
        // Ten drag moves and the release must add up to a single write; saving on each move would
        // be counted here.
        EXPECT_EQ (watch.count ("roll.json"), 1);
    }
    EXPECT_EQ (undoSteps, 1);
    float stored;
    {
        const ScopedLock sl (synth->lock);
        stored = synth->patch.sh101.sawLevel;
    }
    // The edit has to arrive in three places: the editor's copy, the synth's patch and the file.
    // The file gets the wider tolerance because the number passes through text.
    EXPECT_NEAR (stored, panel().sh101Panel.settings.sawLevel, 1e-6f);
    EXPECT_NEAR (jqRaw (rollFile(), ".patch.sh101.sawLevel").getFloatValue(), stored, 1e-5f);
    EXPECT_EQ (panel().patchBox.getSelectedId(), 0) << "the chooser shows Custom";
    EXPECT_FALSE (panel().deleteButton.isEnabled());
    // getSize gives 0 for an empty file and for a missing one, so either state passes as no stored
    // choice.
    EXPECT_EQ (folder().getChildFile ("synth-patch-choice.txt").getSize(), 0);

    // Values a patch brings in out of range show clamped and are not written back.
    auto wild = KeyboardSynth::defaultSettings();
    wild.mega.algorithm = 99;
    wild.mega.operators[0].ssg = 12;
    wild.mega.voices = 0;
    // With the file gone, its mere presence at the end would show that refreshing the menu had
    // saved something.
    rollFile().deleteFile();
    {
        const ScopedLock sl (synth->lock);
        synth->patch = KeyboardSynth::sanitizeSettings (wild);
    }
    panel().refreshPatchMenu();
    EXPECT_EQ (panel().megaPanel.settings.algorithm, 7);
    EXPECT_EQ (panel().megaPanel.settings.voices, 1);
    EXPECT_FALSE (rollFile().exists());
}

TEST_F (KeysPanelTest, SwitchingModelsKeepsEachEnginesEditsAndTheSameModelAddsNoStep)
{
    panel().sh101Panel.settings.cutoff = 0.2f;
    // The three callbacks are called in the order of a real gesture, begin, change, end, so the
    // edit is bracketed as one undo step.
    panel().sh101Panel.onBeginChange();
    panel().sh101Panel.onChange (panel().sh101Panel.settings);
    panel().sh101Panel.onEndChange();
    undoSteps = 0;

    // Calling onClick directly does not toggle the button as a mouse click could, so the toggle
    // states checked below come from the panel's own refresh.
    panel().megaButton.onClick();
    EXPECT_EQ (synth->currentModel(), 2);
    EXPECT_EQ (undoSteps, 1);
    EXPECT_EQ (lastStatus(), "Mega: the FM synth. Its own patches are in the list.");
    EXPECT_TRUE (panel().megaPanel.isVisible());
    EXPECT_FALSE (panel().sh101Panel.isVisible());
    EXPECT_TRUE (panel().megaButton.getToggleState());

    auto mega = panel().megaPanel.settings;
    mega.feedback = 5;
    panel().megaPanel.onBeginChange();
    panel().megaPanel.onChange (mega);
    panel().megaPanel.onEndChange();
    undoSteps = 0;
    statuses.clear();
    panel().megaButton.onClick();
    EXPECT_EQ (undoSteps, 0) << "Mega while Mega is current";
    EXPECT_TRUE (statuses.empty());

    panel().model101Button.onClick();
    EXPECT_EQ (lastStatus(), "101: the analog synth.");
    EXPECT_TRUE (panel().model101Button.getToggleState());
    // The lock is held to the end of the test and must come after the last call into the panel or
    // synth: a SpinLock is not re-entrant, so a call that takes it again would hang.
    const ScopedLock sl (synth->lock);
    EXPECT_EQ (synth->patch.model, 1);
    // The patch carries the settings of both engines side by side, and switching models changes
    // which one is current without touching the other's edits.
    EXPECT_FLOAT_EQ (synth->patch.sh101.cutoff, 0.2f);
    EXPECT_EQ (synth->patch.mega.feedback, 5);
}

TEST_F (KeysPanelTest, StepsFromCustomAndDeletesToTheTrashOrSaysItCouldNot)
{
    // From "Custom", next loads Init and previous the last entry.
    panel().sh101Panel.settings.cutoff = 0.3f;
    panel().applySh101Settings (panel().sh101Panel.settings);
    panel().refreshPatchMenu();
    ASSERT_EQ (panel().patchBox.getSelectedId(), 0);
    panel().nextPatchButton.onClick();
    EXPECT_EQ (panel().patchBox.getSelectedId(), 1);
    // Stepping forward loaded Init, so the sound is edited once more to get back to Custom before
    // the backward step is tried.
    panel().sh101Panel.settings.cutoff = 0.3f;
    panel().applySh101Settings (panel().sh101Panel.settings);
    panel().refreshPatchMenu();
    ASSERT_EQ (panel().patchBox.getSelectedId(), 0);
    const auto file = synth->patchFolder().getChildFile ("FX/Zap.ovxpatch");
    {
        auto s = KeyboardSynth::defaultSettings();
        s.sh101.cutoff = 0.11f;
        ASSERT_TRUE (KeyboardSynth::writePatchFile (file, KeyboardSynth::sanitizeSettings (s)));
    }
    // The file was written behind the panel's back, so the list has to be rebuilt before the step
    // backwards can find it.
    panel().refreshPatchMenu();
    panel().previousPatchButton.onClick();
    ASSERT_EQ (panel().currentFile, file) << "the last entry of the list";
    EXPECT_TRUE (panel().deleteButton.isEnabled());

    TempFolder home;
    {
        // The trash cannot be made under a plain file: the delete is refused.
        const auto blocker = home / "blocker";
        blocker.replaceWithText ("x");
        // The trash is looked for below XDG_DATA_HOME, which here names a plain file, so no folder
        // can be made in it. The patch must then stay on disk and stay selected, not be erased for
        // good.
        ScopedEnv env ("XDG_DATA_HOME", blocker.getFullPathName());
        panel().deleteButton.onClick();
        EXPECT_EQ (lastStatus(), "Could not delete Zap.");
        EXPECT_EQ (panel().currentFile, file);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_TRUE (panel().deleteButton.isEnabled());
    }
    // Declared after the home folder, this is destroyed first, so the variable is restored before
    // the folder it names goes away.
    ScopedEnv env ("XDG_DATA_HOME", home.folder.getFullPathName());
    panel().deleteButton.onClick();
    EXPECT_EQ (lastStatus(), "Deleted Zap.");
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE ((home / "Trash/files/Zap.ovxpatch").existsAsFile());
    EXPECT_EQ (panel().currentFile, juce::File());
    EXPECT_FALSE (panel().deleteButton.isEnabled());
    statuses.clear();
    // The delete above cleared currentFile, so a direct call finds no file and must return without
    // a status text.
    panel().deletePatch();
    EXPECT_TRUE (statuses.empty()) << "nothing to delete";
}

TEST_F (KeysPanelTest, KeysAndWheelsArePaintedInThePalette)
{
    synth->setOctave (4);
    synth->modWheel.store (1.0f);
    panel().setSize (800, 540);
    synth->noteOn (62, 0.9f); // D, a white key
    synth->noteOn (61, 0.9f); // C#, a black key
    const auto image = UiTest::snapshot (panel());
    const auto k = panel().keyLayout();
    const int top = panel().keysTop;
    // Positions are in white key widths: 2.5 is the middle of the third white key, while a whole
    // number is the line between two keys, where a black key sits. A fraction of 0.3 stays within
    // the black keys' 0.62.
    auto at = [&] (float whiteIndex, float fraction)
    {
        return juce::Point<int> ((int) (k.left + k.whiteWidth * whiteIndex), (int) (k.top + k.height * fraction));
    };
    const std::vector<juce::Point<int>> points {
        at (2.5f, 0.9f),                // E: idle white
        at (1.5f, 0.9f),                // D: held white
        at (4.0f, 0.3f),                // F#: idle black
        at (1.0f, 0.3f),                // C#: held black
        { 0, 300 },                     // border
        { 51, top + 60 },               // mod wheel slot
        { 51, top + 8 },                // its bar at the top for 1
    };
    const auto px = UiTest::pixelsAt (image, points);
    EXPECT_EQ (px[0], 0xffc5cacfu) << UiTest::hex (px[0]);
    EXPECT_EQ (px[1], 0xffe7e9eau) << UiTest::hex (px[1]);
    EXPECT_EQ (px[2], 0xff0c0c0cu) << UiTest::hex (px[2]);
    EXPECT_EQ (px[3], 0xff6e7681u) << UiTest::hex (px[3]);
    EXPECT_EQ (px[4], 0xff22282au) << UiTest::hex (px[4]);
    EXPECT_EQ (px[5], 0xff1c2126u) << UiTest::hex (px[5]);
    EXPECT_EQ (px[6], 0xffe7e9eau) << UiTest::hex (px[6]);

    synth->modWheel.store (0.0f);
    // A second snapshot is needed, as the first image keeps the old wheel position. Checking the
    // top spot as well proves that the bar moved and did not merely grow down the slot.
    const auto low = UiTest::pixelsAt (UiTest::snapshot (panel()), { { 51, top + 120 }, { 51, top + 8 } });
    EXPECT_EQ (low[0], 0xffe7e9eau) << "the bar sits at the slot's bottom for 0";
    EXPECT_NE (low[1], 0xffe7e9eau);
}

// The audio thread renders 16 voices while a fader of the 101 editor moves
// at 1000 steps a second: it never allocates.
TEST (KeysPanelAudio, EditsNeverAllocateOnTheAudioThread)
{
    // The start value of -1 makes the test fail if the tool never reports an exit code. The check
    // runs as a separate program, so allocations made by the test process do not enter its count.
    int exitCode = -1;
    const auto tool = juce::File (ORVEX_BINARY_DIR).getChildFile ("tools/synth_editor_alloc_check");
    const auto output = TestTools::run ({ tool.getFullPathName(), "1000" }, &exitCode);
    EXPECT_EQ (exitCode, 0) << output;
    // The number of edits is checked too, because a run that made none could report zero
    // allocations without having tested anything.
    EXPECT_TRUE (output.contains ("edits 1000")) << output;
    EXPECT_TRUE (output.contains ("allocations 0")) << output;
}
