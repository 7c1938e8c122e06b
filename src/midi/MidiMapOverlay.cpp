/*
 * Links MIDI keys and controllers to knobs and sliders on screen, and draws the map mode in which
 * links are made. takeMidi() runs on the MIDI thread and just queues a key with its value. On the
 * message thread tick() empties that queue, and handleValue() either links the armed control or
 * moves the linked ones. The threads share the queue, the learning flag and a locked copy of the
 * linked keys, while the links themselves belong to the message thread. A link names its control
 * by a path of class names and positions, so it can be stored as text and looked up again.
 */
#include "midi/MidiMapOverlay.h"
#include "ui/MidiMappable.h"
#include "ui/Accents.h"
#include "ui/SharedWidgets.h"

#include <cmath>

#include <algorithm>
#include <cxxabi.h>
#include <cstdlib>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace
{
    bool isControl (juce::Component* c)
    {
        return dynamic_cast<MidiMappable*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr;
    }

    float readNormalised (juce::Component* c)
    {
        if (auto* m = dynamic_cast<MidiMappable*> (c))
            return m->getNormalisedValue();
        // Uses the slider's travel rather than its raw value, so a skewed slider reads 0.5 at the
        // middle of its track.
        if (auto* s = dynamic_cast<juce::Slider*> (c))
            return (float) s->valueToProportionOfLength (s->getValue());
        return 0.0f;
    }

    // Classes that were once declared inside the main component: their path
    // steps keep the names stored links already use ("MainComponentEqPanel",
    // "MainComponentDrivePanelWaveMenu").
    bool wasMainComponentMember (const juce::String& demangled)
    {
        static const juce::StringArray names {
            "ArpPanel", "BeatPanel", "ChainPanel", "ClipChip", "CompKnob", "CompPanel", "DrivePanel",
            "DynamicsPanel", "EqPanel", "FxPanel", "GlitchPanel", "LimitPanel", "LufsPanel", "MasterPanel",
            "MetronomeKnob", "ScopePanel", "SpectrumPanel", "TempoBox", "TempoPanel", "TunerPanel", "VocoderPanel"
        };
        // The outermost class decides, so "DrivePanel::WaveMenu" matches through "DrivePanel". A
        // name without "::" is compared whole.
        return names.contains (demangled.upToFirstOccurrenceOf ("::", false, false));
    }
}

MidiMapOverlay::MidiMapOverlay (juce::Component& rootComponent) : root (&rootComponent)
{
    // The overlay takes clicks itself. hitTest() then narrows this to the lit controls.
    setInterceptsMouseClicks (true, false);
    setWantsKeyboardFocus (false);
    startTimer (30);
}

MidiMapOverlay::~MidiMapOverlay()
{
    // Open gestures are closed so that no control is left in a drag. This looks controls up from
    // the root, which therefore has to outlive the overlay.
    rest.stop();
    endAllGestures();
    armed = nullptr;
}

//==============================================================================
// MIDI thread.

bool MidiMapOverlay::isLinkedKey (int key) const noexcept
{
    // The MIDI thread searches this copy of the keys instead of the links, which the message
    // thread may be changing.
    const juce::SpinLock::ScopedLockType sl (idsLock);
    return std::find (linkedKeys.begin(), linkedKeys.end(), key) != linkedKeys.end();
}

bool MidiMapOverlay::takeMidi (const juce::MidiMessage& message)
{
    int key = 0;
    float value = 0.0f;
    if (message.isController())
    {
        key = controllerKey (message.getChannel(), message.getControllerNumber());
        value = (float) message.getControllerValue() / 127.0f;
    }
    else if (message.isNoteOn (false))
    {
        // A note-on with velocity 0 does not come here. It counts as a release and is handled by
        // the next branch.
        key = noteKey (message.getChannel(), message.getNoteNumber());
        value = (float) message.getVelocity() / 127.0f;
    }
    else if (message.isNoteOff (true))
    {
        // A linked key's release is swallowed: it never reaches an instrument.
        return isLinkedKey (noteKey (message.getChannel(), message.getNoteNumber()));
    }
    else
    {
        return false;
    }

    // Unlinked keys and controllers go on to the instruments unless a
    // control waits for its key.
    if (! learning.load() && ! isLinkedKey (key))
        return false;

    // Asking for one slot gives it in one of the two blocks. When the queue is full both sizes are
    // 0 and the value is dropped, but the message still counts as taken and does not reach an
    // instrument.
    int start1, size1, start2, size2;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 > 0)
        fifoData[(size_t) start1] = { key, value };
    else if (size2 > 0)
        fifoData[(size_t) start2] = { key, value };
    fifo.finishedWrite (size1 + size2);
    return true;
}

