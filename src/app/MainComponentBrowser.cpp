// The browser's part of the main component: the page browser, the address
// bar with its navigation buttons, the start page, the find bar and the
// take-mode choosers.

#include "app/MainComponent.h"
#include "base/SettingsStore.h"
#include "browser/BrowserBar.h"
#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"
#include "browser/PageCropper.h"
#include "app/OrvexApplication.h"
#include "browser/PageScripts.h"
#include "ui/DrawingHelpers.h"

namespace
{
    const juce::Colour iconGrey (0xff9197a1);

    bool isHttpAddress (const juce::String& text)
    {
        return text.startsWithIgnoreCase ("http://") || text.startsWithIgnoreCase ("https://");
    }

    juce::String applicationVersionLabel()
    {
        auto* app = juce::JUCEApplicationBase::getInstance();
        // The instance pointer can be null when no JUCE application object exists; the label is
        // then empty.
        return app != nullptr ? versionLabel (app->getApplicationVersion()) : juce::String();
    }
}

//==============================================================================
BrowserBar::BrowserBar() : homePanel (applicationVersionLabel())
{
    // The ids carry the meaning, not the texts: isDirectMode and isVideoTake compare with id 2. No
    // item is selected here; restoreExportChoices does that.
    takeModeBox.addItem ("Web", 1);
    takeModeBox.addItem ("Direct", 2);
    takeKindBox.addItem ("Audio", 1);
    takeKindBox.addItem ("Video", 2);
    // Ids count up from 1 in list order, so Original is 1 and MP4 is 2. videoFormat treats ids
    // below 2 as "keep the format", so Original has to stay first. The lower-cased text is also
    // the stored setting, so a renamed item no longer matches a saved choice.
    int id = 1;
    for (auto name : { "Original", "MP4", "WebM", "MKV", "MOV" })
        videoFormatBox.addItem (name, id++);
}

//==============================================================================
juce::TextEditor& MainComponent::getAddressField() { return browserBar->address; }
juce::TextEditor& MainComponent::getFindField() { return browserBar->find; }

void MainComponent::initBrowser()
{
    // The callbacks below can run after this component is gone. The safe pointer turns null at
    // that moment, and each callback tests it first.
    juce::Component::SafePointer<MainComponent> safe (this);
    // The page browser: six scripts in every frame, in this order, and the
    // native function that carries the page's messages.
    auto options = WebBrowserOptions();
    // openStartPage runs the first script of this same list on its own, so a change at the front
    // of the list changes that call too.
    for (const auto& script : MainHelpers::pageUserScripts())
        options = options.withUserScript (script);
    options = options.withNativeFunction (
        "ovxPush", [safe] (const WebBrowserOptions::NativeFunctionArgs& args, WebBrowserOptions::NativeFunctionCompletion done)
        {
            // The completion is answered on both paths: receivePagePush calls it at once, and
            // without a component it gets an empty value here, so the page's call does not stay
            // open.
            if (safe != nullptr)
                safe->receivePagePush (args, std::move (done));
            else if (done)
                done (juce::var());
        });
    // Destroys an earlier browser before the new one is built. The assignment alone would
    // construct the new one while the old one still existed.
    pageBrowser.reset();
    pageBrowser = std::make_unique<PageBrowser> (options, [safe] (const juce::String& address)
                                                 {
                                                     if (safe != nullptr)
                                                         safe->pageArrived (address);
                                                 });
    // An opaque component tells JUCE that nothing behind it needs painting.
    pageBrowser->setOpaque (true);
    // The browser starts beside the window; one that gives up says so here
    // as well as in the page area.
    pageBrowser->setOnStartFailed ([safe]
    {
        if (safe != nullptr)
            safe->setStatus ("The page browser did not start.");
    });
    addChildComponent (*pageBrowser); // shown once a page has arrived
}

