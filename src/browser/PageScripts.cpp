// The smaller scripts the program places in every frame beside the capture
// script, the scripts it evaluates in the page, and the settings helpers of
// page preparation.

#include "browser/PageScripts.h"
#include "base/SettingsStore.h"
#include "audio/CaptureLength.h"
#include "browser/ChromiumBridge.h"
#include "browser/PageBrowser.h"

namespace
{
    // Paints the program's own pages black.
    const char* const shellPaint = R"ovx((function(){
function paint(){
try{var h=String(location.href);
if(!(h.indexOf('about:')===0||h.indexOf('https://juce.invalid/')===0||h==='https://juce.invalid'||h.indexOf('data:text/html')===0))return;
var d=document,r=d.documentElement;
if(r){r.style.background='#000000';r.style.colorScheme='dark';}
if(d.body){d.body.style.background='#000000';d.body.style.colorScheme='dark';}
var s=d.getElementById('ovx-shell-bg');
if(!s){s=d.createElement('style');s.id='ovx-shell-bg';(d.head||r).appendChild(s);}
s.textContent='html,body{background:#000!important;color-scheme:dark}';}catch(e){}}
paint();
try{document.addEventListener('DOMContentLoaded',paint);window.addEventListener('pageshow',paint);}catch(e){}
})();)ovx";

    // Defines window.__ovxApplyCrop (the page top crop).
    const char* const cropDefinition = R"ovx(window.__ovxApplyCrop=function(n){
var w=window,d=document;
try{
n=Math.round(Number(n));if(!(n>0))n=0;if(n>720)n=720;
var b=d.body;if(!b)return;
w.__ovxCropApplying=true;
try{
if(n>0){b.style.setProperty('transform','translateY(-'+n+'px)','important');b.style.setProperty('transform-origin','0 0','important');}
else{b.style.removeProperty('transform');b.style.removeProperty('transform-origin');}
var pins=w.__ovxPins||[],i;
for(i=0;i<pins.length;i++){try{pins[i].style.removeProperty('translate');pins[i].removeAttribute('data-ovx-pin');}catch(e){}}
w.__ovxPins=[];
if(n>0){
var root=d.documentElement,vh=w.innerHeight||(root&&root.clientHeight)||0,vw=w.innerWidth||(root&&root.clientWidth)||0;
var pin=function(el){
var cs=w.getComputedStyle(el),pos=cs.position;
if(pos!=='fixed'&&pos!=='sticky')return false;
if(cs.display==='none'||cs.visibility==='hidden')return false;
var r=el.getBoundingClientRect();
if(r.width<64||r.height<20||r.height>vh/2)return false;
if(r.bottom<=0||r.top>=vh)return false;
var top=cs.top,bottom=cs.bottom,topPx=parseFloat(top);
var hit=(bottom!=='auto'&&top==='auto')||(bottom==='auto'&&top!=='auto'&&topPx>0.55*vh);
if(!hit&&pos==='fixed'){var gap=vh-r.bottom;hit=r.width>=0.45*vw&&gap>=n-30&&gap<=n+40&&r.top>0.4*vh;}
if(!hit)return false;
el.style.setProperty('translate','0 '+n+'px','important');el.setAttribute('data-ovx-pin','1');w.__ovxPins.push(el);
return true;};
var walk=function(node){
var kids=node.children||[],k;
for(k=0;k<kids.length;k++){var el=kids[k],p=false;
try{p=pin(el);}catch(e){}
if(p)continue;
walk(el);
if(el.shadowRoot)walk(el.shadowRoot);}};
walk(b);}
w.__ovxCropPx=n;
if(n>0&&!w.__ovxCropWatch){
w.__ovxCropWatch=true;
var again=function(){
if(w.__ovxCropApplying||w.__ovxCropTimer)return;
w.__ovxCropTimer=setTimeout(function(){w.__ovxCropTimer=0;try{w.__ovxApplyCrop(w.__ovxCropPx);}catch(e){}},80);};
try{w.__ovxCropObs=new MutationObserver(again);w.__ovxCropObs.observe(b,{childList:true,subtree:true});}catch(e){}
try{w.addEventListener('resize',again);}catch(e){}}
}finally{w.__ovxCropApplying=false;}
}catch(e){}};)ovx";

    // Applies the crop the site's page storage holds, in the top frame.
    const char* const cropRestore = R"ovx((function(){
