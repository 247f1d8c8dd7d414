// The page with songs of a few megabytes, in Debian's headless chromium: of
// each file converted several times over, the medians of the page's own
// timings (data-timings, from the file's turn: the program's run and the
// reading of its notes in the worker, the result received, the score and
// the roll on screen, all of the score in the view), and the time on
// screen against the program's run and the reading together.
//
// usage: node bench/page_shown.js SITE_DIR FILE.mid... [--runs N]
//   SITE_DIR  the built page (sh web/build.sh: build-web/site)
//   FILE.mid  for example bench/gen_midi -s 1000000 -r 3 mb1.mid mb0.mid
//   --runs N  conversions of each file (default 9)
// puppeteer-core comes from web/node_modules (cd web && npm ci).
'use strict';

const fs = require('fs');
const path = require('path');
const { withPage } = require('./page_site.js');

const args = process.argv.slice(2);
const runsAt = args.indexOf('--runs');
const runs = runsAt >= 0 ? Number(args.splice(runsAt, 2)[1]) : 9;
const [site, ...songs] = args;
if (!site || songs.length === 0 || !(runs > 0)) {
  console.error('usage: node bench/page_shown.js SITE_DIR FILE.mid... [--runs N]');
  process.exit(2);
}
const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];

withPage(site, null, async (page) => {
  for (const song of songs) {
    const rows = [];
    for (let i = 0; i < runs; ++i) {
      const before = await page.$eval('#app', (a) => a.dataset.run || '');
      await (await page.$('input[type=file]')).uploadFile(path.resolve(song));
      await page.waitForFunction((b) => {
        const a = document.getElementById('app');
        return a.dataset.run !== b && a.dataset.state === 'done' && JSON.parse(a.dataset.timings || '{}').screen !== undefined;
      }, { timeout: 120000, polling: 20 }, before);
      rows.push(await page.$eval('#app', (a) => JSON.parse(a.dataset.timings)));
    }
    const of = (key) => median(rows.map((r) => r[key]));
    const ratios = rows.map((r) => r.screen / (r.convert + r.read));
    console.log(`${path.basename(song)}, ${fs.statSync(song).size} bytes, ${runs} runs, medians: program ${of('convert')} ms, ` +
      `notes read ${of('read')} ms, received ${of('received')} ms, on screen ${of('screen')} ms, whole score ` +
      `${of('complete')} ms; on screen / (program + notes read): median ${median(ratios).toFixed(2)}, ` +
      `${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}`);
  }
});
