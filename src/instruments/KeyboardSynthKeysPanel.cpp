// The keys panel: the control strip, the hosted editor of the current
// model, the pitch and mod wheels and the on-screen keys; the edits the
// editors hand over, the model switch and the patch file's deletion.

#include "instruments/KeyboardSynthPanels.h"
#include "desktop/Trash.h"
#include "ui/DrawingHelpers.h"

#include <algorithm>
#include <cmath>

using ScopedLock = juce::SpinLock::ScopedLockType;

// Adds to the module style that the button never takes keyboard focus, so a click leaves the focus
// where it was.
void styleDarkButton (juce::TextButton& button)
{
    styleModuleButton (button);
    button.setWantsKeyboardFocus (false);
    button.setMouseClickGrabsKeyboardFocus (false);
}

namespace
{
const juce::String keysUp = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb2"));
const juce::String keysDown = juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xbc"));
// Semitones of the seven white keys above the octave's first note. Where two neighbours are one
// semitone apart, there is no black key between them.
constexpr int keysWhiteSteps[7] = { 0, 2, 4, 5, 7, 9, 11 };

// Reads the two-word mask from getHeldNotes. Notes outside 0 to 127 count as not held, so a layout
// that runs past the top note never reads beyond the mask.
bool keysNoteHeld (const std::uint64_t* mask, int note)
{
    return note >= 0 && note <= 127 && ((mask[note >> 6] >> (note & 63)) & 1u) != 0;
}
} // namespace

//==============================================================================
KeyboardSynth::KeysPanel::KeysPanel (KeyboardSynth& owner) : synth (owner)
{
    // An opaque component has to cover its whole area itself, which paint does by filling it
    // first.
    setOpaque (true);
    // Holds references, so the loop below sets up the panel's own buttons and not copies.
    struct Strip
    {
        juce::TextButton& button;
        juce::String text, tip;
    };
    const Strip strip[] = {
        { octaveDownButton, keysDown, "Move the keyboard down one octave." },
        { octaveUpButton, keysUp, "Move the keyboard up one octave." },
        { previousPatchButton, keysUp, "The patch above in the list." },
        { nextPatchButton, keysDown, "The patch below in the list." },
        { saveButton, "Save", "Save this sound as a patch, in the folder you pick." },
        { deleteButton, "Del", "Delete the selected patch file. Built-in sounds stay." },
        { model101Button, "101", "The 101: an analog mono synth with a resonant filter, made polyphonic." },
        { megaButton, "Mega", "Mega: a four-operator FM synth on the chip of the 16-bit consoles of the early 90s." },
    };
    for (const auto& s : strip)
    {
        s.button.setButtonText (s.text);
        s.button.setTooltip (s.tip);
        styleDarkButton (s.button);
    }
    octaveDownButton.onClick = [this] { synth.setOctave (synth.octave.load() - 1); };
    octaveUpButton.onClick = [this] { synth.setOctave (synth.octave.load() + 1); };
    previousPatchButton.onClick = [this] { stepPatch (-1); };
    nextPatchButton.onClick = [this] { stepPatch (1); };
    saveButton.onClick = [this] { savePatch(); };
    deleteButton.onClick = [this] { deletePatch(); };
    model101Button.onClick = [this] { setModel (1); };
    megaButton.onClick = [this] { setModel (2); };

    patchBox.setTextWhenNothingSelected ("Custom");
    patchBox.setTooltip ("Patches: Init, then a folder for each kind of sound with the built-in sounds and your own. "
                         "The bottom of the list exports, imports, and manages the patch folder.");
    patchBox.setWantsKeyboardFocus (false);
    patchBox.setMouseClickGrabsKeyboardFocus (false);
    patchBox.onChange = [this] { patchChosen(); };

    octaveLabel.setJustificationType (juce::Justification::centred);
    octaveLabel.setFont (juce::Font (15.0f));
    octaveLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe7e9ea));
    octaveLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    octaveLabel.setInterceptsMouseClicks (false, false);

    // A drag in an editor is one change: begin and end bracket it, each move in between is applied
    // at once, and the state is saved only at the end.
    sh101Panel.onBeginChange = [this] { synth.beginChange(); };
    sh101Panel.onChange = [this] (const Sh101::Settings& s) { applySh101Settings (s); };
    sh101Panel.onEndChange = [this] { synth.endChange(); synth.saveState(); };
    megaPanel.onBeginChange = [this] { synth.beginChange(); };
    megaPanel.onChange = [this] (const Mega::Settings& s) { applyMegaSettings (s); };
    megaPanel.onEndChange = [this] { synth.endChange(); synth.saveState(); };

    pitchWheel.springsBack = true;
    pitchWheel.setTooltip ("Pitch wheel. Drag up or down to bend; it springs back when let go. The Bender section sets how far.");
    // The wheel works in 0 to 1 and the bend in -1 to 1, so 0.5 is the centre. A wheel at 0.25
    // stores -0.5, which reads back as 0.25.
    pitchWheel.getValue = [this] { return synth.pitchBend.load() * 0.5f + 0.5f; };
    pitchWheel.setValue = [this] (float v)
    {
        // Checked before the clamp, because std::clamp passes NaN on and it would end up in the
        // bend.
        if (std::isfinite (v))
            synth.pitchBend.store (std::clamp (2.0f * v - 1.0f, -1.0f, 1.0f));
    };
    modWheel.setTooltip ("Mod wheel. Adds LFO vibrato; the Bender section's Mod sets how much at full. Double-click returns it to 0.");
    modWheel.getValue = [this] { return synth.modWheel.load(); };
    modWheel.setValue = [this] (float v)
    {
        if (std::isfinite (v))
            synth.modWheel.store (std::clamp (v, 0.0f, 1.0f));
    };

    // The children's order names the controls in stored MIDI links.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &octaveDownButton, &octaveUpButton, &patchBox, &previousPatchButton, &nextPatchButton, &saveButton,
             &deleteButton, &octaveLabel, &sh101Panel })
        addAndMakeVisible (c);
    // Added without being shown, yet it still takes its place in the children's order between the
    // other editor and the model buttons.
    addChildComponent (megaPanel);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &model101Button, &megaButton, &pitchWheel, &modWheel })
        addAndMakeVisible (c);

    refreshPatchMenu();
}

