/*
 * Wires the module buttons, the Tap button, the tempo and meter fields and the scroll bars, and
 * carries out module button clicks. A constant table ties each section to its hint and its way of
 * toggling; set-up walks it once, and a click looks its section up again. A click on Arrange flips
 * a flag of its own, a section that DeviceButtons handles is passed on, and the others update
 * their entry in deviceOpen before the layout runs. The tempo field is filtered as its text
 * changes, and Tap relies on a mouse listener to tell a right-click from a tap.
 */
#include "app/MainControls.h"
#include "app/MainComponent.h"




#include "effects/DeviceButtons.h"
#include "instruments/KeyboardSynth.h"
#include "mixer/MasterWidgets.h"
#include "mixer/MixerPanel.h"
#include "transport/TransportWidgets.h"
#include "ui/DrawingHelpers.h"

namespace
{
    using M = MainComponent;

    // One table row per module button. A section without a row gets no hint, no wiring and no
    // reaction to a click.
    struct ModuleButtonRow
    {
        int section;
        bool togglesItself;   // a click flips the button's own state
        const char* hint;
    };

    // The module buttons of the top bar in their set-up order.
    constexpr ModuleButtonRow moduleButtonRows[] {
        { M::sectionTempo, true,
          "Tempo for the sequencer, the piano roll, and the metronome. Opens the speed, tap, click level, and time signature." },
        { M::sectionTuner, true,
          "Tuner for the selected clip. It opens on A, then moves to the note it hears. The line shows sharp or flat. 440 is "
          "the usual A. Auto-Tune tunes your microphone to a key and scale as you sing." },
        { M::sectionSpectrum, true,
          "Frequency spectrum. Clip shows the selected clip standing still; Live shows what is playing as it moves. The peak "
          "shows its note." },
        { M::sectionBeat, false,
          "Looper. Pick 4, 8, 16, or 32 bars, then Rec records what you play into a layer. Each new Rec adds a layer on top, "
          "and every layer plays together. You can still drop a beat or a clip into the box to loop under your layers. The "
          "level is the Looper fader in Mixer." },
        { M::sectionArrange, false,
          "Arrange. Eight tracks. Drop a clip on a track, then play. The levels are the track faders in Mixer." },
        { M::sectionMixer, true,
          "Mixer. Out, In, browser, drums, sequencer, synth, piano, sampler, looper, vocoder, and the master. Desktop audio "
          "and Match browser volume are here." },
        { M::sectionFilter, true,
          "Filter. Drag the dot on the grid: across is the cutoff, up is the resonance. Low, high, band, or notch, from 6 to "
          "24 dB. It can change everything you hear, the playing clip, or one instrument. Load a clip to play through it, "
          "and the record button records the output while you play with it." },
        { M::sectionDrums, false,
          "Drum rack. Drag a clip or drop a file onto a pad. Drag a loaded pad onto another pad to move the sample. The pad "
          "you left is empty. Left-click a pad to work on that sample. Right-click it, then Edit, opens Edit." },
        { M::sectionEdit, true,
          "Edit the sample you are working on. A drum pad, or a clip in the list. Dropping a clip on a pad leaves this "
          "closed. Right-click a pad, then Edit, opens it. The envelope has a dot for attack, decay, sustain, and release. "
          "Attack fades the start, Release fades the end, then Decay, Sustain, Length, and Pan. Volume and Transpose are "
          "spelled out. Start, end, and fades for a clip are on the wave." },
        { M::sectionSeq, false,
          "32-bar sequencer for the drum rack. The pen after the bar draws steps. Drag paints them on, or paints them off if "
          "you start on a lit step. Click the pen, or press B, for the normal cursor. The bars box sets how many bars are on "
          "screen, from 1 to 32. Each step is the same size. The first step of a bar is dark and the other steps are "
          "lighter. A hit is grey. Tempo sets the speed. The grid is separate from the piano roll. Rec writes pad hits onto "
          "the step that is playing. Bounce can mix every pad, bounce each pad, or write MIDI." },
        { M::sectionRoll, false,
          "Piano. Synth or Sampler on the roll chooses the sound. The keys on the left and Play use that sound. The pen after "
          "the bar draws one step. Click it again, or press B, then drag either edge of a note to resize it. Right-click "
          "removes a note. Headphones play a new note. Rec writes onto the piano while it plays. It shows 4 bars, and the "
          "bars box can show more, up to 32. The grid uses the same blocks as the sequencer: the first step of a bar is "
          "dark, the other steps are lighter, and a note is grey. Tempo sets the speed. The level is the Piano fader in "
          "Mixer. Bounce opens Bounce > Audio or Bounce > Midi." },
        { M::sectionSynth, false,
          "Synth. One oscillator with saw, pulse, sub, and noise into a resonant 24 dB filter, with an envelope, LFO, "
          "portamento, and Mono or Poly voices. The pitch and mod wheels sit left of the keys. Presets include classic mono "
          "sounds and the ones you save. The piano roll can play this sound. The level is the Synth fader in Mixer." },
        // The device sections: showing one loads its panel (DeviceButtons).
        { M::sectionEq, true,
          "EQ for the selected clip. Click a number to turn that filter on. With every number off, EQ is off. A dot shows "
          "only while it is on. Drag the dot to move frequency and gain. Filter chooses the shape. Slope is 12, 24, or 96 dB "
          "per octave for a low cut or high cut. 96 dB is a steep drop and does not raise the level. On a cut, gain is the "
          "level you keep, and Q only sharpens the corner. The name chooses Drums, Seq, Synth, Piano, Sampler, Looper, "
          "Vocoder, or a clip. Each one keeps its own EQ." },
        { M::sectionFx, true,
          "Reverb, delay, and chorus for the selected clip. Each one can be on or off. Mix, size, time, and the other "
          "settings are circular knobs. Drag up or down. Reverb can be a room, hall, plate, or spring. Delay time is a note "
          "at the current tempo. Opens under the tempo row. The name chooses Drums, Seq, Synth, Piano, Sampler, Looper, "
          "Vocoder, or a clip. Each one keeps its own FX." },
        { M::sectionGlitch, true,
          "Glitch. Stutter, Reverse, and Crush. Drag a clip onto the name, or open the name to choose Drums, Seq, Synth, "
          "Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own settings. Gate and Glitch share settings when "
          "they point at the same target. The saved clip stays dry until you right-click it and choose Crop." },
        { M::sectionSampler, true,
          "Sampler. Drop a sample in the box, or press Load. The piano plays it at different pitches. Level, start, tune, "
          "the envelope, cutoff, and filter angle shape it. Reverse plays it backwards. The piano roll can play this "
          "sample." },
        { M::sectionVocoder, true,
          "Vocoder. The mic, the sequencer, or the piano roll speaks through the synth or the Sampler as you play it. The "
          "synth sits on C4 until you hold a note. Record prints Mic. Use headphones with a mic." },
        { M::sectionDynamics, true,
          "Dynamics. Comp, Limit, and Gate share this button. Click one to turn it on. Click it again while it is showing "
          "to turn it off. None selected means Dynamics is off. Drag a clip onto the name, or open the name to choose Drums, "
          "Seq, Synth, Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own settings. Gate and Glitch share "
          "settings when they point at the same target. The saved clip stays dry until you right-click it and choose Crop." },
        { M::sectionMaster, true,
          "Master: the finished mix's last stage. Chain puts EQ, Dynamics, Color, Width, and a Limiter on the whole mix in "
          "the order you drag them; LUFS measures the loudness; Scope shows the stereo." },
        { M::sectionDrive, true,
          "Color: Drive, Amp, Tape, and Exciter, each with its own On, in that order. The name chooses Drums, Seq, Synth, "
          "Piano, Sampler, Looper, Vocoder, or a clip. Each one keeps its own settings." },
        { M::sectionArp, true,
          "MIDI. Arp plays the keys you hold as an arpeggio. Chord turns each key into a chord. Scale keeps every key in a "
          "key and scale, including the modes and your own. Map links the knobs, faders, and keys on a MIDI device to any "
          "knob or slider here." },
    };

