/*
 * Lets outside AI apps drive the main component through a local MCP server, and keeps the user's
 * choice to have that on. The switch builds a list of tools, hands it to the server with a port
 * and key from the session settings, and starts it. A tool call then passes through a shared
 * wrapper that checks the component is still usable before its body runs the same methods the
 * component itself offers. Bodies answer in plain text and raise an error flag when nothing came
 * of the call. The stored switch, the running server and the last start error are separate states,
 * and the status text is worked out from them together.
 */
#include "app/MainComponent.h"
#include "desktop/DesktopWindows.h"
#include "base/SettingsStore.h"
#include "app/OrvexApplication.h"
#include "ai/AiControlWindow.h"
#include "ai/McpToolArgs.h"
#include "ui/Theme.h"
#include "browser/PageBrowser.h"

#include <cmath>
#include <limits>

// Reads the stored text as a number and falls back to 47110 when it is outside 1024 to 65535.
// Missing or non-numeric text reads as 0, so it takes the fallback too: "8080" gives 8080, while
// "80", "70000" and "" give 47110.
int MainComponent::mcpPortSetting()
{
    const int port = SettingsStore::sessionString ("mcpPort").getIntValue();
    return port >= 1024 && port <= 65535 ? port : 47110;
}

// Creates the key on first need and stores it at once, so the server and the setup command that
// ask later get the same one. Stored text under 16 characters counts as no key and is overwritten.
juce::String MainComponent::getMcpKey()
{
    auto key = SettingsStore::sessionString ("mcpKey");
    if (key.length() < 16)
    {
        key = McpServer::makeRandomId();
        SettingsStore::setSessionString ("mcpKey", key);
    }
    return key;
}

// Tells whether the server thread runs now, which can differ from the stored choice below: after a
// failed start the choice may be on while this is false.
bool MainComponent::isAiControlOn() const
{
    return mcpServer != nullptr && mcpServer->isThreadRunning();
}

bool MainComponent::isAiControlChosen() const
{
    return SettingsStore::sessionBool ("mcpOn");
}

namespace
{
    using AiToolBody = std::function<juce::String (MainComponent&, const juce::var&, bool&)>;

    // Appends one tool whose function reaches the main component through a
    // weak reference: once it is gone every call answers that it is closing.
    void addTool (std::vector<McpServer::Tool>& tools, const juce::WeakReference<MainComponent>& weak,
                  const char* name, const char* description, juce::var schema, AiToolBody body)
    {
        tools.push_back ({ name, description, std::move (schema),
                           [weak, body = std::move (body)] (const juce::var& arguments, bool& isError) -> juce::String
                           {
                               auto* main = weak.get();
                               // The component can still exist while it is closing, so a live
                               // pointer is not enough; both flags are tested before a body may
                               // touch its members.
                               if (main == nullptr || main->shuttingDown || main->closeBegun)
                               {
                                   isError = true;
                                   return "Orvex is closing.";
                               }
                               // What a tool starts shows in polls that may rest.
                               TimerRest::wakeAll();
                               // The body gets the component as an argument for this one call. It
                               // should not capture a pointer of its own, since the server may
                               // hold the tool longer than the component lives.
                               return body (*main, arguments, isError);
                           } });
    }

    juce::String aiVersion()
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        return versionLabel (app != nullptr ? app->getApplicationVersion() : juce::String());
    }

    // Whether the Play command left something sounding: the clip preview,
    // the shown pad or the beat.
    bool aiSomethingPlays (MainComponent& m, int padBefore)
    {
        // A paused preview doesn't count as sounding, even if its transport still reports that it
        // plays.
        if (m.previewTransport.isPlaying() && ! m.previewPaused)
            return true;
        // Pads are judged by the status text, so these prefixes must match the wording shown when
        // a pad starts. With the same pad shown before and after the command, this line alone
        // decides and the beat is not looked at. If the shown pad changed, or none was shown
        // (negative), the beat test below decides.
        if (padBefore >= 0 && m.shownPad == padBefore)
            return m.getLastStatusText().startsWith ("Playing pad") || m.getLastStatusText().startsWith ("Looping pad");
        return m.waveShowsBeat && m.engine.beatPlayingShared.load();
    }
}