var w=window;
try{
var h=String(location.href);
if(w.top!==w||h.indexOf('about:')===0||h.indexOf('https://juce.invalid')===0)return;
var stored=0;
try{var o=JSON.parse(w.localStorage.getItem('ovxTopCrop')||'{}'),v=o?o[String(location.hostname).toLowerCase()]:0;stored=Math.round(Number(v))||0;}catch(e){stored=0;}
var go=function(){try{w.__ovxApplyCrop(typeof w.__ovxCropPx==='number'?w.__ovxCropPx:stored);}catch(e){}};
go();
document.addEventListener('DOMContentLoaded',go);
}catch(e){}
})();)ovx";

    // Stores a crop in the page's own storage and applies it; called with
    // the crop in pixels.
    const char* const cropStore = R"ovx((function(n){
var w=window;
try{
n=Math.round(Number(n));if(!(n>0))n=0;if(n>720)n=720;
if(w.top===w){
var host=String(location.hostname).toLowerCase();
if(host){try{var o=JSON.parse(w.localStorage.getItem('ovxTopCrop')||'{}');if(!o||typeof o!=='object'||Array.isArray(o))o={};
if(n>0)o[host]=n;else delete o[host];
w.localStorage.setItem('ovxTopCrop',JSON.stringify(o));}catch(e){}}}
if(typeof w.__ovxApplyCrop==='function')w.__ovxApplyCrop(n);
}catch(e){}
}))ovx";

    // Turns the program's edit keys pressed in the page into page messages.
    const char* const editKeys = R"ovx((function(){
var w=window;
if(w.__ovxEditKeys)return;
w.__ovxEditKeys=true;
var J=(typeof __JUCE__!=='undefined')?__JUCE__:undefined;
var defaults={undo:'command+z',redo:'command+shift+z',rename:'command+r',find:'command+f',screenshot:'f12'};
var order=['screenshot','find','rename','undo','redo'];
function send(m){
try{var b=J&&J.backend;if(!b||typeof b.emitEvent!=='function')return;
var n=(typeof w.__ovxResult==='number'&&isFinite(w.__ovxResult)?w.__ovxResult:0)+1;w.__ovxResult=n;
b.emitEvent('__juce__invoke',{name:'ovxPush',params:[m],resultId:n});}catch(e){}}
function parse(text){
var r={cmd:false,shift:false,alt:false,key:''};
String(text==null?'':text).toLowerCase().split('+').forEach(function(p){
p=p.trim();
if(p==='command'||p==='ctrl'||p==='cmd')r.cmd=true;else if(p==='shift')r.shift=true;else if(p==='alt')r.alt=true;else r.key=p;});
return r;}
function token(e){
var k=String(e.key||'').toLowerCase();
if(k===' ')return 'space';
if(k==='arrowleft')return 'left';if(k==='arrowright')return 'right';if(k==='arrowup')return 'up';if(k==='arrowdown')return 'down';
if(k==='escape'||k==='esc')return '';
return k;}
function textEntry(t){try{if(!t||!t.tagName)return false;var n=t.tagName;return n==='INPUT'||n==='TEXTAREA'||n==='SELECT'||!!t.isContentEditable;}catch(e){return false;}}
document.addEventListener('keydown',function(e){
try{
if(!e.isTrusted||e.repeat)return;
var keys=w.__TarrowKeys&&typeof w.__TarrowKeys==='object'?w.__TarrowKeys:defaults,t=token(e);
if(!t)return;
var cmd=!!(e.ctrlKey||e.metaKey),i;
for(i=0;i<order.length;i++){
var op=order[i],k=parse(keys[op]);
if(!k.key||k.key!==t||k.cmd!==cmd||k.shift!==!!e.shiftKey||k.alt!==!!e.altKey)continue;
if(textEntry(e.target)&&op!=='find'&&op!=='screenshot')return;
e.preventDefault();e.stopPropagation();
send({op:op});
return;}
}catch(x){}},true);
})();)ovx";

    // Reports address changes made without a page load.
    const char* const locationWatch = R"ovx((function(){