//==============================================================================
// Message thread.

void MidiMapOverlay::status (const juce::String& text)
{
    if (onStatus)
        onStatus (text);
}

void MidiMapOverlay::publishLinkIds()
{
    // The list is built before the lock is taken, so the MIDI thread does not wait for memory to
    // be allocated.
    std::vector<int> keys;
    keys.reserve (links.size());
    for (auto& link : links)
        keys.push_back (link.key);
    {
        const juce::SpinLock::ScopedLockType sl (idsLock);
        linkedKeys.swap (keys);
    }
    // The old vector is freed here, outside the lock.
}

void MidiMapOverlay::linksChanged()
{
    // The MIDI thread's copy is updated before the owner is told, so the new links already work
    // when the callbacks run.
    publishLinkIds();
    if (onLinksChanged)
        onLinksChanged (linksToString());
    if (onChanged)
        onChanged();
}

void MidiMapOverlay::endGesture (Link& link)
{
    // Cleared first, so a link whose control has gone does not stay open and get tried again on
    // each tick.
    link.gestureOpen = false;
    auto* control = findControl (link.path);
    if (auto* m = dynamic_cast<MidiMappable*> (control))
        m->endGesture();
    else if (auto* s = dynamic_cast<juce::Slider*> (control))
    {
        // In JUCE the virtual drag method and the onDragEnd function are separate, so both are
        // called to match the pair used at the start in applyValue().
        s->stoppedDragging();
        if (s->onDragEnd)
            s->onDragEnd();
    }
}

void MidiMapOverlay::endAllGestures()
{
    for (auto& link : links)
        if (link.gestureOpen)
            endGesture (link);
}

void MidiMapOverlay::tick()
{
    bool linked = false;
    // The count is taken once. Values that arrive during the loop wait for the next tick, so a
    // busy controller cannot hold the message thread here.
    const int ready = fifo.getNumReady();
    for (int i = 0; i < ready; ++i)
    {
        int start1, size1, start2, size2;
        fifo.prepareToRead (1, start1, size1, start2, size2);
        // The entry is copied before finishedRead(), because the MIDI thread may reuse the slot
        // after that.
        const auto entry = fifoData[(size_t) (size1 > 0 ? start1 : start2)];
        fifo.finishedRead (size1 + size2);
        const auto before = links.size();
        const bool wasLearning = learning.load();
        handleValue (entry.key, entry.value);
        // The number of links alone is not enough: giving a linked control another key removes one
        // link and adds one. The end of learning shows that case.
        linked = linked || (wasLearning && ! learning.load()) || links.size() != before;
    }

    const double now = clock();
    bool gestureOpen = false;
    for (auto& link : links)
    {
        // A controller sends no message when it is let go, so a pause of gestureEndMs since the
        // last value ends the gesture.
        if (link.gestureOpen && now - link.lastMoveMs >= gestureEndMs)
            endGesture (link);
        gestureOpen = gestureOpen || link.gestureOpen;
    }

    if (mapMode)
    {
        // A new link is drawn at once. Otherwise every third tick repaints, which lets the
        // outlines follow controls that move, appear or vanish.
        if (linked)
            repaint();
        else if (++tickCount % 3 == 0)
            repaint();
    }
    rest.tick (ready > 0 || gestureOpen || mapMode);
}

void MidiMapOverlay::handleValue (int key, float value)
{
    if (learning.load() && armed != nullptr)
    {
        const auto path = pathOf (armed.get());
        if (path.isEmpty())
            return;   // the control stays armed

        // Has to come before links are erased, as an erased link could no longer close its
        // gesture.
        endAllGestures();
        // Removes links of the same control and links of the same key, so learning leaves one key
        // per control and one control per key. With A on CC 1 and B on CC 2, linking A to CC 2
        // removes both and leaves A on CC 2.
        links.erase (std::remove_if (links.begin(), links.end(),
                                     [&] (const Link& l) { return l.path == path || l.key == key; }),
                     links.end());
        links.push_back ({ key, path, false, 0.0 });
        linksChanged();
        // Learning ends after the new key is published. In the other order there would be a moment
        // when the key is neither learned nor linked, and its messages would go on to the
        // instruments.
        learning.store (false);
        armed = nullptr;
        status ("Linked " + linkLabel (key) + ". Click another lit control to link more, or click Map to finish.");
        return;
    }

    const bool isNote = (key & noteFlag) != 0;
    // Notes switch a control on the press, so a value of 0 must not switch it back.
    if (isNote && value <= 0.0f)
        return;
    const double now = clock();
    for (auto& link : links)
        if (link.key == key)
            applyValue (link, value, isNote, now);
}

