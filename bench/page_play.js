// The page with a large song, in Debian's headless chromium: how long the
// score takes to reach the screen, how long after it the player has the
// song's events in time order, how long from Play to the first note handed
// to the synthesizer, and the tasks of 50 ms or more while it plays.
//
// usage: node bench/page_play.js SITE_DIR FILE.mid [--no-follow]
//   SITE_DIR  the built page (sh web/build.sh: build-web/site)
//   FILE.mid  for example bench/gen_midi -s 50000000 big.mid
// puppeteer-core comes from web/node_modules (cd web && npm ci).
'use strict';

const fs = require('fs');
const path = require('path');
const { withPage } = require('./page_site.js');

const [site, song] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const follow = !process.argv.includes('--no-follow');
if (!site || !song) {
  console.error('usage: node bench/page_play.js SITE_DIR FILE.mid [--no-follow]');
  process.exit(2);
}
withPage(site, async (page) => {
  // The page's seams (page.js): the player it makes, and a count of the
  // notes that player hands over.
  await page.evaluateOnNewDocument(() => {
    window.benchNotes = 0;
    window.zelkSeams = {
      player: (p) => { window.benchPlayer = p; },
      sent: (event) => { if (event.type === 'noteon') ++window.benchNotes; },
    };
  });
}, async (page) => {
  const started = Date.now();
  await (await page.$('input[type=file]')).uploadFile(path.resolve(song));
  await page.waitForFunction(() => document.getElementById('app').dataset.state === 'done', { timeout: 0, polling: 100 });
  const shown = Date.now() - started;
  await page.waitForFunction(() => window.benchPlayer.song !== null &&
    document.getElementById('app').dataset.soundfont === 'loaded', { timeout: 0, polling: 20 });
  const ordered = Date.now() - started;
  if (!follow) await page.click('[data-role=follow]');
  const played = await page.evaluate(async () => {
    const tasks = [];
    const watch = new PerformanceObserver((list) => { for (const e of list.getEntries()) tasks.push(Math.round(e.duration)); });
    watch.observe({ type: 'longtask' });
    const from = window.benchNotes;
    const t = performance.now();
    document.querySelector('[data-role=play]').click();
    while (window.benchNotes === from) await new Promise((r) => setTimeout(r, 5));
    const first = performance.now() - t;
    await new Promise((r) => setTimeout(r, 4000));
    watch.disconnect();
    document.querySelector('[data-role=stop]').click();
    return { first: Math.round(first), tasks };
  });
  const timings = JSON.parse(await page.$eval('#app', (a) => a.dataset.timings));
  console.log(`${path.basename(song)}, ${fs.statSync(song).size} bytes: the score on screen ${shown} ms after the upload ` +
    `(the program ${timings.convert} ms, the reading ${timings.read} ms), the events in time order ${ordered - shown} ms later; ` +
    `Play to the first note ${played.first} ms; in 4 s of playing${follow ? '' : ' (not following)'} ` +
    (played.tasks.length ? `${played.tasks.length} tasks of 50 ms or more, the longest ${Math.max(...played.tasks)} ms` : 'no task of 50 ms or more'));
});
