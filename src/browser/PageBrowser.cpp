/*
 * Shows a web page inside a JUCE component by driving a Chromium browser over the DevTools
 * protocol. Impl's constructor claims a profile and starts the browser. Once that is ready, a
 * blank target is created, attached to, set up and only then sent to its first address. Screencast
 * pictures come back and are painted, while mouse and key input goes the other way in logical
 * pixels. A script injected into the page's documents carries calls to the native functions over a
 * binding, recognised by secrets made once per run. Replies arrive later, so their lambdas hold
 * the Client and test its impl pointer, which is cleared when the page browser goes.
 */
#include "browser/PageBrowser.h"
#include "base/Log.h"
#include "base/JsonRead.h"
#include "desktop/DesktopWindows.h"
#include "base/DataFolders.h"
#include "browser/ChromiumBridge.h"
#include "ui/FileDialog.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <set>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

//==============================================================================
// Pump scheduling
namespace
{
    // Number of the newest pump request. A call that wakes up with an older number does nothing,
    // so at most one request is live at a time.
    std::atomic<int> pumpGeneration { 0 };
    // Replaces chromiumDoWork() when set; null means the real work runs.
    std::atomic<void (*)()> pumpWork { nullptr };

    void runPumpWork (int generation)
    {
        if (pumpGeneration.load() != generation)
            return;
        if (auto* w = pumpWork.load())
            w();
        else
            chromiumDoWork();
    }

    void schedulePumpCallback (std::int64_t delay) { schedulePump (delay); }
}

// A new request replaces the one still waiting, even when it is due later. If request 5 waits 100
// ms and request 6 comes with no delay, 6 runs at once and 5 finds the number changed when its
// timer fires. The atomic counter and the posting below let this be called from other threads too.
void schedulePump (std::int64_t delayMs)
{
    const int generation = ++pumpGeneration;
    if (delayMs <= 0)
    {
        // Even with no delay the work goes through the message queue, so it doesn't run inside the
        // caller, which may be the browser's own pump callback.
        juce::MessageManager::callAsync ([generation] { runPumpWork (generation); });
        return;
    }
    // The limit is applied while the value is still 64 bits wide, so a huge delay becomes ten
    // seconds instead of overflowing the int.
    const int ms = (int) std::min<std::int64_t> (delayMs, 10000);
    auto start = [generation, ms] { juce::Timer::callAfterDelay (ms, [generation] { runPumpWork (generation); }); };
    // The timer is started on the message thread. From another thread the start itself is posted,
    // so the delay counts from when that post is handled.
    if (juce::MessageManager::existsAndIsCurrentThread())
        start();
    else
        juce::MessageManager::callAsync (start);
}

void setPumpWorkForTesting (void (*work)()) { pumpWork = work; }

//==============================================================================
namespace
{
    // Gives two hex digits per byte with no separators: 12 bytes make 24 characters.
    juce::String randomHex (int bytes)
    {
        std::vector<unsigned char> data ((size_t) bytes);
        size_t got = 0;
        while (got < data.size())
        {
            // getrandom may give fewer bytes than asked for, so the loop goes on from where the
            // last call ended.
            const auto n = ::getrandom (data.data() + got, data.size() - got, 0);
            if (n <= 0)
            {
                // A signal cut the call short before it gave anything; the same request is made
                // again.
                if (errno == EINTR)
                    continue;
                // No kernel randomness: fall back to the system generator.
                for (auto& d : data)
                    d = (unsigned char) juce::Random::getSystemRandom().nextInt (256);
                // The fallback has refilled the whole buffer, including bytes already received, so
                // there is nothing left to ask for.
                break;
            }
            got += (size_t) n;
        }
        return juce::String::toHexString (data.data(), (int) data.size(), 0);
    }

    // Per-run secrets of the page channel.
    struct ChannelSecrets
    {
        // The fixed prefix makes this a valid property name whatever digits follow.
        juce::String binding = "__ovx" + randomHex (12);
        // Stands in front of each message the shim sends; handleBinding() drops text that doesn't
        // start with it.
        juce::String nonce = randomHex (16);
        // Must be passed to __ovxEnter before that function runs anything; withPageEntry() writes
        // it into the script.
        juce::String entry = randomHex (16);
    };

    // Made on the first call and unchanged until the process ends. buildShim(), handleBinding()
    // and withPageEntry() must see the same values: with new ones, documents that already hold a
    // shim could no longer be heard.
    const ChannelSecrets& secrets()
    {
        static ChannelSecrets s;
        return s;
    }

    // The shim compares this with string length in UTF-16 units, handleBinding() with UTF-8 bytes
    // including the nonce. An array holding a text of 200000 "é" therefore passes in the page, but
    // is dropped here at over 400000 bytes.
    constexpr size_t maxPayloadBytes = 256 * 1024;

    // The page side of the channel. Runs in every document before any of
    // the page's scripts: it takes the binding out of the page's reach,
    // keeps its own copies of everything it calls later, and runs the
    // injected scripts with a local __JUCE__.
    // - Messages are written by a private walker over own enumerable data
    //   properties: no toJSON, no getters and nothing looked up on a
    //   prototype, so page code cannot change what a script sends. Strings,
    //   numbers, booleans and null are written as JSON does; functions,
    //   undefined, symbols and big integers are left out (null in arrays);
    //   a cycle, nesting past 64 or a text past the payload limit drops the
    //   message.
    // - Listeners the scripts add (while they first run, and from inside
    //   those listeners) act only on events the browser itself dispatched,
    //   so a page cannot replay a script by dispatching a made-up event.
    juce::String buildShim (const juce::StringArray& userScripts)
    {
        // In the script below, guarded() puts tAdd and tRem in place of the EventTarget methods
        // while a script runs and puts the originals back in its finally block. It leaves them
        // alone if the page has already replaced them. wrap() keeps one wrapper per listener in a
        // WeakMap, so that removing a listener finds the same wrapper that was added. In q(),
        // undefined means "leave this value out", while a throw reaches post() and drops the whole
        // message.
        const auto& s = secrets();
        juce::String js;
        // The values are written as JSON literals so that their quoting is right in the script. If
        // the binding isn't there as a function, the shim returns at once and no user script runs
        // in that document.
        js << "(function(){var w=window,B=" << cdp::jsonLiteral (s.binding) << ",N=" << cdp::jsonLiteral (s.nonce)
           << ",L=" << (int) maxPayloadBytes << ",send=w[B];try{delete w[B];}catch(e){}\n"
           << R"JS(if(typeof send!=='function')return;
var S=JSON.stringify,K=Object.keys,D=Object.getOwnPropertyDescriptor,A=Array.isArray,R=Reflect.apply,
HO=Object.prototype.hasOwnProperty,E=EventTarget.prototype,add=E.addEventListener,rem=E.removeEventListener,
WG=WeakMap.prototype.get,WS=WeakMap.prototype.set,wraps=new WeakMap(),ev=new Event('x'),
TG=(D(ev,'isTrusted')||D(Event.prototype,'isTrusted')).get;
function own(d){return d!==undefined&&R(HO,d,['value']);}
function q(v,up,depth){
if(v===null)return'null';var t=typeof v;
if(t==='string'||t==='number'||t==='boolean')return S(v);
if(t!=='object')return undefined;
if(depth>64)throw 0;
for(var p=up;p!==undefined;p=p.u)if(p.v===v)throw 0;
var me={v:v,u:up},o,i,x,d;
if(A(v)){d=D(v,'length');var n=own(d)?d.value:0;o='[';
for(i=0;i<n;i++){d=D(v,''+i);x=own(d)?q(d.value,me,depth+1):undefined;o+=(i?',':'')+(x===undefined?'null':x);if(o.length>L)throw 0;}
return o+']';}
var k=K(v),first=true;o='{';
for(i=0;i<k.length;i++){d=D(v,k[i]);if(!own(d))continue;x=q(d.value,me,depth+1);if(x===undefined)continue;
o+=(first?'':',')+S(k[i])+':'+x;first=false;if(o.length>L)throw 0;}
return o+'}';}
function post(m){try{var t=typeof m==='string'?m:q(m,undefined,0);if(typeof t==='string')send(N+t);}catch(e){}}
function trusted(e){try{return R(TG,e,[])===true;}catch(x){return false;}}
function guarded(f,self,args){
var swap=own(D(E,'addEventListener'))&&E.addEventListener===add&&own(D(E,'removeEventListener'))&&E.removeEventListener===rem;
if(swap){E.addEventListener=tAdd;E.removeEventListener=tRem;}
try{return R(f,self,args);}finally{if(swap){E.addEventListener=add;E.removeEventListener=rem;}}}
function wrap(l){
if(l===null||(typeof l!=='function'&&typeof l!=='object'))return l;
var f=R(WG,wraps,[l]);
if(f===undefined){f=function(e){if(!trusted(e))return;
if(typeof l==='function')return guarded(l,this,[e]);
var h=D(l,'handleEvent');if(own(h)&&typeof h.value==='function')return guarded(h.value,l,[e]);};
R(WS,wraps,[l,f]);}
return f;}
function tAdd(t,l,o){return R(add,this,[t,wrap(l),o]);}
function tRem(t,l,o){return R(rem,this,[t,wrap(l),o]);}
var J={postMessage:post,initialisationData:{},backend:{
addEventListener:function(){return 0;},removeEventListener:function(){},emitByBackend:function(){},
emitEvent:function(n,o){post({eventId:n,payload:o});}}};
)JS";
        // The program's own entry point: a script evaluated later by the
        // program runs with the local __JUCE__ when it knows this run's secret.
        js << "try{Object.defineProperty(w,'__ovxEnter',{value:function(k,f){if(k!==" << cdp::jsonLiteral (s.entry)
           << "||typeof f!=='function')return;try{guarded(f,w,[J]);}catch(e){}},writable:false,configurable:false,"
              "enumerable:false});}catch(e){}\n";
        // A try block around each script keeps an exception in one from stopping the next. They
        // are still one source text, so each must parse as a function body. The line breaks around
        // the script keep a closing line comment in it from swallowing the bracket that follows.
        for (auto& script : userScripts)
            js << "try{guarded(function(__JUCE__){\n" << script << "\n},w,[J]);}catch(e){}\n";
        js << "})();";
        return js;
    }

    // These targets are let go after they are resumed; see handleEvent(). Frames and pages are
    // kept and given the channel instead.
    bool isWorkerType (const juce::String& type)
    {
        return type == "worker" || type == "service_worker" || type == "shared_worker" || type == "worklet"
               || type == "shared_storage_worklet" || type == "auction_worklet";
    }

    // Ids of the targets made by the page browsers of this process. It is shared so that a Client
    // can tell a window opened by one of these pages from other targets. targetCreated() adds an
    // id; browserGone() and browserProcessEnded() take it out.
    std::set<juce::String>& ownedTargets()
    {
        static std::set<juce::String> s;
        return s;
    }

    // Target discovery is a setting of the whole browser, so the first page browser to make a page
    // turns it on for the others too. Without it the targetCreated and targetDestroyed events used
    // here would not come.
    bool discoveringTargets = false;
}