void MidiMapOverlay::applyValue (Link& link, float value, bool isNote, double now)
{
    // The control is looked up again for each value, so no pointer is kept that could outlive it.
    // If it is not there the value is dropped, but the link stays and works again once the path
    // leads to a control.
    auto* control = findControl (link.path);
    if (control == nullptr)
        return;

    auto* mappable = dynamic_cast<MidiMappable*> (control);
    auto* slider = dynamic_cast<juce::Slider*> (control);
    // The gesture opens before the first value and stays open while values keep coming, so a whole
    // knob turn counts as one drag. tick() closes it.
    if (! link.gestureOpen)
    {
        if (mappable != nullptr)
            mappable->beginGesture();
        else if (slider != nullptr)
        {
            slider->startedDragging();
            if (slider->onDragStart)
                slider->onDragStart();
        }
        link.gestureOpen = true;
    }

    // A note ignores its velocity and flips the control: at 0.3 it goes to 1, and the next press
    // takes it to 0.
    if (isNote)
        value = readNormalised (control) < 0.5f ? 1.0f : 0.0f;

    // A control that is both kinds is treated as MidiMappable, the same order as in
    // readNormalised() and endGesture(). A slider gets the value as a share of its travel, and its
    // listeners run before this call returns, inside the open gesture.
    if (mappable != nullptr)
        mappable->setNormalisedValue (value);
    else if (slider != nullptr)
        slider->setValue (slider->proportionOfLengthToValue (juce::jlimit (0.0, 1.0, (double) value)),
                          juce::sendNotificationSync);
    // Restarts the pause that tick() measures. It is set after the value, so the link counts as
    // active from its latest move.
    link.lastMoveMs = now;
}

void MidiMapOverlay::setMapMode (bool on)
{
    if (on == mapMode)
        return;
    mapMode = on;
    rest.wake();
    // A control waiting for its key is dropped both on entering and on leaving map mode, so
    // learning does not carry over.
    armed = nullptr;
    learning.store (false);
    setVisible (on);
    if (on)
    {
        // The false keeps keyboard focus where it was.
        toFront (false);
        status ("Map: click a lit knob or slider, then move a knob, fader, or key on your MIDI device. "
                "Right-click a lit control to unlink it.");
    }
    else
    {
        status ("Map off. " + linkCountText());
    }
    repaint();
}

void MidiMapOverlay::clearLinks()
{
    // Gestures need their links to find the controls, so they are closed before the list is
    // emptied.
    endAllGestures();
    links.clear();
    linksChanged();
    status ("Every MIDI link is gone.");
    repaint();
}

void MidiMapOverlay::linksFromString (const juce::String& text)
{
    // Replaces the links with those in a stored text of "key=path" parts joined by "|", the form
    // linksToString() writes. Parts that do not fit are skipped and the rest still load.
    links.clear();
    for (auto& part : juce::StringArray::fromTokens (text, "|", {}))
    {
        const int eq = part.indexOfChar ('=');
        if (eq < 0)
            continue;
        const auto keyText = part.substring (0, eq).trim();
        const auto path = part.substring (eq + 1).trim();
        // Keys are 13 bits: 0..8191. Anything else, or a path without a step, is skipped.
        if (keyText.isEmpty() || keyText.length() > 4 || ! keyText.containsOnly ("0123456789"))
            continue;
        // At most four digits get this far, so the number cannot overflow. 9999 passes the digit
        // test and is turned away by the range test below.
        const int key = keyText.getIntValue();
        if (key > 0x1fff || ! path.containsChar (':'))
            continue;
        links.push_back ({ key, path, false, 0.0 });
    }
    // Publishes the keys without calling onLinksChanged, so loading links is not reported as an
    // edit.
    publishLinkIds();
}

juce::String MidiMapOverlay::linksToString() const
{
    juce::StringArray parts;
    for (auto& link : links)
        parts.add (juce::String (link.key) + "=" + link.path);
    return parts.joinIntoString ("|");
}

juce::String MidiMapOverlay::linkCountText() const
{
    if (links.empty())
        return "No MIDI links yet.";
    return juce::String ((int) links.size()) + (links.size() == 1 ? " control is" : " controls are") + " linked to MIDI.";
}

