// The page in a real browser: Debian's chromium, headless, driven by
// puppeteer-core. The page must give, for every file and every switch set it
// offers, exactly what the command-line program gives: the score bytes (the
// download), the score text (the view), the diagnostic and the exit status.
//
// usage: node web/test/browser-test.js [options]
//   --site DIR        the built page (default build-web/site)
//   --zelk FILE       the native program (default build/zelk)
//   --gen-midi FILE   bench/gen_midi, for generated files (optional)
//   --chromium FILE   the browser (default /usr/bin/chromium)
//   --out DIR         scratch files and screenshots (default build-web/browser-test)
//   --screenshot FILE also save the README's screenshot there
//   --quick           the corpus under two switch sets only
//   --only PART,...   only these parts: corpus (the conversions, the file
//                     list, the screenshots, the phone, the large file),
//                     bars, legend, mended (what once broke), editor (loop,
//                     transpose, volume, WAV, editing), player, pitch
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const { spawnSync } = require('child_process');
const { pipeline } = require('stream');
const crypto = require('crypto');
const puppeteer = require('puppeteer-core');
const { smf, END } = require('./smf.js');

const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

const root = path.resolve(__dirname, '..', '..');
const options = {
  site: path.join(root, 'build-web', 'site'),
  zelk: path.join(root, 'build', 'zelk'),
  genMidi: '',
  chromium: '/usr/bin/chromium',
  out: path.join(root, 'build-web', 'browser-test'),
  screenshot: '',
  quick: false,
  only: null,
};
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  const value = () => path.resolve(process.argv[++i]);
  if (a === '--site') options.site = value();
  else if (a === '--zelk') options.zelk = value();
  else if (a === '--gen-midi') options.genMidi = value();
  else if (a === '--chromium') options.chromium = value();
  else if (a === '--out') options.out = value();
  else if (a === '--screenshot') options.screenshot = value();
  else if (a === '--quick') options.quick = true;
  else if (a === '--only') options.only = new Set(process.argv[++i].split(','));
  else { console.error('unknown option ' + a); process.exit(2); }
}

const want = (part) => !options.only || options.only.has(part);

let failures = 0;
let checks = 0;
function check(ok, what) {
  ++checks;
  if (!ok) {
    ++failures;
    console.log('FAIL: ' + what);
    if (failures > 40) throw new Error('too many failures');
  }
}

// --- Input files ---------------------------------------------------------------

function generatedFiles(dir) {
  const files = [];
  const add = (name, bytes) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    files.push(file);
  };
  // Held notes: a controller while keys sound writes their held parts with
  // gate 0, the note-offs later their remainders; one remainder of length 0;
  // a chord; a note-on and note-off at one tick; a note-off with no note-on.
  add('held-notes.mid', smf(1, 480, [
    [[0, 0xff, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08], [0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20], [0, ...END]],
    [
      [0, 0xff, 0x03, 0x05, ...Buffer.from('Piano')],
      [0, 0x90, 60, 100], [0, 64, 90], [0, 67, 80],
      [240, 0xb0, 64, 127],             // pedal: the chord is written as held
      [240, 0x80, 64, 64], [0, 60, 30], // remainders
      [0, 0xb0, 7, 100],
      [0, 0x80, 67, 64],                // remainder of length 0
      [480, 0x90, 72, 100], [0, 72, 0], // note-on and note-off at one tick
      [480, 0x80, 50, 40],              // a note-off without a note-on
      [100, 0x90, 48, 70], [960, 0xc0, 5], [1440, 0x80, 48, 64],
      [0, 0x90, 55, 90], [0, ...END],   // still held at the end
    ],
  ]));
  // Format 0, two channels, system exclusive, a Shift-JIS text (not UTF-8).
  add('format0-sysex.mid', smf(0, 96, [[
    [0, 0xff, 0x01, 0x04, 0x83, 0x73, 0x83, 0x41],
    [0, 0xf0, 0x05, 0x7e, 0x7f, 0x09, 0x01, 0xf7],
    [0, 0x91, 60, 100], [0, 0x99, 36, 120], [48, 0x89, 36, 0], [48, 0x81, 60, 64],
    [0, 0xa1, 62, 50], [0, 0xe1, 0x00, 0x40], [0, 0xd1, 30],
    [96, 0x91, 62, 100], [0, 62, 0], [384, ...END],
  ]]));
  // A name the program would take for a switch: the page passes ./-name.
  add('-dash.mid', smf(1, 480, [[[0, 0x90, 60, 100], [480, 0x80, 60, 64], [0, ...END]]]));
  // A name with spaces and characters beyond ASCII (UTF-8).
  add('two words ♪ é.MID', smf(1, 480, [[[0, 0x90, 62, 90], [240, 0x80, 62, 64], [0, ...END]]]));
  // Not a MIDI file at all, and a truncated one.
  add('not-midi.mid', Buffer.from('This is a text file, not a Standard MIDI File.\n'));
  const corpusFile = path.join(root, '..', 'shared', 'corpus', 'tttheme2.mid');
  const truncatedFrom = fs.existsSync(corpusFile) ? fs.readFileSync(corpusFile)
    : smf(1, 480, [[[0, 0x90, 60, 100], [480, 0x80, 60, 64], [0, ...END]], [[0, 0x90, 62, 100], [480, 0x80, 62, 64], [0, ...END]]]);
  add('truncated.mid', truncatedFrom.subarray(0, Math.floor(truncatedFrom.length / 2)));
  // The benchmark's generator: every kind of event, formats 1 and 0.
  if (options.genMidi) {
    const r = spawnSync(options.genMidi, ['-s', '120000', '-r', '7', path.join(dir, 'generated1.mid'), path.join(dir, 'generated0.mid')],
      { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
    check(r.status === 0, 'gen_midi runs');
    files.push(path.join(dir, 'generated1.mid'), path.join(dir, 'generated0.mid'));
  }
  return files;
}

// --- The command line, the reference ---------------------------------------------

function nameArgument(name) {
  return name.startsWith('-') || name.startsWith('/') ? './' + name : name;
}

function runNative(file, switches, scratch) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  try {
    const name = path.basename(file);
    fs.copyFileSync(file, path.join(dir, name));
    const r = spawnSync(options.zelk, switches.concat([nameArgument(name)]), {
      cwd: dir, env: {}, timeout: 60000, maxBuffer: 64 << 20,
    });
    if (r.error) throw r.error;
    const made = fs.readdirSync(dir).filter((f) => f !== name);
    const score = made.length === 1 ? { name: made[0], bytes: fs.readFileSync(path.join(dir, made[0])) } : null;
    if (made.length > 1) throw new Error('native run made ' + made.join(', '));
    return { status: r.status, stdout: r.stdout, stderr: r.stderr, score };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The page's own score reader (web/score.js, an ES module), loaded in main().
let reader = null;

// The score's text as the page shows it (its decoding is checked apart).
const decode = (bytes) => reader.decodeScore([bytes]).text;

// --- Serving the page --------------------------------------------------------------

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.dat': 'text/plain', '.txt': 'text/plain' };

function serve(dir, log) {
  const server = http.createServer((req, res) => {
    log.push(req.url);
    let rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(dir, path.normalize(rel));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Length': fs.statSync(file).size });
    // A browser that drops the connection mid-file ends the stream quietly.
    pipeline(fs.createReadStream(file), res, () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A proxy that logs and refuses every request sent to it, plain or CONNECT.
function watchProxy(seen) {
  const proxy = http.createServer((req, res) => {
    seen.push(req.url);
    res.writeHead(403);
    res.end();
  });
  // The socket of a CONNECT is the listener's own: the server no longer
  // handles its errors, and a browser that resets it after the refusal
  // (ECONNRESET) would otherwise end the whole test.
  proxy.on('connect', (req, socket) => {
    seen.push('https://' + req.url);
    socket.on('error', () => {});
    socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
  });
  return new Promise((resolve) => proxy.listen(0, '127.0.0.1', () => resolve(proxy)));
}

// A client that sends CONNECT and resets the connection at once, as a
// browser may; the proxy must then still answer the next request.
async function resetConnectLeavesTheProxyServing(port) {
  const net = require('net');
  await new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1', () => {
      c.write('CONNECT reset-probe.invalid:443 HTTP/1.1\r\nHost: reset-probe.invalid:443\r\n\r\n');
      setImmediate(() => { c.resetAndDestroy(); resolve(); });
    });
    c.on('error', () => {});
  });
  await new Promise((resolve) => setTimeout(resolve, 100));
  const status = await new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port, path: 'http://after-reset.invalid/' }, (res) => {
      res.resume();
      resolve(res.statusCode);
    }).on('error', (e) => resolve(String(e)));
  });
  check(status === 403, 'the watch proxy still answers after a client resets a CONNECT: ' + status);
}

// --- Driving the page ------------------------------------------------------------------

async function setSwitches(page, switches) {
  const want = { D: false, W: false, V: false, $: false };
  let mask = '';
  for (const s of switches) {
    if (s.startsWith('-M')) mask = s.slice(2); else want[s.slice(1)] = true;
  }
  const before = await page.$eval('#app', (a) => a.dataset.run || '0');
  let changed = false;
  for (const [letter, on] of Object.entries(want)) {
    const box = await page.$(`[name="${letter}"]`);
    if ((await box.evaluate((b) => b.checked)) !== on) {
      await box.click();
      changed = true;
    }
  }
  if ((await page.$eval('[name="M"]', (s) => s.value)) !== mask) {
    await page.select('[name="M"]', mask);
    changed = true;
  }
  // A changed switch converts the last file again: let that run end.
  if (changed && before !== '0') await waitForRun(page, before);
}

async function waitForRun(page, before) {
  try {
    await page.waitForFunction((b) => {
      const a = document.getElementById('app');
      return a.dataset.run !== b && (a.dataset.state === 'done' || a.dataset.state === 'failed');
    }, { timeout: 120000, polling: 20 }, before);
  } catch (e) {
    const state = await page.evaluate(() => JSON.stringify(document.getElementById('app').dataset) + ' ' +
      document.getElementById('status').textContent);
    throw new Error('the page did not finish a conversion (run was ' + before + '): ' + state);
  }
}

const timing = { upload: 0, wait: 0, read: 0 };
async function convertOnPage(page, files) {
  let t = Date.now();
  const before = await page.$eval('#app', (a) => a.dataset.run || '0');
  const input = await page.$('input[type=file]');
  await input.uploadFile(...files);
  timing.upload += Date.now() - t; t = Date.now();
  await waitForRun(page, before);
  timing.wait += Date.now() - t; t = Date.now();
  try {
    return await readPage(page);
  } finally {
    timing.read += Date.now() - t;
  }
}

async function readPage(page) {
  return page.evaluate(async () => {
    const a = document.getElementById('app');
    const link = document.querySelector('[data-role=download]');
    const hex = async (data) => Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', data)))
      .map((b) => b.toString(16).padStart(2, '0')).join('');
    let bytes = null;
    if (link.hasAttribute('href')) {
      // The download's bytes, fetched from its blob URL, as a digest.
      const buffer = await (await fetch(link.href)).arrayBuffer();
      bytes = { length: buffer.byteLength, sha256: await hex(buffer) };
    }
    const scoreText = [...document.querySelectorAll('[data-role=score] pre.txt')].map((p) => p.textContent).join('');
    return {
      state: a.dataset.state,
      exit: a.dataset.exit,
      command: document.querySelector('[data-role=command]').textContent,
      diagnostic: document.querySelector('[data-role=diagnostic]').textContent,
      score: { length: scoreText.length, sha256: await hex(new TextEncoder().encode(scoreText)) },
      notes: document.querySelector('[data-role=roll]').dataset.notes,
      bars: document.querySelector('[data-role=roll]').dataset.bars,
      boxes: { roll: !document.getElementById('roll-section').hidden, score: !document.getElementById('score-section').hidden },
      name: link.getAttribute('download'),
      partial: !document.getElementById('partial').hidden,
      bytes,
    };
  });
}

