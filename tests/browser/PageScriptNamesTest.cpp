// What a user sees of a page's sound first: the name and the description
// the capture script gives a take, for a table of small pages pressed with
// real clicks in the page browser; and the script's other entry points the
// program calls: the list refresh, cancelling page downloads, and direct
// take mode.

#include "support/TestLimit.h"
#include "PageScriptTestSupport.h"

using namespace pagetest;

namespace
{
    // A page with one pressable element (id "go") that plays a file through
    // the page's audio element (or the address in its data-src).
    juce::String soundPage (const juce::String& head, const juce::String& body)
    {
        const bool ownAudio = body.contains ("id=a ") || body.contains ("id=a>");
        return "<html><head><title>Sounds</title>" + head + "</head><body style='margin:0;font:16px sans-serif'>" + body
               + (ownAudio ? "" : "<audio id=a></audio>")
               + "<script>document.getElementById('go').addEventListener('click', function () {"
                 " var a = document.getElementById('a'); a.src = this.dataset.src || '/tone.wav'; a.play(); });"
                 "</script></body></html>";
    }

    const juce::String longText (int n)
    {
        juce::String t;
        while (t.length() < n)
            t << "Waves on the shore. ";
        return t.substring (0, n).trim();
    }
}

class PageScriptNames : public PageScriptFixture
{
protected:
    void SetUp() override
    {
        PageScriptFixture::SetUp();
        server = std::make_unique<FileServer>();
        server->add ("/tone.wav", toneWav (0.2, 440.0), "audio/wav");
        server->add ("/long.wav", toneWav (3.0, 330.0), "audio/wav");
        server->add ("/sounds/Heavy%20Rain.wav", toneWav (0.2, 550.0), "audio/wav");
        open();
    }

    void TearDown() override
    {
        server.reset();
        PageScriptFixture::TearDown();
    }

    bool show (const juce::String& path, const juce::String& html)
    {
        messages.clear();
        server->addText (path, html);
        return load (server->url (path));
    }

    // A real click in the middle of the element with the id.
    void press (const juce::String& id)
    {
        const auto centre = value ("(function () { var r = document.getElementById('" + id
                                   + "').getBoundingClientRect(); return [Math.round(r.left + r.width / 2),"
                                     " Math.round(r.top + r.height / 2)]; })()");
        ASSERT_TRUE (centre.isArray());
        click ((int) centre[0], (int) centre[1]);
    }

    std::unique_ptr<FileServer> server;
};

