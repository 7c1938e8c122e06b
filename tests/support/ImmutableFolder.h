#pragma once

#include "support/AudioTestTools.h"

// Makes a folder immutable (even for root) while it lives, so that no file
// can be created in it; `ok` is false where chattr is not available.
struct ImmutableFolder
{
    explicit ImmutableFolder (const juce::File& f) : folder (f)
    {
        int code = -1;
        TestTools::shell ("chattr +i " + TestTools::quoted (folder) + " 2>/dev/null", &code);
        ok = code == 0;
    }
    ~ImmutableFolder() { TestTools::shell ("chattr -i " + TestTools::quoted (folder) + " 2>/dev/null"); }
    juce::File folder;
    bool ok = false;
};