var w=window;
try{if(w.top!==w)return;}catch(e){return;}
if(w.__ovxLocationWatch)return;
w.__ovxLocationWatch=true;
var J=(typeof __JUCE__!=='undefined')?__JUCE__:undefined,last='';
function report(){
try{var a=String(location.href);
if(!a||a===last||a.indexOf('about:')===0||a.indexOf('https://juce.invalid')===0)return;
var b=J&&J.backend;if(!b||typeof b.emitEvent!=='function')return;
last=a;
var n=(typeof w.__ovxResult==='number'&&isFinite(w.__ovxResult)?w.__ovxResult:0)+1;w.__ovxResult=n;
b.emitEvent('__juce__invoke',{name:'ovxPush',params:[{op:'location',url:a}],resultId:n});}catch(e){}}
try{
['pushState','replaceState'].forEach(function(k){
var o=history[k];if(typeof o!=='function')return;
history[k]=function(){var r=o.apply(this,arguments);report();return r;};});
}catch(e){}
try{
w.addEventListener('popstate',report);w.addEventListener('hashchange',report);w.addEventListener('yt-navigate-finish',report);
if(w.navigation&&typeof w.navigation.addEventListener==='function')w.navigation.addEventListener('navigatesuccess',report);
}catch(e){}
// The navigation interface reports every move within the document; only a
// browser without it needs the poll.
if(!(w.navigation&&typeof w.navigation.addEventListener==='function'))setInterval(report,400);
report();
})();)ovx";

    // Limits the value to 0..1 before it is written into script text, so 1.7 becomes 1. NaN and
    // infinity become 1 too, because their printed forms are not JavaScript numbers.
    juce::String fourDecimals (double v)
    {
        return fixedDecimals (juce::jlimit (0.0, 1.0, std::isfinite (v) ? v : 1.0), 4);
    }
}

// Paints at once and again on DOMContentLoaded and pageshow, since the first run may come before
// the document has a body. Pages at other addresses are left as they are.
juce::String MainHelpers::shellPaintScript() { return shellPaint; }
// The definition must come first because the restore part calls it. The crop moves the body up
// with a transform, and a transformed body carries its fixed elements along; bars that sit at the
// bottom of the window are therefore moved back down by the same amount. The first call may find
// no body and return before setting __ovxCropPx, so the stored value is tried again on
// DOMContentLoaded. The observer watches added and removed nodes only, so the script's own style
// changes do not set it off, and an 80 ms timer gathers bursts into one pass.
juce::String MainHelpers::topCropScript() { return juce::String (cropDefinition) + "\n" + cropRestore; }
// Listens in the capture phase, ahead of handlers on the page's elements, and ignores key repeats
// and events made by scripts. While a text field has the focus only find and screenshot are taken;
// undo, redo and rename are left to the field. The key bindings are read at each key press, so a
// changed window.__TarrowKeys takes effect at once.
juce::String MainHelpers::editKeysScript() { return editKeys; }
// Wraps pushState and replaceState because neither of them fires popstate. The last address is
// recorded only once the backend is there, so a report that comes too early is tried again at the
// next event or poll. The message counter __ovxResult is shared with the edit keys script, which
// keeps result ids distinct within a frame.
juce::String MainHelpers::locationWatchScript() { return locationWatch; }

