// The capture script injected into every frame: it notices the sounds a
// page plays and hands them to the program as takes, plays the page at the
// program's page volume and reports the level of the site's own player.

#include "browser/PageScripts.h"

namespace
{
    // Takes: names, descriptions, file downloads, buffers and streams.
    const char* const takePart = R"ovx((function(){
var w=window;
if(w.__ovxCapture===true)return;
w.__ovxCapture=true;
if(typeof w.__ovxPageGain!=='number')w.__ovxPageGain=1;
var J=(typeof __JUCE__!=='undefined')?__JUCE__:undefined;
var doc=document,Dn=Date.now,now=function(){return Dn.call(Date);},ST=w.setTimeout,CT=w.clearTimeout,SI=w.setInterval,CI=w.clearInterval;
var later=function(f,ms){return ST.call(w,f,ms);},unlater=function(t){try{CT.call(w,t);}catch(e){}};
var fetchFn=w.fetch,B64=w.btoa,FCC=String.fromCharCode,AC=w.AbortController;
var isTop=false;try{isTop=w.top===w;}catch(e){isTop=false;}

// ---- sending ----
function send(m){
try{var b=J&&J.backend;if(!b||typeof b.emitEvent!=='function')return;
var n=(typeof w.__ovxResult==='number'&&isFinite(w.__ovxResult)?w.__ovxResult:0)+1;w.__ovxResult=n;
b.emitEvent('__juce__invoke',{name:'ovxPush',params:[m],resultId:n});}catch(e){}}
function info(t){send({op:'info',message:t});}
function rand36(){return Math.floor(Math.random()*2176782336).toString(36)+Math.floor(Math.random()*2176782336).toString(36);}
function t36(){return now().toString(36);}

// ---- constants ----
var CHUNK=24576,SMALLEST=64,REPEAT_MS=4000,WHOLE_HASH=2097152,PAGE_MAX=83886080,BUF_MAX=86400000,
GESTURE_MS=700,TRUSTED_MS=5000,PRESS_MS=8000,PAUSE_MS=350,RETRY_MS=200,RETRY_MAX=26,DESC_MAX=1000;

// ---- state ----
var pressLabel='',pressTime=0,pressEl=null,gesture=0,gestureTime=0,repeats={},maxSeconds=0,
lastMedia=null,lastBufferNode=null,loads={},streams=[],capCtx=null;
var MARK='__ovxMark';
function mark(o){try{var m=o[MARK];if(!m){m={};Object.defineProperty(o,MARK,{value:m,enumerable:false,configurable:true});}return m;}catch(e){return {};}}

// ---- page address ----
function pageUrl(){var a='';try{a=String(location.href);}catch(e){}return a.indexOf('data:')===0?'demo://orvex':a;}
function pageTitle(){try{return String(doc.title||'');}catch(e){return '';}}

// ---- names ----
function clean(t){return String(t==null?'':t).replace(/\s+/g,' ').trim();}
var BAD_WORDS={'play':1,'pause':1,'stop':1,'button':1,'audio':1,'preview':1,'download':1};
var BOILER={'we use cookies':1,'accept all cookies':1,'accept cookies':1,'cookie settings':1,'cookie policy':1,'privacy policy':1,
'manage cookies':1,'allow all':1,'reject all':1,'sign in':1,'log in':1,'subscribe':1,'close':1};
function usable(t){var l=clean(t).toLowerCase();return l.length>=2&&l.length<=120&&!BAD_WORDS[l];}
function boilerplate(t){
var l=clean(t).toLowerCase();if(!usable(l))return true;
if(/^\d{1,2}:\d{2}(:\d{2})?$/.test(l))return true;
if(/^[\d\s:.\/-]+$/.test(l))return true;
if(/^[+-]?\d+([.,]\d+)?\s?(db|dbfs|lufs|khz|hz|kbps|kb\/s|mb|kb|bit|bits|ms|sec|s|%)$/.test(l))return true;
return !!BOILER[l];}
function undouble(t){
t=clean(t);var n=t.length;
if(n>=4&&n%2===0&&t.substr(0,n/2)===t.substr(n/2))return t.substr(0,n/2);
var m=/^(.{2,}?)\s+\1$/.exec(t);if(m)return m[1];
return t;}
function clipName(t){
var u=undouble(t);
var r=u.replace(/^(play|pause|preview|stop)\b[\s:\u00b7\u2022\-|\/]*/i,'');
if(r.length>=2&&r.length<u.length)return undouble(r);
return u;}
function rendered(el){try{var s=el.innerText;if(typeof s!=='string'||!s)s=el.textContent||'';return String(s);}catch(e){return '';}}
function titleFrom(el){
var lines=rendered(el).split(/\n/),i,c=0;
for(i=0;i<lines.length&&c<8;i++){var l=clean(lines[i]);if(!l)continue;c++;var n=clipName(l);if(!boilerplate(n))return n;}
return '';}
function rowTitle(el){
var e=el,i;
for(i=0;e&&i<=8;i++){
if(e===doc.body||e===doc.documentElement)break;
var len=clean(rendered(e)).length;
if(len>=2&&len<=400){var t=titleFrom(e);if(t)return t;}
e=e.parentElement;}
return '';}
function ownName(el){
try{var attrs=['aria-label','title','data-name','data-title','alt'],i;
for(i=0;i<attrs.length;i++){if(el.hasAttribute&&el.hasAttribute(attrs[i])){var v=el.getAttribute(attrs[i]);if(usable(v))return clipName(v);}}
var r=rendered(el);if(usable(r))return clipName(r);}catch(e){}
return '';}
function nameFromAddress(a){
try{var u=new URL(a,location.href),segs=u.pathname.split('/'),s='',i;
for(i=segs.length-1;i>=0;i--)if(segs[i]){s=segs[i];break;}
if(!s)return '';
try{s=decodeURIComponent(s);}catch(e){}
s=s.replace(/\.[A-Za-z0-9]{1,5}$/,'');
var n=clipName(s);return usable(n)?n:'';}catch(e){return '';}}
function meta(attr,value){try{var m=doc.querySelector('meta['+attr+'="'+value+'"]');return m?String(m.getAttribute('content')||''):null;}catch(e){return null;}}
function soundPageTitle(){var c=meta('property','og:audio:title');if(c===null)return '';var n=clipName(c);return (n&&!boilerplate(n))?n:'';}
function oneSoundPage(){return meta('property','og:audio:title')!==null;}
function mainTitle(){
try{var h=doc.getElementsByTagName('h1');if(h.length===1){var a=clipName(rendered(h[0]));if(a&&!boilerplate(a))return a;}}catch(e){}
var og=meta('property','og:title');
if(og!==null){var b=clipName(og.replace(/\s+by\s+.*$/i,''));if(b&&!boilerplate(b))return b;}
return '';}
function recentPress(){return (pressLabel&&now()-pressTime<PRESS_MS&&!boilerplate(pressLabel))?pressLabel:'';}
function labelOf(el){
var s=soundPageTitle();if(s)return s;
if(el){var r=rowTitle(el);if(r)return r;var o=ownName(el);if(o&&!boilerplate(o))return o;}
var p=recentPress();if(p)return p;
return mainTitle();}

// ---- description ----
function isBox(el){
try{if(String(el.getAttribute('itemprop')||'')==='description')return true;
var id=String(el.id||'').toLowerCase(),cl=String(el.getAttribute('class')||'').toLowerCase();
return id.indexOf('description')>=0||cl.indexOf('description')>=0;}catch(e){return false;}}
function boxText(el){
var r=clean(rendered(el)),t=clean(el.getAttribute&&el.getAttribute('title')||'');
if(t.length>=3&&(t.length>r.length||r.indexOf(t.substr(0,20))===0))return t;
return r;}
function boxesIn(el){var out=[];try{var all=el.querySelectorAll('*'),i;if(isBox(el))out.push(el);for(i=0;i<all.length;i++)if(isBox(all[i]))out.push(all[i]);}catch(e){}return out;}
function cardDescription(el){
var e=el,lvl;
for(lvl=0;e&&lvl<=10;lvl++){
var boxes=boxesIn(e),held='',i,gone=false;
for(i=0;i<boxes.length;i++){var t=boxText(boxes[i]);if(t.length<3)continue;
if(!held){held=t;continue;}
if(t.indexOf(held)>=0){held=t;continue;}
if(held.indexOf(t)<0){gone=true;break;}}
if(gone)return '';
if(held)return held;
e=e.parentElement;}
return '';}
function pageDescription(){
var d='';
try{
if(pressEl&&now()-pressTime<PRESS_MS)d=cardDescription(pressEl);
if(!d&&lastMedia&&lastMedia.parentElement)d=cardDescription(lastMedia.parentElement);
if(!d&&oneSoundPage()){var bs=boxesIn(doc.documentElement),i;for(i=0;i<bs.length&&!d;i++){var t=boxText(bs[i]);if(t.length>=3)d=t;}}
if(!d){var c=meta('property','og:description');if(c)d=clean(c);}
if(!d){c=meta('name','twitter:description');if(c)d=clean(c);}
if(!d&&oneSoundPage()){c=meta('name','description');if(c)d=clean(c);}
}catch(e){}
return d.substr(0,DESC_MAX);}

// ---- gestures ----
function isTextEntry(t){try{if(!t||!t.tagName)return false;var n=t.tagName;return n==='INPUT'||n==='TEXTAREA'||n==='SELECT'||!!t.isContentEditable;}catch(e){return false;}}
function noteGesture(target){
try{var n=now();
if(n-gestureTime>GESTURE_MS)gesture++;
gestureTime=n;pressTime=n;pressEl=target||null;
var name='';
if(target&&target.closest){var c=target.closest("button, a, [role='button'], li, figure");if(c)name=ownName(c);}
if(boilerplate(name)&&target)name=ownName(target);
if(boilerplate(name)&&target)name=rowTitle(target);
pressLabel=(name&&!boilerplate(name))?name:'';}catch(e){}}
function trustedPlay(){return pressTime>0&&now()-pressTime<TRUSTED_MS;}

// ---- media sources ----
function mediaSrc(el){
try{var page=String(location.href);
if(el.hasAttribute('src')&&el.getAttribute('src')==='')return '';
var assigned=el.hasAttribute('src')?String(el.src||''):'',current=String(el.currentSrc||'');
var counts=function(a){return a!==''&&a!==page;};
if(counts(assigned)&&assigned!==current)return assigned;
if(counts(current))return current;
if(counts(assigned))return assigned;}catch(e){}
return '';}
function needsStream(src){var p=src.split('?')[0].toLowerCase();return p.indexOf('.m3u8')>=0||p.indexOf('.mpd')>=0;}

// ---- sending a take ----
function b64(bytes){return B64.call(w,FCC.apply(null,bytes));}
function fold(h,v){h=(h^v)>>>0;return Math.imul(h,16777619)>>>0;}
function fingerprint(meta,bytes){
var len=bytes.length,rate=Math.floor(Number(meta.sampleRate)||0),frames=Number(meta.frames)||len,h=2166136261,i;
h=fold(h,len);h=fold(h,rate);h=fold(h,frames);
if(len<=WHOLE_HASH){for(i=0;i<len;i++)h=Math.imul((h^bytes[i])>>>0,16777619)>>>0;}
else{var step=Math.max(1,Math.floor(len/4096));for(i=0;i<len;i+=step)h=Math.imul((h^bytes[i])>>>0,16777619)>>>0;}
return h.toString(16)+':'+frames+':'+rate;}
function sendChunks(id,bytes,first){
var seq=first,o;
for(o=0;o<bytes.length;o+=CHUNK)send({op:'chunk',id:id,seq:seq++,b64:b64(bytes.subarray(o,Math.min(bytes.length,o+CHUNK)))});
return seq;}
function sendBytes(meta,bytes,format){
if(!bytes||bytes.length<SMALLEST)return false;
var fp=fingerprint(meta,bytes),t=now();
if(repeats.hasOwnProperty(fp)&&t-repeats[fp]<REPEAT_MS)return false;
repeats[fp]=t;
var id='c'+rand36()+t36();
send({op:'begin',id:id,format:format,name:meta.name||'clip',pageUrl:pageUrl(),pageTitle:pageTitle(),
description:(typeof meta.description==='string')?meta.description:pageDescription(),sourceUrl:meta.sourceUrl||'',
sampleRate:Number(meta.sampleRate)||0,channels:Number(meta.channels)||0,frames:Number(meta.frames)||0,loop:!!meta.loop,mime:meta.mime||''});
var count=sendChunks(id,bytes,0);
send({op:'end',id:id,count:count});
return true;}

// ---- direct mode ----
function directMode(){return w.__ovxTakeMode==='direct';}
function requestDirect(source){
try{if(!directMode())return;
var page=String(location.href),src=String(source||'');
var http=function(a){return a.indexOf('http://')===0||a.indexOf('https://')===0;};
if(!http(page)&&!http(src))return;
var key=page+'\n'+src;if(w.__ovxDirectKey===key)return;
w.__ovxDirectKey=key;
send({op:'direct',pageUrl:page,sourceUrl:src,pageTitle:pageTitle(),description:pageDescription()});}catch(e){}}

// ---- page downloads ----
function startLoad(name){
var id='l'+rand36()+t36(),c=null;
try{if(typeof AC==='function')c=new AC();}catch(e){c=null;}
loads[id]={ctl:c,aborted:false};
send({op:'loading',id:id,name:name});
return id;}
function endLoad(id){if(!loads.hasOwnProperty(id))return;delete loads[id];send({op:'loaded',id:id});}
function cancelGrabs(){
var ids=Object.keys(loads),i;
for(i=0;i<ids.length;i++){var l=loads[ids[i]];l.aborted=true;try{if(l.ctl)l.ctl.abort();}catch(e){}
delete loads[ids[i]];send({op:'loaded',id:ids[i]});}}
function freesoundHq(src){
if(src.toLowerCase().indexOf('freesound.org')<0)return '';
var m=/-lq\.(mp3|ogg)(?=$|[?#])/i.exec(src);
if(!m)return '';
return src.substr(0,m.index)+'-hq.'+m[1]+src.substr(m.index+m[0].length);}

// ---- media capture ----
function captureMedia(el,force){
try{
if(directMode()){requestDirect(el?mediaSrc(el):'');return false;}
if(!el)return false;
lastMedia=el;
if(!force&&!trustedPlay())return false;
var src=mediaSrc(el);if(!src)return false;
var m=mark(el);
if(!force&&m.gesture===gesture&&m.src===src)return false;
m.gesture=gesture;m.src=src;
if(src.indexOf('mediasource:')===0||needsStream(src)){
if(force&&(el.paused||el.ended))return false;
if(m.stream)finishStream(m.stream);
return startStream(el);}
var take={src:src,sent:false};m.fileTake=take;
var dur=Number(el.duration);
var meta={name:recentPress()||labelOf(el)||nameFromAddress(src)||'clip',description:pageDescription(),loop:!!el.loop,
frames:isFinite(dur)?Math.round(dur*1000):0};
var hq=freesoundHq(src),id=startLoad(meta.name),load=loads[id],signal=load&&load.ctl?load.ctl.signal:undefined;
var fail=function(){
var aborted=load.aborted;
endLoad(id);
if(m.fileTake===take)m.fileTake=null;
if(aborted)return;
if(src.indexOf('blob:')===0||src.indexOf('http')!==0){startStream(el);return;}
sendUrl(meta,src,'');};
var get=function(a){return fetchFn.call(w,a,signal?{signal:signal}:undefined);};
var first=hq?get(hq).then(function(r){if(!r.ok)throw 0;return {r:r,a:hq};}).catch(function(){if(load.aborted)throw 0;return get(src).then(function(r){return {r:r,a:src};});})
:get(src).then(function(r){return {r:r,a:src};});
first.then(function(got){
var type=String(got.r.headers.get('content-type')||'').toLowerCase();
if(!got.r.ok||type.indexOf('mpegurl')>=0||type.indexOf('dash')>=0||type.indexOf('text/')===0)throw 0;
return got.r.arrayBuffer().then(function(buf){
if(load.aborted)throw 0;
endLoad(id);
var bytes=new Uint8Array(buf);
if(bytes.length<SMALLEST)throw 0;
if(bytes.length>PAGE_MAX){if(m.fileTake===take)m.fileTake=null;sendUrl(meta,src,type);return;}
meta.sourceUrl=got.a;meta.mime=type;
if(sendBytes(meta,bytes,'file')){if(m.fileTake===take)take.sent=true;}
else info('That sound is already in the list. Play the next one.');});
}).catch(function(){fail();});
return true;}catch(e){return false;}}
function sendUrl(meta,src,type){
send({op:'url',id:'u'+rand36()+t36(),name:meta.name,pageUrl:pageUrl(),pageTitle:pageTitle(),description:meta.description,
sourceUrl:src,loop:!!meta.loop,frames:0,sampleRate:0,channels:0,mime:type});}

// ---- buffer capture ----
function captureBufferNode(node){
try{
if(directMode()){requestDirect('');return false;}
var buf=node&&node.buffer;if(!buf)return false;
var n=buf.length,ch=buf.numberOfChannels,c,i;
if(!(n>=1)||n>BUF_MAX)return false;
var out=new Float32Array(n*ch);
for(c=0;c<ch;c++){var d=buf.getChannelData(c);for(i=0;i<n;i++)out[i*ch+c]=d[i];}
var name=labelOf(null)||nameFromAddress(location.href)||'one shot';
return sendBytes({name:name,sampleRate:buf.sampleRate,channels:ch,frames:n,loop:!!node.loop,sourceUrl:'',mime:''},
new Uint8Array(out.buffer),'f32');}catch(e){return false;}}

// ---- stream takes ----
function audible(block){var i;for(i=0;i<block.length;i+=8)if(block[i]>0.00002||block[i]<-0.00002)return true;return false;}
function limitLabel(){return maxSeconds===60?'1 minute':String(maxSeconds)+' seconds';}
function startStream(el){
try{
var m=mark(el),src=mediaSrc(el),old=m.stream;
if(old&&!old.done&&old.gesture===gesture&&(old.src===src||!src))return true;
if(old)finishStream(old);
var stream=null;
try{stream=el.captureStream?el.captureStream():(el.mozCaptureStream?el.mozCaptureStream():null);}catch(e){stream=null;}
try{if(!capCtx||capCtx.state==='closed'){var Ctx=w.AudioContext||w.webkitAudioContext;capCtx=Ctx?new Ctx():null;}
if(capCtx&&capCtx.state==='suspended')capCtx.resume();}catch(e){capCtx=null;}
if(!stream||!capCtx){info('This player could not be captured.');return false;}
var proc=null;
try{proc=capCtx.createScriptProcessor(4096,2,2);}catch(e){try{proc=capCtx.createScriptProcessor(2048,1,1);}catch(x){proc=null;}}
if(!proc){info('This player could not be captured.');return false;}
own(proc);
var t={id:'play-'+rand36()+t36(),el:el,src:src,ctx:capCtx,gesture:gesture,proc:proc,started:false,done:false,connected:false,
capped:false,blocks:[],seq:0,pending:0,taken:0,rate:capCtx.sampleRate||48000,channels:0,
name:recentPress()||labelOf(el)||'clip',loop:!!el.loop,pauseTimer:null,retryTimer:null,node:null};
m.stream=t;streams.push(t);
proc.onaudioprocess=function(ev){
try{if(t.done)return;
var ib=ev.inputBuffer,c,chs=[],any=false,ob=ev.outputBuffer;
for(c=0;c<ob.numberOfChannels;c++)ob.getChannelData(c).fill(0);
for(c=0;c<ib.numberOfChannels;c++){chs.push(ib.getChannelData(c));if(!any&&audible(chs[c]))any=true;}
if(t.started||any)pushCap(t,chs);}catch(e){}};
var tries=0;
var connect=function(){
if(t.done||t.connected)return;
try{if(!t.node)t.node=capCtx.createMediaStreamSource(stream);own(t.node);
t.node.connect(proc);proc.connect(capCtx.destination);t.connected=true;
if(capCtx.state==='suspended')capCtx.resume();}
catch(e){if(tries++<RETRY_MAX)t.retryTimer=later(connect,RETRY_MS);}};
connect();
return true;}catch(e){info('This player could not be captured.');return false;}}
function pushCap(t,chs){
var n=chs.length?chs[0].length:0,ch=chs.length,c,i;
if(!t.started){t.started=true;t.channels=ch;
send({op:'begin',id:t.id,format:'f32',name:t.name||'clip',pageUrl:pageUrl(),pageTitle:pageTitle(),description:pageDescription(),
sourceUrl:'',sampleRate:t.rate,channels:ch,frames:0,loop:t.loop,mime:''});}
if(ch!==t.channels)return;
var limit=Math.floor(maxSeconds>0?maxSeconds*t.rate:t.rate*1800);
var room=limit-t.taken;
if(room<=0){cap(t);return;}
var take=Math.min(n,room),out=new Float32Array(take*ch);
for(c=0;c<ch;c++){var d=chs[c];for(i=0;i<take;i++)out[i*ch+c]=d[i];}
t.blocks.push(out);t.pending+=take;t.taken+=take;
if(t.pending>=t.rate*0.5)flushCap(t);
if(t.taken>=limit)cap(t);}
function cap(t){
if(t.capped)return;t.capped=true;
info(maxSeconds>0?'Clip stopped at '+limitLabel()+'.':'That clip reached 30 minutes and was stopped.');
finishStream(t);}
function flushCap(t){
if(!t.blocks.length)return;
var total=0,i,o=0;for(i=0;i<t.blocks.length;i++)total+=t.blocks[i].length;
var all=new Float32Array(total);for(i=0;i<t.blocks.length;i++){all.set(t.blocks[i],o);o+=t.blocks[i].length;}
t.blocks=[];t.pending=0;
t.seq=sendChunks(t.id,new Uint8Array(all.buffer),t.seq);}
function finishStream(t){
if(t.done)return;t.done=true;
unlater(t.pauseTimer);unlater(t.retryTimer);
try{t.proc.onaudioprocess=null;}catch(e){}
try{if(t.node)t.node.disconnect();}catch(e){}
try{t.proc.disconnect();}catch(e){}
try{var m=mark(t.el);if(m.stream===t)m.stream=null;}catch(e){}
if(t.started){flushCap(t);send({op:'end',id:t.id,count:t.seq});}
var i=streams.indexOf(t);if(i>=0)streams.splice(i,1);}
function streamPaused(el){
try{var t=mark(el).stream;if(!t||t.done)return;unlater(t.pauseTimer);
t.pauseTimer=later(function(){if(el.paused||el.ended)finishStream(t);},PAUSE_MS);}catch(e){}}
function streamEnded(el){try{var t=mark(el).stream;if(t)finishStream(t);}catch(e){}}

// ---- list refresh ----
function refreshList(){
try{
var media=doc.querySelectorAll('audio,video'),i,target=null;
for(i=0;i<media.length;i++)if(mediaSrc(media[i])&&!media[i].paused&&!media[i].ended)target=media[i];
if(!target)target=lastMedia;
var src=target?mediaSrc(target):'';
if(target&&src){
var m=mark(target);
if(src.indexOf('mediasource:')!==0&&src.indexOf('blob:')!==0&&m.fileTake&&m.fileTake.sent&&m.fileTake.src===src){
info('That sound is already in the list. Play the next one.');return 'have';}
m.fileTake=null;
if(captureMedia(target,true)){info('Pulling the sound into the list.');return 'ok';}
info('Play that sound again and it will be added.');return 'idle';}
if(lastBufferNode&&lastBufferNode.buffer){
if(captureBufferNode(lastBufferNode)){info('Pulling the sound into the list.');return 'ok';}
info('That sound is already in the list. Play the next one.');return 'have';}
info('Nothing is playing. Play the missing sound and it will be added.');return 'idle';}catch(e){return 'idle';}}

// ---- program entry points ----
w.__ovxSetMaxSeconds=function(s){var n=Number(s);maxSeconds=n>0?n:0;};
w.__ovxCancelGrabs=function(){try{cancelGrabs();}catch(e){}};
w.__ovxStop=function(id){try{if(!id)return;var i;for(i=streams.length-1;i>=0;i--)if(streams[i]&&streams[i].id===id)finishStream(streams[i]);}catch(e){}};
w.__ovxRefreshList=refreshList;
w.__ovxDescription=function(){try{return pageDescription();}catch(e){return '';}};

// ---- page hooks ----
function isMedia(t){return !!t&&(t.tagName==='AUDIO'||t.tagName==='VIDEO');}
try{
var MP=HTMLMediaElement.prototype,origPlay=MP.play;
MP.play=function(){
var r=origPlay.apply(this,arguments);
try{giveVolume(this);lastMedia=this;captureMedia(this,false);requestReport();}catch(e){}
return r;};
}catch(e){}
try{
var BP=AudioBufferSourceNode.prototype,origStart=BP.start;
BP.start=function(){
var r=origStart.apply(this,arguments);
try{var node=this;lastBufferNode=node;mark(node).live=true;
node.addEventListener('ended',function(){mark(node).live=false;requestReport();});
var ctx=node.context;
if(trustedPlay()&&ctx&&ctx.state!=='closed'&&!(w.OfflineAudioContext&&ctx instanceof w.OfflineAudioContext))captureBufferNode(node);
requestReport();}catch(e){}
return r;};
}catch(e){}
try{
doc.addEventListener('play',function(e){var t=e.target;if(!isMedia(t))return;lastMedia=t;giveVolume(t);captureMedia(t,false);requestReport();},true);
doc.addEventListener('loadstart',function(e){if(isMedia(e.target))captureMedia(e.target,false);},true);
doc.addEventListener('pause',function(e){if(isMedia(e.target))streamPaused(e.target);},true);
doc.addEventListener('ended',function(e){if(isMedia(e.target))streamEnded(e.target);},true);
doc.addEventListener('emptied',function(e){if(isMedia(e.target))streamEnded(e.target);},true);
['pointerdown','mousedown','touchstart','click'].forEach(function(k){doc.addEventListener(k,function(e){noteGesture(e.target);},true);});
doc.addEventListener('keydown',function(e){if(e.repeat||isTextEntry(e.target))return;noteGesture(e.target);},true);
}catch(e){})ovx";

    // Page volume and the site's own player level; closes the script.
    const char* const volumePart = R"ovx(// ---- page volume ----
var seen=[],contexts=[],OWN='__ovxOwnNode',conns=(typeof WeakMap==='function')?new WeakMap():null,
volDesc=null,mutedDesc=null,targets=(typeof WeakMap==='function')?new WeakMap():null;
function own(n){try{Object.defineProperty(n,OWN,{value:true,enumerable:false,configurable:true});}catch(e){}return n;}
function isOwn(n){try{return !!n&&n[OWN]===true;}catch(e){return false;}}
function unit(v){v=Number(v);if(!(v>=0))return 1;return v>1?1:v;}
function pageGain(){var g=Number(w.__ovxPageGain);return g>=0?(g>1?1:g):1;}
try{var MPr=HTMLMediaElement.prototype;volDesc=Object.getOwnPropertyDescriptor(MPr,'volume');mutedDesc=Object.getOwnPropertyDescriptor(MPr,'muted');}catch(e){}
function nativeVolume(el){try{return volDesc.get.call(el);}catch(e){return 1;}}
function see(el){
try{var m=mark(el);if(m.seen)return;m.seen=true;
if(typeof m.vol!=='number')m.vol=volDesc?unit(nativeVolume(el)):1;
seen.push(el);
// An element outside the document plays unseen by the document's listeners.
el.addEventListener('play',requestReport);}catch(e){}}
function giveVolume(el){
try{if(!volDesc||!volDesc.set)return;see(el);var m=mark(el);
var v=typeof m.vol==='number'?m.vol:1;
if(!m.graph)v=v*pageGain();
if(!(v>=0))v=0;if(v>1)v=1;
volDesc.set.call(el,v);}catch(e){}}
function giveAll(){
try{var list=doc.querySelectorAll('audio,video'),i;for(i=0;i<list.length;i++)see(list[i]);
for(i=0;i<seen.length;i++)giveVolume(seen[i]);}catch(e){}
requestReport();}
try{
if(volDesc&&volDesc.get&&volDesc.set&&volDesc.configurable){
Object.defineProperty(HTMLMediaElement.prototype,'volume',{configurable:true,enumerable:volDesc.enumerable,
get:function(){try{var m=mark(this);if(typeof m.vol==='number')return m.vol;}catch(e){}return volDesc.get.call(this);},
set:function(v){var m=mark(this);m.vol=unit(v);see(this);giveVolume(this);requestReport();}});}
if(mutedDesc&&mutedDesc.get&&mutedDesc.set&&mutedDesc.configurable){
Object.defineProperty(HTMLMediaElement.prototype,'muted',{configurable:true,enumerable:mutedDesc.enumerable,
get:function(){return mutedDesc.get.call(this);},
set:function(v){mutedDesc.set.call(this,v);requestReport();}});}
}catch(e){}
try{
var OrigAudio=w.Audio;
if(typeof OrigAudio==='function'){
var NewAudio=function(src){var a=arguments.length?new OrigAudio(src):new OrigAudio();
try{see(a);giveVolume(a);requestReport();}catch(e){}return a;};
NewAudio.prototype=OrigAudio.prototype;
w.Audio=NewAudio;}
}catch(e){}
function hookCtx(C){
try{if(!C||!C.prototype)return;var P=C.prototype;
if(!P.hasOwnProperty('createMediaElementSource')&&P.createMediaElementSource)P=Object.getPrototypeOf(C.prototype)||P;
var orig=P.createMediaElementSource;if(typeof orig!=='function'||orig.__ovxHooked)return;
var f=function(el){var n=orig.apply(this,arguments);
try{var m=mark(el);m.graph=true;m.node=n;see(el);giveVolume(el);requestReport();}catch(e){}return n;};
f.__ovxHooked=true;P.createMediaElementSource=f;}catch(e){}}
hookCtx(w.AudioContext);hookCtx(w.webkitAudioContext);

// ---- Web Audio routing ----
function remember(a,b){
if(!conns)return;try{var l=conns.get(a);if(!l){l=[];conns.set(a,l);}
if(l.indexOf(b)>=0)return;if(l.length>16)l.shift();l.push(b);}catch(e){}}
function forget(a,b){if(!conns)return;try{if(b===undefined){conns.delete(a);return;}var l=conns.get(a);if(!l)return;var i=l.indexOf(b);if(i>=0)l.splice(i,1);}catch(e){}}
function isOffline(ctx){try{return !!(w.OfflineAudioContext&&ctx instanceof w.OfflineAudioContext);}catch(e){return false;}}
function setListen(g,v){v=unit(v);try{var t=g.context.currentTime;g.gain.cancelScheduledValues(t);g.gain.setValueAtTime(v,t);}catch(e){try{g.gain.value=v;}catch(x){}}}
var ANP=w.AudioNode&&AudioNode.prototype,origConnect=ANP&&ANP.connect,origDisconnect=ANP&&ANP.disconnect;
function listenOf(ctx){
var m=mark(ctx);
if(!m.listen){var g=own(ctx.createGain());setListen(g,pageGain());origConnect.call(g,ctx.destination);m.listen=g;}
return m.listen;}
function sinkOf(ctx){
var m=mark(ctx);
if(!m.sink){var g=own(ctx.createGain());g.gain.value=0;origConnect.call(g,ctx.destination);m.sink=g;}
return m.sink;}
if(ANP&&origConnect){
ANP.connect=function(target){
try{var ctx=this.context;
if(target&&ctx&&target===ctx.destination&&!isOwn(this)&&!isOffline(ctx)&&ctx.state!=='closed'){
if(contexts.indexOf(ctx)<0)contexts.push(ctx);
var L=listenOf(ctx),m=mark(this);
if(!m.routed){origConnect.call(this,L);m.routed=true;remember(this,L);}
mark(ctx).speaker=this;
requestReport();
return target;}}catch(e){}
var r=origConnect.apply(this,arguments);
try{if(target instanceof AudioNode)remember(this,target);}catch(e){}
return r;};
ANP.disconnect=function(target){
var ctx=null,toSpeakers=false,full=arguments.length===0||typeof target==='number';
try{ctx=this.context;toSpeakers=!!ctx&&target===ctx.destination;}catch(e){}
try{origDisconnect.apply(this,arguments);}catch(e){if(!toSpeakers)throw e;}
try{var m=mark(this);
if((full||toSpeakers)&&m.routed&&ctx){try{origDisconnect.call(this,mark(ctx).listen);}catch(e){}m.routed=false;}
if(full)forget(this);
else if(toSpeakers&&ctx)forget(this,mark(ctx).listen);
else if(target instanceof AudioNode)forget(this,target);}catch(e){}};
}
try{
var APP=AudioParam.prototype,vd=Object.getOwnPropertyDescriptor(APP,'value');
var note=function(p,v){
try{if(!targets)return;if(!(p.defaultValue===1&&p.minValue<0))return;v=Number(v);if(!(v>=0))return;if(v>8)v=8;
if(targets.get(p)!==v){targets.set(p,v);requestReport();}}catch(e){}};
if(vd&&vd.set&&vd.configurable)Object.defineProperty(APP,'value',{configurable:true,enumerable:vd.enumerable,
get:function(){return vd.get.call(this);},set:function(v){note(this,v);vd.set.call(this,v);}});
['setValueAtTime','linearRampToValueAtTime','exponentialRampToValueAtTime','setTargetAtTime'].forEach(function(k){
var o=APP[k];if(typeof o!=='function')return;
APP[k]=function(v){note(this,v);return o.apply(this,arguments);};});
}catch(e){}

// ---- own player level ----
function nodeGain(n){
try{if(!(n instanceof GainNode))return -1;var p=n.gain,v=targets&&targets.has(p)?targets.get(p):vd?vd.get.call(p):p.value;
return (typeof v==='number'&&v>=0)?v:-1;}catch(e){return -1;}}
function graphGain(n,depth,path){
try{
var ctx=n.context;
if(n===ctx.destination)return 1;
if(mark(ctx).listen===n)return 1;
if(isOwn(n))return -1;
if(depth>=10)return -1;
var outs=conns?conns.get(n):null;if(!outs||!outs.length)return -1;
var g=nodeGain(n),f=g<0?1:(g>8?8:g),best=-1,i;
path.push(n);
for(i=0;i<outs.length;i++){if(path.indexOf(outs[i])>=0)continue;var r=graphGain(outs[i],depth+1,path);if(r>best)best=r;}
path.pop();
if(best<0)return -1;
var res=f*best;return res>1?1:res;}catch(e){return -1;}}
function live(n){try{return !!n&&mark(n).live===true;}catch(e){return false;}}
function ctxOk(ctx){return !!ctx&&ctx.state!=='closed'&&!isOffline(ctx);}
function playing(el){try{return !el.paused&&!el.ended;}catch(e){return false;}}
function sourceNode(){
var m;
if(lastMedia){m=mark(lastMedia);if(m.graph&&m.node&&playing(lastMedia)&&ctxOk(m.node.context))return m.node;}
if(live(lastBufferNode)&&ctxOk(lastBufferNode.context))return lastBufferNode;
for(var i=0;i<seen.length;i++){m=mark(seen[i]);if(m.graph&&m.node&&playing(seen[i])&&ctxOk(m.node.context))return m.node;}
return null;}
function speakerKnob(){
var r=-1,i;
for(i=0;i<contexts.length;i++){var c=contexts[i];if(!ctxOk(c))continue;var s=mark(c).speaker;if(!s||isOwn(s))continue;
var g=nodeGain(s);if(g<0)g=-1;else if(g>1)g=1;r=g;}
return r;}
var meter={dry:null,held:-1,count:0,gain:-1,at:0};
function levelOf(n,ctx){
var m=mark(n);
if(!m.analyser){try{var a=own(ctx.createAnalyser());a.fftSize=2048;a.smoothingTimeConstant=0;origConnect.call(n,a);origConnect.call(a,sinkOf(ctx));m.analyser=a;m.data=new Float32Array(2048);}catch(e){m.analyser=null;return -1;}}
m.analyser.getFloatTimeDomainData(m.data);
var s=0,c=0,i;for(i=0;i<m.data.length;i+=4){s+=m.data[i]*m.data[i];c++;}
return Math.sqrt(s/c);}
function meterRead(){
try{
var dry=null,wet=null,ctx=null;
if(live(lastBufferNode)&&lastBufferNode.context.state==='running'){ctx=lastBufferNode.context;dry=lastBufferNode;wet=mark(ctx).speaker;}
if(!dry||!wet){dry=null;wet=null;
if(lastMedia&&playing(lastMedia)){var mm=mark(lastMedia);if(mm.node&&mm.node.context.state==='running'){ctx=mm.node.context;dry=mm.node;wet=mark(ctx).speaker;}}}
if(!dry||!wet||dry===wet||isOffline(ctx))return;
if(meter.dry!==dry){meter.dry=dry;meter.held=-1;meter.count=0;meter.gain=-1;}
var d=levelOf(dry,ctx),v=levelOf(wet,ctx);
if(d<0||v<0)return;
if(d<=0.02||v<=0.001){meter.count=0;return;}
var ratio=v/d;if(ratio<=0.02){meter.count=0;return;}if(ratio>1)ratio=1;
if(meter.held>=0&&Math.abs(ratio-meter.held)<=Math.max(0.04,0.18*meter.held))meter.count++;else meter.count=1;
meter.held=ratio;
if(meter.count<3)return;
if(ratio>=0.98)meter.gain=-1;else{meter.gain=ratio;meter.at=now();}}catch(e){}}
var child={gain:-1,playing:false,at:0};
function plainOwn(el){try{if(mutedDesc.get.call(el))return 0;}catch(e){}var m=mark(el);return unit(typeof m.vol==='number'?m.vol:nativeVolume(el));}
function currentOwn(){
var t=now(),measured=(meter.gain>=0&&t-meter.at<800)?meter.gain:-1,graphPlay=false,liveGain=-1,lastGain=-1,i,m;
if(lastMedia){m=mark(lastMedia);if(m.graph){if(playing(lastMedia))graphPlay=true;}else if(playing(lastMedia))liveGain=plainOwn(lastMedia);else lastGain=plainOwn(lastMedia);}
var others=[];try{var q=doc.querySelectorAll('audio,video');for(i=0;i<q.length;i++)others.push(q[i]);}catch(e){}
others=others.concat(seen);
for(i=0;i<others.length;i++){var el=others[i];if(el===lastMedia)continue;m=mark(el);
if(m.graph){if(playing(el))graphPlay=true;}else if(playing(el)&&liveGain<0)liveGain=plainOwn(el);}
var plainPlay=!!lastMedia&&!mark(lastMedia).graph&&playing(lastMedia)&&liveGain>=0;
var gg=-1;
if(!plainPlay&&(graphPlay||live(lastBufferNode))){var s=sourceNode();if(s)gg=graphGain(s,0,[]);if(gg<0)gg=speakerKnob();}
if(!plainPlay&&child.playing&&t-child.at<1200&&child.gain>=0){if(gg<0||child.gain<gg)gg=child.gain;}
if(!plainPlay&&gg>=0.98&&measured>=0&&measured<1)gg=measured;
if(gg>=0)return {gain:gg>1?1:gg,playing:true};
if(!plainPlay&&measured>=0&&measured<1)return {gain:measured,playing:true};
if(liveGain>=0)return {gain:liveGain,playing:true};
if(graphPlay)return null;
if(lastGain>=0)return {gain:lastGain,playing:false};
return null;}
var report={gain:-1,playing:false,pending:false};
function reportOwn(){
report.pending=false;
try{var r=currentOwn();if(!r)return;
if(Math.abs(r.gain-report.gain)<0.0005&&r.playing===report.playing)return;
report.gain=r.gain;report.playing=r.playing;
if(!isTop){try{w.parent.postMessage({__ovxOwn:r.gain,__ovxPlay:r.playing},'*');}catch(e){}}
send({op:'own',gain:Math.round(r.gain*1000)/1000,playing:r.playing});}catch(e){}}
// The level is read five times a second while something plays, and until
// the last reading and a child frame's last report have gone stale; at rest
// the page runs nothing of this script's. Whatever starts a sound (a play,
// a buffer start, a child's report) asks for a report, which starts the poll.
var poll=0;
function anythingPlaying(){
try{var t=now(),i,q;
if(live(lastBufferNode)||(child.playing&&t-child.at<1200)||(meter.gain>=0&&t-meter.at<800))return true;
if(lastMedia&&playing(lastMedia))return true;
for(i=0;i<seen.length;i++)if(playing(seen[i]))return true;
q=doc.querySelectorAll('audio,video');for(i=0;i<q.length;i++)if(playing(q[i]))return true;
return false;}catch(e){return false;}}
function pollTick(){
meterRead();
if(!anythingPlaying()){try{CI.call(w,poll);}catch(e){}poll=0;}
requestReport();}
function requestReport(){
if(!poll&&anythingPlaying())poll=SI.call(w,pollTick,200);
if(report.pending)return;report.pending=true;
later(reportOwn,16);}
w.__ovxReportOwn=function(){report.gain=-1;requestReport();};
w.__ovxSetPageVolume=function(value,muted){
try{var level=Number(value);if(!(level>=0))level=1;if(level>1)level=1;
var silent=!!muted||level<=0.0001;
w.__ovxPageLevel=level;w.__ovxPageMuted=!!muted;w.__ovxPageGain=silent?0:level;
for(var i=0;i<contexts.length;i++){var L=mark(contexts[i]).listen;if(L)setListen(L,w.__ovxPageGain);}
giveAll();
var f=w.frames;for(i=0;i<f.length;i++){try{if(typeof f[i].__ovxSetPageVolume==='function')f[i].__ovxSetPageVolume(value,muted);}catch(e){}}}catch(e){}};
try{
doc.addEventListener('volumechange',function(e){if(isMedia(e.target))requestReport();},true);
doc.addEventListener('DOMContentLoaded',function(){giveAll();});
w.addEventListener('load',function(){giveAll();});
w.addEventListener('message',function(e){
try{var d=e.data;if(!d||typeof d!=='object'||typeof d.__ovxOwn!=='number')return;
var from=false,f=w.frames,i;for(i=0;i<f.length;i++)if(f[i]===e.source){from=true;break;}
if(!from)return;
if(!(d.__ovxOwn>=0&&d.__ovxOwn<=1))return;
child.gain=d.__ovxOwn;child.playing=d.__ovxPlay===true;child.at=now();requestReport();}catch(x){}});
}catch(e){}
requestReport();
later(requestReport,400);
})();)ovx";
}

// The two literals are halves of one JavaScript function: takePart opens it and volumePart closes
// it, so neither parses alone and the order is fixed. They share one scope. The play hooks in the
// first half call giveVolume and requestReport from the second, and the second uses mark, send and
// lastMedia from the first. Function declarations are hoisted across the join, but variables such
// as seen, contexts and report get their values only once the second half has run. Code in the
// first half may therefore use them inside callbacks, not while the script is still starting.
juce::String MainHelpers::pageCaptureScript()
{
    static const juce::String script = juce::String (takePart) + "\n" + juce::String (volumePart);
    // One cached text serves every call because it holds no settings: the script reads them from
    // the window when it runs. The page gain is taken from __ovxPageGain and falls back to 1 when
    // that is not a number, so the volume globals have to be injected first for a stored volume to
    // hold from the start. With a gain of 0.5, an element the page set to 0.8 plays at 0.8 * 0.5 =
    // 0.4, while the page still reads back 0.8. The take limit starts at 0, meaning 30 minutes,
    // until __ovxSetMaxSeconds is called in that frame.
    return script;
}