// --- Bar lines, the legend, the player ---------------------------------------------------

// The player's files: asked for only once play is pressed.
// The modules of the page's and the roll's parts: the page loads every one
// of them.
const PARTS = ['page', 'roll'].flatMap((dir) => fs.readdirSync(path.join(root, 'web', dir)).filter((f) => f.endsWith('.js')).sort()
  .map((f) => '/' + dir + '/' + f));

const PLAYER_FILES = ['/synth/js-synthesizer.min.js', '/synth/libfluidsynth.js', '/synth/js-synthesizer.worklet.min.js',
  '/synth/TimGM6mb.sf2'];

const TEMPO_120 = [0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20];
const timeSignature = (delta, numerator, exponent) => [delta, 0xff, 0x58, 0x04, numerator, exponent, 0x18, 0x08];
// Quarter notes of key 60 at 480 ticks per quarter, the first after delta.
const quarters = (delta, count) => {
  const events = [];
  for (let i = 0; i < count; ++i) events.push([i === 0 ? delta : 0, 0x90, 60, 100], [480, 0x80, 60, 64]);
  return events;
};

// The roll's bar lines stand where the measures begin, as the score's
// measure comments count them, whatever item the comment follows.
async function barLines(page, scratch) {
  const cases = [
    // A rest over four bars: the comments for measures 2 to 5 all follow it.
    ['bars-long-rest.mid', smf(1, 480, [[[0, 0xc0, 5], [7680, 0x90, 60, 100], [480, 0x80, 60, 64], [0, 0x90, 62, 100],
      [480, 0x80, 62, 64], [0, ...END]]]), [0, 1920, 3840, 5760, 7680]],
    // 3/4 from a bar line that a note reaches: that measure keeps the old
    // length, the next ones are 1440 long.
    ['bars-three-four.mid', smf(1, 480, [[[0, 0x90, 60, 100], [1920, 0x80, 60, 64], timeSignature(0, 3, 2),
      ...quarters(0, 10), [0, ...END]]]), [0, 1920, 3840, 5280, 6720]],
    // 3/4 after a rest: the new length applies at once; then 6/8.
    ['bars-after-rest.mid', smf(1, 480, [[[0, 0xc0, 5], timeSignature(1920, 3, 2), ...quarters(0, 6),
      timeSignature(0, 6, 3), ...quarters(0, 6), [0, ...END]]]), [0, 1920, 3360, 4800, 6240, 7680]],
    // The first event far from tick 0.
    ['bars-late-start.mid', smf(1, 480, [[[5000, 0x90, 60, 100], [1000, 0x80, 60, 64], [0, ...END]]]), [0, 1920, 3840, 5760]],
    // 10001 measures of silence: a bounded run of comments.
    ['bars-bounded.mid', smf(1, 480, [[[19201920, 0x90, 60, 100], [1920, 0x80, 60, 64], [0, ...END]]]),
      [0, 1920, 3840, 19201920, 19203840]],
  ];
  for (const [name, bytes, ticks] of cases) {
    const file = path.join(scratch, name);
    fs.writeFileSync(file, bytes);
    const shown = await convertOnPage(page, [file]);
    check(shown.bars === ticks.join(','), `${name}: bar lines at ${shown.bars}, not ${ticks.join(',')}`);
  }
}

// Hundreds of tracks: the legend starts folded, All and None set every
// track at once.
async function legend(page, scratch) {
  const tracks = [];
  for (let i = 0; i < 300; ++i) tracks.push([[i, 0x90 | (i % 16), 40 + (i % 60), 100], [240, 0x80 | (i % 16), 40 + (i % 60), 64], [0, ...END]]);
  const file = path.join(scratch, 'many-tracks.mid');
  fs.writeFileSync(file, smf(1, 480, tracks));
  await convertOnPage(page, [file]);
  const state = () => page.evaluate(() => ({
    open: document.getElementById('legend-box').open,
    boxes: document.querySelectorAll('#legend input[type=checkbox]').length,
    checked: document.querySelectorAll('#legend input[type=checkbox]:checked').length,
  }));
  let s = await state();
  check(s.boxes === 300 && s.checked === 300 && !s.open, 'a legend of 300 tracks starts folded: ' + JSON.stringify(s));
  await page.click('#legend-summary');
  await page.click('#legend-none');
  s = await state();
  check(s.open && s.checked === 0, 'None mutes every track: ' + JSON.stringify(s));
  await page.click('#legend-all');
  s = await state();
  check(s.checked === 300, 'All unmutes every track: ' + JSON.stringify(s));
  await page.click('[data-solo="7"]');
  s = await state();
  check(s.checked === 1 && await page.$eval('input[data-track="7"]', (b) => b.checked), 'Solo leaves one track heard');
  const pressed = () => page.$$eval('button.solo[aria-pressed=true]', (b) => b.map((x) => x.dataset.solo).join());
  check(await pressed() === '7', 'the soloed track\'s Solo is pressed: ' + await pressed());
  await page.click('[data-solo="7"]');
  s = await state();
  check(s.checked === 300 && await pressed() === '', 'Solo pressed again lets every track be heard: ' + JSON.stringify(s));
}

// The roll's pixel at the middle of a note (key, from tick to tick) as
// [r, g, b], and a CSS colour as [r, g, b].
// The roll draws at the next frame.
const FRAME = 'new Promise((resolve) => requestAnimationFrame(() => resolve()))';
const nextFrame = (page) => page.evaluate(FRAME);
const rollPixel = (page, key, from, to) => nextFrame(page).then(() => page.evaluate((k, a, b) => {
  const roll = document.getElementById('roll');
  const canvas = document.getElementById('roll-canvas');
  const scroll = document.getElementById('roll-scroll');
  const [low, high] = roll.dataset.keys.split(',').map(Number);
  const width = canvas.clientWidth, height = canvas.clientHeight;
  const rowHeight = (height - 18) / (high - low + 1);
  const end = Number(roll.dataset.end);
  const scale = Number(roll.dataset.scale);
  const x = Number(roll.dataset.left) + (a + b) / 2 * scale - scroll.scrollLeft;
  const y = 18 + (high - k) * rowHeight + rowHeight / 2;
  const ratio = canvas.width / width;
  const d = canvas.getContext('2d').getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data;
  return [d[0], d[1], d[2], end];
}, key, from, to));
const cssColour = (page, colour) => page.evaluate((c) => {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 1;
  const g = canvas.getContext('2d');
  g.fillStyle = c;
  g.fillRect(0, 0, 1, 1);
  return [...g.getImageData(0, 0, 1, 1).data.slice(0, 3)];
}, colour);
const near = (a, b) => Math.max(...[0, 1, 2].map((i) => Math.abs(a[i] - b[i]))) <= 6;

