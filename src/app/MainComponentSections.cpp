// The section table: limits and default heights of the 35 sections, their
// stored heights and open order, and the stacking of the open sections in the
// work area.
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/TextNumbers.h"
#include "clips/TunerPanel.h"
#include "clips/analysis/SpectrumPanel.h"
#include "effects/ArpPanel.h"
#include "effects/DeviceButtons.h"
#include "effects/DrivePanel.h"
#include "effects/DynamicsPanel.h"
#include "effects/EqPanel.h"
#include "effects/FxPanel.h"
#include "effects/GlitchPanel.h"
#include "effects/VocoderPanel.h"
#include "mixer/MasterPanel.h"
#include "mixer/MixerPanel.h"
#include "instruments/DrumRackPanels.h"
#include "instruments/KeyboardSynthPanels.h"
#include "midi/XyFilterPanel.h"
#include "transport/ArrangeView.h"
#include "transport/BeatPanel.h"
#include "transport/TempoPanel.h"
#include "ui/LayoutParts.h"
#include "ui/SectionHeights.h"
#include "ui/SharedWidgets.h"

#include <climits>

namespace
{
    // Heights and inset of one section in pixels. workDefault is the fallback height in the work
    // area, moduleDefault the one used by sectionHeight; both count when no usable height is
    // stored. The row's position in the table is the section number, so rows must not be
    // reordered.
    struct SectionRow
    {
        int minimum, maximum, workDefault, inset, moduleDefault;
        const char* button;   // device button text; null for window parts and empty sections
    };

    // -1: the section is never placed in the work area.
    constexpr SectionRow sectionTable[MainComponent::numSections] {
        { 36, 60, 44, 8, 44, "Tempo" },          // 0
        { 72, 220, 120, 8, 120, "Tuner" },       // 1
        { 72, 1600, 170, 8, 170, "Spectrum" },   // 2
        { 320, 1600, 440, 8, 440, "EQ" },        // 3
        { 72, 300, 164, 8, 164, "FX" },          // 4
        { 72, 200, 190, 8, 140, "Glitch" },      // 5
        { 128, 220, 160, 8, 140, "Vocoder" },    // 6
        { 72, 1600, -1, 8, 140, nullptr },       // 7
        { 72, 1600, -1, 8, 140, nullptr },       // 8
        { 160, 220, 172, 8, 172, "Color" },      // 9
        { 72, 1600, 148, 8, 148, "MIDI" },       // 10
        { 180, 220, 140, 0, 140, "Looper" },     // 11
        { 72, 1600, 340, 0, 140, "Arrange" },    // 12
        { 230, 1600, 0, 8, 0, "Mixer" },         // 13: the mixer's own height
        { 120, 1600, 460, 0, 460, "Drums" },     // 14
        { 220, 1600, 248, 0, 248, "Edit" },      // 15
        { 120, 1600, 300, 0, 300, "Seq" },       // 16
        { 320, 1600, 540, 0, 540, "Synth" },     // 17
        { 120, 1600, 300, 0, 300, "Piano" },     // 18
        { 72, 200, 176, 8, 176, "Dynamics" },    // 19
        { 240, 1600, 430, 8, 430, "Sampler" },   // 20
        { 200, 320, 250, 8, 250, "Filter" },     // 21
        { 72, 1600, -1, 0, 460, nullptr },       // 22 Browser
        { 120, 1600, -1, 0, 360, nullptr },      // 23 Clips
        { 100, 1600, 128, 0, 128, nullptr },     // 24 Wave
        { 72, 1600, -1, 8, 140, nullptr },       // 25
        { 40, 40, -1, 0, 40, nullptr },          // 26 Inputs/Outputs
        { 72, 1600, -1, 8, 140, nullptr },       // 27
        { 54, 54, -1, 0, 54, nullptr },          // 28 Playback
        { 72, 1600, -1, 8, 140, nullptr },       // 29
        { 170, 420, 300, 8, 300, "Master" },     // 30
        { 80, 80, -1, 0, 80, nullptr },          // 31 Export
        { 72, 1600, -1, 8, 140, nullptr },       // 32
        { 72, 1600, -1, 8, 140, nullptr },       // 33
        { 72, 1600, -1, 8, 140, nullptr },       // 34
    };

    // Guards the arrays indexed by section number; callers may pass any int.
    bool inTable (int s) noexcept { return s >= 0 && s < MainComponent::numSections; }

