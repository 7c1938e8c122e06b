/*
 * Builds one fixed table of setting keys and answers typed reads from it. Each read looks up its
 * row by name, then hands that row's default and limits to the matching SettingsStore accessor,
 * which fetches the stored value and clamps it. The table is built on the first lookup and stays
 * unchanged afterwards, so the lookups share it without a lock. An unknown name or a mismatched
 * type trips an assertion in debug builds; otherwise the read still returns a value.
 */
#include "base/SessionKeys.h"
#include "base/SettingsStore.h"

namespace SessionKeys
{
    namespace
    {
        // The position is the section number that sectionKey takes, so 3 gives "sectionEq".
        // Reordering the list would make a section read another one's stored size. The list must
        // hold numSections names: a shorter one still compiles and leaves null pointers at the
        // end.
        const char* const sectionNames[numSections] = {
            "sectionTempo", "sectionTuner", "sectionSpectrum", "sectionEq", "sectionFx", "sectionGlitch",
            "sectionVocoder", "sectionComp", "sectionLimit", "sectionDrive", "sectionArp", "sectionBeat",
            "sectionArrange", "sectionMixer", "sectionDrums", "sectionEdit", "sectionSeq", "sectionSynth",
            "sectionRoll", "sectionDynamics", "sectionSampler", "sectionFilter", "sectionBrowser", "sectionClips",
            "sectionWave", "sectionPreview", "sectionIo", "sectionRender", "sectionTransport", "sectionPhoto",
            "sectionMaster", "sectionExport", "sectionRecord", "sectionText", "sectionPresentation"
        };

        // Upper limit shared by the track, beat, master and similar level rows; a stored 3.0 in
        // one of them reads back as 1.9953.
        constexpr double maxGain = 1.9953;