juce::String MidiMapOverlay::linkLabel (int key)
{
    // The low eight bits hold the number and the next four the channel, with 16 stored as 0. Key
    // 263 is 1 * 256 + 7 and reads "CC 7", as channel 1 is left out. Key 7 has channel bits 0 and
    // reads "CC 7 ch16".
    const int number = key & 0xff;
    const int channelBits = (key >> 8) & 15;
    const int channel = channelBits == 0 ? 16 : channelBits;
    // The last argument sets the octave of middle C, so note 60 reads "C3".
    juce::String text = (key & noteFlag) != 0 ? juce::MidiMessage::getMidiNoteName (number, true, true, 3)
                                              : "CC " + juce::String (number);
    if (channel != 1)
        text << " ch" << channel;
    return text;
}

juce::String MidiMapOverlay::cleanTypeName (const std::type_info& type)
{
    // Paths are resolved for every value a link applies: each class is
    // demangled once (message thread only).
    static std::unordered_map<std::type_index, juce::String> known;
    const auto found = known.find (std::type_index (type));
    if (found != known.end())
        return found->second;
    int status = 0;
    char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
    // If demangling fails the raw type name is used, so the class still has a name to match by.
    juce::String name (status == 0 && demangled != nullptr ? demangled : type.name());
    // The demangler allocates its result with malloc, so it is released with free, which accepts
    // null.
    std::free (demangled);
    if (wasMainComponentMember (name))
        name = "MainComponent" + name;
    // Takes out the characters that separate steps, indexes and links, so a class name cannot
    // break a path apart. "DrivePanel::WaveMenu" ends up as "MainComponentDrivePanelWaveMenu".
    return known[std::type_index (type)] = name.removeCharacters (" .:/|");
}

juce::String MidiMapOverlay::pathOf (juce::Component* component) const
{
    if (component == nullptr || component == root)
        return {};
    juce::StringArray steps;
    // Climbs from the control to the root and puts each step in front, so the path reads from the
    // root down.
    for (auto* c = component; c != root; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        if (parent == nullptr)
            return {};   // not inside the root
        const auto name = cleanTypeName (typeid (*c));
        // The index counts earlier siblings with the same class name, so the third juce::Slider in
        // a parent is "juceSlider:2". Reordering such siblings or renaming a class makes stored
        // paths lead elsewhere or nowhere.
        int index = 0;
        for (auto* sibling : parent->getChildren())
        {
            if (sibling == c)
                break;
            if (cleanTypeName (typeid (*sibling)) == name)
                ++index;
        }
        steps.insert (0, name + ":" + juce::String (index));
    }
    return steps.joinIntoString ("/");
}

juce::Component* MidiMapOverlay::findControl (const juce::String& path) const
{
    if (path.isEmpty())
        return nullptr;
    juce::Component* c = root;
    for (auto& step : juce::StringArray::fromTokens (path, "/", {}))
    {
        const int colon = step.indexOfChar (':');
        if (colon < 0)
            return nullptr;
        const auto name = step.substring (0, colon);
        int wanted = step.substring (colon + 1).getIntValue();
        juce::Component* next = nullptr;
        // Follows one step of the path, the reverse of pathOf(). The count goes down only on a
        // matching name, so an index of 2 passes over two matches and takes the third.
        for (auto* child : c->getChildren())
            if (cleanTypeName (typeid (*child)) == name && wanted-- == 0)
            {
                next = child;
                break;
            }
        if (next == nullptr)
            return nullptr;
        c = next;
    }
    // A path that ends at something other than a control gives null, so callers need no check of
    // their own.
    return c != root && isControl (c) ? c : nullptr;
}

std::vector<MidiMapOverlay::Lit> MidiMapOverlay::collectLitControls() const
{
    std::vector<Lit> result;
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            // Leaves out the overlay itself, and skips hidden components together with their
            // children.
            if (child == this || ! child->isVisible())
                continue;
            if (isControl (child) && child->isEnabled() && child->isShowing())
            {
                auto area = getLocalArea (child, child->getLocalBounds());
                // Cuts the area down by each parent below the root, so a control scrolled out of
                // view is not lit or clickable where it cannot be seen.
                for (auto* up = child->getParentComponent(); up != nullptr && up != root; up = up->getParentComponent())
                    area = area.getIntersection (getLocalArea (up, up->getLocalBounds()));
                // A visible remainder under 5 pixels either way is too small to click and is left
                // out.
                if (area.getWidth() >= 5 && area.getHeight() >= 5)
                    result.push_back ({ child, area });
                // Parts inside a lit or clipped control, such as a slider's text box, are not
                // searched. A disabled control does not stop here, and its children are searched.
                continue;
            }
            walk (*child);
        }
    };
    walk (*root);
    return result;
}