void MainComponent::setupBrowserControls()
{
    // Has to exist before the handlers below can run: goHome, goToAddress and syncAddressBar use
    // browserBar without a null test.
    browserBar = std::make_unique<BrowserBar>();
    auto& bar = *browserBar;

    // The star is left out of this table because its icon depends on whether the page is saved;
    // refreshStar sets it.
    const std::pair<juce::DrawableButton*, const char*> icons[] = {
        { &bar.back, "chevron-left.svg" }, { &bar.forward, "chevron-right.svg" }, { &bar.refresh, "rotate-cw.svg" },
        { &bar.saved, "menu.svg" },        { &bar.download, "arrow-down-to-line.svg" }, { &bar.home, "home.svg" },
    };
    for (auto& [button, icon] : icons)
    {
        MainHelpers::setButtonIcon (*button, icon, false, iconGrey);
        addAndMakeVisible (*button);
    }
    addAndMakeVisible (bar.star);
    addAndMakeVisible (bar.address);
    for (auto* c : std::initializer_list<juce::Component*> { &bar.find, &bar.previous, &bar.next, &bar.close })
    {
        addAndMakeVisible (*c);
        c->setVisible (false); // the find bar starts closed
    }
    addAndMakeVisible (bar.wordmark);
    addAndMakeVisible (bar.takeModeBox);
    addAndMakeVisible (bar.takeKindBox);
    addAndMakeVisible (bar.videoFormatBox);

    styleModuleButton (bar.stopGrab);
    bar.stopGrab.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe7e9ea));
    bar.stopGrab.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffe7e9ea));
    // A click on Stop leaves the keyboard focus where it was, for example in the address field.
    bar.stopGrab.setMouseClickGrabsKeyboardFocus (false);
    addChildComponent (bar.stopGrab); // the work bar shows it
    addChildComponent (bar.homePanel);
    // homePanelShowing also keeps the page browser hidden in showBrowserPane and setBrowserHidden,
    // so the panel and the flag have to agree from the start.
    bar.homePanel.setVisible (homePanelShowing);

    hintOnHover (bar.saved, "Saved pages, folders, and Report a bug.");
    hintOnHover (bar.find, "Enter finds the next match. Shift+Enter finds the previous. Escape closes find.");
    hintOnHover (bar.stopGrab, "Stop grabbing. Every sound still downloading or being taken from the page is dropped.");

    bar.stopGrab.onClick = [this] { stopGrabbing(); };
    bar.find.onFindNext = [this] { findOnPage (false); };
    bar.find.onFindPrevious = [this] { findOnPage (true); };
    bar.find.onFindClose = [this] { closeFindBar(); };
    // Lets the find field recognise the configured find key, which can differ from the default
    // that isFindHotkey tests.
    bar.find.isFindKey = [this] (const juce::KeyPress& key) { return hotkeyMatches (Hotkeys::find, key); };
    bar.previous.onClick = [this] { findOnPage (true); };
    bar.next.onClick = [this] { findOnPage (false); };
    bar.close.onClick = [this] { closeFindBar(); };
    bar.address.onReturnKey = [this] { goToAddress(); };
    // Follows typing. goHome and syncAddressBar set the text without a notification, so this
    // handler does not run for them and they call refreshStar themselves.
    bar.address.onTextChange = [this] { refreshStar(); };
    // A page address that arrived during typing was kept in pageAddress without touching the
    // field. Once the focus goes, the field catches up and the unfinished text is replaced.
    bar.address.afterFocusLost = [this] { syncAddressBar(); };
    bar.back.onClick = [this] { pageBack(); };
    bar.forward.onClick = [this] { pageForward(); };
    bar.refresh.onClick = [this] { reloadPage(); };
    bar.star.onClick = [this] { saveOrForgetPage(); };
    bar.saved.onClick = [this] { showBookmarks(); };
    // Saved pages opens the saved-pages pop-up where that pop-up is built.
    bar.wordmark.onClick = [this] { goHome(); };
    bar.home.onClick = [this] { goHome(); };
    loadBookmarks();

    // The crop value lives in this component. The cropper reads it and its upper limit through
    // callbacks, hands over a new value with showCrop, and has the result applied and saved with
    // keepCrop.
    pageCropper = std::make_unique<PageCropper>();
    pageCropper->currentCrop = [this] { return pageCrop; };
    pageCropper->maxCrop = [this] { return maxPageCrop(); };
    pageCropper->showCrop = [this] (int px) { setPageCrop (px); };
    pageCropper->keepCrop = [this]
    {
        applyPageCrop();
        savePageCrop();
    };
    pageCropper->showHint = [this] (bool on)
    {
        if (on)
            showHint (pageCropHint());
        else
            clearHint();
    };
    addChildComponent (*pageCropper);
    refreshStar();
    resized();
}

