// Drives the room page in Debian's headless chromium for the room page test: one scenario
// per run, each step reported as a JSON line on stdout; the test answers on stdin when a
// step needs something done on the broadcaster's side.
//   node room_page_driver.cjs live    URL CHAT_TEXT SCREENSHOT
//   node room_page_driver.cjs offline URL
//   node room_page_driver.cjs stored  URL VIDEO_URL
//   node room_page_driver.cjs play    URL TIMEOUT_MS [SCREENSHOT]   (the live picture, and what the page fetched)
'use strict';
const readline = require('readline');
const { report, sleep, withChromium } = require('./chromium.cjs');

const [mode, url, arg1, arg2] = process.argv.slice(2);

async function waitFor(page, fn, timeoutMs, what, ...args) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await page.evaluate(fn, ...args);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(100);
  }
}

const sample = () => {
  const v = document.getElementById('video');
  const q = v.getVideoPlaybackQuality ? v.getVideoPlaybackQuality() : { totalVideoFrames: 0 };
  return { readyState: v.readyState, currentTime: v.currentTime, width: v.videoWidth, height: v.videoHeight,
           frames: q.totalVideoFrames, hidden: v.hidden, duration: v.duration,
           audioBytes: v.webkitAudioDecodedByteCount || 0 };
};

// A picture that plays: enough data, a size, time and decoded frames moving on over 3 s.
async function waitPlaying(page, timeoutMs) {
  const started = Date.now();
  await waitFor(page, () => { const v = document.getElementById('video');
    return !v.hidden && v.readyState >= 2 && v.videoWidth > 0; }, timeoutMs, 'a playing video');
  const firstFrameMs = Date.now() - started;
  const a = await page.evaluate(sample);
  await sleep(3000);
  const b = await page.evaluate(sample);
  if (!(b.currentTime - a.currentTime > 1.5)) throw new Error('time does not advance: ' + JSON.stringify([a, b]));
  if (!(b.frames > a.frames)) throw new Error('no new frames: ' + JSON.stringify([a, b]));
  // The sound too (the page is muted for autoplay; the decoder still runs).
  if (!(b.audioBytes > a.audioBytes)) throw new Error('no sound decoded: ' + JSON.stringify([a, b]));
  return { firstFrameMs, before: a, after: b };
}

const lines = [];
let waiter = null;
readline.createInterface({ input: process.stdin }).on('line', (l) => {
  if (waiter) { const w = waiter; waiter = null; w(l); } else lines.push(l);
});
const nextLine = () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((r) => { waiter = r; }));

withChromium(async (browser) => {
  const page = await browser.newPage();
  const errors = [];
  const requested = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('request', (r) => requested.push(r.url()));
  await page.goto(url, { waitUntil: 'load' });
  if (mode === 'live') {
    const playing = await waitPlaying(page, 15000);
    report({ event: 'playing', ...playing });
    await nextLine();  // the chat line has been sent
    const line = await waitFor(page, (text) => {
      for (const li of document.querySelectorAll('#chat li'))
        if (li.textContent.includes(text) && [...li.querySelectorAll('img')].every((i) => i.complete)) return { text: li.textContent, html: li.innerHTML,
          pictures: [...li.querySelectorAll('img')].map((i) => i.getAttribute('src')),
          pictureLoaded: [...li.querySelectorAll('img')].every((i) => i.complete && i.naturalWidth > 0),
          elements: [...li.querySelectorAll('*')].map((e) => e.tagName.toLowerCase()) };
      return null;
    }, 10000, 'the chat line', arg1);
    await sleep(300);
    await page.screenshot({ path: arg2 });
    // And as a phone shows it (the share address is opened on phones as often as not).
    await page.setViewport({ width: 360, height: 640, deviceScaleFactor: 2 });
    await sleep(500);
    await page.screenshot({ path: arg2.replace(/\.png$/, '-360x640.png'), fullPage: true });
    await page.setViewport({ width: 1280, height: 900 });
    report({ event: 'chat', ...line, online: await page.$eval('#online', (e) => e.textContent) });
  } else if (mode === 'offline') {
    const shown = await page.evaluate(() => {
      const c = document.getElementById('stage-cover');
      return { coverShown: !c.hidden && c.complete && c.naturalWidth > 0, videoHidden: document.getElementById('video').hidden,
               status: document.getElementById('status').textContent, title: document.title };
    });
    await sleep(1000);  // the socket has told the page the state by now
    report({ event: 'offline', ...shown });
    const playing = await waitPlaying(page, 20000);
    report({ event: 'playing', ...playing });
  } else if (mode === 'stored') {
    await page.click(`#videos button[data-url="${arg1}"]`);
    const playing = await waitPlaying(page, 15000);
    const target = Math.max(1, Math.floor(playing.after.duration / 2));
    await page.evaluate((t) => { document.getElementById('video').currentTime = t; }, target);
    await waitFor(page, (t) => { const v = document.getElementById('video');
      return !v.seeking && v.readyState >= 2 && v.currentTime >= t - 0.5; }, 10000, 'the seek', target);
    const a = await page.evaluate(sample);
    await sleep(1500);
    const b = await page.evaluate(sample);
    if (!(b.currentTime > a.currentTime && b.frames > a.frames)) throw new Error('no play after the seek');
    report({ event: 'seeked', target, duration: playing.after.duration, before: a, after: b });
  } else if (mode === 'play') {
    const playing = await waitPlaying(page, Number(arg1) || 30000);
    const fetched = { hls: requested.filter((u) => /\.m3u8(\?|$)/.test(u)).length,
                      segments: requested.filter((u) => /\.ts(\?|$)/.test(u)).length,
                      flv: requested.filter((u) => /\.flv(\?|$)/.test(u)).length,
                      hlsUrls: requested.filter((u) => /\.m3u8(\?|$)/.test(u)).slice(0, 3) };
    if (arg2) await page.screenshot({ path: arg2 });
    report({ event: 'playing', ...playing, fetched });
  } else {
    throw new Error('unknown mode ' + mode);
  }
  if (errors.length) throw new Error('page errors: ' + errors.join('; '));
});