//==============================================================================
class PageBrowser::Impl
{
public:
    // Receives the bridge's events for this page; detached (impl null) once
    // the page browser is gone.
    class Client : public juce::ReferenceCountedObject, public cdp::Listener
    {
    public:
        // Registers for events at once. detach() already unregisters, so for a detached client the
        // destructor calls removeListener a second time.
        explicit Client (Impl* i) : impl (i) { cdp::addListener (this); }
        ~Client() override { cdp::removeListener (this); }

        void cdpEvent (const juce::String& method, const juce::var& params, const juce::String& session,
                       const juce::Image* frame) override
        {
            // Looked at before the impl test because the check needs only the shared set of
            // targets, not this page's state.
            if (method == "Target.targetCreated")
                closeStrayPopup (params);
            if (impl != nullptr)
                impl->handleEvent (method, params, session, frame);
        }

        void cdpClosed() override
        {
            if (impl != nullptr)
                impl->browserProcessEnded();
        }

        void cdpStarted (bool ok) override
        {
            if (impl != nullptr)
                impl->runtimeStarted (ok);
        }

        // After this, late answers still find a living Client but no page. Their lambdas then do
        // nothing, except the one for Target.createTarget, which closes the target it was given.
        void detach()
        {
            impl = nullptr;
            cdp::removeListener (this);
        }

        // Not owned. Null once the Impl is being destroyed, so lambdas that hold a Client test it
        // before use.
        Impl* impl;

    private:
        // A window a page opened: its address is loaded in the page itself
        // (Page.windowOpen); the new target is closed here.
        static void closeStrayPopup (const juce::var& params)
        {
            const auto& info = params["targetInfo"];
            const auto opener = info["openerId"].toString();
            // The targets made by createBrowser() have no opener and pass untouched, as do windows
            // opened by pages that aren't in the set.
            if (info["type"].toString() == "page" && opener.isNotEmpty() && ownedTargets().count (opener) > 0)
                cdp::send ("Target.closeTarget", cdp::object ({ { "targetId", info["targetId"] } }));
        }
    };

    using Ptr = juce::ReferenceCountedObjectPtr<Client>;

    Impl (PageBrowser& o, const WebBrowserOptions& options, std::function<void (const juce::String&)> arrivedFn)
        : owner (o), onArrived (std::move (arrivedFn)), nativeFunctions (options.getNativeFunctions()),
          userScripts (options.getUserScripts())
    {
        // Runs while PageBrowser::impl is still null. startRuntime() reads the owner's size and
        // asks it to repaint, so those calls must not lead straight back into an override that
        // uses impl.
        startRuntime();
    }

    // Closes the page and waits up to two seconds for the browser to confirm it, so that the
    // target doesn't outlive the component. Waiting scripts are dropped without their callbacks
    // being called.
    ~Impl()
    {
        // Set first, because the loop below handles browser events: with it set, they start no new
        // page, navigation or callback.
        closing = true;
        queued.clear();
        pendingEvals.clear();
        if (target.isNotEmpty())
            cdp::send ("Target.closeTarget", cdp::object ({ { "targetId", target } }));
        const auto start = juce::Time::getMillisecondCounter();
        // browserGone() ends the wait by clearing both target and creating. If the target was
        // still being made, targetCreated() closes it on arrival and the wait goes on for its end.
        // The unsigned subtraction stays right when the millisecond counter wraps round.
        while ((target.isNotEmpty() || creating) && juce::Time::getMillisecondCounter() - start < 2000
               && ! cdp::hasFailed())
        {
            // The message loop is blocked here, so the browser's work is done by hand; otherwise
            // the awaited events could not arrive.
            chromiumDoWork();
            juce::Thread::sleep (10);
        }
        if (client != nullptr)
        {
            client->detach();
            if (target.isNotEmpty() || creating)
                client->incReferenceCount(); // kept for late answers for the rest of the process
        }
        client = nullptr;
    }

    //--------------------------------------------------------------------------
    void startRuntime()
    {
        // Finds the browser, picks a profile folder and starts the process or joins the one that
        // is already running. Leaves client null on failure, which by itself keeps createBrowser()
        // from doing anything.
        const auto helper = chromiumHelperPath();
        const juce::File framework (chromiumFrameworkPath());
        // This ends before a callback could have been given to setOnStartFailed(), so the failure
        // shows in hasFailed() and the painted text alone.
        if (! juce::File (helper).existsAsFile() || ! framework.isDirectory() || ! chromiumCanStart())
        {
            failed = true;
            return;
        }
        auto profile = DataFolders::browserProfileFolder();
        const auto lockFile = profile.getChildFile ("owner.pid");
        const bool claimed = MainHelpers::claimProfileLock (lockFile);
        if (! claimed)
        {
            // Without the lock, this process takes a folder of its own below the shared one, such
            // as instance-4242, open to its user alone. Two browser processes can't share one
            // Chromium profile.
            profile = profile.getChildFile ("instance-" + juce::String ((int) ::getpid()));
            profile.createDirectory();
            ::chmod (profile.getFullPathName().toRawUTF8(), 0700);
        }
        // The lock is noted only when it was claimed here, so that startFailed() doesn't delete
        // one held by somebody else.
        if (claimed)
        {
            chromiumNoteProfileOwner (lockFile.getFullPathName().toStdString());
            claimedLock = lockFile;
        }
        chromiumSetPump (schedulePumpCallback);
        // The browser starts beside the window: nothing waits for its first
        // answer here. The page is made once it is ready (runtimeStarted).
        startsRuntime = ! chromiumIsReady() && ! chromiumIsStarting();
        // startsRuntime has to be worked out before this call, as a start under way would change
        // the answers it rests on.
        if (chromiumStart (profile.getFullPathName().toStdString(), helper.toStdString(),
                           framework.getFullPathName().toStdString()))
        {
            // Created after a successful start request and before any page exists, so that it is
            // listening when the first events come.
            client = new Client (this);
            // With a browser that is already up there is no start to wait for, so the setup goes
            // on directly. The component often has no size yet at this point; createBrowser() then
            // returns and resized() tries again.
            if (chromiumIsReady())
                runtimeStarted (true);
        }
        else
        {
            startFailed();
        }
    }

    void runtimeStarted (bool ok)
    {
        if (! ok)
        {
            startFailed();
            // Called after the failure is recorded, so hasFailed() is already true inside the
            // callback.
            if (onStartFailed)
                onStartFailed();
            return;
        }
        if (startsRuntime)
        {
            startsRuntime = false;
            // A setting for the whole browser, sent once by the page browser that started it.
            // Pages can't save downloads.
            cdp::send ("Browser.setDownloadBehavior", cdp::object ({ { "behavior", "deny" } }));
        }
        createBrowser();
        showStateChanged();
    }