// A file of 133 tracks: a colour of its own for each of the 132 with notes,
// in the legend too, the track's name before its number, and a soloed track
// drawn over the muted ones.
async function manyTracks(page, scratch) {
  const tracks = [[TEMPO_120, [0, ...END]]];
  for (let i = 1; i <= 132; ++i) {
    const name = [...Buffer.from('Track ' + i)];
    tracks.push([[0, 0xff, 0x03, name.length, ...name], [0, 0xc0 | (i % 16 === 9 ? 0 : i % 16), i % 128],
      [0, 0x90 | (i % 16), 60, 127], [1920, 0x80 | (i % 16), 60, 64], [0, 0x90 | (i % 16), 40 + (i % 40), 100],
      [480, 0x80 | (i % 16), 40 + (i % 40), 64], [0, ...END]]);
  }
  const file = path.join(scratch, 'tracks-133.mid');
  fs.writeFileSync(file, smf(1, 480, tracks));
  await convertOnPage(page, [file]);
  const legendState = await page.evaluate(() => ({
    colours: document.getElementById('roll').dataset.colours,
    swatches: new Set([...document.querySelectorAll('#legend .swatch')].map((e) => e.style.background)).size,
    second: document.querySelector('#legend li').textContent,
  }));
  check(legendState.colours === '132' && legendState.swatches === 132,
    `132 tracks of notes, 132 colours: ${legendState.colours} on the roll, ${legendState.swatches} in the legend`);
  check(/^ “Track 1” \(track 2\), Bright Acoustic Piano: 2 notes/.test(legendState.second),
    'the legend names the track, then its number and its instrument: ' + legendState.second);
  // Solo the first track of notes: it is drawn above the 131 muted ones.
  await page.click('#legend-summary');
  await page.click('[data-solo="2"]');
  const colour = await cssColour(page, await page.$eval('input[data-track="2"] + .swatch', (e) => e.style.background));
  const pixel = await rollPixel(page, 60, 0, 1920);
  check(near(pixel, colour), `the soloed track is drawn over the muted ones: ${pixel.slice(0, 3)}, its colour ${colour}`);
  await page.click('#legend-all');
  const plain = await rollPixel(page, 60, 0, 1920);
  const last = await cssColour(page, await page.$eval('input[data-track="133"] + .swatch', (e) => e.style.background));
  check(near(plain, last), `with every track heard the last one is on top: ${plain.slice(0, 3)}, its colour ${last}`);
  await page.evaluate(() => document.getElementById('roll-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'tracks-133.png'), fullPage: false });
}

// The dark theme: the roll, the score and the page dark; the tracks'
// colours lighter.
async function darkTheme(page, song) {
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  await convertOnPage(page, [song]);
  await nextFrame(page);
  const seen = await page.evaluate(() => {
    const canvas = document.getElementById('roll-canvas');
    const d = canvas.getContext('2d').getImageData(canvas.width - 4, canvas.height - 4, 1, 1).data;
    const bg = (e) => getComputedStyle(e).backgroundColor;
    return { roll: [...d.slice(0, 3)], score: bg(document.getElementById('score')), page: getComputedStyle(document.documentElement).backgroundColor };
  });
  const dark = (rgb) => rgb.reduce((a, b) => a + b, 0) / 3 < 60;
  const parse = (css) => css.match(/\d+/g).slice(0, 3).map(Number);
  check(dark(seen.roll) && dark(parse(seen.score)) && dark(parse(seen.page)), 'the dark theme is dark everywhere: ' + JSON.stringify(seen));
  await page.evaluate(() => document.getElementById('roll-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'dark.png') });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Run in the page before its scripts (evaluateOnNewDocument): the seams the
// page takes (window.zelkSeams, page.js) give window.playerWatch the player
// and the events it hands over, counted from the page's load; the last 65,536
// at the least are kept, so that a song that plays long costs no more.
function watchPlayer() {
  const KEPT = 1 << 16;
  const watch = {
    player: null,
    events: [],
    dropped: 0,
    count: () => watch.dropped + watch.events.length,
    // The events from the nth on.
    since(n) {
      if (n < watch.dropped) throw new Error('player events from ' + n + ' are no longer kept');
      return watch.events.slice(n - watch.dropped);
    },
  };
  window.playerWatch = watch;
  window.zelkSeams = {
    player: (p) => { watch.player = p; },
    sent: (event) => {
      watch.events.push(event);
      if (watch.events.length >= 2 * KEPT) {
        watch.events.splice(0, KEPT);
        watch.dropped += KEPT;
      }
    },
  };
}
const playerState = (page) => page.evaluate(() => {
  const a = document.getElementById('app');
  return { playing: a.dataset.playing, position: Number(a.dataset.position), log: window.playerWatch.count(),
    shown: document.getElementById('position').textContent, tempo: document.getElementById('tempo').textContent };
});
const playerLog = (page, from) => page.evaluate((f) => window.playerWatch.since(f), from);

// The page's timings of the file shown, once its score is on screen. They
// are measured, not checked: a page that never gives them gives blanks.
const timingsOf = (page) => page.waitForFunction(() => JSON.parse(document.getElementById('app').dataset.timings || '{}').screen !== undefined,
  { timeout: 60000, polling: 50 }).then(() => page.$eval('#app', (a) => JSON.parse(a.dataset.timings)), (e) => {
  console.log('  (no timings: ' + e.message + ')');
  return {};
});

const setRange = (page, role, value) => page.$eval(`[data-role=${role}]`, (r, v) => {
  r.value = String(v);
  r.dispatchEvent(new Event('input', { bubbles: true }));
  r.dispatchEvent(new Event('change', { bubbles: true }));
}, value);
const rollData = (page) => nextFrame(page).then(() => page.$eval('[data-role=roll]', (r) => ({ ...r.dataset, scrollLeft: document.getElementById('roll-scroll').scrollLeft })));
const waitFor = (page, f, arg, timeout = 10000) => page.waitForFunction(f, { timeout, polling: 20 }, arg);

// --- What once broke -----------------------------------------------------------

// Stop while a file converts: the page says it stopped and takes the next
// file. A held note sounds on while another track is muted, heard again or
// the speed changes. An SMPTE time base plays at its frames a second.
async function mended(page, scratch, pageErrors) {
  const errorsBefore = pageErrors.length;
  const bytes = [...smf(1, 480, [[...quarters(0, 64), [0, ...END]]])];
  await page.evaluate((b) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(b)], 'stopped.mid'));
    const input = document.getElementById('file');
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    // At once: the file is still being read.
    document.getElementById('cancel').click();
  }, bytes);
  await sleep(100);
  const stopped = await page.evaluate(() => ({
    state: document.getElementById('app').dataset.state, status: document.getElementById('status').textContent,
    stop: !document.getElementById('cancel').hidden, diagnostic: document.getElementById('diagnostic').textContent,
    roll: !document.getElementById('roll-section').hidden, score: !document.getElementById('score-section').hidden,
  }));
  check(stopped.state === 'failed' && stopped.status === 'stopped.mid: stopped before the conversion ended' && !stopped.stop &&
    stopped.diagnostic === 'stopped before the conversion ended' && !stopped.roll && !stopped.score,
  'Stop during a conversion: ' + JSON.stringify(stopped));
  check(pageErrors.length === errorsBefore, 'Stop raises no error in the page: ' + pageErrors.slice(errorsBefore).join(' | '));
  const again = path.join(scratch, 'after-stop.mid');
  fs.writeFileSync(again, Buffer.from(bytes));
  const shown = await convertOnPage(page, [again]);
  check(shown.state === 'done' && shown.notes === '64', 'a file after a Stop converts: ' + shown.state + ' ' + shown.notes);

  // An organ holds C4 for 12 s in track 2 while track 3 plays quarters.
  const held = path.join(scratch, 'held-organ.mid');
  fs.writeFileSync(held, smf(1, 480, [
    [TEMPO_120, [0, ...END]],
    [[0, 0xc0, 19], [0, 0x90, 60, 100], [11520, 0x80, 60, 64], [0, ...END]],
    [[0, 0xc1, 0], ...[...Array(24)].flatMap(() => [[0, 0x91, 72, 90], [480, 0x81, 72, 64]]), [0, ...END]],
  ]));
  await convertOnPage(page, [held]);
  const level = () => page.evaluate(() => window.playerWatch.player.level());
  const from = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, () => Number(document.getElementById('app').dataset.position) > 600, undefined, 60000);
  await sleep(300);
  const playing = await level();
  await page.click('input[data-track="3"]');
  await sleep(500);
  const muted = await level();
  await setRange(page, 'speed', 1.5);
  await sleep(500);
  const faster = await level();
  await page.click('input[data-track="3"]');
  await sleep(300);
  const heard = await level();
  const log = await playerLog(page, from);
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 1);
  const levels = [playing, muted, faster, heard].map((v) => v.toFixed(4)).join(' ');
  console.log('  levels: ' + levels);
  check(playing > 0.005 && muted > playing / 10 && faster > playing / 10 && heard > playing / 10,
    'the held organ note sounds on through a mute, a change of speed and the track heard again (levels ' + levels + ')');
  const organOff = log.filter((e) => e.type === 'noteoff' && e.track === 2);
  check(organOff.length === 0, 'no note-off of the held note before its end: ' + JSON.stringify(organOff.slice(0, 2)));
  const back = log.filter((e) => e.type === 'noteon' && e.track === 3 && e.time === null);
  check(back.length === 1 && back[0].a === 72, 'the track heard again sounds its note held then: ' + JSON.stringify(back));
  const cut = log.filter((e) => e.type === 'noteoff' && e.track === 3 && e.time === null);
  check(cut.length === 1 && cut[0].a === 72, 'muting a track stops its note: ' + JSON.stringify(cut));

  // 24 frames a second of 10 ticks: notes at 0, 1, 2 and 3 s.
  const smpte = path.join(scratch, 'smpte.mid');
  fs.writeFileSync(smpte, smf(1, 0xe80a, [[[0, 0xc0, 0], ...[0, 1, 2, 3].flatMap((i) => [[i === 0 ? 0 : 120, 0x90, 60 + i, 100], [120, 0x80, 60 + i, 64]]), [0, ...END]]]));
  await convertOnPage(page, [smpte]);
  const total = await page.$eval('[data-role=time]', (t) => t.textContent);
  check(total === '0:00 / 0:03', 'an SMPTE song is as long as its frames say: ' + total);
  const smpteFrom = (await playerState(page)).log;
  await setRange(page, 'speed', 2);
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).filter((e) => e.type === 'noteon').length >= 4, smpteFrom, 60000);
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 1);
  const times = (await playerLog(page, smpteFrom)).filter((e) => e.type === 'noteon').map((e) => e.time.toFixed(3));
  check(times.join(' ') === '0.000 1.000 2.000 3.000', 'an SMPTE song plays its notes at 0, 1, 2 and 3 s: ' + times.join(' '));

  // A Latin-1 track name shows as Latin-1, not as Shift-JIS ("Sp蚌 1"); a
  // Shift-JIS one (katakana) stays Shift-JIS.
  for (const [name, bytes, shownAs, encoding] of [['latin1.mid', [0x53, 0x70, 0xe5, 0x72, 0x20, 0x31], 'Spår 1', 'Latin-1'],
    ['shift-jis.mid', [0x83, 0x73, 0x83, 0x41, 0x83, 0x6d], 'ピアノ', 'Shift-JIS']]) {
    const named = path.join(scratch, name);
    fs.writeFileSync(named, smf(1, 480, [[TEMPO_120, [0, ...END]], [[0, 0xff, 0x03, bytes.length, ...bytes], ...quarters(0, 1), [0, ...END]]]));
    const result = await convertOnPage(page, [named]);
    const seen = await page.evaluate(() => ({ legend: document.querySelector('#legend li').textContent, info: document.getElementById('score-info').textContent }));
    check(result.state === 'done' && seen.legend.startsWith(' “' + shownAs + '” (track 2)') && seen.info.includes('texts shown as ' + encoding),
      `a track named in ${encoding}: ${JSON.stringify(seen)}`);
  }
}

// --- Loop, transpose, volume, the WAV file, editing -----------------------------

// The WAV file the page makes of the song shown: its format, its length in
// frames and where its notes begin (a 1 ms envelope rising above a tenth of
// its peak after 200 ms below a twentieth).
// A button that makes a file, then a link to it: pressed, the link's new
// address awaited.
async function pressForLink(page, button, link, timeout) {
  const before = await page.$eval(link, (a) => a.getAttribute('href'));
  await page.click(button);
  await waitFor(page, ([l, b]) => {
    const a = document.querySelector(l);
    return !a.hidden && a.getAttribute('href') !== b;
  }, [link, before], timeout);
}

async function exportWav(page) {
  await pressForLink(page, '[data-role=export-wav]', '[data-role=wav]', 120000);
  const r = await page.evaluate(async () => {
    const link = document.querySelector('[data-role=wav]');
    const bytes = await (await fetch(link.href)).arrayBuffer();
    const view = new DataView(bytes);
    const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
    const channels = view.getUint16(22, true), rate = view.getUint32(24, true), bits = view.getUint16(34, true);
    const frames = view.getUint32(40, true) / channels / 2;
    const samples = new Int16Array(bytes, 44);
    const perMs = rate / 1000;
    const env = [];
    for (let w = 0; w * perMs < frames; ++w) {
      let m = 0;
      for (let i = Math.floor(w * perMs); i < Math.min(frames, Math.floor((w + 1) * perMs)); ++i) {
        for (let c = 0; c < channels; ++c) m = Math.max(m, Math.abs(samples[i * channels + c]));
      }
      env.push(m / 32768);
    }
    return { riff: tag(0), wave: tag(8), channels, rate, bits, frames, env, name: link.getAttribute('download'),
      status: document.getElementById('wav-status').textContent };
  });
  const env = r.env;
  r.peak = Math.max(...env);
  r.onsets = [];
  let quiet = 200;
  for (let w = 0; w < env.length; ++w) {
    if (env[w] > r.peak / 10 && quiet >= 200) r.onsets.push(w);
    quiet = env[w] < r.peak / 20 ? quiet + 1 : 0;
  }
  // The loudest of the 100 ms from a time (ms).
  r.loudness = (ms) => Math.max(...env.slice(ms, ms + 100));
  delete r.env;
  return r;
}

