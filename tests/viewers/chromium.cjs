// Debian's chromium through puppeteer-core, as the room page's browser tests and benchmark
// drive it: one JSON line per event on stdout, a "fail" line and exit status 1 when the
// scenario throws. VEXILON_BROWSER_WINDOW=1 with a DISPLAY (an Xvfb) runs chromium with its
// window instead of headless; VEXILON_CHROMIUM names another binary.
'use strict';
const puppeteer = require('puppeteer-core');

const report = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function withChromium(scenario) {
  (async () => {
    const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio', '--window-size=1280,900'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const headless = !(process.env.VEXILON_BROWSER_WINDOW === '1' && process.env.DISPLAY);
    const browser = await puppeteer.launch({ executablePath: process.env.VEXILON_CHROMIUM || '/usr/lib/chromium/chromium',
                                            headless, args, defaultViewport: { width: 1280, height: 900 } });
    let code = 0;
    try {
      await scenario(browser);
    } catch (e) {
      report({ event: 'fail', why: String(e && e.message || e) });
      code = 1;
    } finally {
      await browser.close();
    }
    process.exit(code);
  })();
}

module.exports = { report, sleep, withChromium };