KeyboardSynth::KeysPanel::~KeysPanel()
{
    // A key still held by the mouse would sound on, since no mouseUp reaches a panel that is gone.
    if (heldNote >= 0)
        synth.noteOff (heldNote);
    if (dialog != nullptr)
        delete dialog.getComponent();
}

//==============================================================================
int KeyboardSynth::KeysPanel::KeyLayout::whiteNote (int i) const noexcept
{
    // Counts white keys from the lowest: with lowest 48, key 9 is one octave and two white keys
    // up, 48 + 12 + 4 = 64.
    return lowest + 12 * (i / 7) + keysWhiteSteps[i % 7];
}

// Gives the black key on the left edge of white key i, or -1. It exists only where the two white
// keys are two semitones apart: from 48, key 1 gives 49, but key 3 (52 to 53) gives none.
int KeyboardSynth::KeysPanel::KeyLayout::blackNoteBefore (int i) const noexcept
{
    if (i < 1 || i >= whiteCount())
        return -1;
    const int below = whiteNote (i - 1);
    return whiteNote (i) - below == 2 ? below + 1 : -1;
}

// Works out the keys' geometry from the panel's size and the current octave. Painting and hit
// testing both call it, so what is drawn and what is played agree.
KeyboardSynth::KeysPanel::KeyLayout KeyboardSynth::KeysPanel::keyLayout() const
{
    const int W = getWidth(), H = getHeight();
    KeyLayout k;
    k.top = (float) keysTop;
    k.width = (float) std::max (W - 80, 0);
    k.height = H - keysTop < 4 ? 0.0f : (float) (std::min (H - keysTop, 152) - 4);
    // One octave for each 168 pixels beyond the first 80, from 1 to 8: a width of 584 gives 504 /
    // 168 = 3.
    k.octaves = W < 248 ? 1 : std::min ((W - 80) / 168, 8);
    k.whiteWidth = k.width / (float) k.whiteCount();
    const int rollOctaves = std::clamp (synth.octaves, 1, 4);
    const int b0 = std::clamp (12 * synth.octave.load() + 12, 0, 128 - 12 * rollOctaves);
    // Pulls the range down so that the drawn octaves fit below note 120. Octave 7 asks for 96, but
    // with three octaves drawn the lowest key becomes 84.
    k.lowest = std::max (std::min (b0, 120 - 12 * k.octaves), 0);
    return k;
}