    // These six sections have their own hidden flags instead of a device button, and
    // sectionComponent gives them a component only when they are docked outside the work area.
    bool isWindowPart (int s) noexcept
    {
        return s == 22 || s == 23 || s == 24 || s == 26 || s == 28 || s == 31;
    }

    // isSectionOpen answers false for these whatever deviceOpen says. The arranger is the
    // exception, because it is answered there before this list is asked.
    bool isNeverOpen (int s) noexcept
    {
        switch (s)
        {
            case 7: case 8: case 12: case 17: case 25: case 27: case 29: case 32: case 33: case 34:
                return true;
            default:
                return false;
        }
    }

    // The stacking order of the work area before the open order sorts it.
    constexpr int workAreaOrder[] { 15, 20, 0, 1, 2, 3, 4, 5, 6, 19, 30, 9, 10, 21, 11, 12, 13, 14, 16, 17, 18 };
}

// A number outside the table gets a general answer instead of an error: 72 here, 1600 as maximum
// and 8 as inset.
int MainComponent::sectionMinimum (int section)
{
    return inTable (section) ? sectionTable[section].minimum : 72;
}

int MainComponent::sectionMaximum (int section)
{
    return inTable (section) ? sectionTable[section].maximum : 1600;
}

// Applied on both sides: with a content width of 800, an inset of 8 leaves the panel 784.
int MainComponent::sectionInset (int section)
{
    return inTable (section) ? sectionTable[section].inset : 8;
}

int MainComponent::mixerPanelHeight() const
{
    // The mixer has no arranger-track strips: its section is always 318 px.
    return 318;
}

// The mixer has to be asked for first, because its table row holds 0 as the default height.
int MainComponent::moduleDefaultHeight (int section) const
{
    if (section == sectionMixer)
        return mixerPanelHeight();
    return inTable (section) ? sectionTable[section].moduleDefault : 140;
}

// A stored height below the minimum, including 0, counts as not set and gives the default, which
// is returned without being limited. Tempo (36 to 60, default 44) turns a stored 30 into 44 and a
// stored 200 into 60.
int MainComponent::sectionHeightLimits (int section, int defaultHeight) const
{
    if (! inTable (section))
        return defaultHeight;
    const int stored = sectionHeights[section];
    const auto& row = sectionTable[section];
    if (stored < row.minimum)
        return defaultHeight;
    return juce::jlimit (row.minimum, row.maximum, stored);
}

// Height of the MIDI section by its open tab. Nothing stored gives 148; with tab 0 and the
// arpeggiator controls that becomes 148 + 182 + 32 = 362, and with tab 3 it is 360 + 32 = 392. The
// additions come after the limit of 1600, so the result can exceed it.
int SectionHeights::midiSection (int stored, int openTab, bool arpControls)
{
    int c = stored < 72 ? 148 : juce::jmin (stored, 1600);
    if (openTab == 3)
        c = juce::jmax (c, 360);
    else if (openTab == 1 || openTab == 2 || openTab == 4)
        c = juce::jmax (c, 150);
    else if (openTab == 0 && arpControls)
        c += 182;
    return c + 32;
}

namespace
{
    // The Tuner's Auto-Tune tab and the FX panel's tall layouts raise their
    // section to the panel's own minimum height.
    int withPanelMinimum (int section, int height, const MainComponent::TunerPanel* tuner,
                          const MainComponent::FxPanel* fx)
    {
        if (section == MainComponent::sectionTuner && tuner != nullptr && tuner->autoTuneShown)
            return juce::jmax (height, 168);
        if (section == MainComponent::sectionFx && fx != nullptr)
        {
            // This is the width from the previous layout, as heights are worked out before the
            // bounds are set. A width of 0, as after the section was closed, does not count as
            // narrow.
            const int width = fx->getWidth();
            if (fx->expanded || (fx->shownKind == 1 && width >= 1 && width <= 511))
                return juce::jmax (height, 250);
        }
        return height;
    }

