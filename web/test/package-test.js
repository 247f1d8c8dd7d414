// The npm package zelk, as a user gets it: `npm pack` of the built package
// (BUILD_DIR/package, web/build.sh), the tarball installed into a fresh
// folder with nothing else, and there
// - `import { convert } from "zelk"` in Node converts every corpus file
//   under every switch set to the command line's bytes, and a file cut
//   short, a text and a bad option fail as the command line does (the
//   diagnostic as the error's message, the partial score); `toMidi` gives
//   every one of those scores back as `zelk --to-midi` does, and a bad
//   score fails as it does;
// - `require("zelk")` does the same from CommonJS;
// - its TypeScript types take a correct program and refuse a wrong one
//   (Debian's tsc);
// - a browser bundle of a program that imports it (Debian's esbuild)
//   converts in headless chromium as the command line does, asking for
//   nothing but its own files.
//
//   node web/test/package-test.js --package DIR --zelk NATIVE_ZELK --out DIR
//     [--chromium FILE] [--corpus DIR]
'use strict';

const { spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const path = require('path');

const options = {
  chromium: '/usr/bin/chromium',
  corpus: path.join(__dirname, '..', '..', '..', 'shared', 'corpus'),
};
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['package', 'zelk', 'out']) {
  if (!options[name]) throw new Error('usage: package-test.js --package DIR --zelk NATIVE_ZELK --out DIR');
  options[name] = path.resolve(options[name]);
}

let checks = 0;
let failures = 0;
function check(ok, what) {
  ++checks;
  if (!ok) {
    ++failures;
    console.log('FAIL: ' + what);
  }
}

function run(command, args, how = {}) {
  const done = spawnSync(command, args, { timeout: 300000, maxBuffer: 1 << 28, ...how });
  if (done.error) throw done.error;
  return done;
}