    // Returns a pointer into the constant table, valid for the whole run, or null for a section
    // without a row. Both callers test for null.
    const ModuleButtonRow* moduleRow (int section)
    {
        for (const auto& row : moduleButtonRows)
            if (row.section == section)
                return &row;
        return nullptr;
    }

    // Remembers, at each press on the Tap button, whether it was a
    // right-click or held Control; the button's properties own it.
    struct TapClickWatch : juce::MouseListener, juce::ReferenceCountedObject
    {
        // Set by a press and cleared by tapWasPopupClick once a click has been judged.
        bool popupClick = false;
        // onClick carries no mouse event, so the button used has to be noted at the press. Each
        // press overwrites the flag, so a right press that never became a click does not spoil the
        // next left one.
        void mouseDown (const juce::MouseEvent& e) override { popupClick = e.mods.isPopupMenu() || e.mods.isCtrlDown(); }
    };

    // Gives null while the property is not set, which setupModuleButtons uses to tell whether the
    // watch is already there.
    TapClickWatch* tapClickWatch (MainComponent& main)
    {
        return dynamic_cast<TapClickWatch*> (main.tapButton.getProperties()["tapClickWatch"].getObject());
    }

    // The module look: the dark faces, grey text that brightens when lit,
    // no keyboard focus; "darkEdge" unless asked otherwise.
    void controlsDarkButton (juce::TextButton& button, bool darkEdge)
    {
        // The edge style goes on first and the master style follows in both cases, so whatever
        // both of them set ends up as the master style has it.
        if (darkEdge)
            styleModuleButton (button);
        styleMasterButton (button);
    }
}

