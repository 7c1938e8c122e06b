/*
 * Turns clicks and drops on the beat slot into calls to the owner's callbacks, and shows what the
 * owner reports back through setLoaded(), setPlaying() and setTimes(). It plays nothing itself:
 * pressing Play only asks, and the button changes when setPlaying() is called. A callback that is
 * not set is skipped. The timer gives the owner a regular turn through onTimer and then lets the
 * tick rest when timerWanted says there is nothing to follow.
 */
#include "transport/BeatPanel.h"
#include "audio/AudioFileHelpers.h"
#include "transport/TempoMath.h"
#include "effects/PanelStyle.h"

#include <algorithm>

namespace
{
    const juce::Colour textColour (0xffe7e9ea), dimText (0xff9197a1);
    const juce::String dropHint ("Drop a beat or a clip to loop");
}

BeatPanel::BeatPanel()
{
    for (auto* b : { &onButton, &loopButton, &playButton })
    {
        // On and Loop flip themselves when clicked. Play does not, because its lit state is set by
        // setPlaying() and must follow the playback rather than the click.
        b->setClickingTogglesState (b != &playButton);
        addAndMakeVisible (*b);
    }
    onButton.setToggleState (true, juce::dontSendNotification);
    onButton.setTooltip ("Turn the Looper on or off. Off, it is silent; the beat and its layers stay.");
    loopButton.setToggleState (true, juce::dontSendNotification);
    // Loop shows its state by its lamp and a label that brightens when on.
    PanelStyle::markUnit (loopButton);
    loopButton.setColour (juce::TextButton::textColourOffId, dimText);
    loopButton.setColour (juce::TextButton::textColourOnId, textColour);
    onButton.onClick = [this]
    {
        // The button has already flipped when onClick runs, so this is the new state.
        const bool state = onButton.getToggleState();
        onButton.setButtonText (state ? "On" : "Off");
        if (onToggle)
            onToggle (state);
    };
    playButton.onClick = [this] { if (onPlay) onPlay(); };
    loopButton.onClick = [this] { if (onLoop) onLoop (loopButton.getToggleState()); };

    titleLabel.setInterceptsMouseClicks (false, false);
    timeLabel.setInterceptsMouseClicks (false, false);
    timeLabel.setJustificationType (juce::Justification::centredRight);
    timeLabel.setColour (juce::Label::textColourId, dimText);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (timeLabel);
    // Starts in the empty state: hint shown, Play and Loop disabled, no time.
    setLoaded ({}, false);
    startTimer (100);
}

BeatPanel::~BeatPanel()
{
    // Stopped while the members its wake test reads still exist.
    rest.stop();
}

// The flag decides, not the title: with isLoaded false the title is ignored and the hint is shown.
void BeatPanel::setLoaded (const juce::String& title, bool isLoaded)
{
    loaded = isLoaded;
    titleLabel.setText (isLoaded ? title : dropHint, juce::dontSendNotification);
    titleLabel.setJustificationType (isLoaded ? juce::Justification::centredLeft : juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, isLoaded ? textColour : dimText);
    playButton.setEnabled (isLoaded);
    loopButton.setEnabled (isLoaded);
    timeLabel.setVisible (isLoaded);
    if (! isLoaded)
        timeLabel.setText ({}, juce::dontSendNotification);
    // The label layout depends on loaded, so it must be redone although the panel's size has not
    // changed.
    resized();
    repaint();
}

void BeatPanel::setPlaying (bool isPlaying)
{
    if (isPlaying == playing)
        return;
    playing = isPlaying;
    playButton.setButtonText (isPlaying ? "Pause" : "Play");
    playButton.setToggleState (isPlaying, juce::dontSendNotification);
}

void BeatPanel::setTimes (double positionSeconds, double lengthSeconds)
{
    const auto text = formatMinutesSeconds (positionSeconds) + " / " + formatMinutesSeconds (lengthSeconds);
    if (timeLabel.getText() != text)
        timeLabel.setText (text, juce::dontSendNotification);
}

void BeatPanel::setStrip (juce::Component* strip)
{
    // The panel does not own the strip: the old one is removed but not deleted, and the safe
    // pointer turns null if its owner deletes it first. Passing null just takes the strip away.
    if (stripComponent != nullptr)
        removeChildComponent (stripComponent.getComponent());
    stripComponent = strip;
    if (strip != nullptr)
        addAndMakeVisible (strip);
    resized();
}