void MidiMapOverlay::paint (juce::Graphics& g)
{
    if (! mapMode)
        return;
    const auto accent = Accents::colour (Accents::Slot::MidiMap);
    const juce::Font badgeFont (10.5f);
    for (auto& lit : collectLitControls())
    {
        const bool isArmed = lit.control == armed.get();
        // Links are matched by path, as in the rest of the class, so the badge belongs to the
        // control a value would move.
        const auto path = pathOf (lit.control);
        const Link* link = nullptr;
        for (auto& l : links)
            if (l.path == path)
            {
                link = &l;
                break;
            }
        // The half pixel puts the outline on pixel centres, where thin lines look sharp. The sizes
        // stop at 0.
        const auto box = juce::Rectangle<float> ((float) lit.area.getX() + 0.5f, (float) lit.area.getY() + 0.5f,
                                                 juce::jmax (0.0f, (float) lit.area.getWidth() - 1.0f),
                                                 juce::jmax (0.0f, (float) lit.area.getHeight() - 1.0f));
        // An armed control is the brightest, then a linked one, then one without a link.
        g.setColour (accent.withAlpha (isArmed ? 0.32f : link != nullptr ? 0.26f : 0.12f));
        g.fillRoundedRectangle (box, 4.0f);
        if (isArmed)
            g.setColour (accent.brighter (0.4f));
        else
            g.setColour (accent.withAlpha (link != nullptr ? 1.0f : 0.75f));
        g.drawRoundedRectangle (box, 4.0f, isArmed ? 2.4f : link != nullptr ? 1.6f : 1.1f);

        if (link != nullptr)
        {
            const auto text = linkLabel (link->key);
            // The badge is as wide as its text plus 4 pixels on either side, even where that is
            // wider than the control.
            const float w = std::ceil (measureText (badgeFont, text).getWidth()) + 8.0f;
            const juce::Rectangle<float> badge ((float) lit.area.getX(), (float) lit.area.getY(), w, 13.0f);
            g.setColour (juce::Colour (0xff0c0c0c));
            g.fillRoundedRectangle (badge, 3.0f);
            g.setColour (accent);
            g.setFont (badgeFont);
            g.drawText (text, badge, juce::Justification::centred, false);
        }
    }
}

bool MidiMapOverlay::hitTest (int x, int y)
{
    if (! mapMode)
        return false;
    // Claims the mouse over lit controls alone, so clicks elsewhere go through to the components
    // below and the rest of the window still works in map mode.
    for (auto& lit : collectLitControls())
        if (lit.area.contains (x, y))
            return true;
    return false;
}

void MidiMapOverlay::mouseDown (const juce::MouseEvent& event)
{
    if (! mapMode)
        return;
    juce::Component* control = nullptr;
    // Where lit areas overlap, the first one found wins, as in hitTest().
    for (auto& lit : collectLitControls())
        if (lit.area.contains (event.getPosition()))
        {
            control = lit.control;
            break;
        }
    if (control == nullptr)
        return;

    // JUCE counts only the right button as a popup click on Linux.
    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
    {
        // The link is about to be erased, so its gesture has to be closed while it can still be
        // found.
        endAllGestures();
        const auto path = pathOf (control);
        const auto before = links.size();
        links.erase (std::remove_if (links.begin(), links.end(), [&] (const Link& l) { return l.path == path; }),
                     links.end());
        // Listeners and the status line hear of it only if a link was removed. A right-click on an
        // unlinked control just repaints.
        if (links.size() != before)
        {
            linksChanged();
            status ("Unlinked that control.");
        }
        repaint();
        return;
    }

    // Without an open input nothing could finish the learning, so the control is not armed and an
    // earlier one is released. If hasInput is not set, an input is assumed.
    if (hasInput && ! hasInput())
    {
        armed = nullptr;
        learning.store (false);
        status (noInputText);
        repaint();
        return;
    }
    armed = control;
    // Lets takeMidi() queue keys that are not linked yet. Clicking another lit control before a
    // key arrives moves the arming to that one.
    learning.store (true);
    status ("Now move a knob, fader, or key on your MIDI device.");
    repaint();
}
