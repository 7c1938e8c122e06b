// The Export menu's instrument exports and the screenshot, checked from the
// outside: ffprobe reads the roll's WAV, mido the MIDI tempo, ImageMagick
// the picture's size.
#include "app/MainComponent.h"
#include "browser/FetchTestSupport.h"
#include "instruments/DrumRackTestUtil.h"
#include "instruments/SamplerEngineTestUtil.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <regex>

using TestTools::quoted;
using TestTools::shell;

namespace
{
    struct ExportItem
    {
        bool found = false, enabled = false;
    };

    ExportItem exportItem (const juce::PopupMenu& menu, int id, const juce::String& subMenuText = {})
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        {
            const auto& item = it.getItem();
            if ((subMenuText.isEmpty() && item.itemID == id && item.subMenu == nullptr)
                || (subMenuText.isNotEmpty() && item.subMenu != nullptr && item.text == subMenuText))
                return { true, item.isEnabled };
        }
        return {};
    }

    struct InstrumentExports : ::testing::Test
    {
        TempFolder temp { true };
        std::unique_ptr<MainComponent> main;
        juce::StringArray asked;
        std::function<void (const juce::File&)> chooserDone;

        void SetUp() override
        {
            main = std::make_unique<MainComponent>();
            main->saveFolder = temp / "saves";
            main->tempo = 100.0;
            main->drumRack.setHear (false);
            main->drumRack.setSequenceLength (1);
            main->showChooser = [this] (const MainComponent::ChooserRequest& r, std::function<void (const juce::File&)> done)
            {
                asked.add (r.title + "|" + r.start.getFullPathName() + "|" + (r.folder ? "folder" : "file"));
                chooserDone = std::move (done);
            };
        }

        void TearDown() override { main.reset(); }

        juce::String status() const { return main->getLastStatusText(); }

        void fillInstruments()
        {
            main->drumRack.assignAudio (0, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Kick", {});
            main->drumRack.setStep (0, 0, 0, true);
            samplertest::install (main->samplePiano, TestTools::sine (1, 48000, 48000.0, 261.63, 0.5f), 48000.0);
            samplertest::plainSettings (main->samplePiano);
            const juce::SpinLock::ScopedLockType sl (main->keyboardSynth.lock);
            main->keyboardSynth.notes = { { 0, 4, 60, 100 } };
            main->keyboardSynth.length = 1;
        }

        // Runs the export and answers its chooser with the folder.
        void exportInto (const std::function<void()>& start, const juce::File& folder)
        {
            chooserDone = nullptr;
            start();
            ASSERT_TRUE (chooserDone != nullptr) << "no chooser opened";
            auto done = std::move (chooserDone);
            chooserDone = nullptr;
            done (folder);
        }
    };
}

TEST_F (InstrumentExports, EmptyInstrumentsGreyTheirItemsAndSayWhy)
{
    auto menu = main->showExportMenu (false);
    for (int id : { 41, 42, 43, 44, 45 })
    {
        const auto item = exportItem (menu, id);
        EXPECT_TRUE (item.found && ! item.enabled) << id;
    }
    EXPECT_FALSE (exportItem (menu, 0, "MIDI").enabled);

    // Reached another way, each says why without opening a chooser.
    const std::pair<int, const char*> cases[] = {
        { 41, "The drum rack is empty." }, { 42, "The sequence is empty." }, { 43, "The piano roll is empty." },
        { 44, "The sequence is empty." }, { 45, "The piano roll is empty." },
    };
    for (const auto& [id, text] : cases)
    {
        main->setStatus ({});
        EXPECT_TRUE (main->runExportMenuItem (id, {}));
        EXPECT_EQ (status(), text) << id;
    }
    EXPECT_TRUE (asked.isEmpty());

    // One pad sample enables "Drums" only; a step enables both sequence items.
    main->drumRack.assignAudio (3, drumtest::stepSound (1, 200, 0.5f), 48000.0, "Snare", {});
    menu = main->showExportMenu (false);
    EXPECT_TRUE (exportItem (menu, 41).enabled);
    EXPECT_FALSE (exportItem (menu, 42).enabled);
    EXPECT_FALSE (exportItem (menu, 0, "MIDI").enabled);
    main->drumRack.setStep (3, 0, 0, true);
    menu = main->showExportMenu (false);
    EXPECT_TRUE (exportItem (menu, 42).enabled && exportItem (menu, 44).enabled && exportItem (menu, 0, "MIDI").enabled);
    EXPECT_FALSE (exportItem (menu, 43).enabled || exportItem (menu, 45).enabled);
}