// Builds a fresh list on each call. Every body returns the text the caller reads and sets isError
// just when the call failed, leaving it untouched otherwise.
std::vector<McpServer::Tool> MainComponent::aiControlTools()
{
    std::vector<McpServer::Tool> tools;
    const juce::WeakReference<MainComponent> weak (this);

    addTool (tools, weak, "get_state",
             "What Orvex shows now: its areas, playback, the picked clip, and how many clips there are.",
             McpToolArgs::objectSchema ({}),
             [] (MainComponent& m, const juce::var&, bool&) -> juce::String
             {
                 const int row = m.selectedClipRow();
                 // The selected row is checked against the list before it is used as an index,
                 // because there may be no selection.
                 const bool picked = row >= 0 && row < (int) m.clips.size();
                 // This covers the clip preview alone; a sounding pad or beat still reads as "no"
                 // here, unlike in the answer of the play tool.
                 const bool playing = m.previewTransport.isPlaying() && ! m.previewPaused;
                 return "Orvex " + aiVersion()
                      + "\nAreas: browser " + (m.browserHidden ? "off" : "on") + ", modular " + (m.modularMode ? "on" : "off")
                      + "\nPlaying: " + (playing ? "yes" : m.previewStarting() ? "starting" : "no")
                      + "\nClips: " + juce::String ((int) m.clips.size())
                      + "\nPicked clip: " + (picked ? juce::String (row) + " " + m.clips[(size_t) row].name : juce::String ("none"));
             });

    addTool (tools, weak, "list_clips", "The clip list: each clip's index, name, and length.",
             McpToolArgs::objectSchema ({ { "limit", McpToolArgs::wholeNumberSchema ("The most clips to list (default 200).", 1) } }),
             [] (MainComponent& m, const juce::var& arguments, bool&) -> juce::String
             {
                 // Values outside the range are pulled in rather than refused: 0 lists one clip,
                 // 9000 lists at most 5000. As the limit is at least 1, a count of 0 below can
                 // only mean an empty list.
                 const int limit = juce::jlimit (1, 5000, McpToolArgs::intArgument (arguments, "limit", 200));
                 // A String would measure its whole text on every append;
                 // the stream keeps its length.
                 const int count = juce::jmin (limit, (int) m.clips.size());
                 // The 48 bytes per clip are a starting size, not a cap; the stream grows when
                 // names are longer.
                 juce::MemoryOutputStream text ((size_t) count * 48);
                 for (int i = 0; i < count; ++i)
                 {
                     const auto& clip = m.clips[(size_t) i];
                     text << juce::String (i) << ". " << clip.name << " (" << juce::String (clip.seconds, 2) << " s)\n";
                 }
                 return count == 0 ? juce::String ("The clip list is empty.") : text.toUTF8();
             });

    addTool (tools, weak, "select_clip", "Picks a clip in the list by its index (from list_clips), as a click on it would.",
             McpToolArgs::objectSchema ({ { "index", McpToolArgs::wholeNumberSchema ("The clip's index.", 0) } }, { "index" }),
             [] (MainComponent& m, const juce::var& arguments, bool& isError) -> juce::String
             {
                 const auto asked = arguments.getProperty ("index", {});
                 // Anything that doesn't give a whole number becomes -1, so a missing index fails
                 // the same range check as one that is too large. With 5 clips, 0 to 4 pass.
                 const int index = McpToolArgs::wholeNumber (asked, -1);
                 const int count = (int) m.clips.size();
                 if (index < 0 || index >= count)
                 {
                     // The index as the caller wrote it, not as an int holds it.
                     isError = true;
                     return "No clip " + (McpToolArgs::isNumber (asked) ? McpToolArgs::figure (asked) : juce::String (index))
                            + ". There are " + juce::String (count) + ".";
                 }
                 // The arguments let the table scroll to the row and drop any earlier selection,
                 // so exactly this clip is picked.
                 m.clipTable.selectRow (index, false, true);
                 m.revealClipRow (index);
                 return "Picked " + m.clips[(size_t) index].name + ".";
             });

    addTool (tools, weak, "play", "Plays the picked clip.", McpToolArgs::objectSchema ({}),
             [] (MainComponent& m, const juce::var&, bool& isError) -> juce::String
             {
                 // The answer says what happened: a command that only
                 // reported why it could not play is a failed call.
                 const int padBefore = m.shownPad;
                 m.playOrResume();
                 if (aiSomethingPlays (m, padBefore))
                     return "Playing.";
                 // Asked after the check for sound, so a preview that is still loading counts as
                 // success and not as a failed call.
                 if (m.previewStarting())
                     return "Starting. It plays once its sound is ready.";
                 isError = true;
                 const auto shown = m.getLastStatusText();
                 return shown.isNotEmpty() ? shown : juce::String ("Nothing is playing.");
             });

    addTool (tools, weak, "stop", "Stops playback.", McpToolArgs::objectSchema ({}),
             [] (MainComponent& m, const juce::var&, bool&) -> juce::String
             {
                 m.stopAll();
                 return "Stopped.";
             });

    addTool (tools, weak, "set_mode", "Turns one of Orvex's areas on or off, as its icon on the menu row does.",
             McpToolArgs::objectSchema ({ { "mode", McpToolArgs::propertySchema ("string", "Which one.",
                                                                                 { "browser", "modular", "clips", "devices", "export" }) },
                                          { "on", McpToolArgs::propertySchema ("boolean", "On (true) or off (false).") } },
                                        { "mode", "on" }),
             [] (MainComponent& m, const juce::var& arguments, bool& isError) -> juce::String
             {
                 const auto mode = McpToolArgs::textArgument (arguments, "mode");
                 const bool on = McpToolArgs::boolArgument (arguments, "on", true);
                 // The browser and part setters take "hidden", so the flag is negated for them,
                 // while the modular setter takes "on" directly. Mixing these up would turn an
                 // area the wrong way. Names are compared exactly, including case.
                 if (mode == "browser")       m.setBrowserHidden (! on);
                 else if (mode == "modular")  m.setModularMode (on);
                 else if (mode == "clips")    m.setPartHidden (82, ! on);
                 else if (mode == "devices")  m.setPartHidden (81, ! on);
                 else if (mode == "export")   m.setPartHidden (87, ! on);
                 else
                 {
                     isError = true;
                     return "No mode named " + mode + ".";
                 }
                 return mode + " is " + (on ? "on" : "off") + ".";
             });

    addTool (tools, weak, "open_page", "Opens a web page in Orvex's browser, to play and sample from.",
             McpToolArgs::objectSchema ({ { "url", McpToolArgs::propertySchema ("string", "The page's address.") } }, { "url" }),
             [] (MainComponent& m, const juce::var& arguments, bool& isError) -> juce::String
             {
                 // Trimmed first, so an address of spaces alone is refused as empty.
                 const auto address = McpToolArgs::textArgument (arguments, "url").trim();
                 if (address.isEmpty())
                 {
                     isError = true;
                     return "No address.";
                 }
                 // An outside application may open web pages only: no local
                 // files, browser-internal, script or inline addresses; the
                 // address bar refuses the same.
                 const auto refusal = MainHelpers::addressRefusal (address);
                 const auto normalised = MainHelpers::normaliseAddress (address);
                 // Both forms are tested: the refusal looks at the text as given, while the
                 // "about:" test looks at what normalising made of it, in any letter case.
                 if (refusal.isNotEmpty() || normalised.startsWithIgnoreCase ("about:"))
                 {
                     isError = true;
                     return refusal.isNotEmpty() ? refusal : juce::String ("Only web pages (http or https) can be opened.");
                 }
                 // The browser is brought back if it was hidden, so the page opens where the user
                 // can see it.
                 if (m.browserHidden)
                     m.setBrowserHidden (false);
                 // goToAddress takes no argument, so the field must hold the address before it is
                 // called. Setting it without notification keeps the change from reaching the
                 // field's listeners as if it were typed.
                 m.getAddressField().setText (address, juce::dontSendNotification);
                 m.goToAddress();
                 // Text that is not an address is searched for, as in the bar.
                 if (MainHelpers::isSearchText (address))
                     return "Searching the web for " + address + ".";
                 return "Opening " + address + ".";
             });

    addTool (tools, weak, "export_clips", "Saves clips to the save folder in the chosen format, by their indexes.",
             McpToolArgs::objectSchema ({ { "indexes", [] {
                                 // The array schema needs an "items" entry describing its
                                 // elements, so this lambda, run on the spot, adds it to the basic
                                 // property schema before returning it.
                                 auto schema = McpToolArgs::propertySchema ("array", "The clips' indexes.");
                                 schema.getDynamicObject()->setProperty ("items", makeObject ({ { "type", "integer" }, { "minimum", 0 } }));
                                 return schema;
                             }() } },
                           { "indexes" }),
             [] (MainComponent& m, const juce::var& arguments, bool& isError) -> juce::String
             {
                 // The rows named, each once, in the order first named (the
                 // export takes every clip once however often it is named).
                 std::vector<int> rows;
                 // One flag per clip marks the indexes already taken. With 5 clips, the list 3, 3,
                 // 1, 99 gives rows 3 and 1: the repeat and the index past the end are dropped
                 // without failing the call. An argument that is not an array leaves the rows
                 // empty.
                 std::vector<bool> named (m.clips.size(), false);
                 if (const auto* list = arguments.getProperty ("indexes", {}).getArray())
                     for (const auto& element : *list)
                         if (const int index = McpToolArgs::wholeNumber (element, -1);
                             index >= 0 && index < (int) named.size() && ! named[(size_t) index])
                         {
                             named[(size_t) index] = true;
                             rows.push_back (index);
                         }
                 if (rows.empty())
                 {
                     isError = true;
                     return "None of those indexes is a clip.";
                 }
                 // Count what the export really queued: it skips clips
                 // without sound and clips already being saved.
                 juce::StringArray ids;
                 // Runs parallel to rows and ids, and must be filled before the export starts,
                 // since afterwards a clip that was already saving looks the same as a newly
                 // queued one.
                 std::vector<bool> wasSaving;
                 for (const int row : rows)
                 {
                     ids.add (m.clips[(size_t) row].id);
                     wasSaving.push_back (m.clips[(size_t) row].status == "saving");
                 }
                 m.exportClips (ids);
                 int queued = 0;
                 // The row's bounds and id are checked again in case the list changed during the
                 // export. Of three rows where one was already saving and one has no sound, just
                 // the third counts, giving "Saving 1 clip."
                 for (size_t i = 0; i < rows.size(); ++i)
                     if (rows[i] < (int) m.clips.size() && m.clips[(size_t) rows[i]].id == ids[(int) i]
                         && m.clips[(size_t) rows[i]].status == "saving" && ! wasSaving[i])
                         ++queued;
                 if (queued == 0)
                 {
                     isError = true;
                     // With nothing newly queued, the status text left on show serves as the
                     // explanation.
                     return m.getLastStatusText();
                 }
                 return "Saving " + juce::String (queued) + (queued == 1 ? " clip." : " clips.");
             });

    return tools;
}

