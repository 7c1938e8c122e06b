// Reads seeded random and damaged rack texts with every rack text reader
// and checks the results. Built on its own with the address and undefined
// behaviour sanitizers:  rack_text_fuzz [count] [seed]

#include "../effects/RackTextFuzz.h"

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi (argv[1]) : 100000;
    const std::uint64_t seed = argc > 2 ? std::strtoull (argv[2], nullptr, 10) : 20260101;
    const auto failure = RackTextFuzz::run (seed, count);
    if (! failure.empty())
    {
        std::printf ("FAILED %s\n", failure.c_str());
        return 1;
    }
    for (const auto& text : RackTextFuzz::hugeTexts())
    {
        RackSettings r;
        rackFromString (std::string_view (text), r);
        if (! RackTextFuzz::checkRack (r).empty())
        {
            std::printf ("FAILED on a huge text\n");
            return 1;
        }
        (void) parseClipArps (juce::String (text));
    }
    std::printf ("rack texts read: %d, all finite and clamped\n", count);
    return 0;
}