        // Rows are appended in order and nothing checks for duplicates. If a name were added
        // twice, find would return the earlier row and the later one would have no effect on
        // reads.
        std::vector<Key> build()
        {
            std::vector<Key> t;
            auto num = [&t] (const char* n, Type type, double absent, double lo, double hi, int owner, bool computed = false)
            {
                t.push_back ({ n, type, absent, lo, hi, owner, computed, false });
            };
            // The absent state is kept as 1.0 or 0.0 because all types share one numeric column.
            // readBool looks only at that column; the 0 to 1 range is not used for booleans.
            auto flag = [&t] (std::initializer_list<const char*> names, int owner, bool absent = false)
            {
                for (auto* n : names)
                    t.push_back ({ n, Type::boolean, absent ? 1.0 : 0.0, 0, 1, owner, false, false });
            };
            // Texts have no numeric default or range, so the zeros in these rows carry no meaning.
            auto text = [&t] (std::initializer_list<const char*> names, int owner)
            {
                for (auto* n : names)
                    t.push_back ({ n, Type::text, 0, 0, 0, owner, false, false });
            };
            // Marks rows already in the table, so it has to be called after the flag or text call
            // that adds the key. Called earlier, or with a misspelt name, it changes nothing and
            // reports nothing.
            auto writtenOnly = [&t] (const char* n)
            {
                for (auto& k : t)
                    if (k.name == n)
                        k.writtenOnly = true;
            };

            // Families.
            for (auto* s : sectionNames)
                num (s, Type::integer, 0, 0, 1600, 16);
            // The temporary string behind toRawUTF8 lives until the end of this statement, and num
            // copies the characters into the row's own juce::String before then.
            for (int i = 0; i < numSections; ++i)
                num (juce::String ("moduleZone" + juce::String (i)).toRawUTF8(), Type::integer, 4, 0, 8, 16);
            for (int i = 0; i < numSections; ++i)
                t.push_back ({ "moduleFold" + juce::String (i), Type::boolean, 0, 0, 1, 16, false, false });
            // Indexed by the zone number: zoneSize0 and zoneSize1 start at 420, zoneSize2 and
            // zoneSize3 at 300.
            const double zoneDefaults[] = { 420, 420, 300, 300 };
            for (int e = 0; e < 4; ++e)
                t.push_back ({ "zoneSize" + juce::String (e), Type::integer, zoneDefaults[e], 120, 4000, 16, false, false });
            for (int n = 0; n < 2; ++n)
                t.push_back ({ "zoneWidth" + juce::String (n), Type::integer, 0, 0, 8000, 16, false, false });
            for (int tr = 0; tr < 8; ++tr)
                t.push_back ({ "trackVolume" + juce::String (tr), Type::level, 1.0, 0, maxGain, 7, false, false });
            for (int b = 0; b < 7; ++b)
                t.push_back ({ "rack" + juce::String (b), Type::text, 0, 0, 0, 6, false, false });

            // Numbers.
            num ("metronomeBpm", Type::number, 120, 20, 300, 8);
            num ("meterBeats", Type::integer, 4, 1, 12, 8);
            num ("meterUnit", Type::integer, 4, 2, 16, 8);
            num ("gridDivision", Type::integer, 16, 1, 128, 8);
            // The last argument only records that the running program supplies the default. The
            // one-argument readInt does not check it and would return 16 for a missing key, so
            // callers use the overload that takes a default.
            num ("rollGrid", Type::integer, 16, 1, 128, 11, true);
            num ("metronomeLevel", Type::level, 0, 0, 1, 8, true);
            num ("concertA", Type::integer, 440, 432, 448, 5);
            num ("looperBars", Type::integer, 4, 4, 32, 8);
            num ("looperSource", Type::integer, 0, 0, 2, 8);
            num ("beatLevel", Type::level, 0.8, 0, maxGain, 8);
            num ("beatSourceBpm", Type::integer, 120, 20, 300, 8, true);
            num ("arpPattern", Type::integer, 0, 0, 7, 6);
            num ("arpRate", Type::integer, 2, 0, 5, 6);
            num ("arpOctaves", Type::integer, 2, 1, 4, 6);
            num ("arpGate", Type::number, 0.7, 0.15, 1, 6);
            num ("vocoderMix", Type::level, 0.8, 0, 1, 6);
            num ("vocoderSharp", Type::level, 0.35, 0, 1, 6);
            num ("vocoderSustain", Type::level, 0.8, 0, 1, 6);
            num ("vocoderFill", Type::level, 0.25, 0, 1, 6);
            num ("vocoderFormant", Type::level, 0.5, 0, 1, 6);
            for (auto* n : { "masterVolume", "drumVolume", "sequenceVolume", "samplerVolume", "vocoderLevel" })
                num (n, Type::level, 1.0, 0, maxGain, 7);
            // These volumes are of type number, not level, so they are read with readNumber;
            // readLevel would trip its assertion.
            num ("pageVolume", Type::number, 1, 0, 1, 2);
            num ("previewVolume", Type::number, 1, 0, 1, 2);
            num ("inputVolume", Type::number, 0, 0, 1, 2);
            num ("desktopVolume", Type::number, 0, 0, 1, 2);
            num ("matchTrim", Type::number, 1, 0, 64, 2);
            // The minimum is -1 so that a stored -1 survives the clamp and stays distinct from 0.
            num ("midiTap", Type::integer, -1, -1, 127, 14);
            num ("midiDrum", Type::integer, 36, 0, 127, 14);
            num ("midiKeysTarget", Type::integer, 1, 0, 1, 14);
            num ("focusWidth", Type::integer, 0, 0, 8000, 16);
            num ("metadataWidth", Type::integer, 1280, 440, 2400, 15, true);
            num ("metadataHeight", Type::integer, 800, 300, 1600, 15, true);

            // Booleans.
            flag ({ "modularMode", "meterHidden", "meterVertical", "browserHidden", "waveHidden", "devicesHidden",
                    "clipsHidden", "ioHidden", "exportHidden", "ticksHidden", "transportHidden", "playheadHidden",
                    "listCentered", "tooltipsOn", "trimOff" }, 16);
            flag ({ "pageMuted", "previewMuted", "inputMuted", "desktopMuted", "matchPageVolume",
                    "recordDesktopAudio", "desktopStartsSilent" }, 2);
            writtenOnly ("recordDesktopAudio");
            flag ({ "countIn", "metronomeWhenRecording", "metronomeOn", "looperOff" }, 8);
            writtenOnly ("metronomeOn");
            // With an absent value of true, readBool returns true until the key is stored.
            flag ({ "looperWait", "beatLoop" }, 8, true);
            // Appended directly because flag always leaves the computed mark false.
            t.push_back ({ "arrangeLoop", Type::boolean, 0, 0, 1, 8, true, false });
            flag ({ "tunerOff", "spectrumOff" }, 5);
            flag ({ "vocoderOn", "arpOn", "arpSampleOff", "arpSynth", "arpSampler" }, 6);
            flag ({ "lufsOff", "mixerTracks" }, 7);
            writtenOnly ("mixerTracks");
            flag ({ "rollRecordsArp" }, 11, true);
            flag ({ "midiDrums", "midiKeys" }, 14, true);
            flag ({ "mcpOn" }, 17);

            // Texts.
            text ({ "clipColumns", "sectionOpened", "accentNotes", "accentPlayhead", "accentSpectrum", "accentTuner",
                    "accentPen", "accentMidiMap", "waveZoomIn", "waveZoomOut", "wavePan", "editUndo", "editRedo",
                    "tapTempo" }, 16);
            text ({ "url", "startPage" }, 3);
            text ({ "workFile" }, 4);
            text ({ "saveFolder", "takeMode", "takeKind", "videoFormat" }, 1);
            text ({ "inputDevice" }, 2);
            text ({ "routeEq", "routeFx", "routeDrive", "routeGlitch", "routeDyn", "routeArp", "routeEqClips",
                    "routeFxClips", "routeDriveClips", "routeGlitchClips", "routeDynClips", "routeArpClips",
                    "clipArps", "arpSlots", "arpCustom", "vocoderRoute", "vocoderCarrier" }, 6);
            writtenOnly ("vocoderCarrier");
            text ({ "masterChain", "chainPresets" }, 7);
            text ({ "arrange", "beatPath", "beatTitle" }, 8);
            text ({ "midiDevice", "midiDeviceName", "midiPadNotes", "midiFx", "midiLinks", "autoTune", "xyFilter" }, 14);
            text ({ "mcpPort", "mcpKey" }, 17);

            // Structured keys, read and written on the loaded object.
            t.push_back ({ "hotkeys", Type::object, 0, 0, 0, 16, false, false });
            t.push_back ({ "crops", Type::array, 0, 0, 0, 3, false, false });
            // The folder each file chooser last used, by purpose.
            t.push_back ({ "chooserFolders", Type::object, 0, 0, 0, 1, false, false });
            return t;
        }
    }

