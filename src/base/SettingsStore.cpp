#include "base/SettingsStore.h"
#include "base/DataFolders.h"
#include "base/TextNumbers.h"
#include "base/SessionBatch.h"
#include "base/FileReplace.h"
#include "base/JsonRead.h"
#include "base/Log.h"
#include "base/FileStamp.h"
#include "base/DataFolderUse.h"
#include "base/SaveFailures.h"
#include "base/StartNotices.h"

#include <atomic>
#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace
{
    juce::File sessionFile() { return DataFolders::dataFolder().getChildFile ("session.json"); }
    // The file as it was before its last write; each write that replaces a
    // file that reads keeps it under this name.
    juce::File previousSessionFile() { return DataFolders::dataFolder().getChildFile ("session.json.prev"); }

    // The state of "session.json" as last read or written whole by this
    // process. A save compares the file against it, so the file is parsed a
    // second time only when something else changed it since.
    struct KnownGood
    {
        juce::String path;
        juce::int64 size = -1;
        juce::int64 modified = 0;
    };
    juce::CriticalSection knownLock;
    KnownGood knownGood;

    KnownGood stampOf (const juce::File& f)
    {
        return { f.getFullPathName(), f.getSize(), f.getLastModificationTime().toMilliseconds() };
    }

    void rememberGood (const juce::File& f)
    {
        const auto stamp = stampOf (f);
        const juce::ScopedLock sl (knownLock);
        knownGood = stamp;
    }

    bool isKnownGood (const juce::File& f)
    {
        const auto stamp = stampOf (f);
        const juce::ScopedLock sl (knownLock);
        return stamp.path == knownGood.path && stamp.size == knownGood.size && stamp.modified == knownGood.modified;
    }

    bool isObject (const juce::var& v) { return v.getDynamicObject() != nullptr && ! v.isArray(); }

    FileStamp fileStamp (const juce::String& path) { return FileStamp::of (path); }

    // The settings object as this process last read or wrote the file, with
    // the file's stamp at that moment. Every read compares the stamp with the
    // file's and reads the file again when it differs: another process or
    // another data folder. The object held here is never changed; a write
    // puts a new one in place. Readers on any thread take it under the lock.
    struct SessionCache
    {
        bool valid = false;
        juce::String path;
        FileStamp stamp;
        juce::var object;
    };
    std::mutex cacheLock;
    SessionCache sessionCache;
    // Whole-file writes one at a time, so a write's stamp is its own.
    std::mutex writeLock;
    std::atomic<int> fileReads { 0 };

    void storeInCache (const juce::String& path, const FileStamp& stamp, const juce::var& object)
    {
        const std::lock_guard<std::mutex> lock (cacheLock);
        sessionCache.valid = true;
        sessionCache.path = path;
        sessionCache.stamp = stamp;
        sessionCache.object = object;
    }

    juce::var parseObject (const juce::File& file, bool& unreadable)
    {
        unreadable = false;
        if (! file.existsAsFile())
            return {};
        fileReads.fetch_add (1, std::memory_order_relaxed);
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
        {
            unreadable = true;
            return {};
        }
        if (bytes.getSize() == 0)
            return {};
        juce::var parsed;
        if (JsonRead::parse (bytes.toString(), parsed).failed() || ! isObject (parsed))
        {
            unreadable = true;
            return {};
        }
        return parsed;
    }

    // Whether "session.json" as it is now reads, so that a write may keep
    // it as the previous copy. Before a malformed file is replaced, it is
    // kept beside as "session.json.bad" so nothing the user had is lost
    // silently.
    bool keepUnreadable (const juce::File& file)
    {
        if (! file.existsAsFile() || file.getSize() == 0)
            return false;
        if (isKnownGood (file))
            return true;
        bool unreadable = false;
        parseObject (file, unreadable);
        if (! unreadable)
            return true;
        const auto bad = file.getSiblingFile ("session.json.bad");
        bad.deleteFile();
        if (file.copyFileTo (bad))
            writeLogLine ("ERROR", "The settings file could not be read; it was kept as " + bad.getFullPathName()
                                       + " and new settings start empty.");
        else
            writeLogLine ("ERROR", "The settings file could not be read and could not be kept as session.json.bad.");
        return false;
    }

    // JUCE's var rules for numbers, with strings read by their leading number.
    double toDouble (const juce::var& v) { return v.isString() ? v.toString().getDoubleValue() : (double) v; }
    int toInt (const juce::var& v)
    {
        if (v.isDouble())
        {
            // Truncated toward zero; out-of-range and non-finite values are kept in range.
            const double d = (double) v;
            if (std::isnan (d))
                return 0;
            return d >= 2147483647.0 ? 2147483647 : (d <= -2147483648.0 ? (int) -2147483648LL : (int) d);
        }
        const auto whole = v.isString() ? TextNumbers::leadingInt64 (v.toString()) : (juce::int64) v;
        return (int) std::clamp (whole, (juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max());
    }

    bool boolOf (const juce::var& v)
    {
        if (v.isBool())
            return (bool) v;
        if (v.isInt() || v.isInt64() || v.isDouble())
            return toInt (v) != 0;
        return v.toString().equalsIgnoreCase ("true");
    }

    template <typename T>
    T clampRead (T value, T lo, T hi) { return value < lo ? lo : (value > hi ? hi : value); }

    juce::var sharedSession();

    // One loaded object and the property lookups the accessors need. A
    // getter reads the shared object; a setter changes its own copy.
    struct Loaded
    {
        explicit Loaded (bool forChange = true)
            : object (forChange ? SettingsStore::loadSession() : sharedSession()) {}
        juce::var object;
        juce::DynamicObject& dyn() const { return *object.getDynamicObject(); }
        bool has (const juce::String& key) const { return dyn().hasProperty (key); }
        juce::var get (const juce::String& key) const { return dyn().getProperty (key); }
        void set (const juce::String& key, const juce::var& value) { dyn().setProperty (key, value); }
        void save() { SettingsStore::saveSession (object); }
    };
}

namespace
{
    // The open batch: only the thread that opened it uses the copy.
    struct OpenBatch
    {
        std::thread::id owner;
        int depth = 0;
        juce::var object;
        bool dirty = false;
    };
    OpenBatch openBatch;
    std::atomic<bool> batchOpen { false };

    bool inBatch()
    {
        return batchOpen.load (std::memory_order_acquire) && openBatch.owner == std::this_thread::get_id();
    }

    juce::var readSessionFile (FileStamp* stampOut = nullptr);
    juce::var recoverSessionFile (const juce::File& file, FileStamp& stamp);
    bool writeSessionFile (const juce::var& object);

    // The object a change on this thread started from, and the file's stamp
    // then: when another copy wrote the file in between, the write keeps
    // that copy's keys and applies only the keys this change set.
    struct ChangeBase
    {
        bool valid = false;
        juce::var object;
        FileStamp stamp;
    };
    thread_local ChangeBase changeBase;

    juce::var loadForChange()
    {
        FileStamp stamp;
        auto object = readSessionFile (&stamp);
        changeBase = { true, object, stamp };
        return object.clone();
    }

    // The settings object for reading only (never changed by the caller).
    juce::var sharedSession()
    {
        if (inBatch())
            return openBatch.object;
        return readSessionFile();
    }
}

namespace SettingsStore
{
    SessionBatch::SessionBatch()
    {
        if (inBatch())
        {
            ++openBatch.depth;
            return;
        }
        // Batches of other threads wait for none: a second thread keeps
        // writing straight through.
        if (batchOpen.load (std::memory_order_acquire))
            return;
        openBatch.owner = std::this_thread::get_id();
        openBatch.depth = 1;
        openBatch.object = loadForChange();
        openBatch.dirty = false;
        batchOpen.store (true, std::memory_order_release);
    }

    SessionBatch::~SessionBatch()
    {
        if (! inBatch() || --openBatch.depth > 0)
            return;
        batchOpen.store (false, std::memory_order_release);
        const auto object = openBatch.object;
        const bool dirty = openBatch.dirty;
        openBatch = {};
        if (dirty)
            writeSessionFile (object);
    }

    juce::var loadSession()
    {
        if (inBatch())
            return openBatch.object;
        // The caller may change its object: a copy of the shared one.
        return loadForChange();
    }

    int sessionFileReads() noexcept
    {
        return fileReads.load (std::memory_order_relaxed);
    }

    bool saveSession (const juce::var& object)
    {
        if (! isObject (object))
            return false;
        if (inBatch())
        {
            openBatch.object = object;
            openBatch.dirty = true;
            return true;
        }
        return writeSessionFile (object);
    }
}

namespace
{
    // The shared settings object: from memory while the file is as this
    // process last saw it, else read and parsed again.
    juce::var readSessionFile (FileStamp* stampOut)
    {
        const auto file = sessionFile();
        const auto path = file.getFullPathName();
        // Stamped before the read: a change meanwhile makes the next read look again.
        const auto stamp = fileStamp (path);
        if (stampOut != nullptr)
            *stampOut = stamp;
        {
            const std::lock_guard<std::mutex> lock (cacheLock);
            if (sessionCache.valid && sessionCache.path == path && sessionCache.stamp == stamp)
                return sessionCache.object;
        }
        bool unreadable = false;
        auto parsed = parseObject (file, unreadable);
        auto readStamp = stamp;
        if (! isObject (parsed) && (unreadable || (file.existsAsFile() && file.getSize() == 0)))
        {
            parsed = recoverSessionFile (file, readStamp);
            if (stampOut != nullptr)
                *stampOut = readStamp;
        }
        else if (isObject (parsed))
            rememberGood (file);
        if (! isObject (parsed))
            parsed = juce::var (new juce::DynamicObject());
        storeInCache (path, readStamp, parsed);
        return parsed;
    }

    // A "session.json" that does not read, or is empty, is replaced by the
    // previous copy when that one reads, and the damaged file is kept as
    // "session.json.bad"; when no copy reads, the settings start empty. What
    // happened is said once the window is built. `stamp` comes in as the
    // file's stamp before it was read and goes out as the stamp of the file
    // the returned settings (none when reset) are in.
    juce::var recoverSessionFile (const juce::File& file, FileStamp& stamp)
    {
        const std::lock_guard<std::mutex> writing (writeLock);
        const SaveTurn turn (file.getParentDirectory(), SaveTurn::settings);
        const auto path = file.getFullPathName();
        // Another thread or copy may have written it since it was read.
        bool unreadable = true;
        if (const auto now = fileStamp (path); now != stamp)
        {
            stamp = now;
            auto parsed = parseObject (file, unreadable);
            if (isObject (parsed))
            {
                rememberGood (file);
                return parsed;
            }
        }
        else
            unreadable = file.getSize() != 0;
        if (! file.existsAsFile())
            return {};
        bool previousUnreadable = false;
        const auto previous = previousSessionFile();
        const auto kept = parseObject (previous, previousUnreadable);
        const bool empty = ! unreadable;
        if (empty && ! isObject (kept))
            return {};   // an empty file with nothing to bring back: the defaults

        const auto bad = file.getSiblingFile ("session.json.bad");
        bad.deleteFile();
        if (isObject (kept))
        {
            juce::MemoryBlock bytes;
            file.copyFileTo (bad);
            if (previous.loadFileAsData (bytes)
                && FileReplace::writeThrough (FileReplace::hiddenTemporaryFor (file), file, bytes.getData(), bytes.getSize(), true))
            {
                stamp = fileStamp (path);
                rememberGood (file);
                const auto told = juce::String ("Settings were damaged and were restored from the last good copy; the damaged file is ")
                                  + bad.getFileName() + ".";
                writeLogLine ("ERROR", told);
                StartNotices::add (told);
                return kept;
            }
            // Not written back: this run uses the copy, and a later write
            // replaces the file (which is never kept as the previous copy).
            writeLogLine ("ERROR", "The settings file could not be read; the last good copy is used: " + FileReplace::lastError());
            return kept;
        }

        juce::MemoryBlock damaged;
        file.loadFileAsData (damaged);
        if (! file.moveFileTo (bad))
            file.copyFileTo (bad);
        stamp = fileStamp (path);
        auto told = juce::String ("Settings could not be read and were reset; the damaged file is ") + bad.getFileName() + ".";
        // The AI control key went with them: a new one is made at start.
        const bool keyLost = damaged.toString().contains ("\"mcpKey\"");
        if (keyLost)
            told << " AI control has a new key; give it to your AI clients again.";
        writeLogLine ("ERROR", told);
        StartNotices::add (told);
        if (keyLost)
            StartNotices::noteAiKeyLost();
        return {};
    }

    bool sameValue (const juce::var& a, const juce::var& b)
    {
        if (a.isObject() || a.isArray() || b.isObject() || b.isArray())
            return juce::JSON::toString (a, true, 15) == juce::JSON::toString (b, true, 15);
        return a.hasSameTypeAs (b) && a == b;
    }

    // `object` made from `base` and written over a file another copy changed
    // since: the file's keys, with the keys this change set or changed.
    juce::var mergedWithFile (const juce::var& object, const juce::var& base, const juce::File& file)
    {
        bool unreadable = false;
        auto merged = parseObject (file, unreadable);
        if (! isObject (merged))
            return object;
        for (const auto& property : object.getDynamicObject()->getProperties())
        {
            auto* before = base.getDynamicObject();
            if (before == nullptr || ! before->hasProperty (property.name)
                || ! sameValue (before->getProperty (property.name), property.value))
                merged.getDynamicObject()->setProperty (property.name, property.value);
        }
        return merged;
    }

    bool writeSessionFile (const juce::var& given)
    {
        const auto file = sessionFile();
        const auto base = std::exchange (changeBase, {});
        std::unique_lock<std::mutex> writing (writeLock);
        const SaveTurn turn (file.getParentDirectory(), SaveTurn::settings);
        auto object = given;
        if (base.valid && fileStamp (file.getFullPathName()) != base.stamp)
            object = mergedWithFile (given, base.object, file);
        const bool reads = keepUnreadable (file);
        auto text = juce::JSON::toString (object, false, 15);
        text = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
        juce::MemoryBlock bytes;
        bytes.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        if (! FileReplace::writeThrough (FileReplace::hiddenTemporaryFor (file), file, bytes.getData(), bytes.getSize(), true,
                                         reads ? previousSessionFile() : juce::File()))
        {
            const auto reason = FileReplace::lastError();
            writing.unlock();
            // Said once, until a write succeeds again.
            SaveFailures::failed (SaveFailures::settings, reason);
            return false;
        }
        rememberGood (file);
        // The next reads get what reading these bytes back would give (the
        // writer rounds numbers), without reading the file.
        juce::var written;
        if (JsonRead::parse (text, written).failed() || ! isObject (written))
            written = juce::var (new juce::DynamicObject());
        storeInCache (file.getFullPathName(), fileStamp (file.getFullPathName()), written);
        writing.unlock();
        SaveFailures::succeeded (SaveFailures::settings);
        return true;
    }
}

namespace SettingsStore
{
    int sessionInt (const juce::String& key, int defaultValue, int minValue, int maxValue)
    {
        return sessionIntIn (sharedSession(), key, defaultValue, minValue, maxValue);
    }

    bool sessionBool (const juce::String& key)
    {
        return sessionBoolIn (sharedSession(), key);
    }

    int sessionIntIn (const juce::var& session, const juce::String& key, int defaultValue, int minValue, int maxValue)
    {
        auto* o = session.getDynamicObject();
        return o != nullptr && o->hasProperty (key) ? clampRead (toInt (o->getProperty (key)), minValue, maxValue)
                                                    : defaultValue;
    }

    bool sessionBoolIn (const juce::var& session, const juce::String& key)
    {
        auto* o = session.getDynamicObject();
        return o != nullptr && o->hasProperty (key) && boolOf (o->getProperty (key));
    }

    double sessionUnit (const juce::String& key, double defaultValue)
    {
        const Loaded s (false);
        return s.has (key) ? clampRead (toDouble (s.get (key)), 0.0, 1.0) : defaultValue;
    }

    double sessionDouble (const juce::String& key, double defaultValue, double minValue, double maxValue)
    {
        const Loaded s (false);
        if (! s.has (key))
            return defaultValue;
        const double value = toDouble (s.get (key));
        return std::isfinite (value) ? clampRead (value, minValue, maxValue) : defaultValue;
    }

    float sessionLevel (const juce::String& key, float defaultValue, float maxValue)
    {
        const Loaded s (false);
        if (! s.has (key))
            return defaultValue;
        const double value = toDouble (s.get (key));
        if (! std::isfinite (value))
            return defaultValue;
        const float f = (float) value;
        return f < 0.0f ? 0.0f : (f > maxValue ? maxValue : f);
    }

    juce::String sessionString (const juce::String& key)
    {
        const Loaded s (false);
        return s.has (key) ? s.get (key).toString() : juce::String();
    }

    void setSessionBool (const juce::String& key, bool value)
    {
        Loaded s;
        if (s.has (key) && boolOf (s.get (key)) == value)
            return;
        s.set (key, value);
        s.save();
    }

    void setSessionInt (const juce::String& key, int value)
    {
        Loaded s;
        if (s.has (key) && toInt (s.get (key)) == value)
            return;
        s.set (key, value);
        s.save();
    }

    void setSessionDouble (const juce::String& key, double value)
    {
        Loaded s;
        if (s.has (key))
        {
            const double stored = toDouble (s.get (key));
            if (std::isfinite (stored) && std::abs (stored - value) < 0.001)
                return;
        }
        s.set (key, value);
        s.save();
    }

    void setSessionLevel (const juce::String& key, float value, float maxValue)
    {
        const float clamped = value < 0.0f ? 0.0f : (value > maxValue ? maxValue : value);
        Loaded s;
        if (s.has (key) && std::abs ((float) toDouble (s.get (key)) - clamped) < 0.0005f)
            return;
        s.set (key, (double) clamped);
        s.save();
    }

    void setSessionVolume (const juce::String& volumeKey, const juce::String& muteKey, bool muted, float value)
    {
        const float clamped = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        Loaded s;
        if (s.has (volumeKey) && s.has (muteKey)
            && std::abs ((float) toDouble (s.get (volumeKey)) - clamped) < 0.0005f
            && boolOf (s.get (muteKey)) == muted)
            return;
        s.set (volumeKey, (double) clamped);
        s.set (muteKey, muted);
        s.save();
    }

    void setSessionString (const juce::String& key, const juce::String& value)
    {
        Loaded s;
        const auto stored = s.has (key) ? s.get (key).toString() : juce::String();
        if (stored == value)
            return;
        s.set (key, value);
        s.save();
    }
}
