#include "app/MainComponent.h"
#include "ui/StatusMark.h"
#include "ui/TipBar.h"
#include "base/Log.h"
#include "base/SettingsStore.h"
#include "ui/DrawingHelpers.h"

#include <cmath>

bool MainComponent::looksLikeError (const juce::String& text)
{
    static const char* const words[] = { "could not", "couldn't", "cannot", "can't", "failed", "error",
                                         "unable", "did not open", "not found", "invalid", "audio output:",
                                         "not enough memory" };
    // Names in quotes are the user's ("Error take"), not what happened.
    juce::String said;
    bool quoted = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        if (*p == '"')
            quoted = ! quoted;
        else if (! quoted)
            said += *p;
    }
    for (const auto* w : words)
        if (said.containsIgnoreCase (w))
            return true;
    return false;
}

void MainComponent::setStatus (const juce::String& text)
{
    // Any other message (the answer to something the user did) ends a
    // start notice's hold; the routine hint behind it is no longer news.
    startNotice = {};
    waitingStatus = {};
    routineStatus = {};
    ++noticeHold;
    if (text != "Saving work")
        workAutosaveStatusShown = false;
    if (text != lastStatusText && looksLikeError (text))
        writeLogLine ("ERROR", text);
    showStatusText (text);
}

void MainComponent::showStartNotice (const juce::String& text, bool logged)
{
    if (text.isEmpty())
        return;
    if (! logged && looksLikeError (text))
        writeLogLine ("ERROR", text);
    // A notice that comes while another is shown joins it.
    const bool held = startNotice.isNotEmpty() && lastStatusText == startNotice;
    // A routine hint on the line goes behind the notice.
    if (routineStatus.isNotEmpty() && lastStatusText == routineStatus)
        waitingStatus = routineStatus;
    if (! held)
        startNotice = text;
    else if (! startNotice.contains (text))
        startNotice << " " << text;
    if (text != "Saving work")
        workAutosaveStatusShown = false;
    showStatusText (startNotice);

    endNoticeHoldLater (++noticeHold, startNoticeMs);
}

// A notice given while the window is still being set up (on a busy machine
// that can take seconds) is held for its whole time from when the window
// first shows it.
void MainComponent::endNoticeHoldLater (int hold, int delayMs)
{
    juce::Timer::callAfterDelay (delayMs, [weak = juce::WeakReference<MainComponent> (this), hold]
    {
        auto* main = weak.get();
        if (main == nullptr || main->noticeHold != hold)
            return;
        // (A component in no window keeps the plain hold.)
        const bool inWindow = main->getPeer() != nullptr;
        const auto shownFor = main->firstPaintMs == 0 ? 0 : (int) (juce::Time::getMillisecondCounter() - main->firstPaintMs);
        if (inWindow && shownFor < startNoticeMs)
        {
            main->endNoticeHoldLater (hold, startNoticeMs - shownFor);
            return;
        }
        const auto waiting = main->waitingStatus;
        main->startNotice = {};
        main->waitingStatus = {};
        if (waiting.isNotEmpty())
            main->setStatus (waiting);
    });
}

void MainComponent::showRoutineStatus (const juce::String& text)
{
    if (startNotice.isNotEmpty() && lastStatusText == startNotice)
    {
        waitingStatus = text;
        return;
    }
    setStatus (text);
    routineStatus = text;
}

void MainComponent::showStartupStatus()
{
    showRoutineStatus (deviceStartupStatus);
}

void MainComponent::showStatusText (const juce::String& text)
{
    lastStatusText = text;
    // A message that needs more (or fewer) rows than the line has lays the
    // window out again, so the whole message shows.
    const auto fitRows = [this]
    {
        if (! inResized && statusArea.getWidth() >= 1
            && statusRowsFor (lastStatusText, statusArea.getWidth()) != statusRowsWanted)
            resized();
    };
    if (hintShowing)
    {
        fitRows();
        return;
    }
    statusLabel.setText (text, juce::dontSendNotification);
    if (statusArea.getWidth() >= 1)
        layoutStatusLine();
    // A message on a line that was hidden (or the last message cleared)
    // shows or takes away the line itself: the window makes room for it.
    const bool lineWasShown = tipBarShown;
    updateTipBarShown();
    if (tipBarShown != lineWasShown && ! inResized && ! getLocalBounds().isEmpty())
    {
        // The row worked on stays in view when the work area gets shorter.
        const int row = selectedClipRow();
        const bool rowSeen = row >= 0 && clipRowSeen (row);
        resized();
        if (rowSeen && ! clipRowSeen (row))
            revealClipRow (row);
    }
    else
        fitRows();
}

int MainComponent::statusRowsFor (const juce::String& text, int areaWidth) const
{
    // The label's text width as layoutStatusLine leaves it beside the mark.
    int width = areaWidth >= 31 ? areaWidth - 30 : areaWidth - 8;
    if (width > 8)
        width -= 8;
    width -= statusLabel.getBorderSize().getLeftAndRight();
    if (text.isEmpty() || width < 8)
        return 1;
    const auto font = statusLabel.getFont();
    const int rowHeight = juce::jmax (14, (int) std::ceil (font.getHeight()));
    const auto visible = [] (const juce::String& s) { return s.removeCharacters (" \t\r\n"); };
    const auto wanted = visible (text);
    for (int rows = 1; rows <= 3; ++rows)
    {
        // What the label draws in that many rows (as its look draws it).
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, 0.0f, 0.0f, (float) width, (float) (rowHeight * rows),
                              statusLabel.getJustificationType(), rows, statusLabel.getMinimumHorizontalScale());
        juce::String drawn;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
        if (visible (drawn) == wanted)
            return rows;
    }
    return 3;
}