// Switches the server on or off, stores the choice and reports the outcome in the status line. The
// server object is made on first use and kept, so later calls reuse it.
void MainComponent::setAiControl (bool on)
{
    if (mcpServer == nullptr)
        mcpServer = std::make_unique<McpServer>();

    aiControlError = {};
    // Stopped in both cases, so switching on while it runs is a restart that picks up the current
    // port and key. It also means the name and tools are replaced while the server is at rest.
    mcpServer->stop();

    if (on)
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        mcpServer->setInfo ("Orvex", versionLabel (app != nullptr ? app->getApplicationVersion() : juce::String()));
        mcpServer->setTools (aiControlTools());
        // The info and tools are set before this so that the first request already finds them. An
        // empty result means the server started.
        aiControlError = mcpServer->start (mcpPortSetting(), getMcpKey());
        // The stored switch is the user's choice: a start that fails (another
        // program holds the port) leaves it as it was, so the next start of
        // the program tries again.
        if (aiControlError.isEmpty())
            SettingsStore::setSessionBool ("mcpOn", true);
    }
    else
    {
        SettingsStore::setSessionBool ("mcpOn", false);
    }

    if (aiControlError.isNotEmpty())
        setStatus ("AI control could not start: " + aiControlError);
    else
        setStatus (on ? "AI control is on: AI apps with the key can control Orvex." : "AI control is off.");
}

