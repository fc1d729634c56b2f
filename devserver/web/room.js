// The room page: the live picture (the back end's HTTP-FLV through mpegts.js, or a streaming
// engine's HLS through hls.js or the browser's own player, switched on and off by the room's
// socket), the chat as it happens, and the owner's stored videos with seeking.
'use strict';
(function () {
  const data = JSON.parse(document.getElementById('room-data').textContent);
  const video = document.getElementById('video');
  const cover = document.getElementById('stage-cover');
  const status = document.getElementById('status');
  const online = document.getElementById('online');
  const chat = document.getElementById('chat');
  const unmute = document.getElementById('unmute');
  const backToLive = document.getElementById('back-to-live');
  const kMaxChatLines = 200;
  const kEmoticons = 30;  // emotion0.gif .. emotion29.gif
  const kEmotionCount = 134;

  let live = !!data.live;
  let player = null;  // { stop() } of what plays now
  let mode = 'none';  // 'live', 'stored' or 'none'
  let liveRetry = null;

  function setStatus(text) { status.textContent = text; }

  function stopPlayer() {
    if (player) {
      try { player.stop(); } catch (e) { /* gone */ }
      player = null;
    }
    mode = 'none';
    video.controls = false;
    for (const b of document.querySelectorAll('#videos button')) b.classList.remove('playing');
  }

  function showOffline() {
    stopPlayer();
    video.hidden = true;
    cover.hidden = false;
    backToLive.hidden = true;
    setStatus('主播现在不在直播');
  }

  function start(config, options) {
    if (!window.mpegts || !mpegts.isSupported()) {
      setStatus('浏览器不支持播放');
      return null;
    }
    const p = mpegts.createPlayer(config, options);
    p.attachMediaElement(video);
    p.load();
    const played = p.play();
    if (played && played.catch) played.catch(() => { unmute.hidden = false; });
    p.stop = () => { p.pause(); p.unload(); p.detachMediaElement(); p.destroy(); };
    return p;
  }

  function showVideo() {
    video.hidden = false;
    cover.hidden = true;
    backToLive.hidden = true;
    unmute.hidden = !video.muted;
  }

  // The engine's HLS. Its playlist appears a segment after the broadcast has started: until
  // then (and after any fatal error) the page tries again while the owner is live.
  function playLiveHls() {
    clearTimeout(liveRetry);
    stopPlayer();
    mode = 'live';
    setStatus('正在连接直播…');
    const again = () => {
      if (mode !== 'live') return;
      stopPlayer();
      mode = 'live';
      video.hidden = true;
      cover.hidden = false;
      if (live) liveRetry = setTimeout(() => { if (live && mode === 'live') playLiveHls(); }, 1000);
    };
    if (window.Hls && Hls.isSupported()) {
      const hls = new Hls({
        liveSyncDurationCount: 1,  // one segment behind the newest: the next is cut by the time it is reached
        liveMaxLatencyDurationCount: 4,
        maxLiveSyncPlaybackRate: 1.5,
        backBufferLength: 10,
        manifestLoadPolicy: { default: { maxTimeToFirstByteMs: 5000, maxLoadTimeMs: 10000,
          timeoutRetry: null, errorRetry: null } },
      });
      hls.on(Hls.Events.ERROR, (event, d) => { if (d.fatal) again(); });
      hls.loadSource(data.hls);
      hls.attachMedia(video);
      player = { stop: () => hls.destroy() };
    } else if (video.canPlayType('application/vnd.apple.mpegurl')) {
      const failed = () => again();
      video.addEventListener('error', failed, { once: true });
      video.src = data.hls;
      player = { stop: () => { video.removeEventListener('error', failed); video.removeAttribute('src'); video.load(); } };
    } else {
      setStatus('浏览器不支持播放');
      return;
    }
    const played = video.play();
    if (played && played.catch) played.catch(() => { unmute.hidden = false; });
    showVideo();
  }

  function playLive() {
    if (data.hls) { playLiveHls(); return; }
    clearTimeout(liveRetry);
    stopPlayer();
    mode = 'live';
    setStatus('正在连接直播…');
    player = start({ type: 'flv', isLive: true, hasAudio: true, hasVideo: true, url: data.stream }, {
      enableStashBuffer: false,
      liveBufferLatencyChasing: true,
      liveBufferLatencyMaxLatency: 1.5,
      liveBufferLatencyMinRemain: 0.3,
      lazyLoad: false,
      autoCleanupSourceBuffer: true,
    });
    if (!player) return;
    player.on(mpegts.Events.ERROR, () => {
      // The stream ended or could not be opened: back to the cover; the socket says when
      // the owner is live again (and a short retry covers a socket that is not there).
      if (mode !== 'live') return;
      showOffline();
      if (live) liveRetry = setTimeout(() => { if (live && mode === 'none') playLive(); }, 2000);
    });
    showVideo();
  }

  function playStored(item, button) {
    clearTimeout(liveRetry);
    stopPlayer();
    mode = 'stored';
    setStatus('');
    player = start({ type: 'flv', isLive: false, url: item.url }, { enableStashBuffer: true, lazyLoad: true });
    if (!player) return;
    player.on(mpegts.Events.ERROR, () => { if (mode === 'stored') setStatus('视频无法播放'); });
    button.classList.add('playing');
    video.controls = true;
    showVideo();
    backToLive.hidden = !live;
  }

  video.addEventListener('playing', () => { if (mode === 'live') setStatus(''); });
  video.addEventListener('ended', () => { if (mode === 'stored' && live) playLive(); });
  unmute.addEventListener('click', () => { video.muted = false; video.play().catch(() => {}); unmute.hidden = true; });
  backToLive.addEventListener('click', () => { if (live) playLive(); });

  // ---- Chat: the app's markup ("[img:N]" and "@NN" codes), built as nodes, never as HTML.
  function hasEmoticon(n) { return Number.isInteger(n) && n >= 0 && n < kEmoticons; }

  function convertAtCodes(text) {
    const pieces = text.split('@');
    let out = pieces[0];
    for (let i = 1; i < pieces.length; ++i) {
      const piece = pieces[i];
      const digits = piece.slice(0, 2);
      const n = /^\d+$/.test(digits) ? parseInt(digits, 10) : NaN;
      out += hasEmoticon(n - 1) ? '[img:' + (n - 1) + ']' + piece.slice(2) : '@' + piece;
    }
    return out;
  }

  function pieces(text) {
    const parts = convertAtCodes(text).split('[img:');
    const out = [{ text: parts[0] }];
    for (let i = 1; i < parts.length; ++i) {
      const piece = parts[i];
      const close = piece.indexOf(']');
      if (close < 0) { out.push({ text: '[img:' + piece }); continue; }
      const code = piece.slice(0, close).trim();
      const tail = piece.slice(close + 1);
      if (/^\d*$/.test(code)) {
        const n = code === '' ? 0 : parseInt(code, 10);
        if (n <= kEmotionCount && hasEmoticon(n)) out.push({ emoticon: n }, { text: tail });
        else out.push({ text: '[img:' + piece });
      } else if (code.startsWith('http://')) {
        out.push({ text: tail });  // a link shows nothing of itself
      } else {
        out.push({ text: '[img:' + piece });
      }
    }
    return out;
  }

  function addChatLine(line) {
    const li = document.createElement('li');
    const nick = document.createElement('span');
    nick.className = 'nick';
    nick.textContent = (line.nick || '') + ':';
    li.appendChild(nick);
    const body = document.createElement('span');
    body.className = 'msg';
    for (const p of pieces(String(line.msg || ''))) {
      if (p.emoticon !== undefined) {
        const img = document.createElement('img');
        img.src = '/web/emotion' + p.emoticon + '.gif';
        img.alt = '[img:' + p.emoticon + ']';
        body.appendChild(img);
      } else if (p.text) {
        body.appendChild(document.createTextNode(p.text));
      }
    }
    li.appendChild(body);
    if (line.time) {
      const time = document.createElement('span');
      time.className = 'time';
      time.textContent = line.time;
      li.appendChild(time);
    }
    const atBottom = chat.scrollTop + chat.clientHeight >= chat.scrollHeight - 8;
    chat.appendChild(li);
    while (chat.children.length > kMaxChatLines) chat.removeChild(chat.firstChild);
    if (atBottom) chat.scrollTop = chat.scrollHeight;
  }

  // ---- The room's socket: state and chat; it hears nothing from us but the room ID.
  let socketDelay = 1000;
  function connectSocket() {
    const scheme = location.protocol === 'https:' ? 'wss://' : 'ws://';
    const ws = new WebSocket(scheme + location.hostname + ':' + data.chatPort + '/');
    ws.onopen = () => { socketDelay = 1000; ws.send(String(data.room)); };
    ws.onmessage = (event) => {
      let m;
      try { m = JSON.parse(event.data); } catch (e) { return; }
      if (m.t === 'chat') {
        addChatLine(m);
      } else if (m.t === 'state') {
        online.textContent = String(Number(m.online) || 0);
        const wasLive = live;
        live = !!m.live;
        if (live && mode === 'none') playLive();
        else if (!live && wasLive && mode === 'live') showOffline();
        if (mode === 'stored') backToLive.hidden = !live;
      }
    };
    ws.onclose = () => {
      setTimeout(connectSocket, socketDelay);
      socketDelay = Math.min(socketDelay * 2, 15000);
    };
  }

  // ---- Stored videos.
  const list = document.getElementById('videos');
  for (const item of data.videos || []) {
    const li = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    const img = document.createElement('img');
    img.src = item.cover;
    img.alt = '';
    img.loading = 'lazy';
    const title = document.createElement('div');
    title.textContent = item.title;
    const time = document.createElement('small');
    time.textContent = item.time;
    button.append(img, title, time);
    button.dataset.url = item.url;
    button.addEventListener('click', () => playStored(item, button));
    li.appendChild(button);
    list.appendChild(li);
  }
  if (!list.children.length) {
    const li = document.createElement('li');
    li.textContent = '还没有公开的视频';
    list.appendChild(li);
  }

  if (live) playLive(); else showOffline();
  connectSocket();
})();
