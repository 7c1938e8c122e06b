// Reads seeded random and damaged rack texts with every rack text reader
// and checks the results. Built on its own with the address and undefined
// behaviour sanitizers:  rack_text_fuzz [count] [seed]
//
//   cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_BUILD_BENCH=OFF \
//         "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined" \
//         "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined"
//   cmake --build build-asan --target rack_text_fuzz && build-asan/tools/rack_text_fuzz 100000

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