    // Gives back a claimed profile lock so that a later start can claim it. Nothing sets failed
    // back to false: this page browser stays failed.
    void startFailed()
    {
        if (claimedLock != juce::File())
        {
            claimedLock.deleteFile();
            chromiumNoteProfileOwner ({});
            claimedLock = juce::File();
        }
        failed = true;
        writeLogLine ("ERROR", "The page browser did not start.");
        showStateChanged();
    }

    // What the page area shows changed (the starting note, the failure
    // text, the first picture): this and whatever shows behind it repaint.
    void showStateChanged()
    {
        owner.repaint();
        if (auto* parent = owner.getParentComponent())
            parent->repaint (owner.getBounds());
    }

    // framesShown is never set back, so the note appears only before the first picture and does
    // not return when a later page loads.
    bool showsStartingNote() const { return ! failed && framesShown == 0; }

    //--------------------------------------------------------------------------
    void createBrowser()
    {
        // Called from many places, whenever something that was in the way may have changed: the
        // browser became ready, the component got a size, an address was asked for. Once a target
        // exists or is on its way, further calls do nothing.
        if (target.isNotEmpty() || creating || failed || client == nullptr || ! chromiumIsReady() || closing)
            return;
        // A page laid out at no size would give no usable picture, so creation waits for a real
        // size.
        if (owner.getWidth() <= 0 || owner.getHeight() <= 0)
            return;

        if (! discoveringTargets)
        {
            discoveringTargets = true;
            cdp::send ("Target.setDiscoverTargets", cdp::object ({ { "discover", true } }));
        }

        if (requestedUrl.isEmpty())
            requestedUrl = shellAddress;
        // Remembers the address of this attempt. goToURL() may still change requestedUrl before
        // the page can navigate; startFirstPage() settles which one is loaded.
        creationUrl = requestedUrl;
        creating = true;
        Ptr c (client);
        // The target starts blank so that the channel can be installed before a real document
        // loads. If the page browser is gone when the answer comes, nobody else knows the new id,
        // so the lambda closes the target itself.
        const int sent = cdp::send ("Target.createTarget",
                                    cdp::object ({ { "url", "about:blank" } }),
                                    {},
                                    [c] (const juce::var& result, const juce::String& error)
                                    {
                                        const auto id = result["targetId"].toString();
                                        if (c->impl == nullptr)
                                        {
                                            if (id.isNotEmpty())
                                                cdp::send ("Target.closeTarget", cdp::object ({ { "targetId", id } }));
                                            return;
                                        }
                                        c->impl->targetCreated (id);
                                    });
        // Zero is taken to mean that the command did not go out. No answer would then clear
        // creating, so it is cleared here.
        if (sent == 0)
        {
            creating = false;
            failed = true;
            owner.repaint();
        }
    }

    // creating stays true after this until attached() has a session, so the page counts as
    // unfinished for both steps.
    void targetCreated (const juce::String& id)
    {
        if (id.isEmpty())
        {
            creating = false;
            failed = true;
            owner.repaint();
            return;
        }
        target = id;
        ownedTargets().insert (id);
        // Balanced by chromiumNoteBrowser (false) in browserGone() or browserProcessEnded(); both
        // act only while target is set, so it is counted off once.
        chromiumNoteBrowser (true);
        // The id is recorded even when closing, because the destructor waits for browserGone(),
        // which ignores the event while target is empty.
        if (closing)
        {
            cdp::send ("Target.closeTarget", cdp::object ({ { "targetId", id } }));
            return;
        }
        Ptr c (client);
        // With flatten, the session's messages travel on the same connection and are told apart by
        // their session id.
        cdp::send ("Target.attachToTarget", cdp::object ({ { "targetId", id }, { "flatten", true } }), {},
                   [c] (const juce::var& result, const juce::String&)
                   {
                       if (c->impl != nullptr)
                           c->impl->attached (result["sessionId"].toString());
                   });
    }

    void attached (const juce::String& session)
    {
        creating = false;
        // No session means that attaching failed. target is kept, so the destructor still closes
        // it.
        if (session.isEmpty())
        {
            failed = true;
            owner.repaint();
            return;
        }
        mainSession = session;
        sessions.insert (session);
        // Forgets the size given to an earlier page. Otherwise applySize() would find nothing
        // changed and the new session would keep the browser's default size.
        pageArea = {};
        if (closing)
            return;
        cdp::send ("Page.enable", {}, session);
        cdp::send ("Inspector.enable", {}, session);
        // The page's file fields then raise Page.fileChooserOpened, answered by chooseFiles(),
        // instead of opening the browser's own dialog.
        cdp::send ("Page.setInterceptFileChooserDialog", cdp::object ({ { "enabled", true } }), session);
        juce::Array<juce::var> patterns;
        // Only requests to the shell's origin are held back. A held request waits until it is
        // answered, and serveShell() is the one place that does so.
        patterns.add (cdp::object ({ { "urlPattern", juce::String (shellOrigin) + "/*" }, { "requestStage", "Request" } }));
        cdp::send ("Fetch.enable", cdp::object ({ { "patterns", patterns } }), session);
        prepareSession (session, false);
        // The size goes first: updateScreencast() may start the screencast, whose picture size is
        // worked out from the pageScale set here.
        applySize();
        updateScreencast();
        // The first page loads once the page has taken all of the above, so
        // that its first document already has the channel and its events.
        Ptr c (client);
        // The expression is a marker at the end of the setup commands. Its result and any error
        // are ignored; the arrival of the answer is what counts.
        cdp::send ("Runtime.evaluate", cdp::object ({ { "expression", "0" } }), session,
                   [c] (const juce::var&, const juce::String&)
                   {
                       if (c->impl != nullptr)
                           c->impl->startFirstPage();
                   });
    }

    void startFirstPage()
    {
        if (mainSession.isEmpty() || closing)
            return;
        // From here on goToURL() navigates directly. Before, it only stores the address, so of
        // several early calls the last one wins.
        ready = true;
        const auto first = requestedUrl.isNotEmpty() ? requestedUrl : creationUrl;
        cdp::send ("Page.navigate", cdp::object ({ { "url", first } }), mainSession);
    }

    // Installs the channel in one target (the page or one of its frames).
    void prepareSession (const juce::String& session, bool frameTarget)
    {
        cdp::send ("Runtime.enable", {}, session);
        if (frameTarget)
            cdp::send ("Page.enable", {}, session);
        // The binding must exist before the shim runs, since the shim gives up when it finds none.
        cdp::send ("Runtime.addBinding", cdp::object ({ { "name", secrets().binding } }), session);
        // A frame target is paused with its document already made: the
        // script also runs at once there, before any of the page's scripts.
        cdp::send ("Page.addScriptToEvaluateOnNewDocument",
                   cdp::object ({ { "source", buildShim (userScripts) }, { "runImmediately", frameTarget } }), session);
        // Makes this target's own frames and workers attach as well, each paused at its start.
        // They come back as Target.attachedToTarget and go through this method in turn, so nested
        // frames are covered too.
        cdp::send ("Target.setAutoAttach",
                   cdp::object ({ { "autoAttach", true }, { "waitForDebuggerOnStart", true }, { "flatten", true } }),
                   session);
        // Has to be last: it lets a paused frame go on, and the page's scripts may run from then.
        cdp::send ("Runtime.runIfWaitingForDebugger", {}, session);
    }