// Construction phase 14: the take mode, take kind and video format follow the
// stored settings (without reporting), then get their handlers and hints;
// the download button its click. The export boxes fill themselves.
void MainComponent::restoreExportChoices()
{
    if (browserBar == nullptr)
        return;
    auto& bar = *browserBar;
    // While this is set, the onChange handlers return at once. That matters if this method runs
    // again with the handlers already installed: filling the boxes must not count as the user's
    // choice and be written back.
    bar.fillingChoosers = true;
    // A missing or unknown setting falls to id 1, so a first start gives Web here and Audio below.
    bar.takeModeBox.setSelectedId (SettingsStore::sessionString ("takeMode") == "direct" ? 2 : 1, juce::dontSendNotification);
    bar.takeKindBox.setSelectedId (SettingsStore::sessionString ("takeKind") == "video" ? 2 : 1, juce::dontSendNotification);
    const auto format = SettingsStore::sessionString ("videoFormat");
    // Starts at Original and moves when a lower-cased item text equals the stored value: "mp4"
    // matches the item MP4 and gives id 2. An empty or unknown value leaves 1.
    int formatId = 1;
    for (int i = 0; i < bar.videoFormatBox.getNumItems(); ++i)
        if (format.isNotEmpty() && bar.videoFormatBox.getItemText (i).toLowerCase() == format)
            formatId = bar.videoFormatBox.getItemId (i);
    bar.videoFormatBox.setSelectedId (formatId, juce::dontSendNotification);
    bar.fillingChoosers = false;

    // Mode and kind are stored as a pair, so both handlers share this and pass the current state
    // of both boxes.
    const auto storeTake = [this] { writeTakeSettings (isDirectMode(), isVideoTake()); };
    bar.takeModeBox.onChange = [this, storeTake]
    {
        if (browserBar->fillingChoosers)
            return;
        storeTake();
        // The page has to know the mode because its scripts keep their own copy of it. The kind is
        // not sent, so the handler below has no such step.
        sendTakeModeToPage();
        setStatus (isDirectMode() ? "Direct downloads the address instead of sampling it."
                                  : "Web samples a sound while it plays.");
        resized();
    };
    bar.takeKindBox.onChange = [this, storeTake]
    {
        if (browserBar->fillingChoosers)
            return;
        storeTake();
        setStatus (isVideoTake() ? "Video saves the video file in the format chosen next to it, and its sound goes into the list."
                                 : "Audio puts the whole sound in the list. The save format shows under it.");
        resized();
    };
    bar.videoFormatBox.onChange = [this]
    {
        if (browserBar->fillingChoosers)
            return;
        // Original is stored as an empty text, which the loop above reads back as id 1.
        SettingsStore::setSessionString ("videoFormat", videoFormat());
        setStatus (videoFormat().isEmpty() ? "Video saves the file in the format it already uses."
                                           : "Video saves " + browserBar->videoFormatBox.getText() + " files.");
    };

    hintOnHover (bar.takeModeBox, "Web samples a sound while it plays. Direct downloads the address instead.");
    hintOnHover (bar.takeKindBox, "Audio puts the whole sound in the list, and the save format under it is the sound's. "
                                  "Video saves the video file in the format chosen next to it, and its sound goes into the list.");
    hintOnHover (bar.videoFormatBox, "Original keeps the format the link uses. MP4 and MOV play almost anywhere. "
                                     "A link in another format is converted.");
    hintOnHover (bar.download, "Download this page. Audio goes into the list. Video is saved in the chosen format, "
                               "and its sound goes into the list.");
    bar.download.onClick = [this] { downloadCurrentPage(); };
}