void MainComponent::showLoggedStatus (const juce::String& text)
{
    // The same text as the last status is not logged again.
    lastStatusText = text;
    setStatus (text);
}

void MainComponent::showHint (const juce::String& text)
{
    if (! tooltipsOn)
        return;
    hintShowing = true;
    statusLabel.setText (text, juce::dontSendNotification);
    if (statusArea.getWidth() >= 1)
        layoutStatusLine();
    updateTipBarShown();
}

void MainComponent::clearHint()
{
    if (! hintShowing)
        return;
    hintShowing = false;
    statusLabel.setText (lastStatusText, juce::dontSendNotification);
    if (statusArea.getWidth() >= 1)
        layoutStatusLine();
    updateTipBarShown();
}

void MainComponent::updateTipBarShown()
{
    tipBarShown = tipBarWanted();
}

void MainComponent::setTooltipsOn (bool on)
{
    if (on == tooltipsOn)
        return;
    tooltipsOn = on;
    SettingsStore::setSessionBool ("tooltipsOn", on);
    if (! on)
        clearHint();
    updateTipBarShown();
    resized();
}

void MainComponent::setStatusArea (juce::Rectangle<int> area)
{
    statusArea = area;
    layoutStatusLine();
}

juce::Rectangle<int> MainComponent::getStatusMarkBounds() const { return statusMark->getBounds(); }
bool MainComponent::isStatusMarkVisible() const { return statusMark->isVisible(); }

void MainComponent::layoutStatusLine()
{
    const int x = statusArea.getX(), y = statusArea.getY(), w = statusArea.getWidth(), h = statusArea.getHeight();
    if (w < 8 || h < 8)
    {
        statusLabel.setBounds (0, 0, 0, 0);
        statusMark->setBounds (0, 0, 0, 0);
        statusMark->setVisible (false);
        return;
    }
    const int rowHeight = juce::jmax ((int) std::ceil (statusLabel.getFont().getHeight()), 12);
    const bool hasText = hintShowing ? statusLabel.getText().isNotEmpty() : lastStatusText.isNotEmpty();
    int textX = x + 8, textW = w - 8;
    if (hasText && w >= 31)
    {
        statusMark->setBounds (x + 8, y + juce::jmax (0, (rowHeight - 16) / 2) + 4, 16, 16);
        statusMark->setVisible (true);
        textX = x + 30;
        textW = w - 30;
    }
    else
    {
        statusMark->setBounds (0, 0, 0, 0);
        statusMark->setVisible (false);
    }
    if (textW > 8)
        textW -= 8;
    // The text's box reaches the bottom of the line, so what hangs below
    // the baseline (underscores, descenders) is drawn, not cut off.
    int textY = y, textH = h;
    const int top = juce::jmin (textH, 4);
    textY += top;
    textH -= top;
    statusLabel.setBounds (textX, textY, textW, textH);
}

namespace
{
    // Shows a component's hover hint while the mouse is over it or its children.
    class Hover : public juce::MouseListener
    {
    public:
        Hover (MainComponent& owner, juce::Component& watchedComponent, juce::String hintText)
            : main (&owner), watched (&watchedComponent), text (std::move (hintText))
        {
        }

        ~Hover() override
        {
            if (auto* c = watched.getComponent())
                c->removeMouseListener (this);
        }

        void mouseEnter (const juce::MouseEvent&) override
        {
            if (auto* m = main.get(); m != nullptr && m->areTooltipsOn())
                m->showHint (text);
        }

        void mouseExit (const juce::MouseEvent&) override
        {
            auto* m = main.get();
            auto* c = watched.getComponent();
            if (m == nullptr || c == nullptr)
                return;
            if (c->isMouseOver (true))
                return; // moved onto one of its own children
            if (m->isHintShowing())
                m->clearHint();
        }

    private:
        juce::WeakReference<MainComponent> main;
        juce::Component::SafePointer<juce::Component> watched;
        juce::String text;
    };
}

void MainComponent::hintOnHover (juce::Component& component, juce::String text)
{
    auto* hover = new Hover (*this, component, std::move (text));
    component.addMouseListener (hover, true);
    hoverListeners.add (hover);
    hoveredComponents.add (&component);
}

juce::Component& MainComponent::tipWindow()
{
    return *this;
}

bool MainComponent::hasOwnHint (const juce::Component* component) const
{
    for (const auto& h : hoveredComponents)
        if (h.getComponent() == component)
            return true;
    return false;
}

void MainComponent::showTip (const juce::String& tip)
{
    hintShowing = true;
    statusLabel.setText (tip, juce::dontSendNotification);
    if (statusArea.getWidth() >= 1)
        layoutStatusLine();
    updateTipBarShown();
}

void MainComponent::endTip (const juce::String& tip)
{
    if (hintShowing && statusLabel.getText() == tip)
    {
        hintShowing = false;
        statusLabel.setText (lastStatusText, juce::dontSendNotification);
        if (statusArea.getWidth() >= 1)
            layoutStatusLine();
        updateTipBarShown();
    }
}