TEST_F (InstrumentExports, AnOpenChooserSilencesTheOthersAndCancelSaysNothing)
{
    fillInstruments();
    main->exportPianoRoll();
    ASSERT_EQ (asked.size(), 1);
    EXPECT_EQ (asked[0], "Export piano roll|" + main->saveFolder.getFullPathName() + "|folder");
    EXPECT_TRUE (main->exportChooserOpen);
    auto cancel = std::move (chooserDone);

    main->setStatus ("before");
    main->exportDrumKit (0);
    EXPECT_EQ (asked.size(), 1);
    for (bool MainComponent::* flag : { &MainComponent::folderChooserOpen, &MainComponent::importChooserOpen,
                                        &MainComponent::workChooserOpen })
    {
        main->exportChooserOpen = false;
        (*main).*flag = true;
        main->exportSequenceMidi();
        main->exportDrumKit (1);
        (*main).*flag = false;
        main->exportChooserOpen = true;
    }
    EXPECT_EQ (asked.size(), 1);
    EXPECT_EQ (status(), "before");

    cancel (juce::File());
    EXPECT_FALSE (main->exportChooserOpen);
    EXPECT_EQ (status(), "before");
    EXPECT_FALSE (main->saveFolder.exists()) << "a cancelled export writes nothing";

    main->exportDrumKit (0);
    ASSERT_EQ (asked.size(), 2);
    EXPECT_TRUE (asked[1].startsWith ("Export drums|"));
}

TEST_F (InstrumentExports, FilesAreReplacedAndReadBack)
{
    if (! TestTools::haveTool ("ffprobe") || ! juce::File ("/usr/bin/python3").existsAsFile()
        || shell ("/usr/bin/python3 -c 'import mido' && echo ok").trim() != "ok")
        GTEST_SKIP() << "ffprobe or python3-mido missing";
    fillInstruments();
    const auto folder = temp / "chosen";

    exportInto ([this] { main->exportDrumKit (0); }, folder);
    EXPECT_EQ (status(), "Exported 1 drum sound to " + folder.getFullPathName() + ".");
    exportInto ([this] { main->exportDrumKit (1); }, folder);
    EXPECT_EQ (status(), "Exported the sequence to " + folder.getFullPathName() + ".");

    // The roll as audio: 24-bit PCM at 48 kHz, replaced by the next export.
    const auto wav = folder.getChildFile ("Piano Roll.wav");
    for (int round = 0; round < 2; ++round)
    {
        exportInto ([this] { main->exportPianoRoll(); }, folder);
        EXPECT_EQ (status(), "Exported the piano roll to " + wav.getFullPathName() + ".");
        EXPECT_EQ (shell ("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 " + quoted (wav)).trim(),
                   "pcm_s24le,48000");
    }
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "Piano Roll*").size(), 1);

    // MIDI: the tempo meta event holds round(60e6 / BPM) microseconds.
    exportInto ([this] { main->exportSequenceMidi(); }, folder);
    const auto sequence = folder.getChildFile ("Sequence.mid");
    EXPECT_EQ (status(), "Exported the sequence to " + sequence.getFullPathName() + ".");
    exportInto ([this] { main->exportRollMidi(); }, folder);
    EXPECT_EQ (status(), "Exported the piano roll to " + folder.getChildFile ("Piano Roll.mid").getFullPathName() + ".");
    for (const auto* name : { "Sequence.mid", "Piano Roll.mid" })
        EXPECT_EQ (shell ("/usr/bin/python3 -c 'import mido, sys; print([m.tempo for t in mido.MidiFile(sys.argv[1]).tracks "
                          "for m in t if m.type == \"set_tempo\"][0])' " + quoted (folder.getChildFile (name))).trim(),
                   "600000") << name;

    // A folder that cannot be made.
    const auto blocker = temp / "blocker";
    blocker.replaceWithText ("x");
    exportInto ([this] { main->exportPianoRoll(); }, blocker.getChildFile ("sub"));
    EXPECT_EQ (status(), "Could not create " + blocker.getChildFile ("sub").getFullPathName());
}