// Fills the address field even when there is no page browser, then starts the load and arranges
// for the pane to appear.
void MainComponent::openStartPage()
{
    if (browserBar == nullptr)
        return;
    auto start = startPageUrl();
    // A stored address can pass the http test in startPageUrl and still count as an internal page;
    // the default page takes its place.
    if (MainHelpers::isInternalPageUrl (start))
        start = defaultStartPage();
    browserBar->address.setText (start, juce::dontSendNotification);
    browserBar->address.setCaretPosition (0);
    if (pageBrowser == nullptr)
        return;
    pageBrowser->goToURL (start);
    // The shell's dark paint runs once now, before the page's own frames get it.
    pageBrowser->evaluateJavascript (MainHelpers::pageUserScripts()[0]);
    // The browser shows even when the start page never arrives.
    juce::Component::SafePointer<MainComponent> safe (this);
    // Waits 1.5 seconds. showBrowserPane can be called again without harm if the page has arrived
    // by then: it leaves a visible browser visible and repeats the key push and layout.
    juce::Timer::callAfterDelay (1500, [safe]
                                 {
                                     if (safe != nullptr)
                                         safe->showBrowserPane();
                                 });
}

bool MainComponent::isFindHotkey (const juce::KeyPress& key)
{
    // The find action's default key; the window uses the configured one.
    return Hotkeys::pressMatches (Hotkeys::defaultText (Hotkeys::find), key);
}

//==============================================================================
void MainComponent::showBrowserPane()
{
    if (pageBrowser == nullptr)
        return;
    // The key table is a property of the page's window object, and a new document starts with a
    // fresh one, so the table is handed over again here.
    pushPageKeys();
    // Recorded even while the home panel covers the area or the browser is hidden. hideHomePanel
    // reads it later to decide whether there is a page to reveal.
    pageShown = true;
    if (! homePanelShowing)
    {
        if (! pageBrowser->isVisible() && ! browserHidden)
            pageBrowser->setVisible (true);
        resized();
    }
}

void MainComponent::hideHomePanel()
{
    if (! homePanelShowing)
        return;
    // Cleared before the layout runs, so resized works with the new state. The browser is revealed
    // here when a page has been shown and the user has not hidden the pane.
    homePanelShowing = false;
    if (browserBar != nullptr)
        browserBar->homePanel.setVisible (false);
    if (pageShown && pageBrowser != nullptr && ! browserHidden)
        pageBrowser->setVisible (true);
    resized();
}

void MainComponent::setBrowserHidden (bool hidden)
{
    // An unchanged value neither rewrites the setting nor replaces the status line.
    if (hidden == browserHidden)
        return;
    browserHidden = hidden;
    SettingsStore::setSessionBool ("browserHidden", hidden);
    // While the home panel is up, showing the browser again just records the choice; hideHomePanel
    // makes it visible afterwards.
    if (pageBrowser != nullptr)
        pageBrowser->setVisible (! hidden && ! homePanelShowing);
    setStatus (hidden ? "Browser hidden. Drag either side to resize the work area." : "Browser shown.");
    resized();
}

void MainComponent::pushPageKeys()
{
    if (pageBrowser == nullptr)
        return;
    // The page's own key handler runs these five actions while the page has
    // the keyboard focus; an action without a key is an empty text.
    auto* keys = new juce::DynamicObject();
    // The raw pointer is not leaked: the var built from it below takes shared ownership, and the
    // object goes when that var does.
    for (int action : { Hotkeys::undo, Hotkeys::redo, Hotkeys::rename, Hotkeys::find, Hotkeys::screenshot })
        keys->setProperty (Hotkeys::actionId (action), hotkeys[(size_t) action]);
    // JSON output is valid script and quotes the key texts, so a key such as a quotation mark
    // cannot break the statement. The second argument keeps the object on one line.
    pageBrowser->evaluateJavascript ("window.__TarrowKeys=" + juce::JSON::toString (juce::var (keys), true) + ";");
}