    const std::vector<Key>& table()
    {
        // Built once, on first use, even if several threads arrive together. The vector is const
        // and lives until the program exits, so pointers returned by find stay valid.
        static const std::vector<Key> keys = build();
        return keys;
    }

    // A linear search with exact, case-sensitive names. It returns null for an unknown name, which
    // callers must check.
    const Key* find (const juce::String& name)
    {
        for (const auto& k : table())
            if (k.name == name)
                return &k;
        return nullptr;
    }

    juce::String sectionKey (int section)
    {
        return section >= 0 && section < numSections ? juce::String (sectionNames[section]) : juce::String ("section");
    }

    // The default is returned as given when the key is missing; only a stored value is clamped.
    // For "looperBars", limited to 4..32, a stored 40 reads as 32 and a stored 2 as 4.
    int readInt (const juce::String& name, int computedDefault)
    {
        const auto* k = find (name);
        jassert (k != nullptr && k->type == Type::integer);
        if (k == nullptr)
            return computedDefault;
        return SettingsStore::sessionInt (name, computedDefault, (int) k->minimum, (int) k->maximum);
    }

    // The null check comes first because the assertion for an unknown name is in the overload
    // called next; that overload then returns the 0 passed here.
    int readInt (const juce::String& name)
    {
        const auto* k = find (name);
        return readInt (name, k != nullptr ? (int) k->absent : 0);
    }

    double readNumber (const juce::String& name)
    {
        const auto* k = find (name);
        jassert (k != nullptr && k->type == Type::number);
        if (k == nullptr)
            return 0.0;
        // A stored value that is not finite gives the absent value instead of a limit.
        return SettingsStore::sessionDouble (name, k->absent, k->minimum, k->maximum);
    }

    float readLevel (const juce::String& name, float computedDefault)
    {
        const auto* k = find (name);
        jassert (k != nullptr && k->type == Type::level);
        if (k == nullptr)
            return computedDefault;
        // Only the maximum is passed: sessionLevel uses 0 as its lower limit, so the row's minimum
        // has no effect here.
        return SettingsStore::sessionLevel (name, computedDefault, (float) k->maximum);
    }

    float readLevel (const juce::String& name)
    {
        const auto* k = find (name);
        return readLevel (name, k != nullptr ? (float) k->absent : 0.0f);
    }

    // Unlike the numeric readers, an unknown name is still looked up in the settings here, with
    // false as its absent value.
    bool readBool (const juce::String& name)
    {
        const auto* k = find (name);
        jassert (k != nullptr && k->type == Type::boolean);
        const bool absentValue = k != nullptr && k->absent != 0.0;
        if (! absentValue)
            return SettingsStore::sessionBool (name);
        // sessionBool returns false for a missing key, so a default of true needs its own presence
        // test. A missing "beatLoop" gives true, a stored false gives false. The object can be
        // used without a null check because loading substitutes an empty one when the file gives
        // none.
        auto object = SettingsStore::loadSession();
        return object.getDynamicObject()->hasProperty (name) ? SettingsStore::sessionBool (name) : true;
    }
}