// Muting sets only the gain to 0 and leaves the level at the chosen volume: 0.5 while muted gives
// gain 0, level 0.5 and muted true.
juce::String MainHelpers::pageVolumeGlobals (double volume, bool muted)
{
    return "window.__ovxPageGain=" + (muted ? fourDecimals (0.0) : fourDecimals (volume)) + ";window.__ovxPageLevel="
           + fourDecimals (volume) + ";window.__ovxPageMuted=" + (muted ? "true" : "false") + ";";
}

// The volume and mute state are read when the list is built, so a list made earlier keeps the old
// values. The volume globals stand before the capture script so that, run in this order, they are
// set when it starts.
juce::StringArray MainHelpers::pageUserScripts()
{
    return { shellPaintScript(),
             topCropScript(),
             editKeysScript(),
             locationWatchScript(),
             pageVolumeGlobals (SettingsStore::sessionUnit ("pageVolume", 1.0), SettingsStore::sessionBool ("pageMuted")),
             pageCaptureScript() };
}

// The guard makes this do nothing in a page that has not defined the function. Volume and mute go
// as separate values, not as one gain.
juce::String MainHelpers::pageVolumeCall (double volume, bool muted)
{
    return "window.__ovxSetPageVolume && window.__ovxSetPageVolume(" + fourDecimals (volume) + ","
           + (muted ? "true" : "false") + ");";
}

// Visits the window and its nested frames down to depth 4, with the window itself as depth 0.
// Reading a property of a frame from another origin throws, so each access has its own try: such a
// frame is passed over, but its siblings and its own child frames are still visited.
juce::String MainHelpers::ownReportWalker()
{
    return "(function(){function walk(w,d){try{if(typeof w.__ovxReportOwn==='function')w.__ovxReportOwn();}catch(e){}"
           "if(d>=4)return;var f;try{f=w.frames;}catch(e){return;}"
           "for(var i=0;i<f.length;i++){try{walk(f[i],d+1);}catch(e){}}}walk(window,0);})();";
}

// Returns the text 'missing' when the page lacks the function, which lets the caller tell that
// case from the function's own result.
juce::String MainHelpers::refreshListCall()
{
    return "(function(){ if (typeof window.__ovxRefreshList !== 'function') return 'missing'; return window.__ovxRefreshList(); })()";
}

// The definition is sent along, so the crop also works in a page that does not have it yet. The
// store part is a function in brackets, and the appended "(120);" calls it with a crop of 120. In
// the top frame it also updates the site's entry in the page's local storage, where 0 deletes the
// entry.
juce::String MainHelpers::applyCropScript (int px)
{
    return juce::String (cropDefinition) + "\n" + cropStore + "(" + juce::String (juce::jlimit (0, maxTopCrop, px)) + ");";
}

//==============================================================================
bool MainHelpers::isWebAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