//==============================================================================
juce::String MainComponent::defaultStartPage() { return "https://freesound.org/"; }

juce::String MainComponent::startPageUrl() const
{
    // Settings that do not start with http or https, the empty one included, give the default
    // page. The caller therefore gets a web address in either case.
    const auto stored = SettingsStore::sessionString ("startPage").trim();
    return isHttpAddress (stored) ? stored : defaultStartPage();
}

void MainComponent::setStartPage (const juce::String& text)
{
    const auto page = text.trim();
    // The default page is stored as an empty setting, just like empty text, and startPageUrl turns
    // that back into the default.
    if (page.isEmpty() || page == defaultStartPage())
    {
        SettingsStore::setSessionString ("startPage", {});
        setStatus ("The browser opens on Freesound at startup.");
        return;
    }
    SettingsStore::setSessionString ("startPage", page);
    setStatus ("The browser opens on " + page + " at startup.");
}

void MainComponent::goHome()
{
    const auto start = startPageUrl();
    // With the start page's address in the field and no panel over the page, there is nothing to
    // do, and a click does not reload the page.
    if (! homePanelShowing && browserBar->address.getText().trim() == start)
        return;
    // Closed before the navigation, because closing also clears the selection in the page that is
    // still loaded.
    closeFindBar();
    browserBar->address.setText (start, juce::dontSendNotification);
    browserBar->address.setCaretPosition (0);
    refreshStar();
    hideHomePanel();
    if (pageBrowser != nullptr)
        pageBrowser->goToURL (start);
}

void MainComponent::goToAddress()
{
    const auto text = browserBar->address.getText().trim();
    if (text.isEmpty())
    {
        goHome();
        return;
    }
    // An empty refusal means that the address is acceptable. Otherwise nothing moves: the text
    // stays in the field for correction, and the panel and page stay as they are.
    if (const auto refusal = MainHelpers::addressRefusal (text); refusal.isNotEmpty())
    {
        setStatus (refusal);
        return;
    }
    // The field keeps what was typed while the browser gets the normalised form. The field is
    // brought into line when the page reports its location to notePageLocation.
    const auto address = MainHelpers::normaliseAddress (text);
    hideHomePanel();
    if (pageBrowser != nullptr)
    {
        // An address asked for while the browser starts opens once it is ready.
        if (pageBrowser->isStarting())
            setStatus (browserStartingText);
        pageBrowser->goToURL (address);
    }
}

void MainComponent::notePageLocation (const juce::String& location)
{
    const auto address = location.trim();
    // The browser's error page stands for the page that failed, which the
    // page arrival already put in the bar.
    if (address.isEmpty() || address.startsWithIgnoreCase ("about:") || MainHelpers::isBrowserErrorPage (address))
        return;
    // Kept even when the field is in use, so that syncAddressBar can show it after the focus is
    // lost.
    pageAddress = address;
    if (! browserBar->address.hasKeyboardFocus (true))
        syncAddressBar();
}

void MainComponent::syncAddressBar()
{
    const auto address = pageAddress.trim();
    auto& field = browserBar->address;
    // Typing has priority: while the field or one of its children has the focus, the text is left
    // alone.
    if (address.isEmpty() || field.hasKeyboardFocus (true))
        return;
    // An internal address is not put in the field. If the field is empty as well, there is no page
    // worth keeping, and the default page is loaded; otherwise the existing text stays.
    if (MainHelpers::isInternalPageUrl (address))
    {
        if (field.getText().trim().isEmpty())
        {
            field.setText (defaultStartPage(), juce::dontSendNotification);
            field.setCaretPosition (0);
            hideHomePanel();
            refreshStar();
            if (pageBrowser != nullptr)
                pageBrowser->goToURL (defaultStartPage());
        }
        return;
    }
    // Acting on a real change alone keeps a repeated location report from moving the caret back to
    // the start or taking down the home panel.
    if (address != field.getText())
    {
        field.setText (address, juce::dontSendNotification);
        field.setCaretPosition (0);
        hideHomePanel();
        refreshStar();
    }
}

