/*
 * Checks how saved pages are matched, stored, sorted into folders and added or removed by the
 * star. A hand-written bookmarks file is loaded into a MainComponent, changed through folder and
 * page calls, then parsed and loaded again to compare both forms. The star tests pass made-up
 * script answers straight to takePageTitle, so no page has to load. The status text is checked
 * along the way, as it tells the user how each operation ended.
 */
#include "app/MainComponent.h"
#include "browser/SavedPages.h"
#include "browser/WebTypes.h"
#include "support/AudioTestTools.h"

#include <gtest/gtest.h>

using namespace TestTools;

namespace
{
    // Keeps the list order, so comparing two texts also catches moved pages. A page outside a
    // folder ends in a bare bar.
    juce::String pagesText (const MainComponent& main)
    {
        juce::StringArray parts;
        for (const auto& p : main.savedPages)
            parts.add (p.url + "|" + p.title + "|" + p.folder);
        return parts.joinIntoString (";");
    }

    // The result is a string that contains JSON, not a parsed object, so the receiver has to parse
    // it and cope with text that is no JSON.
    EvaluationResult answer (const juce::String& json) { return EvaluationResult (juce::var (json)); }
}

TEST (SavedPages, KeysAndFolderNames)
{
    // Outer spaces, trailing slashes and the letter case of scheme and host do not tell two
    // addresses apart, but a query does.
    EXPECT_EQ (MainHelpers::pageKey ("  HTTPS://A.com/p//  "), MainHelpers::pageKey ("https://a.com/p"));
    EXPECT_EQ (MainHelpers::pageKey ("https://a.com/p///"), "https://a.com/p");
    EXPECT_NE (MainHelpers::pageKey ("https://a.com/p?x"), MainHelpers::pageKey ("https://a.com/p"));

    // Runs of white space become one space and the ends are trimmed before the cut to 60. So 59 x,
    // two spaces and yz shrink to 62 characters, and the cut leaves the 59 x with a trailing
    // space. The last row shows that the limit counts characters, not UTF-8 bytes.
    const std::pair<juce::String, juce::String> names[] = {
        { " a\tb\r\nc ", "a b c" },
        { "a  \t  b", "a b" },
        { "\t\n ", "" },
        { juce::String::repeatedString ("x", 59) + "  yz", juce::String::repeatedString ("x", 59) + " " },
        { juce::String::repeatedString ("\xc3\xa9", 70), juce::String::repeatedString ("\xc3\xa9", 60) },
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ (MainHelpers::normaliseFolderName (juce::String::fromUTF8 (in.toRawUTF8())),
                   juce::String::fromUTF8 (out.toRawUTF8()))
            << in;
}

TEST (SavedPages, FileFormAndFolderRules)
{
    TempFolder temp;
    const auto file = temp / "bookmarks.json";
    // The bare array form, with a folder only a page names, a duplicate
    // page, an empty address and an overlong one.
    file.replaceWithText ("[{\"url\": \" https://a.com/ \", \"title\": \" A \", \"folder\": \"Music\"},"
                          " {\"url\": \"https://A.com\", \"title\": 5},"
                          " {\"url\": \"   \"}, 7,"
                          " {\"url\": \"https://b.com/" + juce::String::repeatedString ("x", 2100) + "\"}]");
    MainComponent main;
    main.loadBookmarks();
    // Five entries give three pages: the blank address and the bare 7 are dropped, while the
    // second a.com stays although it has the same key as the first. Its title, a number, is read
    // as empty.
    ASSERT_EQ (main.savedPages.size(), 3u);
    EXPECT_EQ (main.savedPages[0].url, "https://a.com/");
    EXPECT_EQ (main.savedPages[0].title, "A");
    EXPECT_EQ (main.savedPages[1].title, "");
    EXPECT_EQ (main.savedPages[2].url.length(), 2000);
    EXPECT_EQ (main.pageFolders.joinIntoString (","), "Music");
    EXPECT_TRUE (main.isPageSaved ("HTTPS://A.COM//"));
    EXPECT_FALSE (main.isPageSaved (""));

    // Folder operations.
    EXPECT_EQ (main.newFolder (" \t\n"), "");
    EXPECT_EQ (main.getLastStatusText(), "Type a folder name");
    // Folder names are compared without case, so music collides with Music. A refused name returns
    // an empty string.
    EXPECT_EQ (main.newFolder ("music"), "");
    EXPECT_EQ (main.getLastStatusText(), "That folder is already there");
    EXPECT_EQ (main.newFolder ("Talk  shows"), "Talk shows");
    EXPECT_EQ (main.getLastStatusText(), "Folder Talk shows");
    // New folders go to the front of the list.
    EXPECT_EQ (main.pageFolders.joinIntoString (","), "Talk shows,Music");
    main.setStatus ("-");
    // A new spelling of the folder's own name is no collision, but it changes nothing either: the
    // list keeps Music and the status stays as it was, although the new spelling is returned.
    EXPECT_EQ (main.renameFolder ("music", "MUSIC"), "MUSIC");
    EXPECT_EQ (main.getLastStatusText(), "-");
    EXPECT_EQ (main.pageFolders.joinIntoString (","), "Talk shows,Music");
    EXPECT_EQ (main.renameFolder ("Music", "talk SHOWS"), "");
    EXPECT_EQ (main.getLastStatusText(), "That folder is already there");
    EXPECT_EQ (main.renameFolder ("music", "Songs"), "Songs");
    // Renaming a folder takes its pages along.
    EXPECT_EQ (main.savedPages[0].folder, "Songs");

    main.movePage ("https://b.com/" + juce::String::repeatedString ("x", 2100), "Gone");
    EXPECT_EQ (main.savedPages[2].folder, "");
    // The stored address was cut to 2000 characters, 14 for the part up to the slash and 1986 x,
    // so this is the spelling that finds the page.
    main.movePage ("https://b.com/" + juce::String::repeatedString ("x", 1986), "Talk shows");
    EXPECT_EQ (main.savedPages[2].folder, "Talk shows");
    EXPECT_EQ (main.getLastStatusText(), "Moved to Talk shows");

    // Only the folder goes; its pages stay in the list with an empty folder.
    main.removeFolder ("SONGS");
    EXPECT_EQ (main.getLastStatusText(), "Removed folder. Those pages are in the main list.");
    EXPECT_EQ (main.pageFolders.joinIntoString (","), "Talk shows");
    EXPECT_EQ (main.savedPages[0].folder, "");
    EXPECT_EQ (main.savedPages[0].url, "https://a.com/");

    // The written form: "folders" then "pages", "folder" only when set, CRLF.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs taken out, a remaining line feed would be one written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto root = juce::JSON::parse (text);
    ASSERT_TRUE (root.isObject());
    const auto& props = root.getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 2);
    EXPECT_EQ (props.getName (0).toString(), "folders");
    EXPECT_EQ (props.getName (1).toString(), "pages");
    EXPECT_FALSE (root["pages"][0].hasProperty ("folder"));
    EXPECT_EQ (root["pages"][0]["title"].toString(), "A");
    EXPECT_EQ (root["pages"][2]["folder"].toString(), "Talk shows");

    // Reading the object form gives the same lists.
    const auto pages = pagesText (main);
    // Copied before the reload, which fills these same lists from the file.
    const auto folders = main.pageFolders;
    main.loadBookmarks();
    EXPECT_EQ (pagesText (main), pages);
    EXPECT_EQ (main.pageFolders, folders);

    // A failed write is reported; memory keeps the change.
    file.deleteFile();
    // A directory in the file's place makes the write fail.
    file.createDirectory();
    main.newFolder ("Later");
    EXPECT_EQ (main.getLastStatusText(), "Could not save the saved pages");
    EXPECT_EQ (main.pageFolders[0], "Later");
}