    //--------------------------------------------------------------------------
    void handleEvent (const juce::String& method, const juce::var& params, const juce::String& session,
                      const juce::Image* frame)
    {
        if (method == "Target.attachedToTarget")
        {
            // Here session is the parent the new target hangs under and the child's id is in
            // params. Children of sessions that belong to another page browser are left to that
            // one.
            if (sessions.count (session) == 0)
                return;
            const auto child = params["sessionId"].toString();
            const auto type = params["targetInfo"]["type"].toString();
            if (type == "iframe" || type == "page")
            {
                sessions.insert (child);
                prepareSession (child, true);
            }
            else
            {
                // Other targets get no channel but were paused like the frames, so they must be
                // resumed or they would hang. Workers are then let go, after the resume command.
                cdp::send ("Runtime.runIfWaitingForDebugger", {}, child);
                if (isWorkerType (type))
                    cdp::send ("Target.detachFromTarget", cdp::object ({ { "sessionId", child } }));
            }
            return;
        }
        if (method == "Target.detachedFromTarget")
        {
            const auto child = params["sessionId"].toString();
            sessions.erase (child);
            // Losing the main session means losing the page. Target.targetDestroyed may report the
            // same end; whichever comes second finds target empty and changes nothing.
            if (child == mainSession)
                browserGone();
            return;
        }
        if (method == "Target.targetDestroyed")
        {
            if (params["targetId"].toString() == target && target.isNotEmpty())
                browserGone();
            return;
        }
        if (method == "Runtime.bindingCalled")
        {
            // Frames use the channel too, so calls from any of this page's sessions are accepted,
            // unlike the events below.
            if (sessions.count (session) > 0 && params["name"].toString() == secrets().binding)
                handleBinding (params["payload"]);
            return;
        }
        // Frame sessions also have Page events enabled. Without this test, the load or navigation
        // of a frame could be taken for the page's own.
        if (session != mainSession || session.isEmpty())
            return;

        if (method == "Page.screencastFrame")
        {
            // Its receipt went back as it arrived (ChromiumBridge).
            if (frame != nullptr && screencasting)
                takeFrame (*frame, params["metadata"]);
        }
        else if (method == "Page.frameStartedNavigating")
        {
            // Moves within the same document keep its scripts alive, so they must not mark the
            // page as unloaded or fail running evaluations.
            if (params["frameId"].toString() == mainFrame && params["navigationType"].toString().startsWith ("differentDocument"))
                mainFrameNavigating();
        }
        else if (method == "Page.frameNavigated")
        {
            const auto& f = params["frame"];
            // A frame with a parent is a frame inside the page, not the page itself.
            if (f["parentId"].toString().isNotEmpty())
                return;
            // Kept so that later events, which carry only a frame id, can be matched with the main
            // frame.
            mainFrame = f["id"].toString();
            // The protocol reports the part after "#" separately, so it is joined on again to give
            // the full address.
            auto url = f["url"].toString() + f["urlFragment"].toString();
            // The browser's error page arrives as the page that failed to load.
            unreachableUrl = f["unreachableUrl"].toString();
            if (unreachableUrl.isNotEmpty())
                url = unreachableUrl;
            currentUrl = url;
            // This also catches the blank document the target starts with, if its commit is
            // reported. The address isn't passed to arrived(), so the owner doesn't hear of it.
            if (url.startsWith ("about:"))
            {
                pageLoaded = false;
                // An "about:" page has committed: show the shell instead.
                cdp::send ("Page.navigate", cdp::object ({ { "url", shellAddress } }), mainSession);
                return;
            }
            // Clears arrivedOnce before arrived() is called, so a reload of the same address is
            // reported again.
            mainFrameNavigating();
            arrived (url);
        }
        else if (method == "Page.navigatedWithinDocument")
        {
            if (params["frameId"].toString() != mainFrame)
                return;
            currentUrl = params["url"].toString();
            arrived (currentUrl);
        }
        else if (method == "Page.loadEventFired")
        {
            // The blank first document fires a load event too. Queued scripts must not run there,
            // as the real page would replace it.
            if (currentUrl.startsWith ("about:") || currentUrl.isEmpty())
                return;
            // Set before runQueued(), so that a script handed in from now on is sent directly.
            // arrived() then mostly drops this address, since it was already reported when the
            // document committed.
            pageLoaded = true;
            runQueued();
            arrived (currentUrl);
        }
        else if (method == "Page.windowOpen")
        {
            const auto url = params["url"].toString();
            if (! closing && url.isNotEmpty())
                cdp::send ("Page.navigate", cdp::object ({ { "url", url } }), mainSession);
        }
        else if (method == "Inspector.targetCrashed")
        {
            writeLogLine ("ERROR", "The page's renderer ended.");
            // The session is kept, so a later goToURL() still sends its navigation; scripts wait
            // in the queue until a page loads again.
            pageLoaded = false;
            failInFlight();
        }
        else if (method == "Fetch.requestPaused")
        {
            serveShell (params);
        }
        else if (method == "Page.javascriptDialogOpening")
        {
            showDialog (params);
        }
        else if (method == "Page.fileChooserOpened")
        {
            chooseFiles (params);
        }
    }

    // Forgets what belonged to the old document: scripts wait for the next load, the next address
    // counts as new even if it is the same, and evaluations still running are answered with an
    // error.
    void mainFrameNavigating()
    {
        pageLoaded = false;
        arrivedOnce = false;
        freshFrameTries = 0;
        failInFlight();
    }

    void browserGone()
    {
        // A page can end through more than one event. This test makes the second call harmless and
        // keeps the browser count balanced.
        if (target.isEmpty())
            return;
        ownedTargets().erase (target);
        target = {};
        mainSession = {};
        // failed isn't set here, so the next resize, move or goToURL() can make a new page through
        // createBrowser().
        ready = false;
        sessions.clear();
        pageLoaded = false;
        creating = false;
        chromiumNoteBrowser (false);
        failInFlight();
    }

    // Unlike browserGone(), this is final: failed stops createBrowser() for good. No close command
    // is sent, as there is no browser left to take it.
    void browserProcessEnded()
    {
        failed = true;
        pageLoaded = false;
        creating = false;
        if (target.isNotEmpty())
        {
            ownedTargets().erase (target);
            target = {};
            chromiumNoteBrowser (false);
        }
        mainSession = {};
        ready = false;
        sessions.clear();
        failInFlight();
        owner.repaint();
    }

    //--------------------------------------------------------------------------
    void serveShell (const juce::var& params)
    {
        ShellResource res;
        // A request the shell doesn't serve is answered too, with the resource's own status and a
        // plain text type; left alone, it would stay paused.
        res.open (params["request"]["url"].toString());
        juce::Array<juce::var> headers;
        headers.add (cdp::object ({ { "name", "Content-Type" },
                                    { "value", res.serves() ? "text/html; charset=utf-8" : "text/plain" } }));
        auto extra = res.headers();
        for (auto& key : extra.getAllKeys())
            headers.add (cdp::object ({ { "name", key }, { "value", extra[key] } }));
        juce::MemoryOutputStream body;
        char buffer[256];
        int n = 0;
        // The resource is read in pieces of up to 256 bytes until it reports its end. The whole
        // body is gathered first because the command takes it as one base64 text.
        while (res.read (buffer, (int) sizeof (buffer), n))
            body.write (buffer, (size_t) n);
        cdp::send ("Fetch.fulfillRequest",
                   cdp::object ({ { "requestId", params["requestId"] },
                                  { "responseCode", res.statusCode() },
                                  { "responseHeaders", headers },
                                  { "body", juce::Base64::toBase64 (body.getData(), body.getDataSize()) } }),
                   mainSession);
    }