juce::String MainHelpers::hostOfAddress (const juce::String& address)
{
    if (! isWebAddress (address))
        return {};
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const int end = rest.indexOfAnyOf ("/?#");
    auto authority = end < 0 ? rest : rest.substring (0, end);
    authority = authority.fromLastOccurrenceOf ("@", false, false);
    if (authority.startsWith ("["))
        return authority.upToFirstOccurrenceOf ("]", true, false).toLowerCase();
    return authority.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

// Decides whether an address may be written to the session. Internal pages, sign-in pages and
// addresses with secrets in them are refused; the tests run on lower-case text, so
// "/Account/SignIn" is caught as well.
bool MainHelpers::isRememberablePage (const juce::String& address)
{
    if (isInternalPageUrl (address) || ! isWebAddress (address))
        return false;
    const auto host = hostOfAddress (address);
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const int slash = rest.indexOfChar ('/');
    const auto path = slash < 0 ? juce::String() : rest.substring (slash).upToFirstOccurrenceOf ("?", false, false)
                                                        .upToFirstOccurrenceOf ("#", false, false).toLowerCase();
    // Matches anywhere in the host and leaves the ending open, so accounts.google.com and
    // accounts.google.de are both refused.
    for (auto fragment : { "accounts.google.", "accounts.youtube." })
        if (host.contains (fragment))
            return false;
    if (host.startsWith ("login."))
        return false;
    // These words match as parts of the path, so "/login-help" is refused along with "/login".
    for (auto word : { "oauth", "signin", "login" })
        if (path.contains (word))
            return false;
    return ! carriesSecrets (address);
}

// Looks at two places: a user name or password before the host, and the names of the parameters.
// The values are not examined.
bool MainHelpers::carriesSecrets (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    const int authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);
    if (authority.containsChar ('@'))
        return true;

    // Every name of the query's and the fragment's name=value pairs.
    const int queryStart = rest.indexOfAnyOf ("?#");
    if (queryStart < 0)
        return false;
    juce::StringArray pairs;
    // Splitting at ? and # as well handles the query and the fragment in one pass:
    // "?a=1#access_token=x" gives "a=1" and "access_token=x".
    pairs.addTokens (rest.substring (queryStart + 1), "&;?#", {});
    for (const auto& pair : pairs)
    {
        // Names are decoded before the comparison, otherwise "%74oken" would not be recognised as
        // "token".
        const auto name = juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false).replaceCharacter ('+', ' '))
                              .trim().toLowerCase();
        // The whole name must match, so "key" is caught and "keyword" is not.
        for (auto secret : { "code", "token", "access_token", "id_token", "auth", "key", "sig", "signature", "password",
                             "session" })
            if (name == secret)
                return true;
    }
    return false;
}

// A refused address leaves the last remembered one in place, and an unchanged address causes no
// write.
void MainHelpers::rememberPageUrl (const juce::String& address)
{
    if (isRememberablePage (address) && SettingsStore::sessionString ("url") != address)
        SettingsStore::setSessionString ("url", address);
}

// Rebuilds the list without the host's old entry and then adds the new one at the end, so a host
// has at most one entry afterwards. With a at 100 and b at 50, storing 80 for b gives a 100, b 80;
// storing 0 leaves only a. The value is not limited here; storedSiteCrop does that when reading.
void MainHelpers::storeSiteCrop (const juce::String& host, int px)
{
    if (host.isEmpty())
        return;
    auto session = SettingsStore::loadSession();
    // The pointer refers to the object that session holds, so the property set through it below is
    // part of what saveSession gets.
    auto* object = session.getDynamicObject();
    if (object == nullptr)
        return;
    juce::Array<juce::var> crops;
    // getArray returns null when "crops" is absent or not an array; the list then starts empty.
    if (const auto* old = object->getProperty ("crops").getArray())
        for (const auto& entry : *old)
            if (! entry["host"].toString().equalsIgnoreCase (host))
                crops.add (entry);
    if (px > 0)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("host", host);
        entry->setProperty ("px", px);
        crops.add (juce::var (entry));
    }
    object->setProperty ("crops", crops);
    SettingsStore::saveSession (session);
}

// Returns 0, meaning no crop, whenever the session has nothing usable for the host.
int MainHelpers::storedSiteCrop (const juce::String& host)
{
    if (host.isEmpty())
        return 0;
    const auto session = SettingsStore::loadSession();
    const auto* crops = session["crops"].getArray();
    if (crops == nullptr)
        return 0;
    for (const auto& entry : *crops)
    {
        // A malformed entry or one for another host is skipped, and the search goes on.
        if (! entry.isObject() || ! entry["host"].isString() || ! entry["host"].toString().equalsIgnoreCase (host))
            continue;
        const auto& px = entry["px"];
        // The first entry for the host decides: if its value is not a number, the answer is 0 and
        // later entries are not tried.
        if (! (px.isInt() || px.isInt64() || px.isDouble()))
            return 0;
        const double value = (double) px;
        // The limit is applied to the double before the cast, because converting a double outside
        // the range of int is undefined. Fractions are cut off, so 99.8 gives 99.
        return std::isfinite (value) ? (int) juce::jlimit (0.0, (double) maxTopCrop, value) : 0;
    }
    return 0;
}