// Each page's take: the name and the description the program receives.
TEST_F (PageScriptNames, EveryPageGivesTheNameAndDescriptionAUserExpects)
{
    struct Case
    {
        const char* label;
        const char* head;
        const char* body;
        const char* name;
        juce::String description;
    };
    const auto cardList = "<ul><li><div>Creek</div><button id=go>Play</button></li>"
                          "<li><div>Rain</div><p class=description>Rain on a roof.</p></li>"
                          "<li><div>Wind</div><p class=description>Wind in the trees.</p></li></ul>";
    const auto figureImage = "<figure><img id=go alt='Thunder storm' width=120 height=80 "
                             "src='data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7'>"
                             "<figcaption></figcaption></figure>";
    const std::string longBox = "<div class=description>" + longText (1500).toStdString() + "</div><button id=go>Surf</button>";
    const Case cases[] = {
        // Names from the pressed element.
        { "a button's text", "", "<button id=go>Thunder clap</button>", "Thunder clap", "" },
        { "Play: and the name", "", "<button id=go>Play: Song name</button>", "Song name", "" },
        { "Stop and a dot", "", "<button id=go>Stop &middot; Distant thunder</button>", "Distant thunder", "" },
        { "a doubled label", "", "<button id=go><span>Rain drops</span><span>Rain drops</span></button>", "Rain drops", "" },
        { "a doubled label with a space", "", "<button id=go><span>Ocean waves</span> <span>Ocean waves</span></button>",
          "Ocean waves", "" },
        { "an icon with an aria-label", "", "<button id=go aria-label='Preview - Night rain'>&#9654;</button>", "Night rain", "" },
        { "an icon with a title", "", "<button id=go title='Play | Wind in pines'>&#9654;</button>", "Wind in pines", "" },
        // A pressed element's own name is its whole text, lines joined.
        { "a button of two lines", "", "<button id=go>Harbour<br>0:42</button>", "Harbour 0:42", "" },
        { "a figure's caption", "", "<figure><div id=go style='width:120px;height:80px;background:#333'></div>"
                                    "<figcaption>Harbour bells</figcaption></figure>", "Harbour bells", "" },
        { "an image's alt in a figure", "", figureImage, "Thunder storm", "" },
        // Names from the row of a press that has no name of its own.
        { "a Play button in a list item", "",
          "<h1>Sound library</h1><ul><li><div>Morning birds</div><button id=go>Play</button></li>"
          "<li><div>Evening frogs</div><button>Play</button></li></ul>", "Morning birds", "" },
        { "a press on a row's text", "",
          "<h1>Sound library</h1><ul><li id=go><div>Morning birds</div><div>Recorded at dawn</div></li></ul>",
          "Morning birds Recorded at dawn", "" },
        { "a doubled title in the row", "", "<ul><li><div>Creek Creek</div><button id=go>Play</button></li></ul>", "Creek", "" },
        // A press whose own name is a clock time or a read-out takes the row's.
        { "a clock time on the button", "",
          "<h1>Sound library</h1><ul><li><div>0:42</div><div>Wind chimes</div><button id=go>1:05</button></li></ul>",
          "Wind chimes", "" },
        { "a loudness read-out on the button", "",
          "<h1>Sound library</h1><ul><li><div>-14 LUFS</div><div>Deep bass</div><button id=go>-14 LUFS</button></li></ul>",
          "Deep bass", "" },
        { "cookie banner lines are skipped", "",
          "<div><div>We use cookies</div><button>Accept all cookies</button><div>Field recording</div>"
          "<button id=go>Play</button></div>", "Field recording", "" },
        // Names from the page when the press gives none.
        { "an unnamed press: the page's heading", "", "<h1>Sound library</h1><button id=go>&#9654;</button>", "Sound library", "" },
        { "og:title without its artist", "<meta property='og:title' content='Night train by Some Artist'>",
          "<button id=go>&#9654;</button>", "Night train", "" },
        { "a one-sound page pressed by name", "<meta property='og:audio:title' content='Church bell'>",
          "<button id=go>Ring it</button>", "Ring it", "" },
        { "a one-sound page pressed without one", "<meta property='og:audio:title' content='Church bell'>",
          "<button id=go>&#9654;</button>", "Church bell", "" },
        { "the file's address", "", "<button id=go data-src='/sounds/Heavy%20Rain.wav'>&#9654;</button>", "Heavy Rain", "" },
        // Descriptions.
        { "a description in the card", "",
          "<ul><li><div>Wind chimes</div><p class='sound-description'>Recorded on a porch in May.</p>"
          "<button id=go>Play</button></li></ul>", "Wind chimes", "Recorded on a porch in May." },
        { "a card without one: the page's", "<meta property='og:description' content='A library of field recordings.'>",
          cardList, "Creek", "A library of field recordings." },
        { "a shortened box with its whole text in its title", "",
          "<div><p class=description title='A long walk along the shore at dawn, with gulls.'>A long walk along the sh...</p>"
          "<button id=go>Shore</button></div>", "Shore", "A long walk along the shore at dawn, with gulls." },
        { "itemprop", "", "<div><div itemprop=description>Bells from the old tower.</div><button id=go>Bells</button></div>",
          "Bells", "Bells from the old tower." },
        { "twitter:description", "<meta name='twitter:description' content='Sounds of the city.'>",
          "<button id=go>Traffic</button>", "Traffic", "Sounds of the city." },
        { "a site's meta description is not a sound's", "<meta name='description' content='The best sound site.'>",
          "<button id=go>Traffic</button>", "Traffic", "" },
        { "but a one-sound page's is", "<meta property='og:audio:title' content='Gong'><meta name='description' content='A gong.'>",
          "<button id=go>&#9654;</button>", "Gong", "A gong." },
        { "a description of 1500 characters", "", longBox.c_str(), "Surf", longText (1500).substring (0, 1000) },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto path = "/page" + juce::String (++n) + ".html";
        ASSERT_TRUE (show (path, soundPage (c.head, c.body)));
        press ("go");
        if (! pumpUntil ([&] { return countOp ("end") == 1; }, testlimit::remainingMs()))
        {
            ADD_FAILURE() << "no take; " << opsSeen();
            continue;
        }
        const auto begin = withOp ("begin")[0].value;
        EXPECT_EQ (begin["name"].toString(), juce::String::fromUTF8 (c.name));
        EXPECT_EQ (begin["description"].toString(), c.description);
        EXPECT_EQ (withOp ("loading")[0].value["name"].toString(), juce::String::fromUTF8 (c.name)) << "the download's name";
    }
}