TEST (SavedPages, StarSavesWithTheTitleTheSamePageGives)
{
    TempFolder temp;
    MainComponent main;
    // Both lists are emptied so that the checks below start from a known state, whatever the
    // component began with.
    main.savedPages.clear();
    main.pageFolders.clear();

    // The answer of the page the click was made on gives the title.
    main.takePageTitle ("https://a.com/song", answer ("{\"u\": \"https://A.com/song/\", \"t\": \"  Song  \"}"));
    // The answer's address differs in case and a slash but has the same key, so its title is
    // accepted and trimmed. The address stored is the clicked one.
    EXPECT_EQ (pagesText (main), "https://a.com/song|Song|");
    EXPECT_EQ (main.getLastStatusText(), "Saved page");

    // A second answer for the same click saves nothing new.
    main.takePageTitle ("https://a.com/song", answer ("{\"u\": \"https://a.com/song\", \"t\": \"\"}"));
    // The empty title in the second answer does not replace the one already saved.
    EXPECT_EQ (pagesText (main), "https://a.com/song|Song|");
    EXPECT_EQ (main.getLastStatusText(), "Page already saved");

    // A page that navigated away, a failed evaluation or odd answers: no title.
    const EvaluationResult odd[] = {
        answer ("{\"u\": \"https://elsewhere.com/\", \"t\": \"Other\"}"),
        answer ("not json"),
        answer ("{\"u\": \"https://b.com/x\", \"t\": 5}"),
        EvaluationResult (EvaluationResult::Error {}),
    };
    // The first answer adds the page at the front without a title. The other three meet a page
    // already saved and must leave its title empty, so the list ends with two pages.
    for (const auto& a : odd)
    {
        main.takePageTitle ("https://b.com/x", a);
        EXPECT_EQ (main.savedPages[0].url, "https://b.com/x");
        EXPECT_EQ (main.savedPages[0].title, "");
    }
    EXPECT_EQ (main.savedPages.size(), 2u);

    // The star on a saved page forgets it.
    if (main.browserBar != nullptr)
    {
        // The star goes by the address field, and this other spelling still finds the saved page.
        // Removal needs no answer from the page, so the result can be checked at once.
        main.getAddressField().setText ("https://A.com/song/", juce::dontSendNotification);
        main.saveOrForgetPage();
        EXPECT_EQ (main.getLastStatusText(), "Removed saved page");
        EXPECT_FALSE (main.isPageSaved ("https://a.com/song"));
        main.getAddressField().setText ("", juce::dontSendNotification);
        main.saveOrForgetPage();
        EXPECT_EQ (main.getLastStatusText(), "Open a page to save it");
    }
}