    // When "Description" is the clip table's last visible column it takes up
    // the rest of the table's width (at least 200 px).
    void fillDescriptionColumn (juce::TableListBox& table, int width)
    {
        // Must match the id the \"Description\" column has in the table header. If another column
        // is the last visible one, or none is visible, the widths are left alone.
        constexpr int descriptionColumn = 10;
        auto& header = table.getHeader();
        const int visibleColumns = header.getNumColumns (true);
        if (visibleColumns == 0 || header.getColumnIdOfIndex (visibleColumns - 1, true) != descriptionColumn)
            return;
        const int current = header.getColumnWidth (descriptionColumn);
        // Free space may be negative, which shrinks the column again. In a width of 1000 with a
        // scroll bar of 8, columns totalling 900 and an outline of 1, the spare is 90, so a column
        // of 250 becomes 340.
        const juce::int64 spare = (juce::int64) width - table.getViewport()->getScrollBarThickness()
                                  - header.getTotalWidth() - 2 * table.getOutlineThickness();
        const int wanted = (int) juce::jlimit<juce::int64> (200, INT_MAX / 4, current + spare);
        if (wanted != current)
            header.setColumnWidth (descriptionColumn, wanted);
    }
}

// The height by the module rules, with moduleDefault as fallback. Wave, MIDI and the three fixed
// rows are settled in the switch; the others go through their table limits and may then be raised
// by their panel's own minimum.
int MainComponent::sectionHeight (int section)
    const
{
    switch (section)
    {
        case sectionWave:
        {
            const int stored = sectionHeights[section];
            return stored < 100 ? 128 : juce::jmin (stored, 1600);
        }
        // These three are fixed, so a height stored for them has no effect.
        case sectionIo:        return 40;
        case sectionTransport: return 54;
        case sectionExport:    return 80;
        case sectionArp:
            return SectionHeights::midiSection (sectionHeights[section], midiToolsPanel.section,
                                                arpPanel != nullptr && arpPanel->patternShown);
        default:
            break;
    }
    return withPanelMinimum (section, sectionHeightLimits (section, moduleDefaultHeight (section)),
                             tunerPanel.get(), fxPanel.get());
}

// Differs from sectionHeight mainly in the fallback: with nothing stored, the Vocoder is 160 high
// here and 140 by the module rules. layoutWorkArea and estimatedWorkHeight both take their heights
// from here, which keeps the estimate in step with the layout.
int MainComponent::workSectionHeight (int section) const
{
    if (section == sectionArp)
        return sectionHeight (section);
    if (! inTable (section))
        return 140;
    if (sectionTable[section].workDefault < 0 || section == sectionWave)
        return sectionHeight (section); // the window parts keep their module rules
    const int fallback = section == sectionMixer ? mixerPanelHeight() : juce::jmax (0, sectionTable[section].workDefault);
    return withPanelMinimum (section, sectionHeightLimits (section, fallback), tunerPanel.get(), fxPanel.get());
}

// Looper and Arrange have buttons that are members of their own; the others live in deviceButtons.
// Null means the section has no button. The casts let const callers such as moduleTitle share this
// lookup.
juce::TextButton* MainComponent::deviceButton (int section) const
{
    if (section == sectionBeat)
        return const_cast<juce::TextButton*> (&looperButton);
    if (section == sectionArrange)
        return const_cast<juce::TextButton*> (&arrangeButton);
    return inTable (section) ? deviceButtons[(size_t) section].get() : nullptr;
}

// Whether the section is meant to be shown. A device can be open here while its panel does not
// exist yet, so the layout also checks sectionComponent for null.
bool MainComponent::isSectionOpen (int section) const
{
    // The arranger's panel opens only from its "Arrange" button.
    if (section == sectionArrange)
        return arrangeSectionShown && arrangeView != nullptr;
    if (! inTable (section) || isNeverOpen (section))
        return false;
    switch (section)
    {
        case sectionBrowser:   return ! browserHidden;
        case sectionClips:     return ! clipsHidden;
        case sectionWave:      return ! waveHidden;
        case sectionIo:        return ! ioHidden;
        case sectionTransport: return ! transportHidden;
        case sectionExport:    return ! exportHidden;
        default:
            // wire: the devices' own open flags as their panels land (EQ,
            // FX, mixer, drum rack and keyboard synth panel flags).
            return deviceOpen[section];
    }
}