juce::String MainControls::moduleHint (int section)
{
    // An unknown section gives an empty string.
    const auto* row = moduleRow (section);
    return row != nullptr ? juce::String (row->hint) : juce::String();
}

void MainControls::setupModuleButtons (MainComponent& main)
{
    for (const auto& row : moduleButtonRows)
    {
        auto* button = main.deviceButton (row.section);
        // A table row whose section has no button is passed over, and the rest are still wired.
        if (button == nullptr)
            continue;
        // "Arrange" takes the same colours without the dark edge.
        controlsDarkButton (*button, row.section != M::sectionArrange);
        // Where this is true, JUCE flips the toggle state before it calls onClick, so the click
        // handler reads the new state. Where it is false, the handler must set the light itself.
        button->setClickingTogglesState (row.togglesItself);
        button->setTooltip (row.hint);
        // The section is captured by value, since the loop's row reference ends with the loop. The
        // main component is captured by reference, so the callback must not outlive it.
        const int section = row.section;
        button->onClick = [&main, section] { moduleButtonClicked (main, section); };
    }
    // The "Arrange" button sits on the menu row, not among the device rows.
    if (main.arrangeButton.getParentComponent() == nullptr)
        main.addChildComponent (main.arrangeButton);

    main.meterBeatsField.setTooltip ("Beats in a bar, from 1 to 12.");
    main.meterUnitField.setTooltip ("The beat is a half, quarter, eighth, or sixteenth note: 2, 4, 8, or 16.");
    for (auto* field : { &main.meterBeatsField, &main.meterUnitField })
        MainHelpers::styleNumberField (*field);
    if (main.tempoBox != nullptr)
    {
        MainHelpers::styleNumberField (*main.tempoBox);
        // Runs on each text change the editor reports; filterTempoField writes back without a
        // notification, so it does not call itself again.
        main.tempoBox->onTextChange = [&main] { filterTempoField (main); };
        main.tempoBox->setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    }

    // The clip list's scroll bars and the work area's two: grey thumb on black.
    for (auto* bar : { &main.clipTable.getVerticalScrollBar(), &main.clipTable.getHorizontalScrollBar(), &main.workVBar,
                       &main.workHBar })
    {
        bar->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff6e7681));
        bar->setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff000000));
        bar->setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff000000));
    }

    // Tap: dark face, a grey label that brightens while tap is armed.
    auto& tap = main.tapButton;
    controlsDarkButton (tap, false);
    // Running the set-up twice adds no second watch.
    if (tapClickWatch (main) == nullptr)
    {
        // The var in the button's properties holds the reference that keeps the watch alive, while
        // addMouseListener stores only a plain pointer. Removing or replacing the property without
        // first removing the listener would leave that pointer dangling.
        auto* watch = new TapClickWatch();
        tap.getProperties().set ("tapClickWatch", juce::var (watch));
        tap.addMouseListener (watch, false);
    }
    tap.setTooltip ("Tap a steady tempo. The hotkey works while the label is bright. Right-click to turn tap off.");
    tap.onClick = [&main]
    {
        // A right-click or Control-click ends tap mode and returns, so it is not counted as a tap.
        if (tapWasPopupClick (main))
        {
            main.setTapTempoMode (false);
            return;
        }
        // The click that arms tap mode also goes on to tapTempo, so it already counts as a tap.
        if (! main.tapMode)
            main.setTapTempoMode (true);
        main.tapTempo();
    };
}

// Judges the latest click from the remembered press and from Control being held now. Reading uses
// the answer up: a second call for the same click gives false unless Control is still down, so
// call it once per click.
bool MainControls::tapWasPopupClick (MainComponent& main)
{
    auto* watch = tapClickWatch (main);
    const bool popup = (watch != nullptr && watch->popupClick) || juce::ModifierKeys::currentModifiers.isCtrlDown();
    // Cleared so that a later click without a mouse press, such as one from the keyboard, is not
    // taken for a right-click.
    if (watch != nullptr)
        watch->popupClick = false;
    return popup;
}