    // The page's script stands still until Page.handleJavaScriptDialog is sent, so each kind of
    // dialog leads to one answer.
    void showDialog (const juce::var& params)
    {
        const auto type = params["type"].toString();
        const auto message = params["message"].toString();
        // Copied so that the answer goes to the session that asked, even if mainSession has
        // changed by the time a button is pressed.
        const auto session = mainSession;
        juce::Component::SafePointer<PageBrowser> safe (&owner);
        auto answer = [session] (bool accept, const juce::String& text)
        {
            cdp::send ("Page.handleJavaScriptDialog", cdp::object ({ { "accept", accept }, { "promptText", text } }),
                       session);
        };
        if (type == "alert")
        {
            // An alert has no choice to make: however the box is closed, the page goes on.
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Page", message, {}, nullptr,
                                                    juce::ModalCallbackFunction::create ([answer] (int) { answer (true, {}); }));
        }
        else if (type == "prompt")
        {
            auto* w = new juce::AlertWindow ("Page", message, juce::MessageBoxIconType::QuestionIcon);
            w->addTextEditor ("text", params["defaultPrompt"].toString());
            w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
            w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
            DesktopWindows::adoptWhenShown (*w, &owner);
            // The last argument makes JUCE delete the window when it is dismissed. That happens
            // after the callback, so the callback may still read the text field through the plain
            // pointer.
            w->enterModalState (true, juce::ModalCallbackFunction::create ([w, answer] (int r)
                                                                          { answer (r == 1, w->getTextEditorContents ("text")); }),
                                true);
        }
        else
        {
            // Takes the remaining kinds, such as confirm. OK gives 1 and so accepts; other results
            // refuse.
            juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Page", message, "OK", "Cancel",
                                                nullptr,
                                                juce::ModalCallbackFunction::create ([answer] (int r) { answer (r == 1, {}); }));
        }
    }

    void chooseFiles (const juce::var& params)
    {
        const auto session = mainSession;
        // Identifies the file field that asked, so that the chosen files are put into that one.
        const auto node = params["backendNodeId"];
        const bool many = params["mode"].toString() == "selectMultiple";
        FileDialog::Request request;
        request.title = "Choose a file for the page";
        request.purpose = "pageUpload";
        request.kind = many ? FileDialog::Kind::openFiles : FileDialog::Kind::openFile;
        // Held as a member because launch() answers after this method has returned. A second
        // request replaces the dialog object of the first.
        chooser = std::make_unique<FileDialog> (request, &owner);
        chooser->launch ([session, node] (const juce::Array<juce::File>& chosen)
                              {
                                  juce::Array<juce::var> files;
                                  for (auto& f : chosen)
                                      files.add (f.getFullPathName());
                                  // An empty choice sends an empty list of files.
                                  cdp::send ("DOM.setFileInputFiles",
                                             cdp::object ({ { "files", files }, { "backendNodeId", node } }), session);
                              });
    }

    //--------------------------------------------------------------------------
    void arrived (const juce::String& address)
    {
        if (closing || address.isEmpty())
            return;
        // One document can report its address at commit, at load and on moves within it. For
        // commit at A, load at A and a move to A#b, the owner hears A once and A#b once.
        if (arrivedOnce && address == lastArrivedUrl)
            return;
        arrivedOnce = true;
        lastArrivedUrl = address;
        if (onArrived)
        {
            juce::Component::SafePointer<PageBrowser> safe (&owner);
            auto fn = onArrived;
            // Posted instead of called, so the callback runs outside the event handling and may
            // navigate or delete the page browser. The safe pointer skips it if the component is
            // gone by then.
            juce::MessageManager::callAsync ([safe, fn, address]
                                             {
                                                 if (safe != nullptr)
                                                     fn (address);
                                             });
        }
    }

    void handleBinding (const juce::var& payloadVar)
    {
        if (closing || ! payloadVar.isString())
            return;
        const auto& text = payloadVar.toString();
        const auto& nonce = secrets().nonce;
        // Size and nonce are tested before anything is parsed, so text that didn't come from the
        // shim never reaches the JSON reader.
        if ((size_t) text.getNumBytesAsUTF8() > maxPayloadBytes || ! text.startsWith (nonce))
            return;
        const auto message = JsonRead::parse (text.substring (nonce.length()));
        // The shim can send other event ids through emitEvent; only this one has a meaning here,
        // and the rest are ignored.
        if (! message.isObject() || message["eventId"].toString() != "__juce__invoke")
            return;
        invokeNative (message["payload"]);
    }

    void invokeNative (const juce::var& payload)
    {
        if (! payload.isObject() || closing)
            return;
        // An unknown name and a name registered with an empty function are both ignored.
        auto it = nativeFunctions.find (payload["name"].toString());
        if (it == nativeFunctions.end() || ! it->second)
            return;
        juce::Array<juce::var> args;
        const auto* obj = payload.getDynamicObject();
        // Missing params mean a call without arguments. Params that are present but not an array
        // drop the call, so a native function always gets a list.
        if (obj->hasProperty ("params"))
        {
            const auto& p = obj->getProperty ("params");
            if (! p.isArray())
                return;
            args = *p.getArray();
        }
        // The function runs right here, inside the event handling. Its completion handler throws
        // the result away: no answer goes back to the page.
        it->second (args, [] (juce::var) {});
    }

    //--------------------------------------------------------------------------
    void evaluate (const juce::String& script, EvaluationCallback callback)
    {
        // Scripts wait until a document has fired its load event, then run in the order they came.
        if (pageLoaded && mainSession.isNotEmpty())
            evaluateNow (script, std::move (callback));
        else
            queued.push_back ({ script, std::move (callback) });
    }

    void evaluateNow (const juce::String& script, EvaluationCallback callback)
    {
        // runQueued() comes here without the test in evaluate(), so a session that has gone in the
        // meantime puts the script back in the queue.
        if (mainSession.isEmpty())
        {
            queued.push_back ({ script, std::move (callback) });
            return;
        }
        const int id = ++evalCounter;
        // Without a callback nothing is stored, and completeEval() returns when it finds no entry
        // for the answer.
        if (callback)
            pendingEvals[id] = std::move (callback);
        Ptr c (client);
        // The result comes back as a plain value. A script that returns a promise isn't waited
        // for.
        cdp::send ("Runtime.evaluate",
                   cdp::object ({ { "expression", script }, { "returnByValue", true }, { "awaitPromise", false } }),
                   mainSession,
                   [c, id] (const juce::var& result, const juce::String& error)
                   {
                       if (c->impl != nullptr)
                           c->impl->completeEval (id, result, error);
                   });
    }

    void runQueued()
    {
        // The queue is moved out first, because evaluateNow() may add to it while this loop is
        // running.
        auto taken = std::move (queued);
        queued.clear();
        for (auto& [script, callback] : taken)
            evaluateNow (script, std::move (callback));
    }

    void completeEval (int id, const juce::var& result, const juce::String& error)
    {
        auto it = pendingEvals.find (id);
        // The entry is missing when failInFlight() has already answered it. Taking it out of the
        // map before use is what keeps a callback from being called twice.
        if (it == pendingEvals.end())
            return;
        auto callback = std::move (it->second);
        pendingEvals.erase (it);
        if (closing)
            return;

        EvaluationResult outcome;
        if (error.isNotEmpty())
        {
            // A value with no JSON form (a cycle, say) gives void, as a
            // failed conversion does; a page that went away is an error.
            if (error.containsIgnoreCase ("returned by value") || error.containsIgnoreCase ("reference chain")
                || error.containsIgnoreCase ("serializ"))
                outcome = EvaluationResult (juce::var());
            else
                outcome = EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unknown,
                                                                       "The page changed before the script finished." });
        }
        else if (result["exceptionDetails"].isObject())
        {
            // The script threw: the command itself worked, so error is empty and the exception is
            // in the result.
            outcome = EvaluationResult (EvaluationResult::Error { EvaluationResult::Error::Type::unsupportedReturnType,
                                                                   "The page script failed." });
        }
        else
        {
            const auto& r = result["result"];
            const auto type = r["type"].toString();
            juce::var value;
            // The script "1+2" gives type "number" and value 3, passed on as 3. Undefined,
            // functions and symbols give a void var, as do numbers such as NaN, for which the
            // protocol sends no value property.
            if (type != "undefined" && type != "function" && type != "symbol" && r.getDynamicObject() != nullptr
                && r.getDynamicObject()->hasProperty ("value"))
                value = r["value"];
            outcome = EvaluationResult (value);
        }
        juce::Component::SafePointer<PageBrowser> safe (&owner);
        juce::MessageManager::callAsync ([safe, callback, outcome]
                                         {
                                             if (safe != nullptr)
                                                 callback (outcome);
                                         });
    }

    // Answers waiting evaluations with an error when their document goes away. The map is emptied
    // at once, so a late reply from the browser finds nothing to complete. When closing, the
    // callbacks are dropped instead.
    void failInFlight()
    {
        auto taken = std::move (pendingEvals);
        pendingEvals.clear();
        if (closing || taken.empty())
            return;
        juce::Component::SafePointer<PageBrowser> safe (&owner);
        juce::MessageManager::callAsync ([safe, taken]
                                         {
                                             if (safe == nullptr)
                                                 return;
                                             for (auto& [id, callback] : taken)
                                                 callback (EvaluationResult (EvaluationResult::Error {
                                                     EvaluationResult::Error::Type::unknown,
                                                     "The page changed before the script finished." }));
                                         });
    }

    //--------------------------------------------------------------------------
    void goToURL (const juce::String& address)
    {
        auto url = address.trim();
        // Blank and "about:" addresses lead to the shell, which is also where handleEvent() sends
        // a page that has committed one.
        if (url.isEmpty() || url.startsWithIgnoreCase ("about:"))
            url = shellAddress;
        requestedUrl = url;
        // Until the page is ready the address is only kept; startFirstPage() loads it.
        // createBrowser() helps when there is no page yet, for instance after the last one closed.
        if (ready && mainSession.isNotEmpty())
            cdp::send ("Page.navigate", cdp::object ({ { "url", url } }), mainSession);
        else
            createBrowser();
    }

    void moveInHistory (int step)
    {
        if (mainSession.isEmpty())
            return;
        const auto session = mainSession;
        cdp::send ("Page.getNavigationHistory", {}, session,
                   [session, step] (const juce::var& result, const juce::String& error)
                   {
                       if (error.isNotEmpty())
                           return;
                       // The browser is asked for its history each time, so no copy has to be kept
                       // in step. With three entries and the last one current, index 2 plus step 1
                       // gives 3, which is outside the list, and nothing happens.
                       const int index = (int) result["currentIndex"] + step;
                       const auto* entries = result["entries"].getArray();
                       if (entries == nullptr || index < 0 || index >= entries->size())
                           return;
                       cdp::send ("Page.navigateToHistoryEntry",
                                  cdp::object ({ { "entryId", (*entries)[index]["id"] } }), session);
                   });
    }

    void refresh()
    {
        if (mainSession.isNotEmpty())
            cdp::send ("Page.reload", {}, mainSession);
    }

    //--------------------------------------------------------------------------
    // The page is drawn in device pixels: the window's pixels per logical pixel.
    double deviceScale() const
    {
        // JUCE's own scale times that of the window: 1.25 and 2 give 2.5. Before the component has
        // a window only the first counts.
        double scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        if (auto* peer = owner.getPeer())
            scale *= peer->getPlatformScaleFactor();
        return juce::jlimit (0.25, 8.0, scale);
    }

    void applySize()
    {
        if (mainSession.isEmpty() || owner.getWidth() <= 0 || owner.getHeight() <= 0)
            return;
        const double scale = deviceScale();
        // Nothing is sent for an unchanged size, since each change also restarts the screencast.
        if (owner.getLocalBounds() == pageArea && scale == pageScale)
            return;
        pageArea = owner.getLocalBounds();
        pageScale = scale;
        // Width and height are logical pixels and the factor turns them into device pixels: 800 by
        // 600 at factor 2 is drawn as 1600 by 1200.
        cdp::send ("Emulation.setDeviceMetricsOverride",
                   cdp::object ({ { "width", pageArea.getWidth() },
                                  { "height", pageArea.getHeight() },
                                  { "deviceScaleFactor", scale },
                                  { "mobile", false } }),
                   mainSession);
        // A new size gets the full number of tries for a fitting picture, whatever the last one
        // used up.
        freshFrameTries = 0;
        if (screencasting)
            restartScreencast();
    }

    // A screencast started anew sends a picture of the page as it is now, at
    // the page's present size in device pixels.
    void restartScreencast()
    {
        cdp::send ("Page.stopScreencast", {}, mainSession);
        // Numbers this start, so that an answer or a delayed retry belonging to an earlier one can
        // be told apart and ignored.
        const int request = ++screencastStarts;
        const auto session = mainSession;
        Ptr c (client);
        // The limits equal the page's full size in device pixels, so the browser has no need to
        // shrink the picture. This relies on pageScale, which applySize() sets.
        cdp::send ("Page.startScreencast",
                   cdp::object ({ { "format", "jpeg" },
                                  { "quality", 85 },
                                  { "maxWidth", juce::roundToInt (owner.getWidth() * pageScale) },
                                  { "maxHeight", juce::roundToInt (owner.getHeight() * pageScale) },
                                  { "everyNthFrame", 1 } }),
                   mainSession,
                   [c, request, session] (const juce::var&, const juce::String& error)
                   {
                       if (c->impl != nullptr)
                           c->impl->screencastAnswered (request, session, error);
                   });
    }

    // The browser turns a start down while the page is between two documents
    // ("Not attached to an active page": the navigation that replaces the
    // first blank document is committing). Such a start sends no picture,
    // ever: the start is asked for again, a moment later, until one is taken
    // or the screencast is no longer wanted. The wait doubles from 50 ms to
    // 1.6 s, and starts again with each start taken.
    void screencastAnswered (int request, const juce::String& session, const juce::String& error)
    {
        if (request != screencastStarts || session != mainSession)
            return; // a later start or another page took its place
        if (error.isEmpty())
        {
            refusedStarts = 0;
            return;
        }
        // Forty refusals in a row end the retries. With the waits below that is 1.55 s for the
        // first five and 35 times 1.6 s after them, about 58 seconds in all.
        if (! screencasting || closing || cdp::hasFailed() || refusedStarts >= 40)
            return;
        const int delay = 50 << juce::jmin (refusedStarts, 5);
        ++refusedStarts;
        Ptr c (client);
        juce::Timer::callAfterDelay (delay, [c, request, session]
        {
            auto* impl = c->impl;
            // Things may have changed during the wait. If another start was made, its number
            // differs and it looks after its own retries.
            if (impl != nullptr && impl->screencasting && impl->screencastStarts == request && impl->mainSession == session
                && ! impl->closing)
                impl->restartScreencast();
        });
    }

    // A picture of the page's present size, in device pixels.
    bool frameFitsPage() const
    {
        // The logical size must match exactly, while the pixels may be off by one because the
        // requested size was rounded: 801 at scale 1.25 is 1001.25, and a picture of 1001 still
        // fits.
        return lastFrame.isValid() && frameArea == owner.getLocalBounds().toFloat()
            && std::abs (lastFrame.getWidth() - owner.getWidth() * pageScale) <= 1.0
            && std::abs (lastFrame.getHeight() - owner.getHeight() * pageScale) <= 1.0;
    }

    void takeFrame (const juce::Image& frame, const juce::var& metadata)
    {
        // The page's size in logical pixels when the picture was taken.
        const double w = metadata["deviceWidth"], h = metadata["deviceHeight"];
        // Both this and changedArea() need the old picture, so they come before lastFrame and
        // frameArea are replaced.
        const bool fittedBefore = frameFitsPage();
        const auto changed = PageBrowser::changedArea (lastFrame, frame);
        lastFrame = frame;
        // Without a size in the metadata, it is worked out from the picture: 1600 pixels at scale
        // 2 make 800.
        frameArea = { 0.0f, 0.0f, (float) (w > 0.0 ? w : frame.getWidth() / pageScale),
                      (float) (h > 0.0 ? h : frame.getHeight() / pageScale) };
        // The first picture ends the starting note, so what lies behind the component is repainted
        // too.
        if (++framesShown == 1)
            showStateChanged();
        const bool fits = frameFitsPage();
        // A picture drawn where the last one was repaints only what changed.
        if (fits && fittedBefore)
        {
            // An identical picture repaints nothing.
            if (! changed.isEmpty())
            {
                // Turns picture pixels into component pixels. For a picture 1600 wide in a
                // component 800 wide, a change at x 101, 3 wide, becomes 50.5 to 52, is rounded
                // outwards to 50 to 52 and widened to 49 to 53. The extra pixel covers edges that
                // blend when the picture is scaled.
                const auto sx = (float) owner.getWidth() / (float) frame.getWidth();
                const auto sy = (float) owner.getHeight() / (float) frame.getHeight();
                owner.repaint (juce::Rectangle<float> ((float) changed.getX() * sx, (float) changed.getY() * sy,
                                                       (float) changed.getWidth() * sx, (float) changed.getHeight() * sy)
                                   .getSmallestIntegerContainer()
                                   .expanded (1));
            }
        }
        else
        {
            owner.repaint();
        }
        if (! fits)
            askForFreshFrame();
    }

    // A picture of an earlier size (the page had not yet taken the new size
    // when the screencast restarted) is followed by another restart a moment
    // later, until a picture of the present size arrives. A busy browser can
    // take seconds to lay the page out at its new size: the wait doubles from
    // 100 ms to 3.2 s, about a minute and a half in all, and starts again
    // with each new size or page.
    void askForFreshFrame()
    {
        // One wait at a time: further pictures of the wrong size that arrive meanwhile don't add
        // timers.
        if (freshFramePending || freshFrameTries >= 35)
            return;
        freshFramePending = true;
        const int delay = 100 << juce::jmin (freshFrameTries, 5);
        ++freshFrameTries;
        Ptr c (client);
        juce::Timer::callAfterDelay (delay, [c]
        {
            auto* impl = c->impl;
            if (impl == nullptr)
                return;
            // Cleared before the restart, so that another picture of the wrong size can arrange
            // the next try.
            impl->freshFramePending = false;
            // A fitting picture may have come during the wait, and then no restart is needed.
            if (impl->screencasting && ! impl->mainSession.isEmpty() && ! impl->frameFitsPage())
                impl->restartScreencast();
        });
    }

    void updateScreencast()
    {
        // Without a page nothing is recorded either; attached() calls this again once there is
        // one.
        if (mainSession.isEmpty())
            return;
        // Pictures are wanted only while they can be seen, which spares the browser from encoding
        // and sending them for a hidden component.
        const bool show = windowSeen && owner.isVisible() && owner.getWidth() > 0 && owner.getHeight() > 0;
        if (show == screencasting)
            return;
        screencasting = show;
        if (show)
            restartScreencast();
        else
            cdp::send ("Page.stopScreencast", {}, mainSession);
    }

    //--------------------------------------------------------------------------
    static int cdpModifiers (const juce::ModifierKeys& m)
    {
        // The bit values are the protocol's: Alt 1, Ctrl 2 and Shift 8, so Ctrl with Shift gives
        // 10.
        return (m.isAltDown() ? 1 : 0) | (m.isCtrlDown() ? 2 : 0) | (m.isShiftDown() ? 8 : 0);
    }

    // Names one button; when several are held, left comes before right and right before middle.
    static juce::String buttonName (const juce::ModifierKeys& m)
    {
        if (m.isLeftButtonDown())
            return "left";
        if (m.isRightButtonDown())
            return "right";
        if (m.isMiddleButtonDown())
            return "middle";
        return "none";
    }

    void sendMouse (const juce::String& type, const juce::MouseEvent& e, const juce::String& button, int clicks)
    {
        if (mainSession.isEmpty())
            return;
        const auto mods = e.mods;
        // Several held buttons add up, as in the DOM's buttons value: left and right together give
        // 3.
        const int buttons = (mods.isLeftButtonDown() ? 1 : 0) | (mods.isRightButtonDown() ? 2 : 0)
                            | (mods.isMiddleButtonDown() ? 4 : 0);
        // The position needs no scaling, because applySize() gives the page the component's own
        // logical size.
        cdp::send ("Input.dispatchMouseEvent",
                   cdp::object ({ { "type", type },
                                  { "x", e.position.x },
                                  { "y", e.position.y },
                                  { "button", button },
                                  { "buttons", buttons },
                                  { "clickCount", clicks },
                                  { "modifiers", cdpModifiers (mods) } }),
                   mainSession);
    }

    void sendWheel (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
    {
        if (mainSession.isEmpty())
            return;
        // JUCE reports wheel movement as small fractions and the page expects pixels. The signs
        // are turned below because JUCE counts upwards as positive and the browser downwards: a
        // deltaY of 0.25 goes out as -100. Inertial events get a quarter of that.
        const float scale = w.isInertial ? 100.0f : 400.0f;
        cdp::send ("Input.dispatchMouseEvent",
                   cdp::object ({ { "type", "mouseWheel" },
                                  { "x", e.position.x },
                                  { "y", e.position.y },
                                  { "deltaX", -w.deltaX * scale },
                                  { "deltaY", -w.deltaY * scale },
                                  { "modifiers", cdpModifiers (e.mods) } }),
                   mainSession);
    }

    // What a key event tells the page: key and code as in the DOM's KeyboardEvent, and vk, which
    // is sent as windowsVirtualKeyCode. The pointers refer to string literals, so copies are cheap
    // and own nothing.
    struct KeyInfo
    {
        const char* key;
        const char* code;
        int vk;
    };

    // Looks up keys that type no character of their own. out is left as it was when the key isn't
    // in the table.
    static bool specialKey (const juce::KeyPress& k, KeyInfo& out)
    {
        static const std::pair<int, KeyInfo> table[] = {
            { juce::KeyPress::returnKey, { "Enter", "Enter", 13 } },
            { juce::KeyPress::backspaceKey, { "Backspace", "Backspace", 8 } },
            { juce::KeyPress::deleteKey, { "Delete", "Delete", 46 } },
            { juce::KeyPress::tabKey, { "Tab", "Tab", 9 } },
            { juce::KeyPress::escapeKey, { "Escape", "Escape", 27 } },
            { juce::KeyPress::leftKey, { "ArrowLeft", "ArrowLeft", 37 } },
            { juce::KeyPress::upKey, { "ArrowUp", "ArrowUp", 38 } },
            { juce::KeyPress::rightKey, { "ArrowRight", "ArrowRight", 39 } },
            { juce::KeyPress::downKey, { "ArrowDown", "ArrowDown", 40 } },
            { juce::KeyPress::homeKey, { "Home", "Home", 36 } },
            { juce::KeyPress::endKey, { "End", "End", 35 } },
            { juce::KeyPress::pageUpKey, { "PageUp", "PageUp", 33 } },
            { juce::KeyPress::pageDownKey, { "PageDown", "PageDown", 34 } },
        };
        for (auto& [code, info] : table)
            if (k.getKeyCode() == code)
            {
                out = info;
                return true;
            }
        return false;
    }

    // Sends the press and the release together, so the page sees a completed stroke for each call
    // and never a key held down.
    void sendKey (const juce::String& key, const juce::String& code, int vk, const juce::String& text, int mods)
    {
        // A "keyDown" with text also types that text; "rawKeyDown" only raises the key event. So
        // "a" goes out as the first kind and ArrowLeft as the second.
        auto down = cdp::object ({ { "type", text.isNotEmpty() ? "keyDown" : "rawKeyDown" },
                                   { "key", key },
                                   { "code", code },
                                   { "windowsVirtualKeyCode", vk },
                                   { "modifiers", mods } });
        if (text.isNotEmpty())
        {
            down.getDynamicObject()->setProperty ("text", text);
            down.getDynamicObject()->setProperty ("unmodifiedText", text);
        }
        cdp::send ("Input.dispatchKeyEvent", down, mainSession);
        cdp::send ("Input.dispatchKeyEvent",
                   cdp::object ({ { "type", "keyUp" }, { "key", key }, { "code", code }, { "windowsVirtualKeyCode", vk },
                                  { "modifiers", mods } }),
                   mainSession);
    }

    // Returns true when the key was used here, and false to let JUCE offer it to the parent
    // components. The order matters: clipboard keys first, then named keys, then characters, then
    // shortcuts.
    bool keyPressed (const juce::KeyPress& k)
    {
        if (mainSession.isEmpty())
            return false;
        const auto mods = k.getModifiers();
        const int cdpMods = cdpModifiers (mods);
        if (mods.isCommandDown() && ! mods.isAltDown())
        {
            const auto c = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) k.getKeyCode());
            if (c == 'v')
            {
                // Paste takes the text from JUCE's clipboard and inserts it directly, so the page
                // gets no key event for it. The key counts as used even if the clipboard holds no
                // text.
                const auto text = juce::SystemClipboard::getTextFromClipboard();
                if (text.isNotEmpty())
                    cdp::send ("Input.insertText", cdp::object ({ { "text", text } }), mainSession);
                return true;
            }
            if (c == 'c' || c == 'x')
            {
                copySelection (c == 'x');
                return true;
            }
        }
        KeyInfo info {};
        if (specialKey (k, info))
        {
            // Enter needs a carriage return as its text to break a line or submit a form. With
            // Ctrl or Alt held the text is left out, and the page gets the key event alone.
            const juce::String text = info.vk == 13 ? "\r" : juce::String();
            sendKey (info.key, info.code, info.vk, mods.isCtrlDown() || mods.isAltDown() ? juce::String() : text, cdpMods);
            return true;
        }
        const auto ch = k.getTextCharacter();
        // Printable characters start at 0x20, the space; control characters are not sent as text.
        if (ch >= 0x20 && ! mods.isCtrlDown() && ! mods.isAltDown())
        {
            const auto text = juce::String::charToString (ch);
            // ASCII letters and digits have a key code equal to the upper-case character: "a"
            // gives 65 and "KeyA", "7" gives 55 and "Digit7". For "é" the key code is 0 and the
            // code is empty, but the text is still typed.
            const int vk = juce::CharacterFunctions::isLetterOrDigit (ch) && ch < 0x80
                               ? (int) juce::CharacterFunctions::toUpperCase (ch)
                               : 0;
            juce::String code;
            if (ch < 0x80 && juce::CharacterFunctions::isLetter (ch))
                code = "Key" + juce::String::charToString (juce::CharacterFunctions::toUpperCase (ch));
            else if (ch < 0x80 && juce::CharacterFunctions::isDigit (ch))
                code = "Digit" + text;
            sendKey (text, code, vk, text, cdpMods);
            return true;
        }
        if (mods.isCtrlDown() || mods.isAltDown())
        {
            const int code = k.getKeyCode();
            // Shortcuts are sent without text so that they type nothing: Ctrl with B goes out as
            // key "b", code 66 and modifier 2. Keys outside ASCII are left to the parent.
            if (code > 0 && code < 0x80)
            {
                const auto lower = juce::String::charToString (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) code));
                sendKey (lower, {}, (int) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code), {}, cdpMods);
                return true;
            }
        }
        return false;
    }

    // Copies the page's selection (or the focused field's) to the system
    // clipboard; with cut, the selection in an editable field is removed.
    void copySelection (bool cut)
    {
        // A selection inside a text field has to be cut out of the field's value by its start and
        // end. Field types that report no numeric selectionStart fall through to the page's own
        // selection.
        const juce::String script =
            "(function(){var a=document.activeElement;"
            "if(a&&(a.tagName==='INPUT'||a.tagName==='TEXTAREA')&&typeof a.selectionStart==='number')"
            "return a.value.substring(a.selectionStart,a.selectionEnd);"
            "var s=window.getSelection();return s?String(s):'';})()";
        const auto session = mainSession;
        cdp::send ("Runtime.evaluate", cdp::object ({ { "expression", script }, { "returnByValue", true } }), session,
                   [session, cut] (const juce::var& result, const juce::String& error)
                   {
                       const auto text = result["result"]["value"].toString();
                       // With nothing selected the clipboard keeps what it had.
                       if (error.isNotEmpty() || text.isEmpty())
                           return;
                       juce::SystemClipboard::copyTextToClipboard (text);
                       // The deletion is sent only after the text has reached the clipboard, so a
                       // failed read removes nothing.
                       if (cut)
                           cdp::send ("Runtime.evaluate",
                                      cdp::object ({ { "expression", "document.execCommand('delete')" } }), session);
                   });
    }

    //--------------------------------------------------------------------------
    PageBrowser& owner;
    std::function<void (const juce::String&)> onArrived;
    std::map<juce::String, WebBrowserOptions::NativeFunction> nativeFunctions;
    juce::StringArray userScripts;
    // Scripts waiting for the next load event, in order of arrival.
    std::vector<std::pair<juce::String, EvaluationCallback>> queued;
    // Callbacks of evaluations sent to the browser, by the number given in evaluateNow(). Each is
    // taken out when its answer comes or when its document goes away.
    std::map<int, EvaluationCallback> pendingEvals;
    Ptr client;
    // target and mainSession are empty while there is no page. unreachableUrl is set while the
    // browser's error page stands in for an address that failed to load, and emptied by the next
    // page that commits.
    juce::String target, mainSession, mainFrame, currentUrl, unreachableUrl;
    // The main session and those of the page's frames; events about bindings and children count
    // only if they come from one of these.
    std::set<juce::String> sessions;
    // requestedUrl is what was last asked for and lastArrivedUrl what the owner was last told;
    // redirects and links can make them differ.
    juce::String requestedUrl, creationUrl, lastArrivedUrl;
    int evalCounter = 0;
    // pageLoaded is true from a load event until the next navigation starts. failed and closing
    // are never taken back once set.
    bool pageLoaded = false, creating = false, arrivedOnce = false, failed = false, closing = false;
    bool screencasting = false;
    bool windowSeen = true;
    int framesShown = 0;
    bool ready = false; // the page took its setup and may navigate
    juce::Image lastFrame;
    juce::Rectangle<float> frameArea;      // where the last picture belongs, in logical pixels
    juce::Rectangle<int> pageArea;         // the size the page was last given
    double pageScale = 1.0;                // and its device pixels per logical pixel
    bool freshFramePending = false;
    int freshFrameTries = 0;
    bool startsRuntime = false;            // this page browser started the browser process
    juce::File claimedLock;                // the profile lock this start claimed
    std::function<void()> onStartFailed;
    int screencastStarts = 0;              // screencast starts asked for
    int refusedStarts = 0;                 // starts turned down in a row
    std::unique_ptr<FileDialog> chooser;
};