// Meant for start-up: does nothing unless the stored switch is on, then goes through the normal
// switch so server, error and status line are set as if the user had done it.
void MainComponent::restoreAiControl()
{
    if (! SettingsStore::sessionBool ("mcpOn"))
        return;
    setAiControl (true);
    if (aiControlError.isEmpty())
        return;
    // Said once start-up has shown its own messages, which would cover it.
    const auto text = "AI control is on but could not start: port " + juce::String (mcpPortSetting()) + " is in use.";
    // The text is captured by value and the component weakly, because this runs later from the
    // message queue, when the component may be gone or no longer alive.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<MainComponent> (this), text]
    {
        if (auto* main = weak.get(); main != nullptr && main->alive)
            main->showStartNotice (text);
    });
}

// The order of the tests matters: a start error is reported before the plain "off", which would
// otherwise hide it because the server is not running in either case.
juce::String MainComponent::aiControlStatus() const
{
    // Switched on and kept on, but the start failed: the next start tries again.
    if (aiControlError.isNotEmpty() && isAiControlChosen())
        return "Not running. Port " + juce::String (mcpPortSetting()) + " is in use; Orvex tries again at the next start.";
    if (aiControlError.isNotEmpty())
        return "Not on: " + aiControlError;
    if (! isAiControlOn())
        return "Off. Nothing can control Orvex.";
    // Asks the server for its port instead of the settings, which may have changed since it
    // started. The pointer is valid here, as the test above has ruled out a missing server.
    return "On, at http://127.0.0.1:" + juce::String (mcpServer->getPort()) + "/mcp";
}