juce::String MainComponent::currentAddress() const
{
    // Reads the field rather than pageAddress, so the star and the download follow what is typed
    // there, even before that page is opened. An empty result tells callers that there is no page.
    const auto text = browserBar->address.getText().trim();
    if (text.isEmpty() || MainHelpers::isInternalPageUrl (text))
        return {};
    return MainHelpers::normaliseAddress (text);
}

void MainComponent::refreshStar()
{
    if (browserBar == nullptr)
        return;
    MainHelpers::setButtonIcon (browserBar->star, "star.svg", isPageSaved (currentAddress()), iconGrey);
}

void MainComponent::pageBack()
{
    if (pageBrowser != nullptr)
        pageBrowser->goBack();
}

void MainComponent::pageForward()
{
    if (pageBrowser != nullptr)
        pageBrowser->goForward();
}

void MainComponent::reloadPage()
{
    // Under the home panel the page is out of sight, so Reload does nothing there.
    if (! homePanelShowing && pageBrowser != nullptr)
        pageBrowser->refresh();
}

//==============================================================================
void MainComponent::openFindBar()
{
    if (homePanelShowing)
        return;
    // The flag and the layout come before the focus request, because JUCE gives the keyboard focus
    // to a component that is showing, and the find field starts hidden.
    findBarOpen = true;
    resized();
    browserBar->find.grabKeyboardFocus();
    // Selects the previous search text so that typing replaces it.
    browserBar->find.selectAll();
}

void MainComponent::closeFindBar()
{
    if (! findBarOpen)
        return;
    findBarOpen = false;
    // window.find marks its match by selecting it, so closing the bar clears the page's selection.
    // A script error in the page is swallowed.
    if (pageBrowser != nullptr)
        pageBrowser->evaluateJavascript ("try{var s=window.getSelection();if(s)s.removeAllRanges();}catch(e){}");
    resized();
}

void MainComponent::findOnPage (bool backwards)
{
    if (pageBrowser == nullptr)
        return;
    const auto text = browserBar->find.getText();
    if (text.isEmpty())
    {
        setStatus ("Type something to find on the page.");
        return;
    }
    // The text goes in as a quoted literal, so quotes in it stay part of the search. The flags
    // after it mean: ignore case, direction, wrap around at the end, no whole-word match, no
    // search in frames, no dialog. An exception counts as no match.
    const auto script = "(function(){try{return !!window.find(" + cdp::jsonLiteral (text) + ",false,"
                        + (backwards ? "true" : "false") + ",true,false,false,false);}catch(e){return false;}})()";
    juce::Component::SafePointer<MainComponent> safe (this);
    // The answer comes later, when the component may be gone or closing down; both are tested
    // before the status line is touched.
    pageBrowser->evaluateJavascript (script, [safe] (EvaluationResult r)
                                     {
                                         if (safe == nullptr || safe->shuttingDown)
                                             return;
                                         // The result pointer is null when the script failed. The
                                         // answer is accepted as a boolean or as the text "true";
                                         // other values count as not found.
                                         const auto* v = r.getResult();
                                         const bool found = v != nullptr
                                                            && ((v->isBool() && (bool) *v) || (v->isString() && v->toString() == "true"));
                                         safe->setStatus (found ? "Found on the page." : "No matches on this page.");
                                     });
}

//==============================================================================
bool MainComponent::isDirectMode() const { return browserBar != nullptr && browserBar->takeModeBox.getSelectedId() == 2; }
// Without a bar, both tests answer false, which means Web and Audio, so they can be asked before
// setupBrowserControls has run.
bool MainComponent::isVideoTake() const { return browserBar != nullptr && browserBar->takeKindBox.getSelectedId() == 2; }