async function editor(page, scratch) {
  // Piano notes of a quarter's eighth at 0, 1 and 2 s (120 a minute),
  // and a drum.
  const file = path.join(scratch, 'notes3.mid');
  fs.writeFileSync(file, smf(1, 480, [
    [TEMPO_120, [0, ...END]],
    [[0, 0xc0, 0], ...[0, 1, 2].flatMap((i) => [[i === 0 ? 0 : 900, 0x90, 72, 100], [60, 0x80, 72, 64]]), [0, ...END]],
    [[0, 0x99, 36, 90], [60, 0x89, 36, 64], [0, ...END]],
  ]));
  const shown = await convertOnPage(page, [file]);
  check(shown.state === 'done', 'notes3.mid converts');
  const native = runNative(file, [], scratch);
  const parsed = reader.parseScore(decode(native.score.bytes));
  const tempo = new reader.TempoMap(parsed.tempos, parsed.division);
  // The drum's hover text names the drum.
  await page.evaluate(() => document.getElementById('roll').scrollIntoView({ block: 'center' }));
  const drum = await page.$eval('[data-role=roll]', (r) => {
    const canvas = document.getElementById('roll-canvas');
    const rect = canvas.getBoundingClientRect();
    const [low, high] = r.dataset.keys.split(',').map(Number);
    const row = (canvas.clientHeight - 18) / (high - low + 1);
    return { x: rect.left + Number(r.dataset.left) + 30 * Number(r.dataset.scale), y: rect.top + 18 + (high - 36 + 0.5) * row };
  });
  await page.mouse.move(drum.x, drum.y);
  const drumTip = await page.$eval('#roll-tip', (t) => (t.hidden ? '' : t.textContent));
  await page.mouse.move(0, 0);
  check(/^bar 1, beat 1, track 3: Bass Drum 1 \(o2c, drums\)\nline \d+: 3  o2c/.test(drumTip), 'a drum\'s hover text names the drum: ' + JSON.stringify(drumTip));
  await page.evaluate(() => window.scrollTo(0, 0));
  const keyboard = await page.$eval('[data-role=roll]', (r) => r.dataset.drumKeys + ' ' + r.dataset.left);
  check(keyboard === '36 112', 'the keyboard names the drum\'s key by its drum, and is wider for it: ' + keyboard);
  const starts = [...new Set([...parsed.notes.start].filter((t, i) => parsed.notes.track[i] === 2))].map((t) => tempo.secondsAt(t));
  const length = tempo.secondsAt(parsed.end) + 2;
  const wav = await exportWav(page);
  check(wav.riff === 'RIFF' && wav.wave === 'WAVE' && wav.channels === 2 && wav.rate === 44100 && wav.bits === 16 &&
    wav.name === 'notes3.wav', 'the WAV file\'s format: ' + JSON.stringify({ ...wav, onsets: undefined }));
  check(wav.frames === Math.ceil(44100 * length), `the WAV file lasts the song and 2 s: ${wav.frames} frames, ${Math.ceil(44100 * length)} asked`);
  const onsets = wav.onsets.map((ms) => ms / 1000);
  check(onsets.length === starts.length && onsets.every((t, i) => Math.abs(t - starts[i]) <= 0.015),
    `the WAV file's notes begin at the score's times: ${onsets.join(' ')} (the score: ${starts.join(' ')})`);
  check(/^notes3\.wav: 0:04, /.test(wav.status), 'the WAV file is named, with its length: ' + wav.status);
  // Half the volume: half the sound.
  await setRange(page, 'volume', 50);
  const half = await exportWav(page);
  await setRange(page, 'volume', 100);
  check(Math.abs(half.peak / wav.peak - 0.5) < 0.02, `at half the volume half the peak: ${half.peak.toFixed(4)} / ${wav.peak.toFixed(4)}`);

  // Transpose: every note but the drum's three semitones up.
  await page.$eval('[data-role=transpose]', (t) => {
    t.value = '3';
    t.dispatchEvent(new Event('change', { bubbles: true }));
  });
  let from = (await playerState(page)).log;
  await setRange(page, 'speed', 2);
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).filter((e) => e.type === 'noteon').length >= 4, from, 60000);
  await page.click('[data-role=stop]');
  const keys = (await playerLog(page, from)).filter((e) => e.type === 'noteon').map((e) => e.channel + ':' + e.a);
  check(keys.slice(0, 4).join(' ') === '0:75 9:36 0:75 0:75', 'transposed 3 up, the drum as it is: ' + keys.join(' '));
  await page.$eval('[data-role=transpose]', (t) => {
    t.value = '0';
    t.dispatchEvent(new Event('change', { bubbles: true }));
  });

  // The loop, the whole song (to the end of its last note, 1980 ticks,
  // 1031.25 ms at double speed): the first note comes round again and again.
  await page.click('[data-role=loop]');
  from = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).filter((e) => e.type === 'noteon' && e.a === 72 && e.tick === 0).length >= 3, from, 60000);
  await page.click('[data-role=stop]');
  let rounds = (await playerLog(page, from)).filter((e) => e.type === 'noteon' && e.a === 72 && e.tick === 0).map((e) => e.at);
  let gaps = rounds.slice(1).map((at, i) => at - rounds[i]);
  const songMs = tempo.secondsAt(parsed.end) / 2 * 1000;
  check(gaps.length >= 2 && gaps.every((g) => Math.abs(g - songMs) <= 1), `the whole song loops: its first note every ${gaps.join(', ')} ms (${songMs} asked)`);
  // A range dragged along the ruler: from the second note to before the
  // third (ticks 960 to 1800), 1 s at double speed.
  const at = (tick) => page.$eval('[data-role=roll]', (r, t) => {
    const rect = document.getElementById('roll-canvas').getBoundingClientRect();
    return { x: rect.left + Number(r.dataset.left) + t * Number(r.dataset.scale) - document.getElementById('roll-scroll').scrollLeft, y: rect.top + 9 };
  }, tick);
  const a = await at(950), b = await at(1800);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, a.y, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
  const range = await page.evaluate(() => ({ loop: document.getElementById('roll').dataset.loop, checked: document.querySelector('[data-role=loop]').checked,
    text: document.querySelector('[data-role=loop-range]').textContent, position: Number(document.getElementById('app').dataset.position) }));
  const [lo, hi] = range.loop.split(',').map(Number);
  check(range.checked && Math.abs(lo - 950) < 20 && Math.abs(hi - 1800) < 20 && range.position === lo && /^bar 1 beat 2 to bar 1 beat 4 /.test(range.text),
    'a drag along the ruler loops that range: ' + JSON.stringify(range));
  from = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).filter((e) => e.type === 'noteon').length >= 3, from, 60000);
  await page.click('[data-role=stop]');
  rounds = (await playerLog(page, from)).filter((e) => e.type === 'noteon');
  gaps = rounds.slice(1).map((e, i) => e.at - rounds[i].at);
  const loopMs = (tempo.secondsAt(hi) - tempo.secondsAt(lo)) / 2 * 1000;
  check(rounds.every((e) => e.tick === 960 && e.a === 72) && gaps.every((g) => Math.abs(g - loopMs) <= 1),
    `the range loops: its note, ${rounds.map((e) => e.tick).join(' ')}, every ${gaps.join(', ')} ms (${loopMs.toFixed(1)} asked)`);
  await page.click('[data-role=loop-clear]');
  await page.click('[data-role=loop]');
  await setRange(page, 'speed', 1);
  await page.screenshot({ path: path.join(options.out, 'loop.png') });

  // Edit and hear: the velocities 100 made 20 in the text are heard softer.
  await page.click('[data-role=edit]');
  const box = await page.evaluate(() => ({ shown: !document.querySelector('[data-role=score-edit]').hidden,
    text: document.querySelector('[data-role=score-edit]').value, pressed: document.querySelector('[data-role=edit]').getAttribute('aria-pressed') }));
  check(box.shown && box.pressed === 'true' && box.text === decode(native.score.bytes).replace(/\r\n/g, '\n'), 'Edit shows the score in a text box');
  await page.$eval('[data-role=score-edit]', (t) => {
    t.value = t.value.replace(/\(100\)/g, '( 20)');
    t.dispatchEvent(new Event('input', { bubbles: true }));
  });
  const soft = await exportWav(page);
  // The second and third notes sound alone (the first with the drum).
  const peaks = (w) => wav.onsets.map((ms) => w.loudness(ms));
  check([1, 2].every((i) => peaks(soft)[i] < peaks(wav)[i] * 0.5),
    `the velocity edited is heard: the notes' peaks ${peaks(soft).map((v) => v.toFixed(4)).join(' ')}, ${peaks(wav).map((v) => v.toFixed(4)).join(' ')} before`);
  const edited = await page.evaluate(async () => {
    const link = document.querySelector('[data-role=download-edited]');
    return { name: link.getAttribute('download'), text: await (await fetch(link.href)).text(), status: document.querySelector('[data-role=edit-status]').textContent };
  });
  const expected = decode(native.score.bytes).replace(/\(100\)/g, '( 20)');
  check(edited.name === 'notes3.zlk' && edited.text === expected, 'the edited score downloads with its CR LF line ends: ' + edited.name);
  check(/^Edited\./.test(edited.status), 'the page says the score is edited: ' + edited.status);
  // The edited text, compiled by the program itself: Download MIDI gives a
  // file whose score is the edited text, byte for byte.
  await waitFor(page, () => /compiles to a MIDI file of/.test(document.querySelector('[data-role=edit-status]').textContent), undefined, 30000)
    .catch(() => null);
  check(/compiles to a MIDI file of \d+ bytes\.$/.test(await page.$eval('[data-role=edit-status]', (p) => p.textContent)),
    'the edited score compiles: ' + await page.$eval('[data-role=edit-status]', (p) => p.textContent));
  const midiOf = async () => {
    await pressForLink(page, '[data-role=download-midi]', '[data-role=midi]', 30000);
    return page.evaluate(async () => {
      const a = document.querySelector('[data-role=midi]');
      return { name: a.getAttribute('download'), bytes: [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())] };
    });
  };
  const editedMidi = await midiOf();
  const back = path.join(scratch, 'notes3-edited.mid');
  fs.writeFileSync(back, Buffer.from(editedMidi.bytes));
  const again = runNative(back, [], scratch);
  check(editedMidi.name === 'notes3-edited.mid' && again.score && decode(again.score.bytes).replace(/notes3-edited/g, 'notes3') === expected,
    'Download MIDI of the edited score: converted again, the edited text: ' + editedMidi.name);
  // A line of no form: the program's diagnostic, its line and column, and
  // a button that puts the caret there.
  const lines = expected.split('\r\n');
  const broken = lines.findIndex((l) => l.includes('( 20)960,60')) + 1;
  await page.$eval('[data-role=score-edit]', (t) => {
    t.value = t.value.replace('( 20)960,60', '(200)960,60');
    t.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await waitFor(page, () => /^zelk: /.test(document.querySelector('[data-role=edit-status]').textContent), undefined, 30000).catch(() => null);
  const diagnostic = await page.$eval('[data-role=edit-status]', (p) => p.firstChild ? p.firstChild.textContent : '');
  const place = /^zelk: notes3\.zlk:(\d+):(\d+): (.+)$/.exec(diagnostic);
  check(place && Number(place[1]) === broken && /velocity/.test(place[3]), `a broken line gives the program's diagnostic with its line (${broken}) and column: ${diagnostic}`);
  if (place) {
    await page.click('[data-role=show-error]');
    const caret = await page.$eval('[data-role=edit-caret]', (p) => p.textContent);
    check(caret === 'Line ' + place[1] + ', column ' + place[2], 'the diagnostic\'s button puts the caret there: ' + caret);
  }
  await page.evaluate(() => document.getElementById('score-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'editing-diagnostic.png') });
  await page.evaluate(() => document.getElementById('score-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'editing.png') });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.click('[data-role=revert]');
  check(await page.$eval('[data-role=score-edit]', (t) => t.value) === box.text, 'back to the program\'s score');
  await page.click('[data-role=edit]');
  // Download MIDI of the score shown: what zelk --to-midi makes of it.
  const shownMidi = await midiOf();
  const zlk = path.join(scratch, 'notes3.zlk'), mid = path.join(scratch, 'notes3-back.mid');
  fs.writeFileSync(zlk, native.score.bytes);
  const compiled = spawnSync(options.zelk, ['--to-midi', zlk, mid], { env: {}, timeout: 10000 });
  check(compiled.status === 0 && shownMidi.name === 'notes3.mid' && fs.existsSync(mid) &&
    sha256(Buffer.from(shownMidi.bytes)) === sha256(fs.readFileSync(mid)), 'Download MIDI of the score shown: the bytes of zelk --to-midi');
}

// The sample song, a file dropped anywhere on the page, the focus ring in
// both themes, the slider's value in time.
async function pageWide(page) {
  // The sample: examples/twinkle.mid, converted as the command line would.
  const twinkle = path.join(root, 'examples', 'twinkle.mid');
  let before = await page.$eval('#app', (a) => a.dataset.run || '0');
  await page.click('[data-role=sample]');
  await waitForRun(page, before);
  const shown = await readPage(page);
  const native = runNative(twinkle, [], path.join(options.out, 'scratch'));
  check(await page.$eval('#app', (a) => a.dataset.file) === 'twinkle.mid' && shown.state === 'done' &&
    shown.bytes && shown.bytes.sha256 === sha256(native.score.bytes), 'the sample song converts to the command line\'s score');
  // Dropped on the roll, a file converts; while it is dragged over the
  // page, the page says it takes it.
  const bytes = [...smf(1, 480, [[...quarters(0, 3), [0, ...END]]])];
  before = await page.$eval('#app', (a) => a.dataset.run || '0');
  const overlay = await page.evaluate((b) => {
    const files = new DataTransfer();
    files.items.add(new File([new Uint8Array(b)], 'dropped.mid'));
    const target = document.getElementById('roll-canvas');
    target.dispatchEvent(new DragEvent('dragenter', { dataTransfer: files, bubbles: true, cancelable: true }));
    const over = !document.getElementById('drop-overlay').hidden;
    target.dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
    return { over, after: !document.getElementById('drop-overlay').hidden };
  }, bytes);
  await waitForRun(page, before);
  check(overlay.over && !overlay.after, 'a file dragged over the page is told it may be dropped: ' + JSON.stringify(overlay));
  check(await page.$eval('#app', (a) => a.dataset.file) === 'dropped.mid' && await page.$eval('[data-role=roll]', (r) => r.dataset.notes) === '3',
    'a file dropped on the roll converts');
  // The slider says where it is in time.
  await setRange(page, 'seek', 960);
  const text = await page.$eval('[data-role=seek]', (s) => s.getAttribute('aria-valuetext') + ' step ' + s.step);
  check(text === '0:01 of 0:01, bar 1, beat 3 step 480', 'the slider\'s value in time, a beat a step: ' + text);
  // The focus ring: 3:1 against the page's background, in both themes.
  for (const scheme of ['light', 'dark']) {
    await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
    await page.focus('[data-role=play]');
    await page.keyboard.press('Tab');
    await page.keyboard.down('Shift');
    await page.keyboard.press('Tab');
    await page.keyboard.up('Shift');
    const seen = await page.evaluate(() => {
      const rgb = (s) => s.match(/[\d.]+/g).slice(0, 3).map(Number);
      const lum = (c) => {
        const [r, g, b] = c.map((v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const ratio = (a, b) => (Math.max(lum(a), lum(b)) + 0.05) / (Math.min(lum(a), lum(b)) + 0.05);
      const e = document.activeElement;
      const style = getComputedStyle(e);
      const ring = rgb(style.outlineColor);
      const page = rgb(getComputedStyle(document.documentElement).backgroundColor);
      return { id: e.id, width: style.outlineWidth, style: style.outlineStyle, ratio: ratio(ring, page), visible: e.matches(':focus-visible') };
    });
    check(seen.id === 'play' && seen.visible && seen.style === 'solid' && parseFloat(seen.width) >= 2 && seen.ratio >= 3,
      `the focus ring in the ${scheme} theme: ${JSON.stringify(seen)}`);
  }
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
}

// Web MIDI output, on a page whose browser offers one device (a stand-in
// that records what it is sent, with its time stamps): the song goes there,
// timed as the score says, and Stop silences it.
async function webMidi(browser, origin, scratch) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.evaluateOnNewDocument(() => {
    window.midiSent = [];
    const output = {
      id: 'stand-in', name: 'Stand-in synthesizer', type: 'output', state: 'connected',
      send(data, at) { window.midiSent.push({ data: [...data], at: at === undefined ? null : at }); },
    };
    Object.defineProperty(navigator, 'requestMIDIAccess', {
      value: async () => ({ outputs: new Map([[output.id, output]]), inputs: new Map(), onstatechange: null }),
    });
  });
  try {
    await page.goto(origin + '/', { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });
    const file = path.join(scratch, 'to-device.mid');
    fs.writeFileSync(file, smf(1, 480, [[TEMPO_120, [0, 0xc0, 5], ...quarters(0, 8), [0, ...END]]]));
    await convertOnPage(page, [file]);
    await page.click('[data-role=midi-devices]');
    await page.waitForSelector('[data-role=midi-out]:not([hidden])');
    await page.select('[data-role=midi-out]', 'stand-in');
    await page.click('[data-role=play]');
    await waitFor(page, () => window.midiSent.filter((m) => m.data[0] === 0x90).length >= 4, undefined, 60000);
    await page.click('[data-role=stop]');
    const sent = await page.evaluate(() => window.midiSent);
    const ons = sent.filter((m) => m.data[0] === 0x90);
    const gaps = ons.slice(1, 4).map((m, i) => Math.round(m.at - ons[i].at));
    check(ons.length >= 4 && ons.every((m) => m.data[1] === 60 && m.data[2] === 100 && m.at !== null) && gaps.every((g) => Math.abs(g - 500) <= 1),
      `the song goes to the MIDI device, its notes 500 ms apart: ${gaps.join(' ')}`);
    check(sent.some((m) => m.data[0] === 0xc0 && m.data[1] === 5), 'the program change goes to the device');
    const afterOn = sent.slice(sent.indexOf(ons[ons.length - 1]) + 1);
    check([...Array(16).keys()].every((ch) => afterOn.some((m) => m.data[0] === (0xb0 | ch) && m.data[1] === 123 && m.data[2] === 0)),
      'Stop sends every channel of the device its all-notes-off');
  } finally {
    await page.close();
  }
}

// Play on a large file (bench/gen_midi, 3.5 MB, 14 MB of score): how long
// to its first note, and the longest task of the page while it plays
// (measured, not checked).
async function largePlay(page, scratch) {
  const big = path.join(scratch, 'large-play.mid');
  spawnSync(options.genMidi, ['-s', '3000000', '-r', '3', big], { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
  await convertOnPage(page, [big]);
  // The worker puts the events in time order after the result.
  const taken = await waitFor(page, () => window.playerWatch.player.song !== null, undefined, 60000).then(() => true, () => false);
  check(taken, 'the player takes the large file\'s events in time order from the worker');
  const play = await page.evaluate(async () => {
    const sent = window.playerWatch;
    await new Promise((resolve) => {
      const wait = () => (document.getElementById('app').dataset.soundfont === 'loaded' ? resolve() : setTimeout(wait, 50));
      wait();
    });
    let longest = 0;
    const watch = new PerformanceObserver((list) => { for (const e of list.getEntries()) longest = Math.max(longest, e.duration); });
    watch.observe({ type: 'longtask' });
    const from = sent.count();
    const t = performance.now();
    document.querySelector('[data-role=play]').click();
    while (!sent.since(from).some((e) => e.type === 'noteon')) await new Promise((r) => setTimeout(r, 5));
    const first = performance.now() - t;
    await new Promise((r) => setTimeout(r, 2000));
    document.querySelector('[data-role=stop]').click();
    watch.disconnect();
    return { first: Math.round(first), longest: Math.round(longest) };
  });
  check(play.first > 0, 'the large file plays');
  console.log(`  large file played: the first note handed over ${play.first} ms after Play, ` +
    `the longest task while it played ${play.longest || 'under 50'} ms`);
}

// The player's controls on player.mid (paused): the legend's instruments,
// the time, the slider, the notes lit, stop, back to the start, the speed,
// the keyboard.
async function controls(page) {
  const instruments = await page.evaluate(() => [...document.querySelectorAll('#legend li')].map((li) => li.dataset.trackItem + ' ' + li.dataset.instrument));
  check(instruments.join() === '2 Acoustic Grand Piano,3 Electric Bass (finger)', 'the legend names the instruments: ' + instruments.join());
  // 14 s: 2 s at 120 a minute to tick 1920, then 12 s at 60.
  await setRange(page, 'seek', 3840);
  await nextFrame(page);
  let state = await page.evaluate(() => ({ position: document.getElementById('app').dataset.position,
    time: document.querySelector('[data-role=time]').textContent, lit: document.getElementById('roll').dataset.litKeys }));
  check(state.position === '3840' && state.time === '0:06 / 0:14', 'the slider seeks, the time shows: ' + JSON.stringify(state));
  check(state.lit === '43,60', 'the notes that sound at the cursor are lit: ' + state.lit);
  await page.screenshot({ path: path.join(options.out, 'controls.png') });
  // Stop: silence, back to 0.
  await page.click('[data-role=play]');
  await waitFor(page, () => document.getElementById('app').dataset.playing === 'true');
  await sleep(300);
  await page.click('[data-role=stop]');
  state = await playerState(page);
  const time = await page.$eval('[data-role=time]', (t) => t.textContent);
  check(state.playing === 'false' && state.position === 0 && time === '0:00 / 0:14', `stop: ${JSON.stringify(state)} ${time}`);
  // Back to the start while it plays: it plays on from 0.
  await setRange(page, 'seek', 5760);
  await page.click('[data-role=play]');
  await waitFor(page, () => Number(document.getElementById('app').dataset.position) > 5760);
  await page.click('[data-role=rewind]');
  await sleep(200);
  state = await playerState(page);
  check(state.playing === 'true' && state.position < 960, 'back to the start, playing on: ' + JSON.stringify(state));
  // Double speed: quarter notes 250 ms apart instead of 500.
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 2);
  check(await page.$eval('[data-role=speed-value]', (o) => o.textContent) === '2.00×', 'the speed is shown');
  const from = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, () => Number(document.getElementById('app').dataset.position) >= 1920);
  const fast = (await playerLog(page, from)).filter((e) => e.type === 'noteon' && e.track === 2 && e.at !== null).slice(0, 4);
  const gaps = fast.slice(1).map((e, i) => e.at - fast[i].at);
  check(gaps.length === 3 && gaps.every((g) => g === 250), 'at double speed quarter notes come 250 ms apart: ' + gaps.join(' '));
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 0.5);
  const slowFrom = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).filter((e) => e.type === 'noteon' && e.track === 2).length >= 2, slowFrom);
  const slow = (await playerLog(page, slowFrom)).filter((e) => e.type === 'noteon' && e.track === 2 && e.at !== null);
  check(slow[1].at - slow[0].at === 1000, 'at half speed 1000 ms apart: ' + (slow[1].at - slow[0].at));
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 1);
  // A key of the keyboard sounds.
  const key = await page.evaluate(() => {
    const roll = document.getElementById('roll');
    const canvas = document.getElementById('roll-canvas');
    const [low, high] = roll.dataset.keys.split(',').map(Number);
    const r = canvas.getBoundingClientRect();
    const rowHeight = (canvas.clientHeight - 18) / (high - low + 1);
    return { x: r.left + 10, y: r.top + 18 + (high - 48) * rowHeight + rowHeight / 2 };
  });
  const before = (await playerState(page)).log;
  await page.mouse.click(key.x, key.y);
  await waitFor(page, (n) => window.playerWatch.count() > n, before);
  const sounded = (await playerLog(page, before)).filter((e) => e.source === 'keyboard').map((e) => e.a);
  check(sounded.join() === '48', 'a click on the keyboard sounds its key: ' + sounded.join());
}

// Play, the cursor, the event log, mute, pause, seek, and sound rendered
// offline.
async function player(page, scratch, requests, served, corpus) {
  check(!requests.some((u) => u.includes('/synth/') && !u.endsWith('.sf2')), 'nothing of the synthesizer loads before play is pressed');
  // The SoundFont comes in the background once a song is shown, with its
  // progress; a later visit takes it from the page's cache. From an empty
  // cache and a fresh page:
  const fetched = () => served.filter((u) => u.split('?')[0] === '/synth/TimGM6mb.sf2').length;
  await page.evaluate(() => caches.delete('zelk-soundfont-1'));
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });
  check(await page.$eval('#app', (a) => a.dataset.soundfont === undefined), 'no SoundFont before a song is shown');
  await page.evaluate(() => {
    window.loadingSeen = [];
    const status = document.getElementById('player-status');
    new MutationObserver(() => window.loadingSeen.push(status.textContent)).observe(status, { childList: true, characterData: true, subtree: true });
  });
  const fetchedBefore = fetched();
  // Two tracks of notes at 120 quarter notes a minute; a tempo change to
  // 60 at tick 1920 in the first track.
  const file = path.join(scratch, 'player.mid');
  fs.writeFileSync(file, smf(1, 480, [
    [TEMPO_120, [1920, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40], [0, ...END]],
    [[0, 0xc0, 0], [0, 0xb0, 7, 100], ...quarters(0, 16), [0, ...END]],
    [[0, 0xc1, 33], ...[36, 43, 48, 36, 43, 48].flatMap((key) => [[0, 0x91, key, 90], [960, 0x81, key, 64]]), [0, ...END]],
  ]));
  await convertOnPage(page, [file]);
  await waitFor(page, () => document.getElementById('app').dataset.soundfont === 'loaded', undefined, 60000);
  check(fetched() === fetchedBefore + 1 && !requests.some((u) => /\/synth\/.*\.js$/.test(u)),
    'the SoundFont, and only it, is fetched once a song is shown');
  const loading = await page.evaluate(() => window.loadingSeen);
  check(loading.some((t) => /^Fetching the SoundFont for the player: \d+ %$/.test(t)) && await page.$eval('#player-status', (p) => p.hidden),
    'the SoundFont\'s progress is shown, and goes once it is in: ' + loading.slice(0, 3).join(' | '));
  await page.click('[data-role=play]');
  await page.waitForFunction(() => document.getElementById('app').dataset.playing === 'true', { timeout: 5000 });
  try {
    await page.waitForFunction(() => window.playerWatch.since(0).some((e) => e.type === 'noteon'), { timeout: 60000, polling: 50 });
  } catch (e) {
    check(false, 'the player starts: ' + await page.$eval('#player-status', (p) => p.textContent));
    return;
  }
  for (const f of PLAYER_FILES) {
    check(served.some((u) => u.split('?')[0] === f), `play loads ${f} from the page's own server`);
  }
  const first = await playerState(page);
  const drawnBefore = await page.$eval('[data-role=roll]', (r) => Number(r.dataset.notesDrawn));
  await sleep(700);
  const later = await playerState(page);
  // The cursor moves over notes drawn once: the whole song is in view.
  const drawnAfter = await page.$eval('[data-role=roll]', (r) => Number(r.dataset.notesDrawn));
  check(drawnAfter - drawnBefore <= 1, `while the cursor moves, the notes are not drawn again (${drawnAfter - drawnBefore} times in 0.7 s)`);
  check(later.position > first.position && later.playing === 'true', `the position advances while playing (${first.position}, ${later.position})`);
  check(/^Bar \d+, beat \d+$/.test(later.shown) && /^♩ = (120|60)$/.test(later.tempo), `position and tempo shown: ${later.shown} ${later.tempo}`);
  // The first notes of each track reach the synthesizer at their times in
  // the song: 0.5 s a quarter note up to tick 1920, 1 s after it.
  await page.waitForFunction(() => Number(document.getElementById('app').dataset.position) >= 2300, { timeout: 10000 });
  const log = await playerLog(page, 0);
  const notes = (track) => log.filter((e) => e.type === 'noteon' && e.track === track && e.time !== null)
    .slice(0, 6).map((e) => e.a + '@' + e.time.toFixed(3));
  check(notes(2).join(' ') === '60@0.000 60@0.500 60@1.000 60@1.500 60@2.000 60@3.000', 'track 2\'s first notes: ' + notes(2).join(' '));
  check(notes(3).join(' ') === '36@0.000 43@1.000 48@2.000', 'track 3\'s first notes: ' + notes(3).join(' '));
  // The score view follows: the line of the last note begun is selected.
  const followed = await page.evaluate(() => window.getSelection().toString());
  check(/^[23]\to\d[a-g]/.test(followed), 'the score view follows the notes played: ' + JSON.stringify(followed));
  check(log.some((e) => e.type === 'program' && e.channel === 1 && e.a === 33) &&
    log.some((e) => e.type === 'control' && e.channel === 0 && e.a === 7 && e.b === 100), 'the program changes and the volume reach the synthesizer');
  // Mute track 3: from then on none of its notes are sent.
  await page.click('input[data-track="3"]');
  const mutedAt = (await playerState(page)).log;
  await sleep(2500);
  const afterMute = await playerLog(page, mutedAt);
  check(afterMute.some((e) => e.type === 'noteon' && e.track === 2), 'track 2 plays on after track 3 is muted');
  check(!afterMute.some((e) => e.type === 'noteon' && e.track === 3), 'a muted track sends no notes');
  await page.click('input[data-track="3"]');
  // The space bar pauses.
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.getElementById('app').dataset.playing === 'false', { timeout: 5000 });
  const paused = await playerState(page);
  await sleep(600);
  const still = await playerState(page);
  check(still.position === paused.position && still.log === paused.log, 'pause stops the position and the events');
  // A click on the ruler moves the position there.
  const ruler = await page.evaluate(() => {
    document.getElementById('roll').scrollIntoView({ block: 'center' });
    const r = document.getElementById('roll-canvas').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, left: Number(document.getElementById('roll').dataset.left) };
  });
  await page.mouse.click(ruler.x + ruler.left + (ruler.w - ruler.left - 28) / 2, ruler.y + 8);
  const sought = await playerState(page);
  check(Math.abs(sought.position - 3840) < 100, `a click on the middle of the ruler goes to the middle: ${sought.position}`);
  await page.click('[data-role=play]');
  await page.waitForFunction(() => document.getElementById('app').dataset.playing === 'true', { timeout: 5000 });
  await sleep(300);
  const resumed = await playerState(page);
  check(resumed.position >= sought.position, `play goes on from there: ${resumed.position}`);
  await page.click('[data-role=play]');
  await controls(page);
  // Sound: a short corpus file rendered offline with the same synthesizer
  // and SoundFont is not silent.
  const short = corpus.find((f) => path.basename(f) === 'chuggachugga.mid') || file;
  await convertOnPage(page, [short]);
  const rendered = await page.evaluate(async () => {
    const { parseScore } = await import('./score.js');
    const { renderOffline } = await import('./player.js');
    const text = [...document.querySelectorAll('[data-role=score] pre.txt')].map((p) => p.textContent).join('');
    return renderOffline(parseScore(text), 4);
  });
  check(rendered.peak > 0.01 && rendered.rms > 0.001, `${path.basename(short)} rendered offline is not silent: ${JSON.stringify(rendered)}`);
  console.log(`  player: ${log.length} events sent in the first 2.6 s; ${path.basename(short)}, 4 s offline: peak ` +
    `${rendered.peak.toFixed(3)}, RMS ${rendered.rms.toFixed(4)}`);
  // The screenshot while a song plays.
  await page.click('[data-role=play]');
  await page.waitForFunction(() => Number(document.getElementById('app').dataset.position) > 0, { timeout: 10000 });
  await sleep(2500);
  await page.evaluate(() => document.getElementById('roll-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'playing.png') });
  await page.click('[data-role=play]');
  // Another visit: the SoundFont comes from the page's cache, not the server.
  const served0 = fetched();
  await page.reload({ waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });
  await convertOnPage(page, [file]);
  await waitFor(page, () => document.getElementById('app').dataset.soundfont === 'loaded', undefined, 60000);
  check(fetched() === served0, 'on another visit the SoundFont comes from the page\'s cache');
}

// A long song: 2,900 bars of six tracks (about 1 MB). The bar lines
// thinned to every 2nd, 4th ... bar by zoom, the cursor in sight, the view
// following while it plays, a drag that stops it following; the timings of
// the conversion, the score on screen and the first note.
async function longSong(page, scratch) {
  const tracks = [[TEMPO_120, [0, ...END]]];
  for (let t = 0; t < 6; ++t) {
    const events = [[0, 0xc0 | t, [0, 24, 33, 48, 56, 73][t]]];
    for (let bar = 0; bar < 2900; ++bar) {
      for (let i = 0; i < 8; ++i) {
        const key = 36 + t * 8 + ((bar + i * (t + 1)) % 12);
        events.push([0, 0x90 | t, key, 60 + ((bar + i) % 60)], [240, 0x80 | t, key, 0]);
      }
    }
    events.push([0, ...END]);
    tracks.push(events);
  }
  const file = path.join(scratch, 'bars-2900.mid');
  fs.writeFileSync(file, smf(1, 480, tracks));
  const t0 = Date.now();
  await convertOnPage(page, [file]);
  const timings = await timingsOf(page);
  const wall = Date.now() - t0;
  console.log("  " + JSON.stringify(timings));
  console.log(`  2,900 bars, ${fs.statSync(file).size} bytes: conversion ${timings.convert} ms, notes read ${timings.read} ms, ` +
    `the score and the roll on screen ${timings.screen} ms, all of the score in the view ${timings.complete} ms ` +
    `(from the file's turn); ${wall} ms from the upload to the whole result`);
  let r = await rollData(page);
  const barsAt = (d) => Number(d.scale) * 1920;
  // The bar line after the last bar is measure 2,901's.
  check(r.bars.split(",").length === 2901, `2,900 bars: ${r.bars.split(",").length - 1}`);
  const thinned = (d) => Number(d.barStep) * barsAt(d) >= 6 && (d.barStep === '1' || Number(d.barStep) / 2 * barsAt(d) < 6) &&
    Number(d.labelStep) >= Number(d.barStep);
  check(Number(r.barStep) >= 8 && thinned(r), `the whole song: every ${r.barStep}th bar line, every ${r.labelStep}th number (${barsAt(r).toFixed(2)} px a bar)`);
  await page.evaluate(() => document.getElementById('roll-section').scrollIntoView());
  await page.screenshot({ path: path.join(options.out, 'bars-2900.png') });
  // Ctrl and the wheel over the roll zoom in.
  const box = await page.evaluate(() => {
    const c = document.getElementById('roll-canvas').getBoundingClientRect();
    return { x: c.left, y: c.top, w: c.width, h: c.height };
  });
  await page.mouse.move(box.x + box.w / 2, box.y + box.h / 2);
  await page.keyboard.down('Control');
  for (let i = 0; i < 4; ++i) await page.mouse.wheel({ deltaY: -400 });
  await page.keyboard.up('Control');
  const zoomed = await rollData(page);
  check(Number(zoomed.zoom) > 10 && Number(zoomed.barStep) < Number(r.barStep) && thinned(zoomed),
    `Ctrl and the wheel zoom in: zoom ${zoomed.zoom}, every ${zoomed.barStep}th bar line`);
  await page.screenshot({ path: path.join(options.out, 'bars-2900-wheel.png') });
  // Zoomed in to a bar or two across: every bar line and number.
  await page.focus('[data-role=roll]');
  while (Number((await rollData(page)).zoom) < 1500) await page.keyboard.press('+');
  r = await rollData(page);
  check(r.barStep === '1' && r.labelStep === '1', `zoomed in: every bar line (${r.barStep}) and number (${r.labelStep})`);
  // Drawn by what is in view: a few bars' notes are looked at, not the song's.
  check(Number(r.drawn) > 0 && Number(r.drawn) * 100 < Number(r.notes), `zoomed in, the drawing looks at ${r.drawn} of ${r.notes} notes`);
  // At the most, a quarter note fills the view; the ruler names the bar and beat at its left.
  for (let i = 0; i < 12; ++i) await page.keyboard.press('+');
  const most = await rollData(page);
  const quarter = (Number(most.scale) * 480);
  check(quarter >= (await page.$eval('#roll-canvas', (c) => c.clientWidth)) - Number(most.left) - 40 && (most.leftMeasure ? /^\d+(\.\d+)?$/.test(most.leftMeasure) : most.labelStep === '1'),
    `zoomed in all the way: a quarter note is ${quarter.toFixed(0)} px, the ruler names "${most.leftMeasure}"`);
  console.log(`  zoomed in all the way: zoom ${most.zoom}, a quarter note ${quarter.toFixed(0)} px, the ruler's left "${most.leftMeasure}", ${most.drawn} notes looked at`);
  // Play at double speed from the start: the view turns its pages with the
  // cursor, which stays in sight.
  await setRange(page, 'seek', 0);
  await setRange(page, 'speed', 2);
  let t = Date.now();
  await page.click('[data-role=play]');
  await waitFor(page, () => window.playerWatch.since(0).some((e) => e.type === 'noteon' && e.time !== null), undefined, 60000);
  const firstPlay = Date.now() - t;
  const seen = [];
  for (let i = 0; i < 8; ++i) {
    await sleep(400);
    seen.push(await rollData(page));
  }
  const turned = seen[seen.length - 1].scrollLeft > seen[0].scrollLeft;
  check(turned && seen.every((d) => d.cursor === 'in-view'), 'the view follows the cursor: ' + seen.map((d) => d.cursor + '@' + Math.round(d.scrollLeft)).join(' '));
  await page.screenshot({ path: path.join(options.out, 'following.png') });
  // A drag to the right: the view stays where it was dragged to.
  await page.mouse.move(box.x + box.w * 0.3, box.y + box.h / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.w * 0.5, box.y + box.h / 2, { steps: 5 });
  await page.mouse.move(box.x + box.w * 0.9, box.y + box.h / 2, { steps: 5 });
  await page.mouse.up();
  const dragged = await rollData(page);
  check(dragged.follow === 'false' && !(await page.$eval('[data-role=follow]', (b) => b.checked)), 'a drag stops the following');
  await sleep(1500);
  const later = await rollData(page);
  check(later.scrollLeft === dragged.scrollLeft && later.cursor === 'right', `the view stays, the cursor beyond its right edge is shown there: ${later.cursor} ${later.scrollLeft} ${dragged.scrollLeft}`);
  await page.screenshot({ path: path.join(options.out, 'not-following.png') });
  await page.click('[data-role=follow]');
  await waitFor(page, () => document.getElementById('roll').dataset.cursor === 'in-view', undefined, 3000).catch(() => null);
  check((await rollData(page)).cursor === 'in-view', 'following again: the cursor in sight');
  // The whole song in sight while it plays.
  await page.click('#zoom-fit');
  await sleep(300);
  check((await rollData(page)).cursor === 'in-view', 'the whole song in sight: the cursor too');
  await page.click('[data-role=stop]');
  await setRange(page, 'speed', 1);
  // Play to the first note, the SoundFont in memory and the song's events
  // in time order already.
  t = Date.now();
  const from = (await playerState(page)).log;
  await page.click('[data-role=play]');
  await waitFor(page, (n) => window.playerWatch.since(n).some((e) => e.type === 'noteon'), from);
  const again = Date.now() - t;
  await page.click('[data-role=stop]');
  console.log(`  Play to the first note handed to the synthesizer (it sounds 120 ms after): ${firstPlay} ms the first time ` +
    `(the song taken up by the player), ${again} ms again`);
}

// The pitch of a held A4 through the page's synthesizer, rendered offline:
// without a bend, at the centre, bent up and down by a semitone and up by
// the whole range (two semitones, the synthesizer's default), each within a
// few cents of what the file asks. The fundamental is the peak of the
// windowed spectrum near the note, found on a fine grid.
const PITCH_PROGRAM = 0;  // General MIDI's piano: its samples are tuned within a few cents
async function pitch(page, scratch) {
  const bend = (delta, value) => [delta, 0xe0, (value + 8192) & 0x7f, (value + 8192) >> 7];
  const note = (delta) => [[delta, 0x90, 69, 100], [1200, 0x80, 69, 64]];
  const cases = [['no bend', null, 0], ['centre', 0, 0], ['up 4096', 4096, 100], ['down 4096', -4096, -100],
    ['up 8191', 8191, 8191 / 8192 * 200], ['down 8192', -8192, -200]];
  const events = [TEMPO_120, [0, 0xc0, PITCH_PROGRAM]];
  cases.forEach(([, value], i) => {
    if (value === null) events.push(...note(0));
    else events.push(bend(240, value), ...note(0));
  });
  events.push([0, ...END]);
  const file = path.join(scratch, 'pitch.mid');
  fs.writeFileSync(file, smf(1, 480, [events]));
  await convertOnPage(page, [file]);
  // Each note sounds 1.25 s from every 1.5 s; the middle half second of it
  // is measured.
  const measured = await page.evaluate(async (count) => {
    const { parseScore } = await import('./score.js');
    const { renderBuffer } = await import('./player.js');
    const text = [...document.querySelectorAll('[data-role=score] pre.txt')].map((p) => p.textContent).join('');
    const buffer = await renderBuffer(parseScore(text), count * 1.5);
    const rate = buffer.sampleRate;
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    const power = (x, f) => {
      let re = 0, im = 0;
      const w = 2 * Math.PI * f / rate;
      for (let n = 0; n < x.length; ++n) {
        re += x[n] * Math.cos(w * n);
        im -= x[n] * Math.sin(w * n);
      }
      return re * re + im * im;
    };
    const out = [];
    for (let i = 0; i < count; ++i) {
      const from = Math.round((i * 1.5 + 0.4) * rate), length = Math.round(0.5 * rate);
      const x = new Float64Array(length);
      for (let n = 0; n < length; ++n) {
        x[n] = (left[from + n] + right[from + n]) * (0.5 - 0.5 * Math.cos(2 * Math.PI * n / (length - 1)));
      }
      let best = 0, bestPower = -1;
      for (let f = 360; f <= 540; f += 1) { const p = power(x, f); if (p > bestPower) { bestPower = p; best = f; } }
      for (const step of [0.1, 0.01]) {
        const centre = best;
        for (let f = centre - 10 * step; f <= centre + 10 * step; f += step) {
          const p = power(x, f);
          if (p > bestPower) { bestPower = p; best = f; }
        }
      }
      out.push(best);
    }
    return out;
  }, cases.length);
  const rows = [];
  cases.forEach(([what, value, cents], i) => {
    const wanted = 440 * Math.pow(2, cents / 1200);
    const off = 1200 * Math.log2(measured[i] / wanted);
    rows.push(`${what} ${measured[i].toFixed(2)} Hz (${wanted.toFixed(2)}, ${off >= 0 ? '+' : ''}${off.toFixed(1)} cents)`);
    check(Math.abs(off) < 5, `A4 ${what}: ${measured[i].toFixed(2)} Hz, the file asks ${wanted.toFixed(2)} Hz (${off.toFixed(1)} cents)`);
  });
  console.log('  pitch of a held A4, rendered offline: ' + rows.join('; '));
}

function shellQuote(word) {
  return /^[A-Za-z0-9_.,:+=@%\/-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

async function main() {
  const started = Date.now();
  reader = await import('../score.js');
  for (const [what, file] of [['page', path.join(options.site, 'index.html')], ['native program', options.zelk],
    ['chromium', options.chromium]]) {
    if (!fs.existsSync(file)) {
      console.error(`browser test: the ${what} is missing: ${file}`);
      process.exit(1);
    }
  }
  fs.mkdirSync(options.out, { recursive: true });
  // Scratch files stay inside the output folder: a run that is killed
  // leaves them there, and the next run clears them first.
  const scratch = path.join(options.out, 'scratch');
  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch);
  const log = [];
  const server = await serve(options.site, log);
  const origin = 'http://127.0.0.1:' + server.address().port;
  const outside = [];
  const proxy = await watchProxy(outside);
  await resetConnectLeavesTheProxyServing(proxy.address().port);
  outside.length = 0;
  const browser = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(['--disable-gpu', '--no-first-run',
      '--proxy-server=http://127.0.0.1:' + proxy.address().port, '--disable-component-update', '--no-pings',
      '--disable-domain-reliability', '--disable-background-networking', '--disable-sync', '--no-default-browser-check',
      '--disable-client-side-phishing-detection', '--disable-features=AutofillServerCommunication,NetworkTimeServiceQuerying,' +
      'OptimizationHints,Translate,MediaRouter,SigninInterceptBubble,DipsTtl']),
  });
  try {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(watchPlayer);
    await page.setViewport({ width: 1280, height: 900 });
    // Every request the page makes is logged; the browser sends whatever
    // is not for this machine to the watch proxy, which refuses it.
    const requests = [];
    page.on('request', (request) => requests.push(request.url()));
    page.on('workercreated', (w) => requests.push(w.url()));
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
    await page.goto(origin + '/', { waitUntil: 'load' });
    await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });
    check(await page.$eval('#app', (a) => a.dataset.state) === 'idle', 'the page starts idle');

    // The switches' help texts are the command line's.
    const help = spawnSync(options.zelk, ['-?'], { env: {}, timeout: 10000 }).stdout.toString().replace(/\r\n/g, '\n');
    for (const letter of ['D', 'W', 'M', 'V', '$']) {
      const line = help.split('\n').find((l) => l.startsWith('  -' + letter));
      const shown = await page.$eval(`[data-help="${letter}"]`, (s) => s.textContent);
      check(line && line.replace(/^ {2}-\S+\s+/, '') === shown, `help text of -${letter}: "${shown}"`);
    }
    // The footer's version is the program's.
    const version = spawnSync(options.zelk, ['--version'], { env: {}, timeout: 10000 }).stdout.toString().replace(/\r\n/g, '\n').trim();
    check(await page.$eval('#version', (v) => v.textContent) === version, 'the footer shows zelk --version');
    // Every control has a name a screen reader can say.
    const unlabelled = await page.evaluate(() => [...document.querySelectorAll('input, select, textarea, button, [tabindex]')]
      .filter((e) => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.getAttribute('aria-labelledby') && !e.textContent.trim())
      .map((e) => e.outerHTML.slice(0, 80)));
    check(unlabelled.length === 0, 'every control is labelled: ' + unlabelled.join(' '));

    const corpusDir = path.join(root, '..', 'shared', 'corpus');
    let corpus = [];
    if (fs.existsSync(corpusDir)) {
      corpus = fs.readdirSync(corpusDir).filter((f) => /\.mid$/i.test(f)).sort().map((f) => path.join(corpusDir, f));
    } else {
      console.log(`browser test: ${corpusDir} is absent: the corpus is skipped, generated files only`);
    }
    const generated = generatedFiles(scratch);
    const sets = !want('corpus') ? [] : options.quick ? [[], ['-D', '-W', '-M1', '-V', '-$']]
      : [[], ['-D'], ['-W'], ['-V'], ['-$'], ['-M0'], ['-M1'], ['-M2'], ['-M3'], ['-D', '-W', '-M1', '-V', '-$']];
    let conversions = 0;
    if (want('corpus')) {
      const failedFiles = new Set();
      for (const switches of sets) {
        const setStarted = Date.now();
        await setSwitches(page, switches);
        for (const file of corpus.concat(generated)) {
          const name = path.basename(file);
          const label = `${name} ${switches.join(' ') || '(no switches)'}`;
          const native = runNative(file, switches, scratch);
          const shown = await convertOnPage(page, [file]);
          ++conversions;
          const before = failures;
          const command = ['zelk'].concat(switches, [nameArgument(name)]).map(shellQuote).join(' ');
          check(shown.command === command, `${label}: command "${shown.command}"`);
          check(shown.exit === String(native.status), `${label}: exit status ${shown.exit}, command line ${native.status}`);
          check(shown.state === (native.status === 0 ? 'done' : 'failed'), `${label}: state ${shown.state}`);
          const diagnostic = decode(native.stderr) + decode(native.stdout);
          check(shown.diagnostic === diagnostic, `${label}: diagnostic ${JSON.stringify(shown.diagnostic)}, command line ${JSON.stringify(diagnostic)}`);
          if (native.score) {
            check(shown.name === native.score.name, `${label}: download name ${shown.name}, command line ${native.score.name}`);
            check(shown.bytes !== null && shown.bytes.sha256 === sha256(native.score.bytes) && shown.bytes.length === native.score.bytes.length,
              `${label}: downloaded bytes differ (${shown.bytes ? shown.bytes.length : 'none'} / ${native.score.bytes.length})`);
            const text = decode(native.score.bytes);
            check(shown.score.sha256 === sha256(Buffer.from(text.replace(/\r\n/g, '\n'))), `${label}: the score shown differs from the command line's`);
            const parsed = reader.parseScore(text);
            check(shown.notes === String(parsed.count), `${label}: roll has ${shown.notes} notes, the score ${parsed.count}`);
            check(shown.bars === parsed.bars.map((bar) => bar.tick).join(','), `${label}: the roll's bar lines`);
            check(shown.partial === (native.status !== 0), `${label}: partial mark ${shown.partial}`);
          } else {
            check(shown.bytes === null && shown.score.length === 0, `${label}: a score is shown where the command line wrote none`);
            check(!shown.boxes.roll && !shown.boxes.score, `${label}: no score, yet the roll or the score box is shown`);
          }
          if (native.status !== 0) failedFiles.add(name);
          if (failures > before) console.log(`  (${label})`);
        }
        console.log(`  switches ${switches.join(' ') || '(none)'}: ${((Date.now() - setStarted) / 1000).toFixed(1)} s ${JSON.stringify(timing)}`);
      }
      const expectedFailures = ['not-midi.mid', 'truncated.mid'];
      for (const name of expectedFailures) check(failedFiles.has(name), `${name} fails on the command line and the page`);

      // Several files at once: each is converted, the list switches between them.
      const batch = generated.slice(0, 3);
      await setSwitches(page, []);
      await convertOnPage(page, batch);
      await page.waitForFunction((n) => document.querySelectorAll('#files button:not([disabled])').length === n,
        { timeout: 60000 }, batch.length);
      const buttons = await page.$$('#files button');
      const before = await page.$eval('#app', (a) => a.dataset.run);
      await buttons[1].click();
      await waitForRun(page, before);
      check(await page.$eval('#app', (a) => a.dataset.file) === path.basename(batch[1]), 'the file list shows the second file');
    const batchStatus = await page.$eval('#status', (p) => p.textContent);
    check(!/Converting/.test(batchStatus) && batchStatus.startsWith(path.basename(batch[1]) + ': converted') &&
      batchStatus.endsWith(' 3 files: 3 converted, 0 not.'), 'the status after several files: ' + batchStatus);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(options.out, 'batch.png') });
    const accept = await page.$eval('input[type=file]', (i) => i.accept.split(','));
    check(['.mid', '.midi', '.kar', '.rmi'].every((x) => accept.includes(x)), 'the chooser takes every extension: ' + accept);

      // The screenshot: a song converted, a note hovered.
      const song = corpus.find((f) => path.basename(f) === 'keep_on_rolling.mid') || generated[0];
      await convertOnPage(page, [song]);
      await page.evaluate(() => window.scrollTo(0, 0));
      // The keyboard: the roll's cursor names a note and its score line.
      await page.focus('[data-role=roll]');
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('ArrowRight');
      const spoken = await page.$eval('#roll-note', (p) => p.textContent);
      check(/^Note 2 of \d+: track \d+, .*line \d+: /.test(spoken), 'the arrow keys name a note: ' + spoken);
      await page.keyboard.press('Enter');
      const selected = await page.evaluate(() => window.getSelection().toString());
      check(spoken.includes(selected.replace(/\t/g, '  ')) && selected.length > 0, 'Enter selects the note\'s line in the score: ' + selected);
      // Hover a note in the middle of the roll.
      const target = await page.evaluate(() => {
        const canvas = document.getElementById('roll-canvas');
        const r = canvas.getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height };
      });
      let hovered = false;
      for (let y = target.y + 20; y < target.y + target.h && !hovered; y += 3) {
        for (let x = target.x + target.w * 0.3; x < target.x + target.w * 0.5 && !hovered; x += 6) {
          await page.mouse.move(x, y);
          hovered = await page.$eval('#roll-tip', (t) => !t.hidden);
        }
      }
      check(hovered, 'hovering a note shows its score line');
    const hints = await page.evaluate(() => [...document.querySelectorAll('#roll-help span')].filter((e) => e.offsetWidth > 0).map((e) => e.textContent));
    check(hints.join() === 'Hover a note', 'a laptop is told to hover a note: ' + hints.join());
      const tipText = await page.$eval('#roll-tip', (t) => t.textContent);
      check(/^bar \d+, beat \d+, track \d+( “.*”)?: .+, o\d[a-g][+-]?\nline \d+: \d+ {2}/.test(tipText), 'the hover text names the bar and beat, the track, its instrument and key, and the score line: ' + tipText);
      await page.screenshot({ path: path.join(options.out, 'page.png') });
      if (options.screenshot) {
        await page.setViewport({ width: 1100, height: 1240 });
        await page.evaluate(() => window.dispatchEvent(new Event('resize')));
        await page.mouse.move(0, 0);
        hovered = false;
        const t2 = await page.evaluate(() => {
          const r = document.getElementById('roll-canvas').getBoundingClientRect();
          return { x: r.left, y: r.top, w: r.width, h: r.height };
        });
        for (let y = t2.y + 40; y < t2.y + t2.h && !hovered; y += 3) {
          for (let x = t2.x + t2.w * 0.35; x < t2.x + t2.w * 0.5 && !hovered; x += 6) {
            await page.mouse.move(x, y);
            hovered = await page.$eval('#roll-tip', (t) => !t.hidden);
          }
        }
        await page.screenshot({ path: options.screenshot });
        await page.setViewport({ width: 1280, height: 900 });
      }
      // A phone: nothing wider than the screen.
      // (A mobile viewport reloads the page: the song is converted again.)
      await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true });
      await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });
      await convertOnPage(page, [song]);
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      check(overflow <= 0, `the page fits a phone screen (${overflow} px too wide)`);
      await page.screenshot({ path: path.join(options.out, 'phone.png') });
    const phoneHints = await page.evaluate(() => [...document.querySelectorAll('#roll-help span')].filter((e) => e.offsetWidth > 0).map((e) => e.textContent));
    check(phoneHints.join() === 'Tap a note', 'a phone is told to tap a note: ' + phoneHints.join());
    const phoneText = await page.evaluate(() => ['drop-hint', 'play-help', 'status'].map((id) => document.getElementById(id).innerText).join(' '));
    check(!/drop|space bar/i.test(phoneText), 'a phone is not told to drop files or press the space bar: ' + phoneText);
      await page.evaluate(() => document.querySelector('[data-role=score]').scrollIntoView());
      await page.screenshot({ path: path.join(options.out, 'phone-score.png') });
      await page.setViewport({ width: 1280, height: 900 });
      await page.waitForFunction(() => document.getElementById('app').dataset.help === 'loaded', { timeout: 30000 });

      // A large file: converted off the page's thread, with a progress bar
      // while it runs, and still exactly the command line's score.
      if (options.genMidi) {
        const big = path.join(scratch, 'large0.mid');
        const r = spawnSync(options.genMidi, ['-s', '3000000', '-r', '3', path.join(scratch, 'large1.mid'), big],
          { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
        check(r.status === 0, 'gen_midi makes the large file');
        await page.evaluate(() => {
          window.progressSeen = false;
          const bar = document.getElementById('progress');
          new MutationObserver(() => { if (!bar.hidden) window.progressSeen = true; }).observe(bar, { attributes: true });
        });
        const native = runNative(big, [], scratch);
        const t = Date.now();
        const shown = await convertOnPage(page, [big]);
        const took = Date.now() - t;
        check(shown.bytes && shown.bytes.sha256 === sha256(native.score.bytes), 'the large file\'s score is the command line\'s');
        check(shown.notes === String(reader.parseScore(decode(native.score.bytes)).count), 'the large file\'s roll');
        const seen = await page.evaluate(() => window.progressSeen);
        check(seen || took < 300, `a progress bar while the large file converts (${took} ms)`);
        console.log(`  large file: ${fs.statSync(big).size} bytes, score ${native.score.bytes.length} bytes, ${took} ms on the page` +
          (seen ? ', progress shown' : ''));
        // The benchmark's 1 MB files: from the file's turn to the score on
        // screen, against the conversion and the reading of its notes.
        const one = path.join(scratch, 'mb1.mid'), zero = path.join(scratch, 'mb0.mid');
        spawnSync(options.genMidi, ['-s', '1000000', '-r', '3', one, zero], { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
        for (const f of [one, zero]) {
          await convertOnPage(page, [f]);
          const tm = await timingsOf(page);
          console.log(`  ${path.basename(f)}, ${fs.statSync(f).size} bytes: conversion ${tm.convert} ms, notes read ${tm.read} ms, ` +
            `result received ${tm.received} ms, score and roll on screen ${tm.screen} ms, all of the score ${tm.complete} ms`);
        }
      }
    }

    if (want('bars')) await barLines(page, scratch);
    if (want('legend')) {
      await legend(page, scratch);
      await manyTracks(page, scratch);
      const song = corpus.find((f) => path.basename(f) === 'keep_on_rolling.mid') || generatedFiles(scratch)[0];
      await darkTheme(page, song);
    }
    if (want('player')) {
      await player(page, scratch, requests, log, corpus);
      await longSong(page, scratch);
      if (options.genMidi) await largePlay(page, scratch);
    }
    if (want('mended')) await mended(page, scratch, pageErrors);
    if (want('editor')) await editor(page, scratch);
    if (want('editor')) await pageWide(page);
    if (want('editor')) await webMidi(browser, origin, scratch);
    if (want('pitch')) await pitch(page, scratch);

    const foreign = requests.filter((u) => !(u.startsWith(origin + '/') || u.startsWith('blob:' + origin + '/') || u.startsWith('data:')));
    check(foreign.length === 0, 'the page asked for what is not its own: ' + foreign.join(' '));
    check(requests.includes(origin + '/zelk/zelk.wasm'), 'the log holds the worker\'s requests too');
    // What reached the watch proxy and is not in the page's log is the
    // browser's own background traffic (its updater, its accounts
    // service), refused all the same.
    const fromPage = outside.filter((u) => requests.some((r) => r.startsWith(u.replace(/:443$/, ''))));
    check(fromPage.length === 0, 'the page\'s requests that left the machine: ' + fromPage.join(' '));
    const browserHosts = [...new Set(outside.map((u) => new URL(u).host))];
    if (browserHosts.length) console.log('  (the browser\'s own background requests, refused by the watch proxy: ' + browserHosts.join(', ') + ')');
    // The watch itself: a page without the zelk page's policy reaching out
    // is seen and refused.
    const probe = await browser.newPage();
    await probe.goto('http://zelk-probe.invalid/', { timeout: 10000 }).catch(() => null);
    await probe.close();
    check(outside.some((u) => u.includes('zelk-probe.invalid')), 'the watch proxy sees a request that leaves the machine');
    outside.length = 0;
    const own = new Set(log.map((u) => u.split('?')[0]));
    // (The program, its catalog and the WASI host are the npm package's, in zelk/.)
    for (const f of ['/', '/page.js', '/worker.js', '/score.js', '/roll.js', ...PARTS, '/player.js', '/style.css', '/zelk/index.js',
      '/zelk/core.js', '/zelk/wasi.js', '/zelk/zelk.wasm', '/zelk/zelk.dat', ...(want('player') ? PLAYER_FILES : [])]) {
      check(own.has(f), `the page loads ${f}`);
    }
    check(pageErrors.length === 0, 'errors in the page: ' + pageErrors.join(' | '));
    console.log(`browser test: ${conversions} conversions (${corpus.length} corpus files, ${generated.length} generated, ` +
      `${sets.length} switch sets), ${checks} checks, ${failures} failures, ${log.length} requests to the page's own server, ` +
      `${foreign.length} elsewhere; ${((Date.now() - started) / 1000).toFixed(1)} s; screenshots in ${options.out}`);
  } finally {
    await browser.close();
    server.close();
    proxy.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  process.exit(failures === 0 ? 0 : 1);
}

main().catch((e) => {
  console.error('browser test: ' + (e && e.stack ? e.stack : e));
  process.exit(1);
});
