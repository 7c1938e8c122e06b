/*
 * Shows the looper engine's state and passes the user's wishes on as callbacks; nothing here
 * changes the engine directly. A 50 ms timer reads the engine's atomics and derives the button
 * states, the status line and the moment a take ends. The same tick compares a snapshot of the
 * lane with the one last shown and repaints the lane only when they differ. The loop length is not
 * atomic and is read under the engine's lock, held just for the copy. Once nothing is waiting,
 * recording or playing, the tick is told it may rest.
 */
#include "transport/LooperStrip.h"

#include <algorithm>

namespace
{
    const juce::Colour stripBackground (0xff000000), laneColour (0xff0c0c0c), layerColour (0xff3a4046),
        mutedColour (0xff22282a), recordColour (0xff8f2d2d), emptyColour (0xff16181a), brightText (0xffe7e9ea),
        dimLine (0xff6e7681), secondaryText (0xff9197a1), buttonColour (0xff0c0c0c);
}

LooperStrip::LooperStrip (LooperEngine& engine) : looper (engine)
{
    for (size_t i = 0; i < barButtons.size(); ++i)
    {
        auto& b = barButtons[i];
        const int bars = barChoices[i];
        b.setButtonText (juce::String (bars));
        b.setColour (juce::TextButton::buttonColourId, buttonColour);
        b.setTooltip ("Loop length: " + juce::String (bars) + " bars at the current tempo. The first layer sets it.");
        // The bar count is captured by value because the local is gone by the time the button is
        // clicked.
        b.onClick = [this, bars] { if (onBars) onBars (bars); };
        addAndMakeVisible (b);
    }
    recordButton.setTooltip ("Record a layer. The first one starts on your first sound (or at once with Wait off) and "
                             "lasts the bars you picked. Later layers start at the top of the loop. Click again to "
                             "cancel a layer that is waiting.");
    playButton.setTooltip ("Play or stop the recorded layers.");
    undoButton.setTooltip ("Take away the newest layer.");
    clearButton.setTooltip ("Remove every layer.");
    toClipButton.setTooltip ("Put the loop, every layer you hear, in the clip list.");
    waitButton.setTooltip ("On: the first layer starts when the first sound arrives. Off: it starts as soon as you "
                           "press Rec.");
    waitButton.setClickingTogglesState (true);
    recordButton.onClick = [this] { if (onRecord) onRecord(); };
    playButton.onClick = [this] { if (onPlay) onPlay(); };
    undoButton.onClick = [this] { if (onUndo) onUndo(); };
    clearButton.onClick = [this] { if (onClear) onClear(); };
    toClipButton.onClick = [this] { if (onToClip) onToClip(); };
    waitButton.onClick = [this] { if (onWait) onWait (waitButton.getToggleState()); };
    for (juce::TextButton* b : { static_cast<juce::TextButton*> (&recordButton), &playButton, &undoButton, &clearButton,
                                 &toClipButton, &waitButton })
        addAndMakeVisible (*b);

    // Item ids are the source numbers plus one, since a ComboBox uses id 0 for nothing selected.
    sourceBox.addItem ("Record what plays", 1);
    sourceBox.addItem ("Record the mic", 2);
    sourceBox.addItem ("Record both", 3);
    sourceBox.setColour (juce::ComboBox::backgroundColourId, buttonColour);
    sourceBox.setColour (juce::ComboBox::textColourId, brightText);
    sourceBox.setColour (juce::ComboBox::outlineColourId, dimLine);
    sourceBox.setColour (juce::ComboBox::arrowColourId, secondaryText);
    sourceBox.setTooltip ("What a layer records: the instruments and clips you play, your microphone, or both. The "
                          "looper and the metronome are never recorded.");
    sourceBox.setSelectedId (1, juce::dontSendNotification);
    sourceBox.onChange = [this]
    {
        // Ignored while showSource() is setting the box, so a source shown from outside is not
        // reported back as a choice. The clamp turns an empty selection (0 - 1) into source 0.
        if (! syncing && onSource)
            onSource (std::clamp (sourceBox.getSelectedId() - 1, 0, 2));
    };
    addAndMakeVisible (sourceBox);

    statusLabel.setFont (juce::Font (12.5f));
    statusLabel.setColour (juce::Label::textColourId, brightText);
    statusLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (statusLabel);

    showBars (shownBars);
    startTimer (50);
}

LooperStrip::~LooperStrip()
{
    // Ends the ticks before the members they use are destroyed.
    stopTimer();
}

// A length that is not among the choices leaves every bar button unlit, but it is still kept and
// named in the status line.
void LooperStrip::showBars (int bars)
{
    shownBars = bars;
    for (size_t i = 0; i < barButtons.size(); ++i)
        barButtons[i].setToggleState (barChoices[i] == bars, juce::dontSendNotification);
}

void LooperStrip::showSource (int source)
{
    const juce::ScopedValueSetter<bool> guard (syncing, true);
    // An out-of-range source is brought to the nearest valid one: 5 becomes 2, which selects id 3,
    // "Record both".
    sourceBox.setSelectedId (std::clamp (source, 0, 2) + 1, juce::dontSendNotification);
}