// The component that stands for a section, or null when there is none to place. The result is not
// const, so that layout code can move what a const lookup finds.
juce::Component* MainComponent::sectionComponent (int section) const
{
    if (! inTable (section))
        return nullptr;
    auto* self = const_cast<MainComponent*> (this);
    if (isWindowPart (section))
    {
        // Zone 4 is the work area, which places the window parts itself. Without modular mode, or
        // in that zone, they therefore have no component to hand out here.
        if (! modularMode || moduleHandles.size() <= section || moduleHandles[section]->zone == 4)
            return nullptr;
        switch (section)
        {
            case sectionBrowser:   return browserHidden ? nullptr : &self->browserSlot;
            case sectionClips:     return &self->clipTable;
            case sectionWave:      return &self->docks[0];
            case sectionIo:        return &self->docks[1];
            case sectionExport:    return &self->docks[2];
            case sectionTransport: return &self->docks[3];
            default:               return nullptr;
        }
    }
    // Several of these come from pointers that are null until the panel is built; callers must be
    // ready for that.
    switch (section)
    {
        case sectionTempo:   return tempoPanel.get();
        case sectionTuner:   return tunerPanel.get();
        case sectionSpectrum: return spectrumPanel.get();
        case sectionBeat:    return beatPanel.get();
        case sectionArrange: return arrangeView.get();
        case sectionDrums:   return &self->drumRack.rackPanel();
        case sectionEdit:    return &self->drumRack.editPanel();
        case sectionSeq:     return &self->drumRack.seqPanel();
        case sectionSampler: return &self->samplePiano;
        case sectionEq:      return eqPanel.get();
        case sectionFx:      return fxPanel.get();
        case sectionGlitch:  return glitchPanel.get();
        case sectionVocoder: return vocoderPanel.get();
        case sectionDynamics: return dynamicsPanel.get();
        case sectionDrive:   return drivePanel.get();
        case sectionRoll:    return keyboardSynth.getRollPanel();
        case sectionArp:     return &self->midiToolsPanel;
        case sectionFilter:  return xyFilterPanel.get();
        case sectionMaster:  return masterPanel.get();
        case sectionMixer:   return mixerPanel.get();
        default:             return nullptr;
    }
}

// The window parts have fixed names. A device is named after its button, so changing the button's
// text also changes the title; \"Device\" remains for sections without a button or text.
juce::String MainComponent::moduleTitle (int section) const
{
    switch (section)
    {
        case sectionBrowser:   return "Browser";
        case sectionClips:     return "Clips";
        case sectionWave:      return "Wave";
        case sectionIo:        return "Inputs/Outputs";
        case sectionTransport: return "Playback";
        case sectionExport:    return "Export";
        default:
            break;
    }
    if (auto* button = deviceButton (section))
        if (button->getButtonText().isNotEmpty())
            return button->getButtonText();
    return "Device";
}

// Stores the wish within 0 to 1600; the section's own limits are applied when the height is read.
// Storing 0 brings the default back, as it lies below each minimum in the table.
void MainComponent::setSectionHeight (int section, int height)
{
    if (! inTable (section))
        return;
    sectionHeights[section] = juce::jlimit (0, 1600, height);
    fitZoneToModules (section);
    resized();
}

//==============================================================================
namespace
{
    // Ranks the positive open numbers 1..n in their order (equal numbers
    // share a rank); returns the highest rank.
    int renumberOpenOrder (int (&order)[MainComponent::numSections])
    {
        // Sorts section numbers rather than the order itself, so each rank can be written back to
        // its section. Open numbers 0, 7, 3, 7, 0 become 0, 2, 1, 2, 0, and 2 is returned.
        int ranked[MainComponent::numSections];
        for (int i = 0; i < MainComponent::numSections; ++i)
            ranked[i] = i;
        std::stable_sort (std::begin (ranked), std::end (ranked), [&order] (int a, int b) { return order[a] < order[b]; });
        int counter = 0, previous = 0;
        for (int i : ranked)
        {
            // Zero means never opened; such sections sort to the front and stay at zero.
            if (order[i] <= 0)
                continue;
            if (order[i] != previous)
                ++counter;
            // The old number has to be kept before it is overwritten, or the next section with an
            // equal number would not be seen as sharing its rank.
            previous = order[i];
            order[i] = counter;
        }
        return counter;
    }
}

