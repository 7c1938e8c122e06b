/*
 * Turns the tooltip under the mouse into a hint on the host's status line. Each timer round hands
 * the component there to poll, whose answer, whether the hint changed, decides if the round counts
 * as busy. `remembered` holds the tip last put up: poll does not show it twice, and endTip is told
 * which one to end.
 */
#include "ui/TipBar.h"

void TipBar::timerCallback()
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // A touch does not hover, so it counts as no component and ends a shown tip.
    rest.tick (poll (source.isTouch() ? nullptr : source.getComponentUnderMouse()));
}

bool TipBar::poll (juce::Component* under)
{
    if (! main.areTooltipsOn())
    {
        if (remembered.isNotEmpty() || main.isHintShowing())
        {
            remembered.clear();
            if (main.isHintShowing())
                main.clearHint();
            return true;
        }
        return false;
    }

    juce::String candidate;
    if (under != nullptr && under->getTopLevelComponent() == main.tipWindow().getTopLevelComponent()
        && ! under->isCurrentlyBlockedByAnotherModalComponent())
    {
        bool ownHint = false;
        for (auto* c = under; c != nullptr && ! ownHint; c = c->getParentComponent())
            if (main.hasOwnHint (c))
                ownHint = true;

        if (! ownHint)
        {
            for (auto* c = under; c != nullptr && c != &main.tipWindow(); c = c->getParentComponent())
            {
                if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
                {
                    candidate = client->getTooltip();
                    // The nearest client decides, even when its tooltip is empty.
                    break;
                }
            }
        }
    }

    if (candidate.isNotEmpty())
    {
        if (candidate != remembered)
        {
            main.showTip (candidate);
            remembered = candidate;
            return true;
        }
        return false;
    }

    if (remembered.isNotEmpty())
    {
        main.endTip (remembered);
        remembered.clear();
        return true;
    }
    return false;
}