// Handles the click after JUCE has flipped the buttons that toggle themselves. The order matters:
// Arrange and the DeviceButtons sections leave early, before deviceOpen is touched here.
void MainControls::moduleButtonClicked (MainComponent& main, int section)
{
    const auto* row = moduleRow (section);
    auto* button = main.deviceButton (section);
    if (row == nullptr || button == nullptr)
        return;

    // Arrange keeps its shown state in arrangeSectionShown, not in deviceOpen, so it must not
    // reach the shared code below.
    if (section == M::sectionArrange)
    {
        main.arrangeSectionShown = ! main.arrangeSectionShown;
        main.refreshArrangeButton();
        main.resized();
        return;
    }

    // These sections are left entirely to deviceButtonClicked, the layout included.
    if (DeviceButtons::handles (section))
    {
        main.deviceButtonClicked (section);
        return;
    }

    // A reference, so the assignment below changes deviceOpen itself, and the cases then read the
    // new state.
    auto& shown = main.deviceOpen[section];
    // A self-toggling button already shows the wanted state, which is copied. For the others the
    // stored state is flipped: Synth open becomes closed, and its case below sets the light to
    // match.
    shown = row->togglesItself ? button->getToggleState() : ! shown;

    switch (section)
    {
        case M::sectionTempo:
            if (! shown)
            {
                // A field of a hidden section gives its keyboard focus away.
                juce::Component* fields[] { main.tempoBox.get(), &main.meterBeatsField, &main.meterUnitField };
                // The tempo box can be null. The true argument also counts focus held by a child
                // of the field.
                for (auto* field : fields)
                    if (field != nullptr && field->hasKeyboardFocus (true))
                        field->giveAwayKeyboardFocus();
            }
            break;
        case M::sectionTuner:
            main.setTunerOn (shown);
            break;
        case M::sectionSpectrum:
            main.setSpectrumOn (shown);
            break;
        case M::sectionBeat:
            // The looper button does not toggle itself, so it is brought up to date here for
            // opening and closing alike.
            main.refreshLooperButton();
            // Opening puts the beat on the wave strip only if there is beat audio; without it the
            // strip keeps what it shows. Closing changes the strip only if the beat is what it
            // shows.
            if (shown && main.beatAudio != nullptr)
            {
                main.showLooperBeatWave();
            }
            else if (! shown && main.waveShowsBeat)
            {
                // The strip chooses again what to show.
                main.waveShowsBeat = false;
                main.waveSourceKey = {};
                main.refreshWave();
            }
            break;
        case M::sectionMixer:
            // The faders are read again on opening only; closing needs nothing but the layout.
            if (shown && main.mixerPanel != nullptr)
                main.mixerPanel->refreshFaders();
            break;
        case M::sectionDrums:
        case M::sectionSeq:
        case M::sectionSynth:
            // Sets the light without a notification, because a notified change would run onClick
            // again and flip the section straight back.
            button->setToggleState (shown, juce::dontSendNotification);
            break;
        case M::sectionRoll:
            // The button stays lit after the section is closed while the roll is playing, so light
            // and shown state can differ here. That is why the click flips deviceOpen and does not
            // read the button.
            button->setToggleState (shown || main.keyboardSynth.isRollPlaying(), juce::dontSendNotification);
            break;
        // The remaining sections have nothing to start or stop here and need only the layout
        // below.
        default:
            break;
    }
    main.resized();
}

// Keeps digits, one point that follows a digit, and one digit after the point, and drops
// everything else. "1a2.57" becomes "12.5": the letter goes, and the 7 is a second decimal. ".5"
// becomes "5", because a leading point is dropped. Text without a digit gives an empty string.
juce::String MainControls::filterTempoText (const juce::String& text)
{
    juce::String out;
    bool point = false;
    int decimals = 0;
    // The loop stops once five characters are kept, which is just enough for "120.5". "1234567" is
    // cut to "12345".
    for (auto p = text.getCharPointer(); ! p.isEmpty() && out.length() <= 4; ++p)
    {
        const auto c = *p;
        if (c == '.')
        {
            // A second point is skipped without ending the number: "1.2.3" gives "1.2", since the
            // 3 would be another decimal.
            if (! point && out.isNotEmpty())
            {
                out << '.';
                point = true;
            }
        }
        else if (c >= '0' && c <= '9')
        {
            // Whole numbers of any size are kept (and later held to
            // 20..300), so 1000 is never read as 100.
            if (! point)
            {
                out << juce::String::charToString (c);
            }
            else if (point && decimals == 0)
            {
                out << juce::String::charToString (c);
                ++decimals;
            }
        }
    }
    return out;
}

// Replaces the tempo field's text with its filtered form while the user types. It holds the
// characters to a number's shape but does not check the range.
void MainControls::filterTempoField (MainComponent& main)
{
    auto* field = main.tempoBox.get();
    if (field == nullptr)
        return;
    const auto text = field->getText();
    const auto kept = filterTempoText (text);
    // Text that is already in order is left untouched, so ordinary typing does not disturb the
    // caret or the selection.
    if (kept == text)
        return;
    // Read before setText, which may move the caret.
    const int caret = field->getCaretPosition();
    // The false suppresses the change notification, which would otherwise lead back into this
    // method.
    field->setText (kept, false);
    // The filtered text can be shorter than the old caret position: "12x" with the caret at 3
    // becomes "12" with the caret at 2.
    field->setCaretPosition (juce::jmin (caret, kept.length()));
}