//==============================================================================
PageBrowser::PageBrowser (const WebBrowserOptions& options,
                                         std::function<void (const juce::String&)> onArrived)
{
    // Promises JUCE that the whole area is painted, which paint() keeps by filling it before
    // anything else.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);
    impl = std::make_unique<Impl> (*this, options, std::move (onArrived));
}

// Impl's destructor still handles browser events that can call the owner, so it runs here, before
// the Component part is taken down.
PageBrowser::~PageBrowser() { impl.reset(); }

void PageBrowser::goToURL (const juce::String& address) { impl->goToURL (address); }
void PageBrowser::goBack() { impl->moveInHistory (-1); }
void PageBrowser::goForward() { impl->moveInHistory (1); }
void PageBrowser::refresh() { impl->refresh(); }

void PageBrowser::evaluateJavascript (const juce::String& script, EvaluationCallback callback)
{
    impl->evaluate (script, std::move (callback));
}

bool PageBrowser::hasFailed() const { return impl->failed; }
juce::String PageBrowser::sessionId() const { return impl->mainSession; }
juce::String PageBrowser::targetId() const { return impl->target; }
bool PageBrowser::isPageLoaded() const { return impl->pageLoaded; }
juce::String PageBrowser::unreachableAddress() const { return impl->unreachableUrl; }