int KeyboardSynth::KeysPanel::noteAt (float x, float y) const
{
    const auto k = keyLayout();
    if (x < k.left || x >= k.left + k.width || y < k.top || y >= k.top + k.height)
        return -1;
    const float g = k.whiteWidth;
    // Black keys lie over the white ones in the upper 62 percent, so they are tested first there.
    if (y < k.top + 0.62f * k.height)
        for (int i = 1; i < k.whiteCount(); ++i)
        {
            const int black = k.blackNoteBefore (i);
            // A black key is 0.62 of a white key wide and centred on the edge between two. With
            // white keys of 24 pixels it reaches 7.44 to each side. Paint uses the same fractions,
            // so change both together.
            const float left = k.left + g * (float) i - 0.31f * g;
            // A black key above 127 gives -1 and does not fall through to the white key beneath
            // it.
            if (black >= 0 && x >= left && x < left + 0.62f * g)
                return black <= 127 ? black : -1;
        }
    // The clamp keeps a float rounding at the far right edge from naming a key past the last one.
    const int i = std::clamp ((int) std::floor ((x - k.left) / g), 0, k.whiteCount() - 1);
    const int note = k.whiteNote (i);
    return note < 128 ? note : -1;
}

//==============================================================================
void KeyboardSynth::KeysPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int h = std::min (std::max (H - 8, 0), 26);
    int left = 8, right = std::max (W - 8, 8);
    // The strip is filled from both ends towards the middle; a null component leaves a gap. Each
    // width is cut to what remains, so in a narrow panel later controls shrink to nothing and do
    // not overlap.
    auto fromLeft = [&] (juce::Component* c, int width)
    {
        const int w = std::clamp (width, 0, std::max (right - left, 0));
        if (c != nullptr)
            c->setBounds (left, 4, w, h);
        left += w;
    };
    auto fromRight = [&] (juce::Component* c, int width)
    {
        const int w = std::clamp (width, 0, std::max (right - left, 0));
        right -= w;
        if (c != nullptr)
            c->setBounds (right, 4, w, h);
    };
    fromLeft (&octaveDownButton, 28);
    fromLeft (nullptr, 8);
    fromLeft (&octaveLabel, 44);
    fromLeft (nullptr, 10);
    fromLeft (&octaveUpButton, 28);
    fromLeft (nullptr, 8);
    fromLeft (&model101Button, 38);
    fromLeft (nullptr, 2);
    fromLeft (&megaButton, 48);
    fromLeft (nullptr, 8);
    // The right end is placed before the patch box, because the box's width depends on what is
    // left between the two ends.
    fromRight (&deleteButton, 40);
    fromRight (nullptr, 4);
    fromRight (&saveButton, 52);
    fromRight (nullptr, 6);
    fromLeft (&patchBox, std::min (std::max (right - left - 52, 0), 148));
    fromLeft (nullptr, 4);
    fromLeft (&previousPatchButton, 24);
    fromLeft (nullptr, 2);
    fromLeft (&nextPatchButton, 24);

    const int editorTop = 4 + h + 4;
    const int below = std::max (H - editorTop, 0);
    // Shares the height between editor and keys. Up to 324 pixels the keys' part is 94; then the
    // editor stays at 230 until that part reaches 152, and beyond this the editor takes the rest.
    // So 200 gives the editor 106, 350 gives 230 and 400 gives 248.
    const int E = std::clamp (std::max (below - 152, std::min (below, 324) - 94), 0, below);
    const juce::Rectangle<int> editor (4, editorTop, std::max (W - 12, 0), E);
    sh101Panel.setBounds (editor);
    megaPanel.setBounds (editor);
    keysTop = editorTop + E + std::min (below - E, 4);

    // Needs keysTop from the line above, since keyLayout measures the keys' height from it.
    const int K = (int) keyLayout().height;
    pitchWheel.setBounds (8, keysTop, 26, K);
    modWheel.setBounds (38, keysTop, 26, K);
}

