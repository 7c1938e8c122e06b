// Painting cost of the program's look: one snapshot of a tree of 40 text
// buttons, 10 combo boxes, a popup menu's items, a table header and sliders,
// drawn with the Theme and, in the same run, with JUCE's LookAndFeel_V4.
// Run under Xvfb; the Theme should stay within 1.5 times the base look.
#include <benchmark/benchmark.h>

#include "ui/Theme.h"
#include "BenchMain.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <unistd.h>

namespace
{
    // Paints popup menu items through the look, like an open menu does.
    struct MenuItems : juce::Component
    {
        // Row i is 24 pixels high and shows one mix of states: 4 and 9 are separators, 2 is
        // highlighted, 0, 3, 6 and 9 are passed as ticked, 7 has a submenu arrow and 1 a shortcut
        // text. The look is looked up at paint time, so it is the one set on the parent.
        void paint (juce::Graphics& g) override
        {
            auto& look = getLookAndFeel();
            look.drawPopupMenuBackground (g, getWidth(), getHeight());
            for (int i = 0; i < 12; ++i)
                look.drawPopupMenuItem (g, { 0, i * 24, getWidth(), 24 }, i % 5 == 4, true, i == 2, i % 3 == 0, i == 7,
                                        "Menu item " + juce::String (i), i == 1 ? "Ctrl+S" : "", nullptr, nullptr);
        }
    };

    // A fixed page of 800 x 600 built the same way for both looks, so that a difference in time
    // comes from the look and not from the content.
    struct Tree : juce::Component
    {
        juce::OwnedArray<juce::TextButton> buttons;
        juce::OwnedArray<juce::ComboBox> boxes;
        juce::OwnedArray<juce::Slider> sliders;
        juce::TableHeaderComponent header;
        MenuItems menu;

        Tree()
        {
            setSize (800, 600);
            for (int i = 0; i < 40; ++i)
            {
                auto* b = buttons.add (new juce::TextButton ("Button " + juce::String (i)));
                // Eight buttons a row: button 13 is in column 5 of row 1, at x 500 and y 30.
                b->setBounds ((i % 8) * 100, (i / 8) * 30, 96, 26);
                // Every fourth button is on, so both states are painted. The change is made
                // without notifying listeners.
                b->setToggleState (i % 4 == 0, juce::dontSendNotification);
                addAndMakeVisible (b);
            }
            for (int i = 0; i < 10; ++i)
            {
                auto* c = boxes.add (new juce::ComboBox());
                c->addItemList ({ "WAV", "AIFF", "FLAC" }, 1);
                c->setSelectedId (1, juce::dontSendNotification);
                // Odd boxes are editable and even ones are not, so both forms are painted.
                c->setEditableText (i % 2 == 1);
                // Five boxes a row, below the five rows of buttons that end at y 146: box 7 is at
                // x 320 and y 190.
                c->setBounds ((i % 5) * 160, 160 + (i / 5) * 30, 150, 26);
                addAndMakeVisible (c);
            }
            for (int i = 0; i < 6; ++i)
            {
                auto* s = sliders.add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox));
                s->setValue (i / 5.0, juce::dontSendNotification);
                s->setBounds (0, 230 + i * 24, 300, 20);
                addAndMakeVisible (s);
            }
            // Column ids start at 1 because JUCE does not accept 0 as a column id.
            for (int i = 1; i <= 6; ++i)
                header.addColumn ("Column " + juce::String (i), i, 100);
            header.setSortColumnId (2, true);
            header.setBounds (0, 380, 600, 24);
            addAndMakeVisible (header);
            // The height matches the 12 rows of 24 pixels that the menu's paint draws, so no row
            // is clipped.
            menu.setBounds (320, 230, 220, 12 * 24);
            addAndMakeVisible (menu);
        }
    };

    // Both benchmarks come through here and differ only in the look. The tree and the image are
    // built once, outside the timed loop. The caller owns the look, which outlives the tree.
    void paintTree (benchmark::State& state, juce::LookAndFeel& look)
    {
        BenchMain::juceGui();
        Tree tree;
        // Children without a look of their own take it from their parent, so setting it here
        // covers the whole tree.
        tree.setLookAndFeel (&look);
        juce::Image image (juce::Image::ARGB, tree.getWidth(), tree.getHeight(), true);
        for (auto _ : state)
        {
            // The image is kept between iterations and not cleared, so each snapshot paints over
            // the last one.
            juce::Graphics g (image);
            tree.paintEntireComponent (g, true);
            // Reading a pixel back puts the painted image to use.
            benchmark::DoNotOptimize (image.getPixelAt (10, 10));
        }
        // The tree lets go of the look before either of them is destroyed.
        tree.setLookAndFeel (nullptr);
    }

    void BM_ThemePaint (benchmark::State& state)
    {
        Theme theme;
        paintTree (state, theme);
    }

    void BM_BaseLookPaint (benchmark::State& state)
    {
        juce::LookAndFeel_V4 base;
        paintTree (state, base);
    }
}