TEST_F (InstrumentExports, EachAsksForAFolderInAFolderChooser)
{
    // The program's own chooser (no desktop dialog): each export's chooser
    // offers folders only, its field names a folder, and a new folder's name
    // typed there is made and written into.
    if (! juce::File ("/usr/bin/python3").existsAsFile()
        || shell ("/usr/bin/python3 -c 'import mido' && echo ok").trim() != "ok")
        GTEST_SKIP() << "python3-mido missing";
    fetchtest::EnvOverride noDesktop ("XDG_CURRENT_DESKTOP", "");
    main = std::make_unique<MainComponent>();   // with the program's own choosers
    main->tempo = 100.0;
    main->drumRack.setHear (false);
    main->drumRack.setSequenceLength (1);
    fillInstruments();
    main->saveFolder = temp / "saves";
    ASSERT_TRUE (main->saveFolder.createDirectory().wasOk());
    const auto someFile = main->saveFolder.getChildFile ("song.mid");
    ASSERT_TRUE (someFile.create().wasOk());

    const struct { std::function<void (MainComponent&)> start; const char* title; const char* written; } cases[] = {
        { [] (MainComponent& m) { m.exportDrumKit (0); }, "Export drums", "*.wav" },
        { [] (MainComponent& m) { m.exportDrumKit (1); }, "Export sequence", "*.wav" },
        { [] (MainComponent& m) { m.exportPianoRoll(); }, "Export piano roll", "Piano Roll.wav" },
        { [] (MainComponent& m) { m.exportSequenceMidi(); }, "Export sequence MIDI", "Sequence.mid" },
        { [] (MainComponent& m) { m.exportRollMidi(); }, "Export piano roll MIDI", "Piano Roll.mid" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.title);
        c.start (*main);
        auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), c.title);
        juce::FileBrowserComponent* browser = nullptr;
        juce::TextEditor* field = nullptr;
        juce::TextButton* choose = nullptr;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* b = dynamic_cast<juce::FileBrowserComponent*> (child))
                    browser = b;
                if (auto* e = dynamic_cast<juce::TextEditor*> (child); e != nullptr && field == nullptr)
                    field = e;
                if (auto* t = dynamic_cast<juce::TextButton*> (child); t != nullptr && t->getButtonText() == "Choose")
                    choose = t;
                walk (*child);
            }
        };
        walk (*dialog);
        ASSERT_TRUE (browser != nullptr && field != nullptr && choose != nullptr);
        EXPECT_FALSE (browser->isFileSuitable (someFile)) << "a file cannot be chosen";
        juce::Label* caption = nullptr;
        for (auto* child : browser->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getAttachedComponent() == field)
                caption = label;
        ASSERT_NE (caption, nullptr);
        EXPECT_EQ (caption->getText(), "Folder:");

        // A new folder typed there keeps Choose usable; Return chooses it.
        const auto folder = main->saveFolder.getChildFile (juce::String (c.title) + " here");
        field->setText (folder.getFullPathName(), true);
        EXPECT_TRUE (choose->isEnabled()) << "typing a folder's name does not grey out Choose";
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        for (int i = 0; i < 500 && main->exportChooserOpen; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_FALSE (main->exportChooserOpen);
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, c.written).size() > 0, true) << status();
        EXPECT_TRUE (status().startsWith ("Exported ")) << status();
    }
    EXPECT_EQ (shell ("/usr/bin/python3 -c 'import mido, sys; print([m.note for t in mido.MidiFile(sys.argv[1]).tracks "
                      "for m in t if m.type == \"note_on\"][0])' "
                      + quoted (main->saveFolder.getChildFile ("Export piano roll MIDI here").getChildFile ("Piano Roll.mid"))).trim(),
               "60");
}

TEST_F (InstrumentExports, ScreenshotsAreNumberedWithinOneSecond)
{
    if (! TestTools::haveTool ("identify"))
        GTEST_SKIP() << "ImageMagick missing";
    const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", temp.folder.getFullPathName().toRawUTF8(), 1);
    const auto folder = temp.folder.getChildFile ("Pictures").getChildFile ("Orvex");
    EXPECT_EQ (MainComponent::screenshotFolder(), folder);
    main->setSize (320, 200);

    juce::Array<juce::File> shots;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        folder.deleteRecursively();
        main->takeScreenshot();
        main->takeScreenshot();
        shots = folder.findChildFiles (juce::File::findFiles, false, "*.png");
        shots.sort();
        if (shots.size() == 2 && shots[1].getFileNameWithoutExtension() == shots[0].getFileNameWithoutExtension() + "_2")
            break;   // both in one second (else the clock ticked between them: again)
    }
    ::setenv ("HOME", oldHome.toRawUTF8(), 1);

    ASSERT_EQ (shots.size(), 2);
    const auto first = shots[0].getFileName();
    EXPECT_TRUE (std::regex_match (first.toStdString(), std::regex (R"(Screenshot \d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}\.png)"))) << first;
    EXPECT_EQ (shots[1].getFileName(), first.replace (".png", "_2.png"));
    EXPECT_EQ (status(), "Screenshot saved in " + folder.getFullPathName() + ": " + shots[1].getFileName() + ".");
    for (const auto& shot : shots)
        EXPECT_EQ (shell ("identify -format '%m %w %h' " + quoted (shot)).trim(), "PNG 320 200");
}