// Stacks two rows of controls and the lane, each taking its height from what the ones above left.
// Full size needs 92 pixels: 26 + 6 + 24 + 6 + 26, with 2 at the top and bottom. At a height of 62
// there are 58 to share, so both rows fit, the last gap gets 2 and the lane gets nothing.
void LooperStrip::resized()
{
    const auto local = getLocalBounds();
    const int left = local.getX() + 8, top = local.getY() + 2;
    const int width = std::max (local.getWidth() - 16, 0), height = std::max (local.getHeight() - 4, 0);

    // One row: widths and gaps take what is left, later ones shrink to zero.
    int x = left, room = width;
    // Works on x and room by reference, so each call starts where the last one ended.
    const auto take = [&x, &room] (int wanted)
    {
        const int w = std::clamp (wanted, 0, std::max (room, 0));
        const int at = x;
        x += w;
        room -= w;
        return juce::Range<int> (at, at + w);
    };
    const auto place = [&take] (juce::Component& c, int wanted, int y, int h)
    {
        const auto r = take (wanted);
        c.setBounds (r.getStart(), y, r.getLength(), h);
    };

    const int row1 = std::min (height, 26);
    for (size_t i = 0; i < barButtons.size(); ++i)
    {
        place (barButtons[i], 34, top, row1);
        // Bar buttons sit 4 apart, with a wider gap of 8 before Rec.
        take (i + 1 < barButtons.size() ? 4 : 8);
    }
    place (recordButton, 44, top, row1);
    take (4);
    place (playButton, 52, top, row1);
    take (4);
    place (undoButton, 50, top, row1);
    take (4);
    place (clearButton, 50, top, row1);
    take (4);
    place (toClipButton, 64, top, row1);

    int rest = height - row1;
    const int gap2 = std::min (rest, 6);
    rest -= gap2;
    const int y2 = top + row1 + gap2;
    const int row2 = std::min (rest, 24);
    rest -= row2;
    // The second row starts again at the left edge with the full width; without this it would
    // continue after the first row's last button.
    x = left;
    room = width;
    place (sourceBox, 156, y2, row2);
    take (6);
    place (waitButton, 52, y2, row2);
    take (10);
    // The status line takes all that is left: in a width of 400 that is 400 - 156 - 6 - 52 - 10 =
    // 176.
    place (statusLabel, room, y2, row2);

    const int gap3 = std::min (rest, 6);
    rest -= gap3;
    laneArea = { left, y2 + row2 + gap3, width, std::min (rest, 26) };
}

void LooperStrip::paint (juce::Graphics& g)
{
    g.fillAll (stripBackground);
    // A strip too low or too narrow has an empty lane, and nothing more is drawn.
    if (laneArea.getWidth() <= 0 || laneArea.getHeight() <= 0)
        return;
    g.setColour (laneColour);
    g.fillRoundedRectangle (laneArea.toFloat(), 4.0f);

    // Read once, so all slots are drawn from the same count even if a layer is added during the
    // paint.
    const int n = std::clamp (looper.publishedLayers.load(), 0, LooperEngine::maxLayers);
    const bool recordingTake = looper.state.load() == LooperEngine::recordingTake;
    const int slotWidth = laneArea.getWidth() / 8;
    g.setFont (juce::Font (11.0f));
    for (int i = 0; i < LooperEngine::maxLayers; ++i)
    {
        // Multiplying before dividing keeps rounding from adding up: in a lane 300 wide the slots
        // start at 0, 37, 75, 112 and so on, and the eighth at 262 rather than 7 * 37 = 259.
        const juce::Rectangle<int> slot (laneArea.getX() + i * laneArea.getWidth() / 8 + 2, laneArea.getY() + 3,
                                         std::max (slotWidth - 4, 0), std::max (laneArea.getHeight() - 6, 0));
        juce::Colour fill = emptyColour, ink;
        juce::String text;
        // Slots below n are finished layers and slot n is the take being recorded. The rest stay
        // blank, as does slot n while a take is still waiting.
        if (i < n)
        {
            const bool muted = looper.layerMuted[(size_t) i].load();
            fill = muted ? mutedColour : layerColour;
            ink = muted ? dimLine : brightText;
            text = muted ? juce::String ("Muted") : "Layer " + juce::String (i + 1);
        }
        else if (i == n && recordingTake)
        {
            fill = recordColour;
            ink = dimLine;
            text = "Rec";
        }
        g.setColour (fill);
        g.fillRoundedRectangle (slot.toFloat(), 3.0f);
        if (text.isNotEmpty())
        {
            g.setColour (ink);
            g.drawText (text, slot, juce::Justification::centred, false);
        }
    }

    int length = 0;
    {
        // Only the copy is made under the lock, so the drawing below never holds up another thread
        // that wants it.
        const juce::SpinLock::ScopedLockType hold (looper.lock);
        length = looper.loopLength;
    }
    if (length >= 1)
    {
        const float fraction = juce::jlimit (0.0f, 1.0f, looper.positionFraction.load());
        // The line is 2 pixels wide and centred on the position, so at either end of the loop it
        // reaches one pixel outside the lane. Halfway through a lane 400 wide that starts at 8, it
        // covers 207 to 209.
        const float at = (float) laneArea.getX() + (float) laneArea.getWidth() * fraction - 1.0f;
        g.setColour (brightText);
        g.fillRect (juce::Rectangle<float> (at, (float) laneArea.getY(), 2.0f, (float) laneArea.getHeight()));
    }
}

