// Opens the room page once per entry of FORMS (flv or hls, comma-separated), each time in a
// fresh browser context (nothing cached), in Debian's headless chromium, and reports a JSON
// line per opening:
//   {"event":"run","form":…,"firstFrameMs":…,"latencyStartMs":…,"latencyMs":…,"framesRead":…}
// firstFrameMs: from the start of the navigation to the video's first frame (loadeddata).
// Latency: the wall clock when a frame was shown against the capture clock the test-pattern
// camera drew into it (the code of 32 cells across the bottom, and its inverse); at start is
// the first frame read, steady the median of the frames shown from 2 s to 5 s after the first.
// stalls: the times the picture waited for data while watched (WATCH_MS, at least 5.2 s).
//   node page_bench.cjs PAGE_URL FORMS [WATCH_MS]
'use strict';
const { report, sleep, withChromium } = require('../../tests/viewers/chromium.cjs');

const [url, forms, watch] = process.argv.slice(2);
const watchMs = Math.max(5200, Number(watch) || 0);

// Runs in the page before its own scripts.
function installReader() {
  const bench = { first: null, samples: [], unreadable: 0, stalls: 0 };
  window.__bench = bench;
  document.addEventListener('waiting', (e) => { if (e.target.id === 'video' && bench.first !== null) ++bench.stalls; }, true);
  const columns = 16;
  const luma = (d, w, x0, y0, size) => {
    let sum = 0, n = 0;
    for (let y = y0 + (size >> 2); y < y0 + size - (size >> 2); ++y)
      for (let x = x0 + (size >> 2); x < x0 + size - (size >> 2); ++x) {
        const i = (y * w + x) * 4;
        sum += 0.299 * d[i] + 0.587 * d[i + 1] + 0.114 * d[i + 2];
        ++n;
      }
    return n ? sum / n : 0;
  };
  const read = (ctx, w, h) => {
    const cell = Math.floor(w / columns);
    if (cell < 2) return null;
    const left = Math.floor((w - cell * columns) / 2);
    const top = h - 4 * cell;
    const d = ctx.getImageData(0, 0, w, h).data;
    let value = 0;
    for (let bit = 0; bit < 32; ++bit) {
      const row = Math.floor(bit / columns);
      const x = left + (bit % columns) * cell;
      const one = luma(d, w, x, top + row * cell, cell);
      const zero = luma(d, w, x, top + (row + 2) * cell, cell);
      if (Math.abs(one - zero) < 60) return null;  // not a clean code: skip the frame
      value = value * 2 + (one > zero ? 1 : 0);
    }
    return value;
  };
  document.addEventListener('loadeddata', (e) => {
    const v = e.target;
    if (v.id !== 'video' || bench.first !== null) return;
    bench.first = performance.now();
    const canvas = document.createElement('canvas');
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    const onFrame = (now, meta) => {
      const shownAt = Date.now() - (performance.now() - meta.expectedDisplayTime);
      canvas.width = v.videoWidth;
      canvas.height = v.videoHeight;
      ctx.drawImage(v, 0, 0, canvas.width, canvas.height);
      const code = read(ctx, canvas.width, canvas.height);
      if (code === null) {
        ++bench.unreadable;
      } else {
        let d = (Math.round(shownAt) % 4294967296) - code;
        if (d < -2147483648) d += 4294967296; else if (d > 2147483648) d -= 4294967296;
        bench.samples.push({ at: performance.now() - bench.first, latency: d });
      }
      v.requestVideoFrameCallback(onFrame);
    };
    v.requestVideoFrameCallback(onFrame);
  }, true);
}

const median = (v) => {
  if (!v.length) return -1;
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[s.length >> 1] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function once(browser, form) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    await page.evaluateOnNewDocument(installReader);
    await page.goto(form === 'flv' ? url + '?live=flv' : url, { waitUntil: 'domcontentloaded' });
    const end = Date.now() + 30000;
    let first = null;
    while ((first = await page.evaluate(() => window.__bench.first)) === null) {
      if (Date.now() > end) throw new Error('no first frame within 30 s');
      await sleep(50);
    }
    await sleep(watchMs);
    const b = await page.evaluate(() => window.__bench);
    const fetched = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
    const wrongForm = form === 'flv' ? fetched.some((u) => u.includes('.m3u8')) : fetched.some((u) => u.includes('.flv'));
    if (wrongForm) throw new Error('the page played the other form');
    const steady = b.samples.filter((s) => s.at >= 2000 && s.at <= 5000).map((s) => s.latency);
    return { firstFrameMs: first, latencyStartMs: b.samples.length ? b.samples[0].latency : -1,
             latencyMs: median(steady), framesRead: b.samples.length, framesUnreadable: b.unreadable,
             stalls: b.stalls };
  } finally {
    await context.close();
  }
}

withChromium(async (browser) => {
  for (const form of forms.split(',')) {
    try {
      report({ event: 'run', form, ...(await once(browser, form)) });
    } catch (e) {
      report({ event: 'run', form, error: String(e && e.message || e) });
    }
  }
});