void BeatPanel::resized()
{
    auto bounds = getLocalBounds();
    const int w = bounds.getWidth(), h = bounds.getHeight();
    // Keeps 6 pixels above and below the row, which is 26 high at most and shrinks to nothing in a
    // very low panel.
    int rowHeight = std::min (std::max (h - 12, 0), 26);
    if (stripComponent != nullptr)
    {
        // The full row needs 38 pixels (6 + 26 + 6), and the strip gets what is left, up to 100. A
        // height of 100 gives the strip 62 and the row 26; below 39 the strip has no height.
        const int g = h < 39 ? 0 : std::min ({ h - 38, 100, h });
        stripComponent->setBounds (0, h - g, w, g);
        rowHeight = std::min (std::max (h - g - 12, 0), 26);
    }

    int x = 8;
    int c = std::max (w - 16, 0);
    // Hands out width from the left and cuts a request to what remains, so nothing passes the
    // right margin. Gaps are taken the same way, with the result ignored.
    const auto take = [&x, &c] (int wanted)
    {
        const int width = std::min (c, wanted);
        const int left = x;
        x += width;
        c -= width;
        return std::make_pair (left, width);
    };
    const auto place = [&] (juce::Component& comp, int wanted)
    {
        const auto [left, width] = take (wanted);
        comp.setBounds (left, 6, width, rowHeight);
    };
    place (onButton, 44);
    take (8);
    place (playButton, 58);
    take (6);
    place (loopButton, 52);
    take (8);
    // The controls and gaps before it use 176 pixels. A panel 300 wide has 284 between its
    // margins, so the area starts at 184 and gets 108 of the 360 it asks for.
    const auto [areaLeft, areaWidth] = take (360);
    dropArea = { areaLeft, 6, areaWidth, rowHeight };

    const int o = std::max (dropArea.getWidth() - 20, 0);
    const int innerLeft = dropArea.getX() + 10;
    if (loaded)
    {
        // The time gets a third of the inner width, but at least 72 while that fits, and the title
        // takes the rest. With 340 inside, the time gets 113, the gap 8 and the title 219; with 88
        // they get 72, 8 and 8.
        const int t = std::min (o, std::max (o / 3, 72));
        const int gap = std::min (8, std::max (o - t, 0));
        titleLabel.setBounds (innerLeft, dropArea.getY(), std::max (o - t - gap, 0), rowHeight);
        timeLabel.setBounds (innerLeft + o - t, dropArea.getY(), t, rowHeight);
    }
    else
    {
        timeLabel.setBounds ({});
        titleLabel.setBounds (innerLeft, dropArea.getY(), o, rowHeight);
    }
}

void BeatPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    if (dropArea.isEmpty())
        return;
    const auto area = dropArea.toFloat();
    g.setColour (juce::Colour (hovering ? 0xff16181a : 0xff0c0c0c));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (hovering ? textColour : juce::Colour (0xff6e7681));
    // Moved in by half a pixel so that the one-pixel outline falls inside the area's edge.
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, hovering ? 1.5f : 1.0f);
}

void BeatPanel::setHovering (bool on)
{
    hovering = on;
    // Only the hint changes colour; a loaded title is already bright.
    if (! loaded)
        titleLabel.setColour (juce::Label::textColourId, on ? textColour : dimText);
    repaint();
}

juce::File BeatPanel::chooseDroppedFile (const juce::StringArray& paths)
{
    // Paths are tried in the order given, and a folder without a sound file is passed over rather
    // than ending the search.
    for (const auto& path : paths)
    {
        const juce::File file (path);
        if (file.isDirectory())
        {
            auto inside = file.findChildFiles (juce::File::findFiles, false);
            // The directory listing comes in no promised order, so it is sorted before the first
            // match is taken.
            std::sort (inside.begin(), inside.end(), MainHelpers::naturalFileOrder);
            for (const auto& child : inside)
                if (MainHelpers::isSoundFile (child))
                    return child;
        }
        else if (MainHelpers::isSoundFile (file))
        {
            return file;
        }
    }
    return {};
}

bool BeatPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), [] (const juce::String& path)
    {
        const juce::File file (path);
        // A folder is accepted without looking inside, so a drop can still turn out to hold no
        // sound file.
        return file.isDirectory() || MainHelpers::isSoundFile (file);
    });
}

void BeatPanel::fileDragEnter (const juce::StringArray&, int, int) { setHovering (true); }
void BeatPanel::fileDragExit (const juce::StringArray&) { setHovering (false); }

void BeatPanel::filesDropped (const juce::StringArray& files, int, int)
{
    setHovering (false);
    // The receiver must expect an empty file, which is what a drop without a sound file gives.
    if (onFileDropped)
        onFileDropped (chooseDroppedFile (files));
}

bool BeatPanel::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().startsWith ("clip:");
}

void BeatPanel::itemDragEnter (const SourceDetails&) { setHovering (true); }
void BeatPanel::itemDragExit (const SourceDetails&) { setHovering (false); }

void BeatPanel::itemDropped (const SourceDetails& details)
{
    setHovering (false);
    const auto text = details.description.toString();
    // A clip is dragged as text with a prefix: "clip:abc" passes on "abc". The prefix is matched
    // with its case.
    if (text.startsWith ("clip:") && onClipDropped)
        onClipDropped (text.fromFirstOccurrenceOf ("clip:", false, false));
}

void BeatPanel::timerCallback()
{
    if (onTimer)
        onTimer();
    // Asked after onTimer, so a change the owner made in this tick already counts. With no
    // timerWanted set the answer is false.
    rest.tick (timerWanted && timerWanted());
}
