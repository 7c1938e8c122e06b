/*
 * Keeps the log by two paths: ordinary lines are formatted, escaped and passed to the JUCE logger,
 * while crash entries go by raw write() to a separate descriptor on the same file. startLogging
 * sets up both paths, the running marker and the handlers; finishLogging takes the logger and the
 * marker away again. A marker that outlives its process is how a later start learns of an unclean
 * end. The two crash handlers share one flag, so a terminate that ends in abort() leaves a single
 * entry.
 */
#include "base/Log.h"
#include "base/Folders.h"
#include "base/ProcessExists.h"
#include "base/SaveFailures.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <memory>

namespace
{
    // Process-wide log state; lives from start-up to the end of the process.
    std::unique_ptr<juce::FileLogger> fileLogger;
    juce::File markerFile;
    bool uncleanEnd = false;

    // Crash path state, prepared at start-up so the handlers never allocate.
    std::atomic<int> crashFd { -1 };
    // Local time minus UTC, taken once at start-up; a switch to or from summer time during the run
    // does not reach crash entries.
    std::atomic<long> utcOffsetSeconds { 0 };
    std::atomic<bool> crashEntryWritten { false };

    constexpr const char* productName = "Orvex";
    constexpr const char* versionText = "1.1.21";

    // write() may take only part of the text or be interrupted by a signal, so the loop goes on
    // after what was taken. Any other error ends it quietly.
    void writeAll (int fd, const char* text, size_t length) noexcept
    {
        while (length > 0)
        {
            const auto n = ::write (fd, text, length);
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return;
            }
            text += n;
            length -= (size_t) n;
        }
    }

    void writeText (int fd, const char* text) noexcept
    {
        size_t n = 0;
        while (text[n] != 0)
            ++n;
        writeAll (fd, text, n);
    }

    // "YYYY-MM-DD HH:MM:SS" of local time, without localtime (which may lock).
    void formatNow (char out[20]) noexcept
    {
        timespec ts {};
        ::clock_gettime (CLOCK_REALTIME, &ts);
        long long t = (long long) ts.tv_sec + utcOffsetSeconds.load();
        long long days = t / 86400;
        long long secs = t % 86400;
        // Division truncates toward zero, so a time before 1970 leaves a negative remainder: t =
        // -1 gives day 0 and -1 seconds, which becomes day -1 and 86399 seconds (23:59:59).
        if (secs < 0) { secs += 86400; --days; }
        // Civil date from days since 1970-01-01.
        days += 719468;
        // Days now count from 0000-03-01, in eras of 400 years (146097 days). Years here begin in
        // March, which puts the leap day last. For 1970-01-01, 719468 gives era 4, day 135080 of
        // the era, year 369 of the era and so 1969, day 306.
        const long long era = (days >= 0 ? days : days - 146096) / 146097;
        const long long doe = days - era * 146097;
        const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        long long year = yoe + era * 400;
        const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        // Months count from March = 0. Day 306 gives mp 10 and day 1, so month 1; January and
        // February belong to the next calendar year, which turns 1969 into 1970.
        const long long mp = (5 * doy + 2) / 153;
        const long long day = doy - (153 * mp + 2) / 5 + 1;
        const long long month = mp < 10 ? mp + 3 : mp - 9;
        if (month <= 2)
            ++year;
        // Fills the digits from the right with leading zeros and writes no terminator: 7 in two
        // digits is "07".
        auto put = [] (char* p, long long v, int digits)
        {
            for (int i = digits - 1; i >= 0; --i) { p[i] = (char) ('0' + (v % 10)); v /= 10; }
        };
        put (out, year, 4); out[4] = '-';
        put (out + 5, month, 2); out[7] = '-';
        put (out + 8, day, 2); out[10] = ' ';
        put (out + 11, secs / 3600, 2); out[13] = ':';
        put (out + 14, (secs / 60) % 60, 2); out[16] = ':';
        put (out + 17, secs % 60, 2); out[19] = 0;
    }

    void prepareCrashPath (const juce::File& logFile)
    {
        std::time_t now = std::time (nullptr);
        std::tm local {};
        ::localtime_r (&now, &local);
        utcOffsetSeconds = local.tm_gmtoff;

        // backtrace() loads its unwinder on first use; do that now, not in a crash.
        void* frames[4];
        ::backtrace (frames, 4);

        // O_APPEND puts each write at the file's current end, after whatever the logger has
        // written through its own stream. A failed open stores -1, which makes writeCrashEntry do
        // nothing.
        const int fd = ::open (logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        // The new descriptor is swapped in before the old one is closed, so crashFd never holds a
        // closed one.
        const int old = crashFd.exchange (fd);
        if (old >= 0)
            ::close (old);
    }

    juce::File logFileIn (const juce::File& logsFolder) { return logsFolder.getChildFile ("Orvex.log"); }
}