void KeyboardSynth::KeysPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    const auto k = keyLayout();
    std::uint64_t held[2] { 0, 0 };
    // One snapshot serves the whole painting, so white and black keys show the same moment.
    synth.getHeldNotes (held);
    const float gw = k.whiteWidth;
    if (k.height > 0.0f && gw > 0.0f)
    {
        const juce::Font nameFont (11.0f);
        for (int i = 0; i < k.whiteCount(); ++i)
        {
            const int note = k.whiteNote (i);
            const juce::Rectangle<float> key (k.left + gw * (float) i + 1.0f, k.top, std::max (gw - 2.0f, 1.0f), k.height);
            g.setColour (juce::Colour (keysNoteHeld (held, note) ? 0xffe7e9ea : 0xffc5cacf));
            g.fillRect (key);
            // Names only the first key of each octave, and only when the keys are wide enough for
            // the text.
            if (i % 7 == 0 && gw > 18.0f)
            {
                g.setColour (juce::Colour (0xff14181c));
                g.setFont (nameFont);
                const float nameHeight = std::min (k.height, 14.0f);
                g.drawText (KeyboardSynth::noteName (std::clamp (note, 0, 127)),
                            key.withTrimmedTop (k.height - nameHeight), juce::Justification::centred, false);
            }
        }
        // Drawn after all the white keys, which would otherwise paint over them.
        for (int i = 1; i < k.whiteCount(); ++i)
        {
            const int black = k.blackNoteBefore (i);
            if (black < 0)
                continue;
            g.setColour (juce::Colour (keysNoteHeld (held, black) ? 0xff6e7681 : 0xff0c0c0c));
            g.fillRect (k.left + gw * (float) i - 0.31f * gw, k.top, 0.62f * gw, 0.62f * k.height);
        }
    }
    g.setColour (juce::Colour (0xff22282a));
    g.drawRect (getLocalBounds(), 1);
}

// Compares the held notes with those last lit and asks for a repaint only where something changed.
// The result tells the caller whether there was anything to show.
bool KeyboardSynth::KeysPanel::refreshKeysAndWheels()
{
    bool repainted = false;
    std::uint64_t held[2] { 0, 0 };
    synth.getHeldNotes (held);
    if (held[0] != litHeld[0] || held[1] != litHeld[1])
    {
        litHeld[0] = held[0];
        litHeld[1] = held[1];
        const auto k = keyLayout();
        // Only the keys' area is repainted, rounded outwards to whole pixels so no edge keeps its
        // old colour.
        if (k.width > 0.0f && k.height > 0.0f)
            repaint (juce::Rectangle<float> (k.left, k.top, k.width, k.height).getSmallestIntegerContainer());
        repainted = true;
    }
    // A wheel is painted only while the panel shows: a hidden one's move
    // waits for its next paint.
    for (auto* wheel : { &pitchWheel, &modWheel })
        if (wheel->movedSincePaint())
        {
            wheel->repaint();
            repainted = repainted || TimerRest::shownInTree (*this);
        }
    return repainted;
}

// Only asks whether a wheel waits to be painted, without starting a repaint. A panel that is not
// showing answers no.
bool KeyboardSynth::KeysPanel::wheelMoved() const
{
    if (! TimerRest::shownInTree (*this))
        return false;
    for (auto* wheel : { &pitchWheel, &modWheel })
        if (wheel->movedSincePaint())
            return true;
    return false;
}

//==============================================================================
void KeyboardSynth::KeysPanel::mouseDown (const juce::MouseEvent& e)
{
    const int n = noteAt (e.position.x, e.position.y);
    // Dragging within one key changes nothing, so the note is not struck again with each mouse
    // move.
    if (n == heldNote)
        return;
    if (heldNote >= 0)
        synth.noteOff (heldNote);
    // Off the keys this is -1: the old note has been stopped and nothing new starts until the
    // mouse is back on a key.
    heldNote = n;
    if (n >= 0)
        synth.noteOn (n, 0.9f);
}

// Dragging is handled like a new press, so the mouse can glide from key to key.
void KeyboardSynth::KeysPanel::mouseDrag (const juce::MouseEvent& e) { mouseDown (e); }