// Keeps the order in which sections were opened. The first call loads the stored numbers and notes
// what is open; each later call compares with the state noted last, numbers what has opened since
// and stores the result. layoutWorkArea calls it before sorting, so a section opened just now
// already has its number.
void MainComponent::saveSectionOrder()
{
    if (! sectionOrderLoaded)
    {
        const auto parts = juce::StringArray::fromTokens (SettingsStore::sessionString ("sectionOpened"), ",", "");
        sectionOpenCounter = 0;
        for (int i = 0; i < numSections; ++i)
        {
            // A list shorter than the table leaves the remaining sections at 0, and negative
            // numbers are raised to 0.
            const int n = i < parts.size() ? juce::jmax (0, TextNumbers::leadingInt (parts[i])) : 0;
            sectionOpenOrder[i] = n;
            // Sections already open at this first call count as known. Otherwise the next call
            // would number them as newly opened and lose the stored order.
            sectionWasOpen[i] = isSectionOpen (i);
        }
        // Renumber 1..n keeping the order, so a huge stored number cannot
        // run the counter into overflow.
        sectionOpenCounter = renumberOpenOrder (sectionOpenOrder);
        sectionOrderLoaded = true;
        return;
    }
    bool numbered = false;
    for (int i = 0; i < numSections; ++i)
    {
        const bool open = isSectionOpen (i);
        if (open && ! sectionWasOpen[i])
        {
            // Packing the numbers to 1..n makes room before the increment below could overflow.
            if (sectionOpenCounter == INT_MAX)
                sectionOpenCounter = renumberOpenOrder (sectionOpenOrder);
            // The highest number so far puts the section on top of the work area. Sections that
            // open between the same two calls are numbered by their index.
            sectionOpenOrder[i] = ++sectionOpenCounter;
            numbered = true;
        }
        // Noted for closed sections too, so that one closed and opened again moves to the top.
        sectionWasOpen[i] = open;
    }
    // Closing a section changes no number, so there is nothing to store.
    if (! numbered)
        return;
    juce::StringArray numbers;
    for (int i = 0; i < numSections; ++i)
        numbers.add (juce::String (sectionOpenOrder[i]));
    SettingsStore::setSessionString ("sectionOpened", numbers.joinIntoString (","));
}

// Room for the list's rows, but no more than four rows or 120 pixels ask for. With a header of 28
// and rows of 22, two clips give 72, while fifty give 120 instead of 1128. layoutWorkArea treats
// this as the least height and gives the table more where there is space.
int MainComponent::clipTablePreferredHeight() const
{
    if (clipsHidden)
        return 0;
    const int header = clipTable.getHeader().getHeight();
    const int row = juce::jmax (1, clipTable.getRowHeight());
    const juce::int64 rows = (juce::int64) clips.size();
    const juce::int64 all = header + rows * row;
    return (int) juce::jmin ((juce::int64) juce::jmax (120, header + 4 * row), all);
}

// Predicts the height layoutWorkArea will need without moving anything, because that method must
// know whether the vertical bar shows before it places the sections. Both must skip the same
// sections and add the same sizes: 18 for a title bar, 5 for a grip and 28 for the meter row.
int MainComponent::estimatedWorkHeight (int rowsHeight, int width) const
{
    juce::ignoreUnused (width);
    juce::int64 total = rowsHeight;
    for (int s : workAreaOrder)
    {
        if (modularMode && moduleHandles[s]->zone != 4)
            continue;
        if (s == sectionSynth || ! isSectionOpen (s) || sectionComponent (s) == nullptr)
            continue;
        if (modularMode)
        {
            // The title bar takes its height even when the section is folded, while the panel and
            // its grip do not.
            total += 18;
            if (moduleHandles[s]->folded)
                continue;
        }
        total += workSectionHeight (s) + 5;
    }
    if (! modularMode || moduleHandles[sectionClips]->zone == 4)
    {
        const bool folded = modularMode && moduleHandles[sectionClips]->folded;
        if (modularMode && ! clipsHidden)
            total += 18;
        if (! folded)
            total += clipTablePreferredHeight() + 2 * clipTable.getOutlineThickness();
    }
    if (levelMeter != nullptr && ! meterHidden && ! meterVertical)
        total += 28; // the level meter's row under the list
    // The cap leaves room for the offsets layoutWorkArea adds to this value, which could otherwise
    // overflow an int.
    return (int) juce::jmin<juce::int64> (total, INT_MAX / 4);
}

