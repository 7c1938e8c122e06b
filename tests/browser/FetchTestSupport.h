#pragma once

// Pieces of the fetch and video tests: a folder of fake or logging tools put
// first on PATH, and a private temporary folder for the program's own
// temporary files.

#include "support/TempFolder.h"

#include <cstdlib>
#include <string>

namespace fetchtest
{
    // Sets an environment variable for the test's duration.
    class EnvOverride
    {
    public:
        EnvOverride (const char* nameIn, const juce::String& value) : name (nameIn)
        {
            if (const char* old = std::getenv (name))
            {
                had = true;
                saved = old;
            }
            ::setenv (name, value.toRawUTF8(), 1);
        }
        ~EnvOverride()
        {
            if (had)
                ::setenv (name, saved.c_str(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        bool had = false;
        std::string saved;
    };

    // A folder of tools ahead of the normal PATH.
    struct ToolFolder
    {
        TempFolder bin;
        EnvOverride path { "PATH", bin.folder.getFullPathName() + ":" + juce::String (std::getenv ("PATH")) };

        // An executable shell script of that name.
        juce::File script (const juce::String& name, const juce::String& body) const
        {
            auto f = bin / name;
            f.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
            f.setExecutePermission (true);
            return f;
        }

        // A wrapper that writes its arguments, one a line, to <name>.args and
        // then runs the real tool.
        juce::File logArgs (const juce::String& name, const juce::String& real) const
        {
            return script (name, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsFile (name).getFullPathName()
                                     + "'\nexec " + real + " \"$@\"");
        }

        juce::File argsFile (const juce::String& name) const { return bin / (name + ".args"); }
        juce::StringArray args (const juce::String& name) const
        {
            juce::StringArray lines;
            lines.addLines (argsFile (name).loadFileAsString());
            lines.removeEmptyStrings (false);
            return lines;
        }
    };

    // The program's temporary folder ("Orvex Fetch" lives in it) is a fresh one.
    struct PrivateTemp
    {
        TempFolder temp;
        EnvOverride tmpdir { "TMPDIR", temp.folder.getFullPathName() };
        juce::File fetchRoot() const { return temp / "Orvex Fetch"; }
        int leftovers() const
        {
            return fetchRoot().isDirectory() ? fetchRoot().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") : 0;
        }
    };
}