void KeyboardSynth::KeysPanel::mouseUp (const juce::MouseEvent&)
{
    if (heldNote >= 0)
        synth.noteOff (heldNote);
    heldNote = -1;
}

//==============================================================================
void KeyboardSynth::KeysPanel::deletePatch()
{
    // Without a patch file behind the current sound there is nothing to delete.
    if (currentFile == juce::File() || ! currentFile.existsAsFile())
        return;
    // Taken now because currentFile is cleared before the closing message uses the name.
    const auto name = currentFile.getFileNameWithoutExtension();
    // The file goes to the trash, where the user can take it back; a refused
    // move keeps the choice and says so.
    if (! Trash::moveToTrash (currentFile))
    {
        synth.rollStatus ("Could not delete " + name + ".");
        return;
    }
    currentFile = juce::File();
    synth.rollStatus ("Deleted " + name + ".");
    refreshPatchMenu();
}

// Drops the link to the chosen patch once its sound is edited. It runs after each edit, so it
// returns early when the sound is already custom and the choice is not stored again with every
// move.
void KeyboardSynth::KeysPanel::markCustom()
{
    if (factoryIndex < 0 && currentFile == juce::File())
        return;
    factoryIndex = -1;
    currentFile = juce::File();
    storePatchChoice();
    selectedId = 0;
    refreshing = true;
    // With no item selected the box shows its "Custom" text.
    patchBox.setSelectedItemIndex (-1, juce::dontSendNotification);
    refreshing = false;
    deleteButton.setEnabled (false);
}

void KeyboardSynth::KeysPanel::setModel (int model)
{
    // Any value other than 2 means the 101.
    const int wanted = model == 2 ? 2 : 1;
    // Choosing the current model again refreshes the menu but opens no change and saves nothing.
    if (wanted == synth.currentModel())
    {
        refreshPatchMenu();
        return;
    }
    synth.beginChange();
    Settings copy;
    {
        const ScopedLock sl (synth.lock);
        copy = synth.patch;
    }
    // Only the model number is set on the copy. The patch carries the settings of both models side
    // by side, so a switch does not replace one with the other.
    copy.model = wanted;
    copy = KeyboardSynth::sanitizeSettings (copy);
    {
        const ScopedLock sl (synth.lock);
        // Storing and applying share one lock, so no other holder of it meets a new patch that the
        // engines have not been given yet.
        synth.patch = copy;
        synth.applySettings();
    }
    synth.endChange();
    synth.saveState();
    // The choice belonged to the other model, so it is cleared before the menu is built again.
    factoryIndex = -1;
    currentFile = juce::File();
    refreshPatchMenu();
    synth.rollStatus (wanted == 2 ? "Mega: the FM synth. Its own patches are in the list." : "101: the analog synth.");
}

namespace
{
// Copies the live patch, lets the edit change the copy and stores it back
// cleaned; the lock is held only to copy and to store and apply.
template <typename Edit>
void keysStorePatch (KeyboardSynth& synth, Edit&& edit)
{
    KeyboardSynth::Settings copy;
    {
        const ScopedLock sl (synth.lock);
        copy = synth.patch;
    }
    edit (copy);
    // Values from an editor are cleaned before they reach the live patch, and while the lock is
    // free.
    copy = KeyboardSynth::sanitizeSettings (copy);
    const ScopedLock sl (synth.lock);
    synth.patch = copy;
    synth.applySettings();
}
} // namespace

// Puts the editor's settings in the 101's part of the patch and makes it the current model; the
// Mega part is kept. It opens no change and saves nothing, as the panel's begin and end callbacks
// do that around it.
void KeyboardSynth::KeysPanel::applySh101Settings (const Sh101::Settings& s)
{
    keysStorePatch (synth, [&s] (Settings& copy)
    {
        copy.sh101 = s;
        copy.model = 1;
    });
    markCustom();
}

// The same path for the Mega part, with the 101's settings left as they are.
void KeyboardSynth::KeysPanel::applyMegaSettings (const Mega::Settings& s)
{
    keysStorePatch (synth, [&s] (Settings& copy)
    {
        copy.mega = s;
        copy.model = 2;
    });
    // Comes after the store, because the edited sound no longer matches the patch named in the
    // list.
    markCustom();
}
