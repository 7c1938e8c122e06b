/*
 * Shows one of three panels at a time under a row of tab buttons. A tab click calls selectTab,
 * which clamps the index, keeps it in shownTab and sets the buttons' toggle states and the panels'
 * visibility from it. The panels are held by safe pointers, so code that runs after construction
 * checks them for null first.
 */
#include "mixer/MasterPanel.h"
#include "mixer/ChainPanel.h"
#include "mixer/LufsPanel.h"
#include "mixer/MasterWidgets.h"

MasterPanel::MasterPanel (ChainPanel& chain, LufsPanel& lufs, juce::Component& imager)
    : panels { &chain, &lufs, &imager }
{
    setOpaque (true);
    chainTab.setTooltip ("Chain: EQ, Dynamics, Color, Width, and a Limiter on the whole mix, in the order you drag them.");
    lufsTab.setTooltip ("LUFS: how loud the mix is, as streaming services measure it, against a target.");
    imagerTab.setTooltip ("Imager: see the stereo of the mix, and change its width; Stereoize opens a narrow mix.");
    int k = 0;
    for (auto* tab : { &chainTab, &lufsTab, &imagerTab })
    {
        styleMasterButton (*tab);
        // k is captured by value: each button keeps its own index while the loop's counter goes
        // on.
        tab->onClick = [this, k] { selectTab (k); };
        addAndMakeVisible (*tab);
        ++k;
    }
    for (auto& panel : panels)
        addChildComponent (*panel);
    selectTab (0);
}

MasterPanel::~MasterPanel()
{
    for (auto& panel : panels)
        if (panel != nullptr)
            removeChildComponent (panel.getComponent());
}

void MasterPanel::selectTab (int index)
{
    shownTab = juce::jlimit (0, 2, index);
    juce::TextButton* tabs[] { &chainTab, &lufsTab, &imagerTab };
    for (int k = 0; k < 3; ++k)
    {
        tabs[k]->setToggleState (k == shownTab, juce::dontSendNotification);
        if (panels[k] != nullptr)
            panels[k]->setVisible (k == shownTab);
    }
}

void MasterPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void MasterPanel::resized()
{
    const int rowHeight = juce::jmin (getHeight(), 32);
    const int buttonHeight = juce::jmax (rowHeight - 6, 0);
    int x = 8;
    for (auto* tab : { &chainTab, &lufsTab, &imagerTab })
    {
        // Widths shrink to fit: at 200 pixels wide the buttons start at 8, 82 and 156 and are 70,
        // 70 and 44 wide. Past the right edge the width is 0, not negative.
        const int w = juce::jlimit (0, 70, getWidth() - x);
        tab->setBounds (x, 3, w, buttonHeight);
        x += w + 4;
    }
    for (auto& panel : panels)
        if (panel != nullptr)
            panel->setBounds (0, rowHeight, getWidth(), juce::jmax (0, getHeight() - rowHeight));
}
