// What earlier runs killed in the middle of a write left behind, removed
// once at start: the temporaries and snapshot folders on the file pool, then
// on the message thread, a few at a time, the session WAVs the program let
// go of for good, each checked against the clips, the undo steps and the
// stored list right before it goes (an Open or an undo meanwhile may name it
// again).

#include "app/MainComponent.h"
#include "base/BackgroundWork.h"
#include "base/DataFolderUse.h"
#include "base/DataFolders.h"
#include "base/Folders.h"
#include "base/Log.h"
#include "clips/ClipList.h"
#include "clips/Leftovers.h"

#include <set>

namespace
{
    constexpr size_t filesPerTurn = 64;

    // The session WAVs this copy may still need: its clips', those of the
    // clips its undo steps can bring back, those the stored list names
    // (with what another copy stored there) and those of entries kept until
    // their audio comes back.
    std::set<juce::String> sessionFilesInUse (const MainComponent& main)
    {
        std::set<juce::String> inUse;
        const auto add = [&inUse] (const juce::File& file)
        {
            if (file != juce::File())
                inUse.insert (file.getFullPathName());
        };
        for (const auto& clip : main.clips)
            add (clip.sessionFile);
        for (const auto* steps : { &main.editHistory.undoHistory, &main.editHistory.redoHistory })
            for (const auto& step : *steps)
                if (step.removed != nullptr)
                    for (const auto& held : step.removed->clips)
                        add (held.second.sessionFile);
        std::vector<ClipListFile::StoredEntry> stored;
        ClipListFile::storedEntries (stored);
        for (const auto& entry : stored)
            add (entry.session);
        for (const auto& file : ClipListFile::keptAudioFiles())
            add (file);
        return inUse;
    }

    // One turn of removing released session WAVs; the next turn is posted
    // while files remain. At the end the settled ones leave the record and
    // the line of what was removed is logged.
    void removeReleasedAudio (juce::WeakReference<MainComponent> weak, std::shared_ptr<std::vector<juce::File>> files, size_t from,
                              std::shared_ptr<std::vector<juce::File>> settled, Leftovers::Removed removed)
    {
        auto* main = weak.get();
        if (main == nullptr || ! main->alive || main->shuttingDown)
            return;
        // Another copy that started meanwhile may use any of them.
        if (from < files->size() && ! DataFolderUse::ofThisProcess().othersUse())
        {
            const auto inUse = sessionFilesInUse (*main);
            const auto end = std::min (files->size(), from + filesPerTurn);
            for (auto i = from; i < end; ++i)
                if (Leftovers::removeReleased ((*files)[i], inUse, removed))
                    settled->push_back ((*files)[i]);
            if (end < files->size())
            {
                juce::MessageManager::callAsync ([weak, files, end, settled, removed]
                                                 { removeReleasedAudio (weak, files, end, settled, removed); });
                return;
            }
        }
        ReleasedAudio::forget (*settled);
        if (const auto line = removed.describe(); line.isNotEmpty())
            writeLogLine ("INFO", line);
    }

    void startSweep (MainComponent& main)
    {
        Leftovers::Places places;
        places.dataFolder = DataFolders::dataFolder();
        places.saveFolder = main.saveFolder;
        if (main.currentWorkFile.getFullPathName().isNotEmpty())
            places.workFolders.add (main.currentWorkFile.getParentDirectory());
        places.workFolders.add (DataFolders::sessionMarkerFile().getParentDirectory());
        places.workFolders.add (places.dataFolder);
        if (isPortableInstall())   // where Save As starts
            places.workFolders.add (appFolder().getChildFile ("Saves"));
        places.othersUse = DataFolderUse::ofThisProcess().othersUse();

        // Released session WAVs are not touched while another copy shares
        // the folder.
        auto files = std::make_shared<std::vector<juce::File>> (places.othersUse ? std::vector<juce::File>() : ReleasedAudio::recorded());
        juce::WeakReference<MainComponent> weak (&main);
        main.savePool->addJob (new BackgroundWork::FnJob ([weak, places, files]
        {
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            const auto removed = Leftovers::removeTemporaries (places, [job] { return job != nullptr && job->shouldExit(); });
            juce::MessageManager::callAsync ([weak, files, removed]
                                             { removeReleasedAudio (weak, files, 0, std::make_shared<std::vector<juce::File>>(), removed); });
        }), true);
    }
}

void MainComponent::sweepLeftovers()
{
    // Once the window is up: nothing here keeps it from showing.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<MainComponent> (this)]
    {
        if (auto* main = weak.get(); main != nullptr && main->alive && ! main->shuttingDown)
            startSweep (*main);
    });
}
