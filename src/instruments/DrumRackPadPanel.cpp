/*
 * Draws the grid of pads and turns mouse actions and drops into calls on the rack. The buttons
 * keep only hover and drag flags; sample, name, note and selection are asked from the rack
 * whenever they are needed. Sound files, clips and other pads can be dropped on a pad, and the
 * last two are told apart by the "clip:" or "pad:" at the start of the drag description.
 */
#include "instruments/DrumRack.h"
#include "instruments/DrumRackPanels.h"

#include "base/TextNumbers.h"
#include "audio/AudioFileHelpers.h"

#include <algorithm>
#include <sys/stat.h>

// ---- Dropped files --------------------------------------------------------------

namespace
{
    // A regular file (links followed) with a sound extension: a pipe or a
    // device named like a sound file would block the reader.
    bool isDroppableSound (const juce::File& f)
    {
        if (! MainHelpers::isSoundFile (f))
            return false;
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }
}

// Returns the first usable sound in the order of the paths, or an empty string. A folder stands
// for the first sound directly inside it, by natural file order; its subfolders are not searched,
// and a folder without sounds passes the turn to the next path.
juce::String findDroppedAudioFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        // juce::File expects an absolute path, so anything else, such as dropped text, is left out
        // before one is built.
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File f (path);
        if (f.isDirectory())
        {
            auto files = f.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
            std::sort (files.begin(), files.end(), MainHelpers::naturalFileOrder);
            for (const auto& child : files)
                if (isDroppableSound (child))
                    return child.getFullPathName();
        }
        else if (isDroppableSound (f))
        {
            return f.getFullPathName();
        }
    }
    return {};
}

juce::String padNoteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (note < 0 || note > 127)
        return {};
    // Octaves are counted so that note 60 is C4: 60 % 12 = 0 gives "C" and 60 / 12 - 1 gives 4.
    // Note 0 is therefore C-1.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

// ---- Pad button -----------------------------------------------------------------

DrumRack::PadButton::PadButton (DrumRack& owner, int padIndex) : rack (owner), index (padIndex) {}

DrumRack::PadButton::~PadButton() = default;

// The item numbers are the ones menuChosen switches on, so the two must be changed together. They
// start at 1 because a menu closed without a choice reports 0.
juce::PopupMenu DrumRack::PadButton::padMenu() const
{
    const bool loaded = rack.padRecord (index).sample != nullptr;
    juce::PopupMenu menu;
    menu.addItem (1, "Edit", loaded);
    menu.addItem (2, "Clear", loaded);
    menu.addItem (3, "Clear all", rack.hasAnySample());
    menu.addSeparator();
    menu.addItem (4, "Learn MIDI note");
    menu.addItem (5, "Forget MIDI note", rack.getPadNote (index) >= 0);
    return menu;
}

void DrumRack::PadButton::menuChosen (int id)
{
    switch (id)
    {
        case 1: if (rack.onPadEdit) rack.onPadEdit (index); break;
        case 2: rack.clearPad (index); break;
        case 3: rack.clearAllPads(); break;
        case 4: if (rack.onLearnPadNote) rack.onLearnPadNote (index); break;
        case 5: rack.forgetPadNote (index); break; // tells the owner and repaints the pads
        default: break;
    }
}

void DrumRack::PadButton::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
    {
        rack.selectPad (index);
        // The menu returns at once and answers later, when this button may already be gone; the
        // safe pointer is then null and the choice is dropped.
        padMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                 [safe = juce::Component::SafePointer<PadButton> (this)] (int id)
                                 {
                                     if (safe != nullptr && id > 0)
                                         safe->menuChosen (id);
                                 });
        return;
    }
    dragStarted = false;
    rack.selectPad (index);
    if (rack.padRecord (index).sample != nullptr)
        rack.hitPad (index, 1.0f);
}

// Starts a drag once the mouse has moved 8 pixels with a loaded pad under it. This is called for
// each movement, so dragStarted keeps one gesture from starting several drags.
void DrumRack::PadButton::mouseDrag (const juce::MouseEvent& e)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (dragStarted)
    {
        if (container != nullptr && container->isDragAndDropActive())
            return;
        // The flag is still set but no drag is running, so the earlier drag is over and a new one
        // may begin.
        dragStarted = false;
    }
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown() || e.getDistanceFromDragStart() < 8 || container == nullptr
        || container->isDragAndDropActive())
        return;
    // Works on a copy of the pad's record, so the test and the drawn name belong to the same
    // moment.
    const auto record = rack.padRecord (index);
    if (record.sample == nullptr)
        return;

    dragStarted = true;
    juce::Image image (juce::Image::ARGB, 96, 28, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff16181a));
        g.setColour (juce::Colour (0xffe7e9ea));
        g.setFont (juce::Font (13.0f));
        g.drawText (record.name, 6, 0, 84, 28, juce::Justification::centred, true);
    }
    // describedPad reads the pad number back from this text when the drag reaches another button.
    container->startDragging ("pad:" + juce::String (index), this, juce::ScaledImage (image, 1.0), true);
}

void DrumRack::PadButton::mouseUp (const juce::MouseEvent&)
{
    dragStarted = false;
}