// Creates the device buttons and ticks and attaches the fixed parts of the work area. Most are
// added without being made visible, since showing them is left to the layout.
void MainComponent::buildSectionParts()
{
    tempoPanel = std::make_unique<TempoPanel>();
    struct Named { int section; const char* text; };
    for (int s = 0; s < numSections; ++s)
    {
        const char* text = sectionTable[s].button;
        // Looper and Arrange use their own member buttons, so none is made for them here.
        if (text == nullptr || s == sectionBeat || s == sectionArrange)
            continue;
        auto button = std::make_unique<juce::TextButton> (text);
        button->setClickingTogglesState (true);
        button->setWantsKeyboardFocus (false);
        button->onClick = [this, s] { deviceButtonClicked (s); };
        addChildComponent (*button);
        deviceButtons[(size_t) s] = std::move (button);
    }
    // False keeps the viewport from deleting workContent, which is a member of this component.
    workViewport.setViewedComponent (&workContent, false);
    // The viewport's own bars stay off, as workVBar and workHBar take their place; the last two
    // arguments keep scrolling possible without them.
    workViewport.setScrollBarsShown (false, false, true, true);
    addAndMakeVisible (workViewport);
    addChildComponent (workVBar);
    addChildComponent (workHBar);
    browserSlot.setInterceptsMouseClicks (false, false);
    // The header must not stretch its columns itself, because fillDescriptionColumn hands out the
    // spare width.
    clipTable.getHeader().setStretchToFitActive (false);
    workContent.addAndMakeVisible (clipTable);
    menuMessage.setInterceptsMouseClicks (false, false);
    addChildComponent (menuMessage);
    addChildComponent (updateButton);
    addChildComponent (updateLabel);
    struct Tick { const char* name; const char* icon; };
    for (auto tick : { Tick { "Devices", "sliders-horizontal.svg" }, Tick { "Inputs and outputs", "cable.svg" },
                       Tick { "Browser", "globe.svg" }, Tick { "Modular", "layout-dashboard.svg" },
                       Tick { "Clips", "paperclip.svg" }, Tick { "Export", "share.svg" } })
    {
        auto* button = modeTicks.add (new IconTick (tick.name, tick.icon, false));
        button->setWantsKeyboardFocus (false);
        addChildComponent (*button);
    }
}

// The button has already flipped its state when this runs, so the state is read and not toggled.
// deviceOpen is written first, which lets whatever is called next see the new state through
// isSectionOpen.
void MainComponent::deviceButtonClicked (int section)
{
    if (auto* button = deviceButton (section))
    {
        deviceOpen[section] = button->getToggleState();
        if (section == sectionTuner)
            setTunerOn (deviceOpen[section]);
        else if (section == sectionSpectrum)
            setSpectrumOn (deviceOpen[section]);
        // A device's panel may have missed changes to its target while hidden.
        if (DeviceButtons::handles (section))
            DeviceButtons::sectionToggled (*this, section, deviceOpen[section]);
    }
    resized();
}