function must(command, args, how) {
  const done = run(command, args, how);
  if (done.status !== 0) {
    throw new Error(`${command} ${args.join(' ')}: exit status ${done.status}\n${done.stdout}${done.stderr}`);
  }
  return done.stdout.toString();
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The switch sets of scripts/compare.sh, as the command line's and as the
// package's options.
const SETS = [[], ['-D'], ['-W'], ['-V'], ['-D', '-W'], ['-M0'], ['-M1'], ['-M2'], ['-$'], ['-D', '-W', '-V', '-M0'],
  ['-D', '-W', '-V', '-M1', '-$']];
function optionsOf(switches) {
  const o = {};
  for (const s of switches) {
    if (s === '-D') o.direct = true;
    else if (s === '-W') o.longForm = true;
    else if (s === '-V') o.verbose = true;
    else if (s === '-$') o.trace = true;
    else o.modeMask = Number(s.slice(2));
  }
  return o;
}

// The command line on the file `name` in `dir`: the score on standard
// output, its diagnostic, its status. (The package takes a name without an
// extension as it is, as the command line takes it with a "." after it.)
function native(dir, name, switches) {
  const arg = path.basename(name).includes('.') ? name : name + '.';
  const done = run(options.zelk, [...switches, '--', arg, '-'], { cwd: dir, env: { PATH: '/usr/bin:/bin' } });
  const lines = done.stderr.toString().split('\n').filter((l) => l !== '');
  return { status: done.status, score: done.stdout, message: lines.length ? lines[lines.length - 1] : '' };
}

function main() {
  const started = Date.now();
  const out = options.out;
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });

  // The tarball: exactly the package's files, no dependencies.
  const packed = JSON.parse(must('npm', ['pack', '--json', '--pack-destination', out], { cwd: options.package }))[0];
  const tarball = path.join(out, packed.filename);
  const files = packed.files.map((f) => f.path).sort();
  check(JSON.stringify(files) === JSON.stringify(['LICENSE', 'README.md', 'core.js', 'index.cjs', 'index.d.ts', 'index.js',
    'node.js', 'package.json', 'wasi.js', 'zelk.dat', 'zelk.wasm']), 'the tarball holds ' + files.join(' '));
  const manifest = JSON.parse(fs.readFileSync(path.join(options.package, 'package.json'), 'utf8'));
  check(!manifest.dependencies && !manifest.peerDependencies && !manifest.optionalDependencies,
    'the package has dependencies');
  const version = /^project\(zelk VERSION ([^ )]+)/m.exec(fs.readFileSync(path.join(__dirname, '..', '..',
    'CMakeLists.txt'), 'utf8'))[1];
  check(manifest.version === version, `the package's version ${manifest.version} is not the project's ${version}`);
  console.log(`npm pack: ${packed.filename}, ${packed.size} bytes (${packed.unpackedSize} unpacked): ` +
    packed.files.map((f) => `${f.path} ${f.size}`).join(', '));

  // A fresh folder, the tarball installed into it, offline.
  const fresh = path.join(out, 'fresh');
  fs.mkdirSync(fresh);
  fs.writeFileSync(path.join(fresh, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  must('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error', tarball], { cwd: fresh });
  const installed = fs.readdirSync(path.join(fresh, 'node_modules')).filter((n) => !n.startsWith('.'));
  check(JSON.stringify(installed) === '["zelk"]', 'the install brought ' + installed.join(' '));

  // The corpus and a few files of its own, in one folder for both sides.
  const inputs = path.join(out, 'inputs');
  fs.mkdirSync(inputs);
  const corpus = fs.existsSync(options.corpus) ? fs.readdirSync(options.corpus).filter((n) => /\.(mid|midi|kar|rmi)$/i.test(n))
    : [];
  if (corpus.length === 0) console.log(`no corpus at ${options.corpus}: the package converts its own files only`);
  for (const name of corpus) fs.copyFileSync(path.join(options.corpus, name), path.join(inputs, name));
  const song = Buffer.from('MThd\0\0\0\x06\0\x01\0\x01\x01\xe0MTrk\0\0\0\x1e\0\xff\x03\x04Song' +
    '\0\x90\x3c\x64\x83\x60\x80\x3c\x40\0\x90\x40\x64\x83\x60\x80\x40\x40\0\xff\x2f\0', 'latin1');
  fs.writeFileSync(path.join(inputs, 'song.mid'), song);
  fs.writeFileSync(path.join(inputs, 'cut.mid'), song.subarray(0, song.length - 9));
  fs.writeFileSync(path.join(inputs, 'letter.txt'), 'not a song\n');
  fs.writeFileSync(path.join(inputs, 'no extension'), song);

  // Node, as a module: every file under every switch set.
  const jobs = [];
  for (const name of [...corpus, 'song.mid', 'cut.mid', 'letter.txt', 'no extension']) {
    for (const switches of SETS) jobs.push({ name, switches, options: { ...optionsOf(switches), name } });
  }
  // The way back: each score the command line wrote, and a bad one, as the
  // command line's --to-midi takes them.
  const back = [];
  for (const name of [...corpus, 'song.mid']) {
    SETS.forEach((switches, i) => {
      const scoreName = `${name}.${i}.zlk`;
      fs.writeFileSync(path.join(inputs, scoreName), native(inputs, name, switches).score);
      back.push({ name: scoreName });
    });
  }
  const bad = native(inputs, 'song.mid', []).score.toString('latin1').replace('(100)480,480', '(200)480,480');
  fs.writeFileSync(path.join(inputs, 'bad.zlk'), Buffer.from(bad, 'latin1'));
  back.push({ name: 'bad.zlk' });
  fs.writeFileSync(path.join(fresh, 'jobs.json'), JSON.stringify({ jobs, back }));
  fs.writeFileSync(path.join(fresh, 'esm.js'), `
import { convert, toMidi, ZelkError } from 'zelk';
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
const sha = (b) => createHash('sha256').update(b).digest('hex');
const { jobs, back } = JSON.parse(readFileSync('jobs.json', 'utf8'));
const outcome = async (call) => {
  try {
    return { status: 0, score: sha(await call()) };
  } catch (e) {
    return { status: e.status, message: e.message, isZelkError: e instanceof ZelkError,
      score: e.partial ? sha(e.partial) : sha(new Uint8Array(0)) };
  }
};
const results = [];
for (const job of jobs) {
  const bytes = readFileSync(process.argv[2] + '/' + job.name);
  results.push(await outcome(() => convert(bytes, job.options)));
}
const backResults = [];
for (const job of back) {
  const bytes = readFileSync(process.argv[2] + '/' + job.name);
  backResults.push(await outcome(() => toMidi(bytes, { name: job.name })));
}
// A score as text, and the round trip.
const song = readFileSync(process.argv[2] + '/song.mid');
const again = await convert(await toMidi(new TextDecoder().decode(await convert(song))));
const roundTrip = Buffer.from(again).equals(Buffer.from(await convert(song)));
// Bytes without a name: standard input, "-"; options it cannot take.
const cut = readFileSync(process.argv[2] + '/cut.mid');
const unnamed = await convert(cut).catch((e) => e.message);
const bad = [];
for (const o of [{ modeMask: 256 }, { modeMask: -1 }, { direct: 1 }, { colour: true }, { name: '' }]) {
  bad.push(await convert(cut, o).then(() => 'converted', (e) => e.constructor.name));
}
const notBytes = await convert('MThd').then(() => 'converted', (e) => e.constructor.name);
bad.push(await toMidi(new Uint8Array(0), { trace: true }).then(() => 'converted', (e) => e.constructor.name));
console.log(JSON.stringify({ results, backResults, roundTrip, unnamed, bad, notBytes }));
`);
  let t = Date.now();
  const esm = JSON.parse(must('node', ['esm.js', inputs], { cwd: fresh }));
  const nodeSeconds = (Date.now() - t) / 1000;
  let differences = 0;
  jobs.forEach((job, i) => {
    const want = native(inputs, job.name, job.switches);
    const got = esm.results[i];
    const same = got.status === want.status && got.score === sha(want.score) &&
      (want.status === 0 || (got.message === want.message && got.isZelkError));
    if (!same) {
      ++differences;
      if (differences <= 10) {
        console.log(`FAIL: ${job.name} ${job.switches.join(' ')}: the package gave ${JSON.stringify(got)}, the command` +
          ` line status ${want.status}, ${JSON.stringify(want.message)}`);
      }
    }
  });
  back.forEach((job, i) => {
    const done = run(options.zelk, ['--to-midi', '--', job.name, '-'], { cwd: inputs, env: { PATH: '/usr/bin:/bin' } });
    const lines = done.stderr.toString().split('\n').filter((l) => l !== '');
    const want = { status: done.status, score: done.stdout, message: lines.length ? lines[lines.length - 1] : '' };
    const got = esm.backResults[i];
    const same = got.status === want.status && (want.status === 0 ? got.score === sha(want.score)
      : got.message === want.message && got.isZelkError);
    if (!same) {
      ++differences;
      if (differences <= 10) {
        console.log(`FAIL: toMidi ${job.name}: the package gave ${JSON.stringify(got)}, the command line status` +
          ` ${want.status}, ${JSON.stringify(want.message)}`);
      }
    }
  });
  check(esm.backResults[back.length - 1].status === 1, 'toMidi took a bad score');
  check(esm.roundTrip, 'convert(toMidi(convert(song))) is not convert(song)');
  checks += jobs.length + back.length;
  failures += differences;
  const cutMessage = run(options.zelk, ['-', '-'], { input: fs.readFileSync(path.join(inputs, 'cut.mid')) })
    .stderr.toString().trim();
  check(esm.unnamed === cutMessage, `unnamed bytes: ${esm.unnamed}, the command line: ${cutMessage}`);
  check(JSON.stringify(esm.bad) === '["RangeError","RangeError","TypeError","TypeError","TypeError","TypeError"]',
    'options it cannot take: ' + esm.bad.join(' '));
  check(esm.notBytes === 'TypeError', 'a string as the MIDI file: ' + esm.notBytes);

  // The example of docs/javascript.md, as it stands, on song.mid.
  const doc = fs.readFileSync(path.join(__dirname, '..', '..', 'docs', 'javascript.md'), 'utf8');
  const example = /```js\n([^]*?)```/.exec(doc)[1];
  const exampleDir = path.join(fresh, 'example');
  fs.mkdirSync(exampleDir);
  fs.writeFileSync(path.join(fresh, 'example.mjs'), example);
  for (const name of ['song.mid', 'cut.mid']) {
    fs.copyFileSync(path.join(inputs, name), path.join(exampleDir, 'song.mid'));
    fs.rmSync(path.join(exampleDir, 'song.zlk'), { force: true });
    const done = run('node', ['../example.mjs'], { cwd: exampleDir });
    const want = native(inputs, name, []);
    if (name === 'song.mid') {
      check(done.status === 0 && fs.readFileSync(path.join(exampleDir, 'song.zlk')).equals(want.score),
        'the example of docs/javascript.md: ' + done.stderr);
    } else {
      check(done.status === 0 && done.stderr.toString() === want.message.replace('cut.mid', 'song.mid') + '\n',
        'the example of docs/javascript.md on a file cut short: ' + done.stderr);
    }
  }

  // CommonJS.
  fs.writeFileSync(path.join(fresh, 'cjs.cjs'), `
const zelk = require('zelk');
const fs = require('fs');
(async () => {
  const score = await zelk.convert(fs.readFileSync(process.argv[2] + '/song.mid'), { name: 'song.mid' });
  const failure = await zelk.convert(fs.readFileSync(process.argv[2] + '/cut.mid'), { name: 'cut.mid' }).catch((e) => e);
  const midi = await zelk.toMidi(score);
  console.log(JSON.stringify({ score: Buffer.from(score).toString('latin1'), midi: Buffer.from(midi).toString('latin1'),
    message: failure.message,
    isZelkError: failure instanceof zelk.ZelkError, isNotZelkError: new Error('x') instanceof zelk.ZelkError }));
})();
`);
  const cjs = JSON.parse(must('node', ['cjs.cjs', inputs], { cwd: fresh }));
  const songWant = native(inputs, 'song.mid', []);
  check(cjs.score === songWant.score.toString('latin1'), 'require("zelk"): a score not the command line\'s');
  const midiWant = run(options.zelk, ['--to-midi', '-', '-'], { input: songWant.score }).stdout;
  check(cjs.midi === midiWant.toString('latin1'), 'require("zelk"): toMidi not the command line\'s');
  check(cjs.message === native(inputs, 'cut.mid', []).message && cjs.isZelkError && !cjs.isNotZelkError,
    'require("zelk"): the failure ' + JSON.stringify(cjs));

  // TypeScript: a correct program compiles under --strict, a wrong one not.
  const tsc = ['--strict', '--noEmit', '--module', 'nodenext', '--moduleResolution', 'nodenext', '--target', 'es2022'];
  fs.writeFileSync(path.join(fresh, 'good.mts'), `
import { convert, toMidi, run, ZelkError, type ConvertOptions } from 'zelk';
const options: ConvertOptions = { direct: true, modeMask: 2, name: 'song.mid' };
export async function f(bytes: Uint8Array): Promise<string> {
  try {
    const score: Uint8Array = await convert(bytes, options);
    const help = await run(['-?']);
    const midi: Uint8Array = await toMidi(score, { name: 'song.zlk' });
    return new TextDecoder().decode(score) + help.status + (await toMidi('text')).length + midi.length;
  } catch (e) {
    if (e instanceof ZelkError) return e.message + e.status + (e.partial === null ? '' : e.partial.length);
    throw e;
  }
}
`);
  fs.writeFileSync(path.join(fresh, 'bad.mts'), `
import { convert } from 'zelk';
export const p = convert(new Uint8Array(0), { modeMask: '3' });
export const q = convert(new Uint8Array(0), { longform: true });
export const s: string = await convert(new Uint8Array(0));
export const r = toMidi(new Uint8Array(0), { direct: true });
`);
  if (spawnSync('tsc', ['--version']).status === 0) {
    const good = run('tsc', [...tsc, 'good.mts'], { cwd: fresh });
    check(good.status === 0, 'the types refuse a correct program: ' + good.stdout);
    const bad = run('tsc', [...tsc, 'bad.mts'], { cwd: fresh });
    const errors = (bad.stdout.toString().match(/error TS/g) || []).length;
    check(bad.status !== 0 && errors === 4, 'the types take a wrong program: ' + bad.stdout);
  } else {
    console.log('tsc not found (Debian\'s node-typescript): the types are not checked');
    failures += 1;
  }

  // A browser bundle, in headless chromium.
  const site = path.join(fresh, 'site');
  fs.mkdirSync(site);
  fs.writeFileSync(path.join(fresh, 'app.js'), `
import { convert, toMidi, ZelkError } from 'zelk';
window.convertBase64 = async (base64, options, back) => {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  try {
    const score = await (back ? toMidi(bytes, options) : convert(bytes, options));
    let s = '';
    for (const b of score) s += String.fromCharCode(b);
    return { status: 0, score: btoa(s) };
  } catch (e) {
    return { status: e.status, message: e.message, isZelkError: e instanceof ZelkError };
  }
};
window.ready = true;
`);
  must('esbuild', ['app.js', '--bundle', '--format=esm', '--platform=browser', '--outfile=site/app.js', '--log-level=error'],
    { cwd: fresh });
  const bundle = fs.readFileSync(path.join(site, 'app.js'), 'utf8');
  check(!bundle.includes('node:fs'), 'the browser bundle holds Node\'s file system module');
  // A bundle keeps the package's files beside it, where the package looks.
  for (const f of ['zelk.wasm', 'zelk.dat']) fs.copyFileSync(path.join(fresh, 'node_modules', 'zelk', f), path.join(site, f));
  fs.writeFileSync(path.join(site, 'index.html'), '<!doctype html><meta charset="utf-8"><title>zelk bundle</title>' +
    '<script type="module" src="app.js"></script>');
  t = Date.now();
  return browser(site, inputs, corpus).then((browserChecked) => {
    console.log(`package test: ${jobs.length} conversions and ${back.length} ways back in Node (${corpus.length} corpus` +
      ` files, ${SETS.length} switch sets,` +
      ` ${nodeSeconds.toFixed(1)} s), ${browserChecked} in chromium (${((Date.now() - t) / 1000).toFixed(1)} s); ${checks}` +
      ` checks, ${failures} failures; ${((Date.now() - started) / 1000).toFixed(1)} s`);
    process.exit(failures === 0 ? 0 : 1);
  });
}

