// Text in every script through every place the program reads JSON: a text
// of emoji, CJK (an ideograph beyond the Basic Multilingual Plane among
// them), Korean and accented letters, written raw (UTF-8) and \u-escaped
// (surrogate pairs for the characters beyond that plane, as JSON writers,
// yt-dlp and the browser write them), comes back whole from each reader;
// and a Sampler sample keeps such a name over a restart.

#include "support/TestLimit.h"
#include "ai/McpServer.h"
#include "ai/McpTestSupport.h"
#include "app/MainComponent.h"
#include "audio/ClipAudioWriter.h"
#include "browser/ChromiumBridge.h"
#include "browser/FetchTestSupport.h"
#include "browser/LinkFetch.h"
#include "instruments/SamplePiano.h"
#include "support/AudioTestTools.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <functional>

namespace
{
    const juce::String everyScript = juce::String::fromUTF8 (
        "\xf0\x9f\x8e\xb5 \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\xa0\xae\xb7 \xed\x95\x9c\xea\xb5\xad\xec\x96\xb4 "
        "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9" "e");

    // The text as a JSON string literal, its letters as they are.
    juce::String rawLiteral (const juce::String& text) { return "\"" + text + "\""; }

    // The same literal with every character outside ASCII escaped, in
    // UTF-16 units.
    juce::String escapedLiteral (const juce::String& text)
    {
        juce::String out ("\"");
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            if (c < 0x80)
            {
                out << juce::String::charToString (c);
                continue;
            }
            juce::CharPointer_UTF16::CharType units[2] {};
            juce::CharPointer_UTF16 writer (units);
            writer.write (c);
            for (int i = 0; i < (int) juce::CharPointer_UTF16::getBytesRequiredFor (c) / 2; ++i)
                out << "\\u" << juce::String::toHexString ((int) (juce::uint16) units[i]).paddedLeft ('0', 4);
        }
        return out + "\"";
    }

    bool writeTone (const juce::File& file, int frames)
    {
        juce::String error;
        return writeClipWav (file, TestTools::sine (1, frames, 48000, 440), 16, {}, error, 48000);
    }

    juce::String hexOf (const juce::String& text)
    {
        return juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8(), 0);
    }

    // A fetch tool that leaves a sound in the folder it is given and prints
    // the title and the description as yt-dlp does.
    void fetchTool (const fetchtest::ToolFolder& tools, const juce::File& wav, const juce::String& descriptionLiteral)
    {
        tools.script ("yt-dlp", "out=''; prev=''\nfor a in \"$@\"; do [ \"$prev\" = -o ] && out=\"$a\"; prev=\"$a\"; done\n"
                                "cp '" + wav.getFullPathName() + "' \"$(dirname \"$out\")/sound.wav\"\n"
                                "printf '%s\\n' 'title:" + everyScript + "'\n"
                                "printf '%s\\n' 'desc:" + descriptionLiteral + "'");
    }
}

TEST (TextReaders, EveryReaderKeepsEveryLetterRawAndEscaped)
{
    TempFolder data (true);
    const auto wav = data / "tone.wav";
    ASSERT_TRUE (writeTone (wav, 4800));
    fetchtest::PrivateTemp temp;
    fetchtest::ToolFolder tools;
    MainComponent main;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    struct Reader
    {
        const char* name;
        std::function<juce::String (const juce::String& literal)> read;
    };
    const Reader readers[] = {
        { "the Sampler's settings file", [&] (const juce::String& literal)
          {
              const auto folder = data / "sampler";
              folder.createDirectory();
              folder.getChildFile ("sampler.json").replaceWithText ("{\"level\": 0.5, \"name\": " + literal + "}");
              SamplePiano piano;
              piano.setFolder (folder);
              piano.setFormatManager (&formats);
              piano.loadState();
              return piano.sampleName;
          } },
        { "an AI request", [&] (const juce::String& literal)
          {
              juce::String received;
              McpServer server;
              server.setTools ({ { "echo", "Echoes.", juce::var(), [&received] (const juce::var& arguments, bool&)
                                   {
                                       received = arguments["text"].toString();
                                       return received;
                                   } } });
              const std::string key = "0123456789abcdef0123456789abcdef";
              if (server.start (0, key).isNotEmpty())
                  return juce::String ("<no server>");
              const auto body = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"echo","arguments":{"text":)"
                                + literal.toStdString() + "}}}";
              mcptest::runWhilePumping ([&] { mcptest::httpExchange (server.getPort(), mcptest::postRequest (body, key)); });
              return received;
          } },
        { "the fetch tool's description", [&] (const juce::String& literal)
          {
              fetchTool (tools, wav, literal);
              const auto r = runLinkFetch ("https://example.org/a.mp3", 0, false, {}, data.folder, {}, {});
              EXPECT_EQ (hexOf (r.title), hexOf (everyScript)) << "the printed title";
              return r.error.isNotEmpty() ? r.error : r.description;
          } },
        { "a page message", [&] (const juce::String& literal)
          {
              main.handlePageMessage ("{\"op\":\"begin\",\"id\":\"c-text\",\"format\":\"f32\",\"name\":" + literal
                                      + ",\"sampleRate\":48000,\"channels\":1}");
              const int row = main.clipIndexById ("c-text");
              const auto name = row >= 0 ? main.clips[(size_t) row].name : juce::String ("<no row>");
              main.eraseClipRow (row);
              return name;
          } },
        { "a DevTools message", [&] (const juce::String& literal)
          {
              const auto text = "{\"method\":\"Runtime.bindingCalled\",\"params\":{\"name\":\"b\",\"payload\":" + literal + "}}";
              return cdp::parseMessage (text.toRawUTF8(), text.getNumBytesAsUTF8())["params"]["payload"].toString();
          } },
    };
    for (const auto& reader : readers)
        for (const auto& literal : { rawLiteral (everyScript), escapedLiteral (everyScript) })
            EXPECT_EQ (hexOf (reader.read (literal)), hexOf (everyScript)) << reader.name << ": " << literal;
}

// A sample dropped on the Sampler under such a name keeps it when the
// program starts again (its settings file is read back).
TEST (TextReaders, ASamplerSampleKeepsItsNameOverARestart)
{
    TempFolder data (true);
    const auto dropped = data / (everyScript + ".wav");
    ASSERT_TRUE (writeTone (dropped, 24000));
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto folder = data / "sampler";

    {
        SamplePiano piano;
        piano.setFolder (folder);
        piano.setFormatManager (&formats);
        juce::String error;
        ASSERT_TRUE (piano.loadFile (dropped, error)) << error;
        ASSERT_EQ (hexOf (piano.sampleName), hexOf (everyScript));
    }
    SamplePiano restarted;
    restarted.setFolder (folder);
    restarted.setFormatManager (&formats);
    restarted.loadState();
    EXPECT_EQ (hexOf (restarted.sampleName), hexOf (everyScript));
    // What the Sampler shows under its keys.
    EXPECT_EQ (hexOf (restarted.nameLabel.getText()), hexOf (everyScript));
}