void LooperStrip::mouseUp (const juce::MouseEvent& e)
{
    // A drag that ends on the lane does not count as a click.
    if (! e.mouseWasClicked() || ! laneArea.contains (e.getPosition()))
        return;
    // The divisor is at least 1, so a lane narrower than 8 pixels does not divide by zero.
    const int slot = (e.getPosition().x - laneArea.getX()) / std::max (laneArea.getWidth() / 8, 1);
    // Only finished layers respond; the recording slot and blank ones are ignored.
    if (slot >= 0 && slot < looper.publishedLayers.load() && onLayerClicked)
        onLayerClicked (slot);
}

void LooperStrip::timerCallback()
{
    const int s = looper.state.load();
    const bool active = s == LooperEngine::waiting || s == LooperEngine::recordingTake;
    // Fires once, on the first tick that finds a take neither waiting nor recording after one that
    // did. A cancelled wait therefore counts as an end too.
    if (! active && wasRecording && onRecordEnded)
        onRecordEnded();
    wasRecording = active;
    recordButton.setToggleState (active, juce::dontSendNotification);

    const int k = std::clamp (looper.publishedLayers.load(), 0, LooperEngine::maxLayers);
    // Waiting counts as sounding only when there are layers, since the next take then waits for
    // the running loop to come round. With no layers it is silent.
    const bool sounding = (s == LooperEngine::waiting && k > 0) || s == LooperEngine::recordingTake
                          || s == LooperEngine::playingLayers;
    const juce::String playText (sounding ? "Stop" : "Play");
    if (playButton.getButtonText() != playText)
        playButton.setButtonText (playText);
    playButton.setEnabled (k > 0);
    undoButton.setEnabled (k > 0);
    toClipButton.setEnabled (k > 0);
    // Clear also works during the first take, when there is no layer yet.
    clearButton.setEnabled (k > 0 || active);

    juce::String text;
    // The take in progress is numbered after the finished layers: with two layers, a waiting take
    // reads "Layer 3 starts at the top of the loop...".
    if (s == LooperEngine::waiting)
        text = k > 0 ? "Layer " + juce::String (k + 1) + " starts at the top of the loop..."
                     : juce::String (looper.waitForSound.load() ? "Waiting for the first sound..." : "Starting...");
    else if (s == LooperEngine::recordingTake)
        text = "Recording layer " + juce::String (k + 1) + ".";
    else if (k == 0)
        text = "Press Rec and play. " + juce::String (shownBars) + " bars.";
    else
        text = juce::String (k) + (k == 1 ? " layer" : " layers") + (sounding ? ", playing." : ", stopped.");
    if (statusLabel.getText() != text)
        statusLabel.setText (text, juce::dontSendNotification);

    const auto lane = laneState();
    if (lane != shownLane)
    {
        shownLane = lane;
        // The margin covers the part of the position line that can stick out of the lane, which
        // would otherwise leave a trace.
        repaint (laneArea.expanded (2));
    }
    // The state is read afresh here, because onRecordEnded may have started playback since the top
    // of this tick.
    rest.tick (active || sounding || looperBusy());
}

bool LooperStrip::looperBusy() const
{
    const int s = looper.state.load();
    return s == LooperEngine::waiting || s == LooperEngine::recordingTake || s == LooperEngine::playingLayers;
}

// Gathers what paint() draws in the lane, so that comparing two of these tells whether a repaint
// is needed.
LooperStrip::LaneState LooperStrip::laneState() const
{
    LaneState lane;
    lane.state = looper.state.load();
    lane.layers = std::clamp (looper.publishedLayers.load(), 0, LooperEngine::maxLayers);
    lane.recordingTake = lane.state == LooperEngine::recordingTake;
    // One bit for each layer: layers 0 and 2 muted give binary 101, which is 5.
    for (int i = 0; i < LooperEngine::maxLayers; ++i)
        if (looper.layerMuted[(size_t) i].load())
            lane.muted |= 1u << i;
    int length = 0;
    {
        const juce::SpinLock::ScopedLockType hold (looper.lock);
        length = looper.loopLength;
    }
    // Without a loop the position is -1, outside the normal 0 to 1, so a loop that appears at its
    // very start still differs from no loop.
    lane.position = length >= 1 ? juce::jlimit (0.0f, 1.0f, looper.positionFraction.load()) : -1.0f;
    return lane;
}