void DrumRack::PadButton::paint (juce::Graphics& g)
{
    const auto record = rack.padRecord (index);
    const bool loaded = record.sample != nullptr;
    const bool selected = rack.getSelectedPad() == index;
    // A flash wins over the loaded colour, and that one over the empty colour, so a hit shows on
    // any pad.
    g.fillAll (juce::Colour (rack.padFlashTicks (index) > 0 ? 0xff2a2e32 : loaded ? 0xff16181a : 0xff0c0c0c));
    g.setColour (juce::Colour (hover || selected ? 0xffe7e9ea : 0xff2a2e32));
    g.drawRect (getLocalBounds(), selected ? 2 : 1);
    g.setColour (juce::Colour (0xffe7e9ea));
    g.setFont (juce::Font (12.5f));
    g.drawText (loaded ? record.name : juce::String (index + 1), getLocalBounds().reduced (4), juce::Justification::centred, true);
    const int note = rack.getPadNote (index);
    if (note >= 0 && note <= 127)
    {
        g.setColour (juce::Colour (0xff9197a1));
        g.setFont (juce::Font (10.0f));
        g.drawText (padNoteName (note), 4, 2, getWidth() - 8, getHeight() - 4, juce::Justification::topLeft, false);
    }
}

bool DrumRack::PadButton::isInterestedInFileDrag (const juce::StringArray& files)
{
    return findDroppedAudioFile (files).isNotEmpty();
}

void DrumRack::PadButton::fileDragEnter (const juce::StringArray&, int, int)
{
    hover = true;
    repaint();
}

void DrumRack::PadButton::fileDragExit (const juce::StringArray&)
{
    hover = false;
    repaint();
}

void DrumRack::PadButton::filesDropped (const juce::StringArray& files, int, int)
{
    hover = false;
    repaint();
    // The search is made again at the drop, because the result found while hovering is not kept.
    const auto path = findDroppedAudioFile (files);
    if (path.isEmpty())
        return;
    juce::String error;
    if (! rack.loadFileToPad (index, juce::File (path), error) && error.isNotEmpty())
        rack.reportStatus (error);
}

namespace
{
    // The pad a "pad:" description names, or -1 when it names none.
    int describedPad (const juce::String& description)
    {
        const auto rest = description.fromFirstOccurrenceOf ("pad:", false, false);
        // Asking for a digit first refuses "pad:" and "pad:-1" before the number is read; "pad:3"
        // gives 3.
        if (rest.isEmpty() || ! juce::CharacterFunctions::isDigit (rest[0]))
            return -1;
        const int n = TextNumbers::leadingInt (rest);
        return n >= 0 && n < DrumRack::numPads ? n : -1;
    }
}

bool DrumRack::PadButton::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.startsWith ("clip:"))
        return true;
    if (text.startsWith ("pad:"))
    {
        const int from = describedPad (text);
        // A pad does not accept itself, so letting go over the starting pad changes nothing.
        return from >= 0 && from != index;
    }
    return false;
}

void DrumRack::PadButton::itemDragEnter (const SourceDetails&)
{
    hover = true;
    repaint();
}

void DrumRack::PadButton::itemDragExit (const SourceDetails&)
{
    hover = false;
    repaint();
}

void DrumRack::PadButton::itemDropped (const SourceDetails& details)
{
    hover = false;
    repaint();
    const auto text = details.description.toString();
    if (text.startsWith ("pad:"))
    {
        const int from = describedPad (text);
        if (from >= 0 && from != index)
            rack.movePad (from, index);
        return;
    }
    // The 5 is the length of "clip:"; what follows is handed on as it stands.
    if (text.startsWith ("clip:") && rack.onClipToPad)
        rack.onClipToPad (index, text.substring (5));
}

// ---- Rack panel -------------------------------------------------------------------

DrumRack::RackPanel::RackPanel (DrumRack& owner) : rack (owner)
{
    setOpaque (true);
    for (int i = 0; i < numPads; ++i)
    {
        pads[(size_t) i] = std::make_unique<PadButton> (rack, i);
        addAndMakeVisible (*pads[(size_t) i]);
    }
}

DrumRack::RackPanel::~RackPanel() = default;

void DrumRack::RackPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void DrumRack::RackPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    const int hh = juce::jmax (0, h - 12);
    const int ww = juce::jmax (8, w);
    // The largest square that fits both ways. The 12 is three gaps of 4 between four pads. At 300
    // by 212, hh is 200, the height allows (200 - 12) / 4 = 47 and the width 70, so s is 47 and
    // the grid starts at 46, 6. The lower limits keep sizes positive in a tiny panel.
    const int s = juce::jmin (juce::jmax (1, (hh - 12) / 4), juce::jmax (1, (ww - 20) / 4));
    const int left = juce::jmax (0, (ww - 4 * s - 20) / 2);
    const int top = juce::jmax (0, (hh - 4 * s - 12) / 2) + 6;
    for (int i = 0; i < numPads; ++i)
        pads[(size_t) i]->setBounds (left + (i % 4) * (s + 4), top + (i / 4) * (s + 4), s, s);
}

void DrumRack::RackPanel::repaintPadButtons()
{
    for (auto& p : pads)
        p->repaint();
}