// The page description the program asks for: the pressed card's box, else
// the page's meta text.
TEST_F (PageScriptNames, TheDescriptionCallFollowsThePress)
{
    ASSERT_TRUE (show ("/cards.html", soundPage ("<meta property='og:description' content='Field recordings.'>",
                                                 "<ul><li><div>Creek</div><p class=description>Water over stones.</p>"
                                                 "<button id=go>Play</button></li>"
                                                 "<li><div>Rain</div><p class=description>Rain on a roof.</p>"
                                                 "<button id=rain>Play</button></li></ul>")));
    EXPECT_EQ (value ("__ovxDescription()").toString(), "Field recordings.");
    press ("rain");
    EXPECT_TRUE (pumpUntil ([&] { return value ("__ovxDescription()").toString() == "Rain on a roof."; }))
        << value ("__ovxDescription()").toString();
    press ("go");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }));
    EXPECT_EQ (value ("__ovxDescription()").toString(), "Water over stones.");
}

// Refreshing the list: a sound that plays without a press is pulled in,
// once; a playing buffer likewise; with nothing playing, or a stream that
// has stopped, the page says what to do.
TEST_F (PageScriptNames, TheListRefreshPullsInWhatPlays)
{
    const auto refresh = [this] { return value ("__ovxRefreshList()").toString(); };
    ASSERT_TRUE (show ("/quiet.html", "<html><body><h1>Quiet page</h1></body></html>"));
    EXPECT_EQ (refresh(), "idle");
    EXPECT_TRUE (hasInfo ("Nothing is playing. Play the missing sound and it will be added."));

    // A file started by the page itself is not taken until the refresh.
    ASSERT_TRUE (show ("/auto.html", "<html><body><h1>Ambient loop</h1><audio id=a loop src='/long.wav'></audio></body></html>"));
    value ("document.getElementById('a').play(), 1");
    ASSERT_TRUE (pumpUntil ([&] { return (bool) value ("(function () { var a = document.getElementById('a');"
                                                       " return ! a.paused && a.readyState >= 2; })()"); }, testlimit::remainingMs()));
    pumpFor (300);
    EXPECT_EQ (countOp ("begin"), 0) << "no press, no take";
    EXPECT_EQ (refresh(), "ok");
    EXPECT_TRUE (hasInfo ("Pulling the sound into the list."));
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }));
    EXPECT_EQ (withOp ("begin")[0].value["name"].toString(), "Ambient loop");
    EXPECT_TRUE ((bool) withOp ("begin")[0].value["loop"]);
    EXPECT_EQ (refresh(), "have");
    EXPECT_TRUE (hasInfo ("That sound is already in the list. Play the next one."));
    EXPECT_EQ (countOp ("begin"), 1);

    // A Web Audio buffer started without a press.
    ASSERT_TRUE (show ("/buffer.html", "<html><body><h1>Synth hit</h1><script>"
                                        "var ctx = new AudioContext(), b = ctx.createBuffer(1, 4800, 48000), d = b.getChannelData(0);"
                                        "for (var i = 0; i < 4800; i++) d[i] = Math.sin(i / 10);"
                                        "function hit() { var s = ctx.createBufferSource(); s.buffer = b;"
                                        " s.connect(ctx.destination); s.start(); }</script></body></html>"));
    value ("hit(), 1");
    pumpFor (200);
    EXPECT_EQ (countOp ("begin"), 0);
    EXPECT_EQ (refresh(), "ok");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("end") == 1; }));
    EXPECT_EQ (withOp ("begin")[0].value["format"].toString(), "f32");
    EXPECT_EQ (withOp ("begin")[0].value["name"].toString(), "Synth hit");
    EXPECT_EQ (refresh(), "have") << "the same buffer within four seconds";

    // A stream player that was stopped cannot be pulled in.
    ASSERT_TRUE (show ("/stream.html", "<html><body><audio id=a src='/live/list.m3u8'></audio></body></html>"));
    pumpFor (300);
    EXPECT_EQ (refresh(), "idle");
    EXPECT_TRUE (hasInfo ("Play that sound again and it will be added."));
}

