// Runs both note readings with the address space capped just above what the
// input already takes, so reserving the working memory fails. Prints one line
// per reading: ok flag, status, duration and tuning.

#include "midi/NoteGrab.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    long long currentAddressSpace()
    {
        std::ifstream statm ("/proc/self/statm");
        long long pages = 0;
        statm >> pages;
        return pages * (long long) sysconf (_SC_PAGESIZE);
    }
}

int main()
{
    const double rate = 44100.0;
    juce::AudioBuffer<float> audio (1, (int) (rate * 600));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.3f * (float) std::sin (2.0 * 3.141592653589793 * 222.0 * i / rate));

    // Warm up what the readers use besides their buffers, then cap.
    juce::AudioBuffer<float> small (1, 8192);
    small.clear();
    NoteGrab::findNotes (small, true, nullptr, rate, 0.5f);
    NoteGrab::findChords (small, nullptr, rate, 0.5f);

    // 24 MB more: not even the prepared signal fits. 64 MB more: the signal
    // and its tuning fit, the note reading's matrices do not.
    const long long base = currentAddressSpace();
    struct Run
    {
        int mode;
        long long extra;
    } runs[] = { { 0, 24 }, { 1, 24 }, { 0, 64 } };
    for (const auto& run : runs)
    {
        rlimit limit {};
        getrlimit (RLIMIT_AS, &limit);
        limit.rlim_cur = (rlim_t) (base + run.extra * 1024 * 1024);
        if (setrlimit (RLIMIT_AS, &limit) != 0)
            return 2;
        const auto r = run.mode == 0 ? NoteGrab::findNotes (audio, false, nullptr, rate, 0.5f)
                                     : NoteGrab::findChords (audio, nullptr, rate, 0.5f);
        std::printf ("%d|%s|%.3f|%.3f|%zu\n", r.ok ? 1 : 0, r.status.toRawUTF8(), r.duration, r.tuningCents, r.notes.size());
    }
    return 0;
}