async function browser(site, inputs, corpus) {
  const puppeteer = require('puppeteer-core');
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const file = path.join(site, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    const target = file.endsWith(path.sep) ? path.join(file, 'index.html') : file;
    if (!target.startsWith(site + path.sep) || !fs.existsSync(target) || !fs.statSync(target).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm' };
    res.writeHead(200, { 'Content-Type': types[path.extname(target)] || 'application/octet-stream' });
    res.end(fs.readFileSync(target));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = 'http://127.0.0.1:' + server.address().port;
  const chromium = await puppeteer.launch({
    executablePath: options.chromium,
    headless: true,
    args: (process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []).concat(['--disable-gpu', '--no-first-run',
      '--disable-component-update', '--disable-background-networking', '--disable-sync', '--no-default-browser-check']),
  });
  let checked = 0;
  try {
    const page = await chromium.newPage();
    const asked = [];
    page.on('request', (request) => asked.push(request.url()));
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(origin + '/', { waitUntil: 'load' });
    await page.waitForFunction(() => window.ready === true, { timeout: 30000 });
    const names = [...corpus, 'song.mid', 'cut.mid', 'letter.txt'];
    for (const name of names) {
      for (const switches of [[], ['-D', '-W', '-V', '-M1', '-$']]) {
        const bytes = fs.readFileSync(path.join(inputs, name)).toString('base64');
        const got = await page.evaluate((b, o) => window.convertBase64(b, o), bytes, { ...optionsOf(switches), name });
        const want = native(inputs, name, switches);
        ++checked;
        check(got.status === want.status && (want.status === 0 ? Buffer.from(got.score, 'base64').equals(want.score)
          : got.message === want.message && got.isZelkError),
        `the bundle in chromium on ${name} ${switches.join(' ')}: ${JSON.stringify(got).slice(0, 200)}`);
      }
    }
    for (const name of ['song.mid.0.zlk', 'song.mid.10.zlk', 'bad.zlk']) {
      const bytes = fs.readFileSync(path.join(inputs, name)).toString('base64');
      const got = await page.evaluate((b, o) => window.convertBase64(b, o, true), bytes, { name });
      const done = run(options.zelk, ['--to-midi', '--', name, '-'], { cwd: inputs });
      const message = done.stderr.toString().trim().split('\n').pop();
      ++checked;
      check(got.status === done.status && (done.status === 0 ? Buffer.from(got.score, 'base64').equals(done.stdout)
        : got.message === message && got.isZelkError), `toMidi in chromium on ${name}: ${JSON.stringify(got).slice(0, 200)}`);
    }
    check(errors.length === 0, 'errors in the page: ' + errors.join(' | '));
    check(asked.every((u) => u.startsWith(origin + '/')), 'the bundle asked for what is not its own: ' + asked.join(' '));
    check(requests.includes('/zelk.wasm') && requests.includes('/zelk.dat'), 'the bundle loads ' + requests.join(' '));
  } finally {
    await chromium.close();
    server.close();
  }
  return checked;
}

try {
  main().catch((e) => {
    console.log('FAIL: ' + (e.stack || e));
    process.exit(1);
  });
} catch (e) {
  console.log('FAIL: ' + (e.stack || e));
  process.exit(1);
}