// A tab becomes \x09. Backslashes already in the text stay single, so the result is for reading,
// not for decoding.
juce::String escapeLogText (const juce::String& text)
{
    if (! text.containsAnyOf ("\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15"
                              "\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"))
        return text;
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8() + 16);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '\r')
            out << "\\r";
        else if (c == '\n')
            out << "\\n";
        else if (c < 0x20)
            out << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
        else
            out << juce::String::charToString (c);
    }
    return out;
}

juce::String formatLogLine (const juce::String& level, const juce::String& message, juce::Time when)
{
    return when.formatted ("%Y-%m-%d %H:%M:%S") + "  " + level.paddedRight (' ', 5) + "  " + escapeLogText (message);
}

void writeLogLine (const juce::String& level, const juce::String& message)
{
    juce::Logger::writeToLog (formatLogLine (level, message, juce::Time::getCurrentTime()));
}

juce::String welcomeLine()
{
    return juce::String (productName) + " " + versionText
         + "  |  " + juce::SystemStats::getOperatingSystemName()
         + "  |  " + juce::String (juce::SystemStats::getNumCpus()) + " CPUs"
         + "  |  " + juce::String (juce::SystemStats::getMemorySizeInMegabytes()) + " MB RAM";
}

bool removeDeadRunningMarkers (const juce::File& logsFolder)
{
    bool found = false;
    for (const auto& entry : juce::RangedDirectoryIterator (logsFolder, false, "running-*.txt", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        const auto name = file.getFileNameWithoutExtension();
        const auto idText = name.fromFirstOccurrenceOf ("running-", false, false);
        // Only plain decimal ids name a process; anything else is a dead marker.
        const auto id = idText.containsOnly ("0123456789") && idText.length() <= 9 ? idText.getLargeIntValue() : 0;
        // An id refused above became 0, as does the empty one of "running-.txt"; such markers are
        // dead without asking for a process.
        bool dead = id < 1;
        if (! dead && ! processExists (id))
            dead = true;
        // Deleting the marker claims its notice: of copies that scan at
        // the same time, only the one whose delete removed it reports the
        // dead run, so the notice shows once for every copy sharing the
        // folder. A marker that cannot be deleted is reported again.
        if (dead && (::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno != ENOENT))
            found = true;
    }
    return found;
}

bool startLogging (const juce::File& logsFolder)
{
    createPrivateFolder (logsFolder);
    uncleanEnd = removeDeadRunningMarkers (logsFolder);

    const auto logFile = logFileIn (logsFolder);
    auto logger = std::make_unique<juce::FileLogger> (logFile, welcomeLine(), 1024 * 1024);
    ::chmod (logFile.getFullPathName().toRawUTF8(), 0600); // created or cut anew by the logger
    // The new logger becomes current before the assignment below destroys one from an earlier
    // start, so JUCE is not left pointing at a deleted logger.
    juce::Logger::setCurrentLogger (logger.get());
    fileLogger = std::move (logger);

    if (uncleanEnd)
        writeLogLine ("ERROR", "The last session did not close normally. Any crash it caught is written above.");

    markerFile = logsFolder.getChildFile ("running-" + juce::String ((int) ::getpid()) + ".txt");
    // The scan goes by the file's name alone; the time inside is not read back.
    markerFile.replaceWithText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S"), false, false, "\r\n");
    ::chmod (markerFile.getFullPathName().toRawUTF8(), 0600);

    // Must follow the logger's creation: cutting the log may replace the file, and a descriptor
    // opened earlier would then write to the old one.
    prepareCrashPath (logFile);
    crashEntryWritten = false;
    juce::SystemStats::setApplicationCrashHandler (onCrashSignal);
    std::set_terminate (onTerminate);
    return uncleanEnd;
}

bool lastRunEndedUncleanly() { return uncleanEnd; }
juce::File runningMarkerFile() { return markerFile; }

juce::String closingLine (const juce::StringArray& unsaved)
{
    if (unsaved.isEmpty())
        return "Closed normally";
    juce::String list;
    // One name stands alone, two read "a and b", three read "a, b and c".
    for (int i = 0; i < unsaved.size(); ++i)
        list << (i == 0 ? "" : (i == unsaved.size() - 1 ? " and " : ", ")) << unsaved[i];
    return "Closed without saving " + list + ": the last save failed (see above)";
}

void finishLogging()
{
    const auto unsaved = SaveFailures::failingNow();
    // Must come before the logger is removed, or the closing line would miss the log file.
    writeLogLine (unsaved.isEmpty() ? "INFO" : "ERROR", closingLine (unsaved));
    juce::Logger::setCurrentLogger (nullptr);
    fileLogger.reset();
    // The marker goes last, so a crash while closing still counts as an unclean end. It is empty
    // when startLogging never ran.
    if (markerFile != juce::File())
        markerFile.deleteFile();
}

void writeCrashEntry (const char* message) noexcept
{
    const int fd = crashFd.load();
    if (fd < 0)
        return;
    char when[20];
    formatNow (when);
    // The leading line break starts the entry on its own line even if the logger was stopped in
    // the middle of one.
    writeText (fd, "\r\n");
    writeText (fd, when);
    writeText (fd, "  CRASH  ");
    writeText (fd, message);
    writeText (fd, "\r\n  Stack:\r\n");
    void* frames[64];
    const int count = ::backtrace (frames, 64);
    ::backtrace_symbols_fd (frames, count, fd); // writes one frame per line, no allocation
    writeText (fd, "\r\n");
    ::fsync (fd);
}

void onCrashSignal (void* signalNumber)
{
    // The terminate handler has already written its entry before abort().
    if (crashEntryWritten.exchange (true))
        return;
    // The text takes 35 characters; a sign, up to 20 digits, the bracket and the terminator bring
    // it to 58 at most, within the 64.
    char message[64] = "Orvex stopped unexpectedly (signal ";
    size_t n = 0;
    while (message[n] != 0)
        ++n;
    // The pointer carries the signal number itself and must not be dereferenced.
    auto sig = (long) (juce::pointer_sized_int) signalNumber;
    char digits[24];
    int d = 0;
    if (sig < 0) { message[n++] = '-'; sig = -sig; }
    // Digits come out lowest first and are copied back in reverse: 15 is stored as '5', '1' and
    // written as "15". The do loop gives 0 its one digit.
    do { digits[d++] = (char) ('0' + sig % 10); sig /= 10; } while (sig > 0 && d < 20);
    while (d > 0)
        message[n++] = digits[--d];
    message[n++] = ')';
    message[n] = 0;
    writeCrashEntry (message);
}

void onTerminate()
{
    // Setting the flag first keeps the signal handler from adding a second entry when abort()
    // raises its signal.
    if (! crashEntryWritten.exchange (true))
    {
        // The message is built in a fixed buffer: the heap may be what failed.
        char message[512] = "Unhandled error";
        // The length of "Unhandled error", so a reason overwrites the terminator: "Unhandled
        // error: no data".
        size_t n = 15;
        if (auto current = std::current_exception())
        {
            try
            {
                // Rethrowing lets the catch clauses tell the type. Anything not derived from
                // std::exception is swallowed and leaves the bare message.
                std::rethrow_exception (current);
            }
            catch (const std::exception& e)
            {
                const char* what = e.what();
                message[n++] = ':';
                message[n++] = ' ';
                // Stops at 511 characters, cutting a longer reason to leave room for the
                // terminator.
                for (size_t i = 0; what != nullptr && what[i] != 0 && n < sizeof (message) - 1; ++i)
                    message[n++] = what[i];
            }
            catch (...)
            {
            }
        }
        message[n] = 0;
        writeCrashEntry (message);
    }
    // A terminate handler must not return.
    std::abort();
}