BENCHMARK (BM_ThemePaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BaseLookPaint)->Unit (benchmark::kMicrosecond);

// ---- Window layout: one resized() at 1280 x 800, usual and browser hidden ----
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"

namespace
{
    // The order matters: the data folder is redirected first, then the browser setting is stored,
    // and only then is the window built, so that what it loads or saves through the data folder
    // stays out of the user's own. Both callers set the browser flag explicitly, so neither
    // depends on which ran first.
    void resizedWith (benchmark::State& state, bool browserHidden)
    {
        BenchMain::juceGui();
        // The process id in the name keeps benchmark runs going on at the same time apart.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvex-layout-bench-" + juce::String ((int) ::getpid()), "", false);
        folder.createDirectory();
        DataFolders::setDataFolderOverride (folder);
        SettingsStore::setSessionBool ("browserHidden", browserHidden);
        {
            // The inner scope destroys the window while the redirected folder is still there, so
            // anything it writes on closing goes into that folder.
            auto main = std::make_unique<MainComponent>();
            main->setSize (1280, 800);
            for (int section : { MainComponent::sectionTempo, MainComponent::sectionTuner, MainComponent::sectionDrums })
                main->deviceOpen[section] = true;
            // One untimed pass takes in the devices just opened; the timed passes then repeat a
            // layout that is already in place.
            main->resized();
            // Called directly, because JUCE does not call resized() when setSize is given the size
            // the component already has.
            for (auto _ : state)
                main->resized();
        }
        // The redirection is dropped before the folder is deleted, so it never points at a folder
        // that is gone.
        DataFolders::setDataFolderOverride ({});
        folder.deleteRecursively();
    }

    void BM_ResizedUsual (benchmark::State& state) { resizedWith (state, false); }
    void BM_ResizedBrowserHidden (benchmark::State& state) { resizedWith (state, true); }
}

BENCHMARK (BM_ResizedUsual)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ResizedBrowserHidden)->Unit (benchmark::kMicrosecond);
// ---- end of the window layout block ----

// ---- Modular layout: one resized() at 1280 x 800 with modules in all nine zones ----
#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "base/DataFolders.h"

namespace
{
    void BM_ResizedModularNineZones (benchmark::State& state)
    {
        BenchMain::juceGui();
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("orvex-zone-bench-" + juce::String ((int) ::getpid()), "", false);
        folder.createDirectory();
        DataFolders::setDataFolderOverride (folder);
        {
            auto main = std::make_unique<MainComponent>();
            main->setSize (1280, 800);
            main->setModularMode (true);
            // One section for each of the zones 0 to 8, so no zone is empty and none has to share
            // its space.
            const std::pair<int, int> placed[] {
                { MainComponent::sectionTempo, 0 }, { MainComponent::sectionBeat, 1 }, { MainComponent::sectionTuner, 2 },
                { MainComponent::sectionClips, 3 }, { MainComponent::sectionDrums, 4 }, { MainComponent::sectionWave, 5 },
                { MainComponent::sectionExport, 6 }, { MainComponent::sectionIo, 7 }, { MainComponent::sectionTransport, 8 },
            };
            for (auto [section, zone] : placed)
            {
                // Opened as well as placed, so that the layout has an open module to arrange in
                // each zone.
                main->deviceOpen[section] = true;
                main->setModuleZone (section, zone);
            }
            for (int i = 0; i < 4; ++i)
                main->resized(); // settle the canvas height
            // Starts only after the four passes above, so the timed calls measure the repeated
            // layout and not the first arrangement.
            for (auto _ : state)
                main->resized();
        }
        DataFolders::setDataFolderOverride ({});
        folder.deleteRecursively();
    }
}

BENCHMARK (BM_ResizedModularNineZones)->Unit (benchmark::kMicrosecond);
// ---- end of the modular layout block ----

ORVEX_BENCH_MAIN_LIKE_THE_APPLICATION()
