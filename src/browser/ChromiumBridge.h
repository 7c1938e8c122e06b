#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The browser bridge: the process-wide layer between the program and the
// Chromium runtime. The runtime is Debian's chromium, started headless as a
// child process and driven over the DevTools protocol on a pipe (fds 3/4).
//
// Calling order: chromiumExecuteSubprocess once at process start;
// chromiumSetPump, chromiumNoteProfileOwner and chromiumStart when the
// first page browser starts; chromiumDoWork whenever the pump fires;
// chromiumNoteBrowser as browsers appear and close; chromiumShutdown last.

// Saves the arguments. Never 0 or more: this program is never started as a
// browser sub-process. -2 when the browser executable is missing, else -1.
int chromiumExecuteSubprocess (int argc, char* argv[]);

using ChromiumPumpFunction = void (*) (std::int64_t delayMs);
void chromiumSetPump (ChromiumPumpFunction pump);

// Starts the browser process once, without waiting for it: false when it
// could not be started at all. It is ready once it answers its first
// request; the listeners hear cdpStarted then, or when it ends or stays
// silent for 60 s before that (it is stopped then, for the session).
bool chromiumStart (const std::string& profileFolder, const std::string& helperPath,
                    const std::string& frameworkFolder);
// Starts the browser process once and waits for its first answer (60 s at
// most, cut short by a quit signal); true when it answered.
bool chromiumInitialise (const std::string& profileFolder, const std::string& helperPath,
                         const std::string& frameworkFolder);
// Started and its first answer not yet in.
bool chromiumIsStarting();
void chromiumNoteProfileOwner (const std::string& lockFilePath);
void chromiumNoteBrowser (bool created);
void chromiumShutdown();
bool chromiumIsReady();
// The arguments were saved and no start has failed: initialising may work.
bool chromiumCanStart();
void chromiumDoWork();

// Where the browser executable and its library folder live.
juce::String chromiumHelperPath();
juce::String chromiumFrameworkPath();
// Tests point the bridge at another executable (or a missing one).
void chromiumSetHelperPathForTesting (const juce::String& path);
// The process id of the running browser, 0 when none.
int chromiumChildPid();

// ---------------------------------------------------------------------------
// The program's internal origin: the shell page is served at this address.
inline constexpr const char* shellOrigin = "https://juce.invalid";
inline constexpr const char* shellAddress = "https://juce.invalid/";

// The small black page shown instead of blank and "about:" pages. A pure
// per-request object: open it with the request address, then read.
class ShellResource
{
public:
    static const char* pageText();
    static constexpr int pageLength = 244;

    void open (const juce::String& address);
    bool serves() const noexcept { return serve; }
    int statusCode() const noexcept { return serve ? 200 : 404; }
    juce::String mimeType() const { return serve ? "text/html" : "text/plain"; }
    juce::String charset() const { return serve ? "utf-8" : juce::String(); }
    // Extra headers as name/value pairs ("Cache-Control: no-store" when serving).
    juce::StringPairArray headers() const;
    std::int64_t responseLength() const noexcept { return serve ? pageLength : 0; }

    // Skips up to n bytes; false (and -2 in skipped) when it cannot.
    bool skip (std::int64_t n, std::int64_t& skipped);
    // Copies up to n bytes; false at the end of the data.
    bool read (void* buffer, int n, int& bytesRead);

private:
    bool serve = false;
    std::uint64_t offset = 0;
};

// ---------------------------------------------------------------------------
// DevTools protocol access for the page browsers (message thread only).
namespace cdp
{
    // Called on the message thread with the result object, or with an error
    // text (result void) when the browser answered with an error or went away.
    using Reply = std::function<void (const juce::var& result, const juce::String& error)>;

    // Sends one command; returns its id, 0 when the browser is not running.
    int send (const juce::String& method, const juce::var& params = {}, const juce::String& sessionId = {},
              Reply reply = {});

    struct Listener
    {
        virtual ~Listener() = default;
        // Every event, on the message thread. frame is the decoded picture of
        // a "Page.screencastFrame" event (null for every other event).
        virtual void cdpEvent (const juce::String& method, const juce::var& params,
                               const juce::String& sessionId, const juce::Image* frame) = 0;
        // The browser process ended or its pipe closed.
        virtual void cdpClosed() = 0;
        // The browser's start ended: it answered (true), or it ended or
        // stayed silent too long (false).
        virtual void cdpStarted (bool) {}
    };

    void addListener (Listener*);
    void removeListener (Listener*);

    // The browser process ended or its pipe closed.
    bool hasFailed();

    // Makes an object from name/value pairs.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields);

    // Reads one DevTools message (UTF-8 JSON, which the browser writes with
    // every character outside ASCII escaped) into its object; void when it
    // is not JSON.
    juce::var parseMessage (const char* utf8, size_t size);

    // Decodes standard Base64 (padding optional); false on a bad character.
    bool decodeBase64 (const char* text, size_t length, std::vector<std::uint8_t>& out);

    // Writes text as a JSON string literal (quotes, backslashes, control
    // characters, U+2028 and U+2029 escaped), safe to paste into a script.
    juce::String jsonLiteral (const juce::String& text);

    // Decodes one JPEG picture (as the screencast sends) into an ARGB image.
    juce::Image decodeJpeg (const void* data, size_t size);

    // Splits a stream of NUL-terminated messages; exposed for tests and
    // benchmarks. Messages longer than the limit are dropped whole.
    class MessageSplitter
    {
    public:
        explicit MessageSplitter (size_t limit = (size_t) 64 * 1024 * 1024) : maxSize (limit) {}
        // Feeds bytes; calls onMessage for each complete message, onDropped
        // once for each message that was too long.
        void feed (const char* data, size_t size, const std::function<void (std::string&&)>& onMessage,
                   const std::function<void()>& onDropped);

    private:
        std::string pending;
        size_t maxSize;
        bool skipping = false;
    };
}