// Stop in the program cancels the page's downloads: each one ends with
// "loaded" at once, and the file that arrives later is not sent.
TEST_F (PageScriptNames, CancellingEndsEveryPageDownload)
{
    server->add ("/slow.wav", toneWav (0.5, 220.0), "audio/wav");
    server->hold ("/slow.wav");
    ASSERT_TRUE (show ("/slow.html", soundPage ("", "<button id=go data-src='/slow.wav'>Slow one</button>")));
    press ("go");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("loading") == 1; }));
    EXPECT_EQ (withOp ("loading")[0].value["name"].toString(), "Slow one");
    EXPECT_EQ (countOp ("loaded"), 0);
    value ("__ovxCancelGrabs(), 1");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("loaded") == 1; }, testlimit::remainingMs()));
    EXPECT_EQ (withOp ("loaded")[0].value["id"], withOp ("loading")[0].value["id"]);
    server->release ("/slow.wav");
    pumpFor (1500);
    EXPECT_EQ (countOp ("begin"), 0);
    EXPECT_EQ (countOp ("url"), 0);
    EXPECT_EQ (countOp ("loaded"), 1);
}

// In direct take mode a play asks the program to fetch the page instead:
// once per page and source, again after the program clears its key.
TEST_F (PageScriptNames, DirectModeAsksForTheAddressOncePerSource)
{
    ASSERT_TRUE (show ("/direct.html", soundPage ("<meta property='og:description' content='One clip.'>",
                                                  "<button id=go>Harbour</button>")));
    value ("window.__ovxTakeMode = 'direct', 1");
    press ("go");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("direct") == 1; }));
    const auto direct = withOp ("direct")[0].value;
    EXPECT_EQ (direct["pageUrl"].toString(), server->url ("/direct.html"));
    EXPECT_EQ (direct["sourceUrl"].toString(), server->url ("/tone.wav"));
    EXPECT_EQ (direct["pageTitle"].toString(), "Sounds");
    EXPECT_EQ (direct["description"].toString(), "One clip.");

    press ("go");
    pumpFor (700);
    EXPECT_EQ (countOp ("direct"), 1) << "the same page and source";
    value ("window.__ovxDirectKey = '', 1");
    press ("go");
    ASSERT_TRUE (pumpUntil ([&] { return countOp ("direct") == 2; }));
    EXPECT_EQ (countOp ("loading"), 0);
    EXPECT_EQ (countOp ("begin"), 0);

    // A refresh in direct mode takes nothing either.
    value ("__ovxRefreshList()");
    pumpFor (300);
    EXPECT_EQ (countOp ("begin"), 0);
}