//==============================================================================
void MainComponent::layoutWorkArea (juce::Rectangle<int> area)
{
    // A very small window can yield negative sizes; they become 0 here so that the arithmetic
    // below starts from a valid area.
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    const int windowW = getWidth();
    // The right edge the work area keeps clear of: the right zone or the window's.
    int rightEdge = windowW;
    if (modularMode && ! zoneRects[5].isEmpty())
        rightEdge = zoneRects[5].getX() - 5;
    // How far the area extends into the last 19 pixels before the right edge, where the vertical
    // bar stands. With an edge at 1200 and an area ending at 1195, the strip begins at 1181 and
    // reach is 14.
    const int reach = juce::jmax (0, area.getRight() - (rightEdge - 19));
    // The content does not get narrower than 560; in a smaller view the horizontal bar appears
    // instead.
    const int contentWidth = juce::jmax (560, area.getWidth() - reach);
    // Read before anything is resized, because the changes below can move the view; it is put back
    // near the end.
    const auto oldPosition = workViewport.getViewPosition();

    // Rows above the sections: waveform strip, playback row, device buttons.
    int y = 0;
    const int W = contentWidth;
    // The waveform strip, in the work area unless a zone holds it.
    if (! waveHidden && (! modularMode || moduleHandles[sectionWave]->zone == 4))
    {
        placeWaveStrip ({ 0, y, W, 152 });
        y += 158;
    }
    else
    {
        placeWaveStrip ({});
    }
    // While another zone holds the playback row, neither the row nor its title bar is touched
    // here.
    const bool playbackHere = ! modularMode || moduleHandles[sectionTransport]->zone == 4;
    if (playbackHere)
    {
        if (transportHidden)
        {
            moduleHandles[sectionTransport]->setVisible (false);
            layoutPlaybackRow ({});
        }
        else
        {
            bool showRow = true;
            if (modularMode)
            {
                auto& handle = *moduleHandles[sectionTransport];
                if (handle.getParentComponent() != &workContent)
                    workContent.addChildComponent (handle);
                handle.setBounds (0, y, W, 18);
                handle.setVisible (true);
                handle.repaint();
                y += 18;
                showRow = ! handle.folded;
            }
            else
            {
                moduleHandles[sectionTransport]->setVisible (false);
            }
            if (showRow)
            {
                layoutPlaybackRow ({ 0, y, W, 46 });
                y += 50;
            }
            else
            {
                layoutPlaybackRow ({});
            }
        }
    }
    // The device buttons wrap within what the view shows, so that none is
    // cut at its edge while the content is wider than the view.
    y = layoutDeviceButtons (y, juce::jmin (W, juce::jmax (0, area.getWidth() - reach)));
    // What the rows above the sections have used up; the estimate starts from it.
    const int rowsHeight = y;

    // The vertical bar shows while the estimated content is taller than the
    // area; while it shows, the view loses what reaches under it.
    const int estimate = estimatedWorkHeight (rowsHeight, W);
    const bool vertical = estimate > area.getHeight();
    fillDescriptionColumn (clipTable, W - (vertical ? reach : 0));

    // The open sections, the last opened on top.
    saveSectionOrder();
    int order[std::size (workAreaOrder)];
    std::copy (std::begin (workAreaOrder), std::end (workAreaOrder), order);
    const int count = (int) std::size (workAreaOrder);
    // An insertion sort with the highest open number first. The strict comparison leaves equal
    // numbers, such as sections never opened, in the order of workAreaOrder. With Tempo at 3,
    // Tuner at 5 and EQ at 0, the result is Tuner, Tempo, EQ.
    for (int i = 1; i < count; ++i)
    {
        const int s = order[i];
        int j = i - 1;
        while (j >= 0 && sectionOpenOrder[order[j]] < sectionOpenOrder[s])
        {
            order[j + 1] = order[j];
            --j;
        }
        order[j + 1] = s;
    }
    for (int k = 0; k < count; ++k)
    {
        const int s = order[k];
        if (modularMode && moduleHandles[s]->zone != 4)
            continue;
        auto* component = sectionComponent (s);
        auto& grip = *sectionGrips[s];
        auto& handle = *moduleHandles[s];
        // A section coming back from another zone still has its parts under a different parent,
        // and positions below are relative to workContent. A panel that does not exist is skipped.
        for (auto* c : { component, static_cast<juce::Component*> (&grip), static_cast<juce::Component*> (&handle) })
            if (c != nullptr && c->getParentComponent() != &workContent)
                workContent.addChildComponent (c);
        const bool open = s != sectionSynth && isSectionOpen (s) && component != nullptr;
        if (! open)
        {
            // Closed parts also get empty bounds, so that no old position or width remains for
            // code that reads them later.
            handle.setVisible (false);
            handle.setBounds ({});
            grip.setVisible (false);
            grip.setBounds ({});
            if (component != nullptr)
            {
                component->setVisible (false);
                component->setBounds ({});
            }
            continue;
        }
        if (modularMode)
        {
            handle.setBounds (0, y, W, 18);
            handle.setVisible (true);
            handle.repaint();
            y += 18;
            // A folded section keeps its title bar as the handle to unfold it, and the next
            // section follows directly beneath.
            if (handle.folded)
            {
                component->setVisible (false);
                grip.setVisible (false);
                continue;
            }
        }
        else
        {
            handle.setVisible (false);
        }
        // Keeps the height by table limits alone. The height used for the panel can be larger,
        // since workSectionHeight adds the panel minimums and the MIDI tab rules.
        laidOutHeights[s] = sectionHeightLimits (s, s == sectionMixer ? mixerPanelHeight()
                                                                       : juce::jmax (0, sectionTable[s].workDefault));
        const int h = workSectionHeight (s);
        const int inset = sectionInset (s);
        component->setBounds (inset, y, juce::jmax (0, W - 2 * inset), h);
        component->setVisible (true);
        y += h;
        grip.setBounds (0, y, W, 5);
        grip.setVisible (true);
        grip.toFront (false);
        y += 5;
    }
    layoutTempoRow();

    // The viewport and its two bars: the horizontal one while the viewport
    // is narrower than the content.
    auto view = area;
    if (vertical)
    {
        // The bar takes the last 17 pixels before the right edge. As reach was measured from 19,
        // the shortened view ends at least 2 pixels before the bar.
        const int barX = juce::jmax (area.getX(), rightEdge - 17);
        workVBar.setBounds (barX, area.getY(), juce::jmin (17, juce::jmax (0, rightEdge - barX)), area.getHeight());
        view.setWidth (juce::jmax (0, view.getWidth() - reach));
    }
    workVBar.setVisible (vertical);
    if (! vertical)
        workVBar.setBounds ({});
    // Tested after the vertical bar has taken its share, as that alone can make the view too
    // narrow. The bar is then cut from the view's bottom, so the view's bounds must be set after
    // this.
    const bool horizontal = view.getWidth() < W;
    if (horizontal)
        workHBar.setBounds (view.removeFromBottom (juce::jmin (17, view.getHeight())));
    else
        workHBar.setBounds ({});
    workHBar.setVisible (horizontal && ! workHBar.getBounds().isEmpty());
    workViewport.setBounds (view);
    workViewport.setVisible (! view.isEmpty());
    // The height the window needs below contentTop to show the whole estimate, including a zone
    // under the work area when there is one in modular mode.
    workAreaNeed = (area.getY() - contentTop) + estimate + 6
                   + (modularMode && ! zoneRects[7].isEmpty() ? zoneRects[7].getHeight() + 5 : 0);

    // The clip table fills the rest of the visible height, less the level
    // meter's row under it or its column beside it.
    const int visible = view.getHeight();
    const bool meterShown = levelMeter != nullptr && ! meterHidden;
    const int meterRow = meterShown && ! meterVertical ? 28 : 0;
    const int meterColumn = meterShown && meterVertical ? 56 : 0;
    int tableHeight = 0;
    const bool clipsHere = ! modularMode || moduleHandles[sectionClips]->zone == 4;
    if (clipsHere)
    {
        auto& handle = *moduleHandles[sectionClips];
        bool folded = false;
        if (modularMode && ! clipsHidden)
        {
            if (handle.getParentComponent() != &workContent)
                workContent.addChildComponent (handle);
            handle.setBounds (0, y, W, 18);
            handle.setVisible (true);
            handle.repaint();
            y += 18;
            folded = handle.folded;
        }
        else
        {
            handle.setVisible (false);
        }
        if (clipTable.getParentComponent() != &workContent)
            workContent.addChildComponent (clipTable);
        const int outline = clipTable.getOutlineThickness();
        // The table fills what is left of the view but does not drop below its preferred height.
        // With 700 visible, y at 300 and a meter row of 28 it may take 372; with y at 650 the
        // preferred height wins and the content becomes taller than the view.
        if (! clipsHidden && ! folded)
            tableHeight = juce::jmax (0, juce::jmax (visible - y - meterRow, clipTablePreferredHeight() + 2 * outline));
        clipTable.setVisible (! clipsHidden && ! folded);
        clipTable.setBounds (0, y, W - meterColumn, tableHeight);
    }
    // The level meter: a row under the list, or standing right of it.
    const int meterTop = y + tableHeight;
    // Two candidate places, one for each meter direction. The row is at most 400 wide and aligned
    // right; the column is between 80 and 230 high and uses the width the table gave up.
    placeLevelMeter ({ W - juce::jmin (W, 400), meterTop + 2, juce::jmin (W, 400), meterRow - 4 },
                     { W - meterColumn + 4, y, meterColumn - 4, juce::jmin (juce::jmax (80, visible - y), 230) });
    workContent.setSize (W, juce::jmax (visible, meterTop + meterRow));
    // The sideways position is kept only while there is something to scroll to. This has to follow
    // setSize, because the viewport limits the position to the content's current size.
    const int x = workContent.getWidth() > view.getWidth() ? oldPosition.x : 0;
    workViewport.setViewPosition (x, oldPosition.y);
    if (vertical)
        syncWorkVerticalBar();
    syncWorkHorizontalBar();
}
