#pragma once

namespace SettingsStore
{
    // While one lives, the settings accessors of the thread that made it read
    // and change one copy of "session.json" in memory; the file is written
    // once, when the outermost batch ends and something changed. The bytes
    // written are those the same setters would have left one by one.
    class SessionBatch
    {
    public:
        SessionBatch();
        ~SessionBatch();
        SessionBatch (const SessionBatch&) = delete;
        SessionBatch& operator= (const SessionBatch&) = delete;
    };
}