void PageBrowser::setWindowSeen (bool seen)
{
    impl->windowSeen = seen;
    impl->updateScreencast();
}

int PageBrowser::framesShown() const { return impl->framesShown; }

// Gives the smallest rectangle, in pixels of next, that holds all differences. It is empty when
// nothing differs or next is invalid. Pictures that can't be compared, by size or format or
// because there is no previous one, count as changed all over.
juce::Rectangle<int> PageBrowser::changedArea (const juce::Image& previous, const juce::Image& next)
{
    if (! next.isValid())
        return {};
    if (! previous.isValid() || previous.getBounds() != next.getBounds() || previous.getFormat() != next.getFormat())
        return next.getBounds();
    const juce::Image::BitmapData a (previous, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (next, juce::Image::BitmapData::readOnly);
    const int w = next.getWidth(), h = next.getHeight();
    // Covers the pixels of a row only; lines may be padded, and the bytes in the padding mean
    // nothing.
    const auto rowBytes = (size_t) w * (size_t) b.pixelStride;
    int top = -1, bottom = -1, left = w, right = -1;
    for (int y = 0; y < h; ++y)
    {
        const auto* pa = a.getLinePointer (y);
        const auto* pb = b.getLinePointer (y);
        // Most rows of a typical page don't change, so whole rows are compared first and single
        // pixels only in rows that differ.
        if (std::memcmp (pa, pb, rowBytes) == 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        int x0 = 0;
        while (x0 < w && std::memcmp (pa + (size_t) x0 * (size_t) b.pixelStride, pb + (size_t) x0 * (size_t) b.pixelStride, (size_t) b.pixelStride) == 0)
            ++x0;
        int x1 = w - 1;
        // The row is known to differ at x0, so the search from the right needs to go no further
        // than that.
        while (x1 > x0 && std::memcmp (pa + (size_t) x1 * (size_t) b.pixelStride, pb + (size_t) x1 * (size_t) b.pixelStride, (size_t) b.pixelStride) == 0)
            --x1;
        left = std::min (left, x0);
        right = std::max (right, x1);
    }
    if (top < 0)
        return {};
    // Both ends are part of the area, hence the added ones: differences at (10, 5) and (12, 7)
    // give a rectangle at 10, 5 that is 3 wide and 3 high.
    return { left, top, right - left + 1, bottom - top + 1 };
}

void PageBrowser::visibilityChanged()
{
    impl->createBrowser();
    impl->updateScreencast();
}

// This and moved() are further chances to make the page if it could not be made earlier; with a
// page in place they cost nothing.
void PageBrowser::parentHierarchyChanged() { impl->createBrowser(); }
void PageBrowser::moved() { impl->createBrowser(); }

void PageBrowser::resized()
{
    // An existing page learns its new size before the screencast is looked at, so that one
    // starting now uses the new scale. The first real size also allows the page to be made, and a
    // size of zero stops the pictures.
    impl->applySize();
    impl->createBrowser();
    impl->updateScreencast();
}

bool PageBrowser::showsStartingNote() const { return impl->showsStartingNote(); }
bool PageBrowser::isStarting() const { return ! impl->failed && impl->client != nullptr && chromiumIsStarting(); }

void PageBrowser::setOnStartFailed (std::function<void()> callback) { impl->onStartFailed = std::move (callback); }

void PageBrowser::drawStartingNote (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (0xff9197a1));
    g.setFont (15.0f);
    area = area.reduced (24);
    // The ellipsis takes three bytes in UTF-8, so the text goes through CharPointer_UTF8; a plain
    // char pointer would be read as ASCII.
    g.drawFittedText (juce::String (juce::CharPointer_UTF8 ("Starting the browser\xe2\x80\xa6")), area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight())),
                      juce::Justification::centred, 2);
}

void PageBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (impl->showsStartingNote())
    {
        drawStartingNote (g, getLocalBounds());
        return;
    }
    // Tested before the picture, so once the browser process has ended the text replaces the last
    // picture instead of leaving it there as if alive.
    if (impl->failed)
    {
        g.setColour (juce::Colour (0xffe7e9ea));
        g.setFont (16.0f);
        auto area = getLocalBounds().reduced (24);
        g.drawFittedText ("The page browser did not start.", area.withWidth (juce::jmax (0, area.getWidth())), juce::Justification::centred, 3);
        return;
    }
    // A picture of an earlier size stays at its own size until the fresh one comes.
    if (impl->lastFrame.isValid())
        g.drawImage (impl->lastFrame, impl->frameFitsPage() ? getLocalBounds().toFloat() : impl->frameArea,
                     juce::RectanglePlacement::stretchToFit);
}

void PageBrowser::mouseDown (const juce::MouseEvent& e)
{
    // Keys reach the page only through this component's keyPressed(), so a click must bring the
    // focus here.
    grabKeyboardFocus();
    impl->sendMouse ("mousePressed", e, Impl::buttonName (e.mods), e.getNumberOfClicks());
}

void PageBrowser::mouseUp (const juce::MouseEvent& e)
{
    // A release needs a button name, so left is assumed when neither right nor middle is set.
    juce::String button = e.mods.isRightButtonDown() ? "right" : e.mods.isMiddleButtonDown() ? "middle" : "left";
    impl->sendMouse ("mouseReleased", e, button, e.getNumberOfClicks());
}

void PageBrowser::mouseMove (const juce::MouseEvent& e) { impl->sendMouse ("mouseMoved", e, "none", 0); }
void PageBrowser::mouseDrag (const juce::MouseEvent& e)
{
    // Unlike a plain move, a drag names the held button, which the page needs to select text or
    // drag things.
    impl->sendMouse ("mouseMoved", e, Impl::buttonName (e.mods), 0);
}

void PageBrowser::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w)
{
    impl->sendWheel (e, w);
}

bool PageBrowser::keyPressed (const juce::KeyPress& k) { return impl->keyPressed (k); }

// Wraps a script for evaluateJavascript() so that it runs with the local __JUCE__ of the shim.
// Where the shim's entry function isn't present, the script is skipped without an error. The
// wrapper returns nothing, so the evaluation gives a void value whatever the script returns. The
// line breaks around it let the script end in a line comment.
juce::String MainHelpers::withPageEntry (const juce::String& script)
{
    return "(function(){var e;try{e=window.__ovxEnter;}catch(x){return;}if(typeof e==='function')e("
           + cdp::jsonLiteral (secrets().entry) + ",function(__JUCE__){\n" + script + "\n});})();";
}