// Uses the stored port, so the command can be shown while the server is off. Asking for it may
// create and store the key, and the text contains that key in full.
juce::String MainComponent::aiSetupCommand()
{
    return "claude mcp add --transport http Tarrow http://127.0.0.1:" + juce::String (mcpPortSetting())
         + "/mcp --header \"Authorization: Bearer " + getMcpKey() + "\"";
}

// The window is made on first showing and then reused until closeAiControl destroys it.
void MainComponent::showAiControl()
{
    if (aiControlWindow == nullptr)
        aiControlWindow = std::make_unique<AiControlWindow> (*this);
    DesktopWindows::showDialog (*aiControlWindow, this);
}

// Destroys the window rather than hiding it, so code running inside the window must not touch its
// own members after calling this.
void MainComponent::closeAiControl()
{
    aiControlWindow.reset();
}

// Gives the port the next start will use, which can differ from the one a running server listens
// on.
int MainComponent::aiControlPort() const
{
    return mcpPortSetting();
}

juce::Component& MainComponent::aiControlOwner()
{
    return *this;
}

// Hands out a plain pointer; the theme member keeps ownership, so the pointer must not be deleted
// or kept beyond the theme's life.
juce::LookAndFeel* MainComponent::aiControlLook()
{
    return theme.get();
}