juce::String MainComponent::videoFormat() const
{
    // Id 0, nothing selected, and id 1, Original, both give an empty text. Id 2 gives "mp4".
    if (browserBar == nullptr || browserBar->videoFormatBox.getSelectedId() < 2)
        return {};
    return browserBar->videoFormatBox.getText().toLowerCase();
}

void MainComponent::sendTakeModeToPage()
{
    if (pageBrowser == nullptr)
        return;
    // The mode is kept in the page's window object. Switching to direct also empties
    // __ovxDirectKey; switching to web leaves it as it was.
    pageBrowser->evaluateJavascript (isDirectMode() ? "window.__ovxTakeMode='direct'; window.__ovxDirectKey='';"
                                                    : "window.__ovxTakeMode='web';");
}

bool MainComponent::writeTakeSettings (bool direct, bool video)
{
    const juce::String mode (direct ? "direct" : "web"), kind (video ? "video" : "audio");
    // Loads the whole session, changes two properties and saves it back, so the other settings
    // survive. The result is true when something was written, and false when both values were
    // already stored or the session is not an object.
    auto session = SettingsStore::loadSession();
    auto* object = session.getDynamicObject();
    if (object == nullptr)
        return false;
    if (object->getProperty ("takeMode").toString() == mode && object->getProperty ("takeKind").toString() == kind)
        return false;
    object->setProperty ("takeMode", mode);
    object->setProperty ("takeKind", kind);
    SettingsStore::saveSession (session);
    return true;
}

void MainComponent::downloadCurrentPage()
{
    if (! isDirectMode())
    {
        setStatus ("Switch to Direct to download this page.");
        return;
    }
    const auto address = currentAddress();
    if (address.isEmpty())
    {
        setStatus ("Open a page to download.");
        return;
    }
    if (pageBrowser == nullptr)
    {
        // Without a browser there is no page to ask for a description, so the link is fetched with
        // an empty one.
        fetchLink (address, {});
        return;
    }
    // The browser shows its error page for this address: there is nothing
    // behind it to download.
    if (const auto failed = pageBrowser->unreachableAddress(); failed.isNotEmpty() && failed == address)
    {
        setStatus ("Nothing was downloaded: " + address + " could not be reached.");
        return;
    }
    juce::Component::SafePointer<MainComponent> safe (this);
    // The fetch starts in the callback, after the page has answered. A page without the function
    // answers with an empty text. The address was copied at the click, so navigating meanwhile
    // does not change what is downloaded.
    pageBrowser->evaluateJavascript ("window.__ovxDescription ? window.__ovxDescription() : ''",
                                     [safe, address] (EvaluationResult r)
                                     {
                                         if (safe == nullptr)
                                             return;
                                         const auto* v = r.getResult();
                                         // A failed script or a result that is not text still
                                         // leads to the download, just without a description.
                                         safe->fetchLink (address, v != nullptr && v->isString() ? v->toString() : juce::String());
                                     });
}

void MainComponent::showClipPage (const juce::String& clipId)
{
    // The clip is looked up by id because row numbers shift when clips are added or removed; an id
    // no longer in the list is ignored.
    const int row = clipIndexById (clipId);
    if (row < 0)
        return;
    const auto& clip = clips[(size_t) row];
    const auto address = clip.pageUrl.trim();
    if (! isHttpAddress (address))
    {
        setStatus ("That clip has no page to show.");
        return;
    }
    // Comes before hideHomePanel, which leaves the browser invisible as long as browserHidden is
    // set.
    if (browserHidden)
        setBrowserHidden (false);
    hideHomePanel();
    browserBar->address.setText (address, juce::dontSendNotification);
    browserBar->address.setCaretPosition (0);
    if (pageBrowser != nullptr)
        pageBrowser->goToURL (address);
    // Set last, since setBrowserHidden may just have written its own message to the status line.
    setStatus ("Showing the page for " + clip.name + ".");
}
