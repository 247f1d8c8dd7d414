// Every note accounted for: the notes that the page's score reader
// (web/score.js) takes from the score of a file equal the notes that an
// independent MIDI parser (midi-file, from npm) reads from the file itself.
//
// A note is (MML track, key, start tick, length in ticks, note-on velocity);
// the reader joins a held note's parts. From the MIDI file, each note-on
// (velocity above 0) is paired with the next note-off of its key and channel
// in its track (0x80, or 0x90 with velocity 0, running status applied); a
// format 1 or 2 file's track chunk n is MML track n, a format 0 file's
// channel c (0 to 15) MML track c + 2. Where the score cannot say the same by
// design, the note is counted under its kind of exception:
//   unreleased   no note-off before the end of its track: the score has it
//                sound to the track's end
//   retriggered  a second note-on of the key before the first one's
//                note-off: the score keeps one start and one end
//   no note-on   a note-off with no note-on before it: the score shows a note
//                from the time written so far to the note-off
//   length 0     note-on and note-off at one tick: the score's entry of
//                length 0 shows no note-on velocity
//   two channels the key sounding on two channels of one track at once: the
//                score has one slot per key
// A note of such a kind may still stand in the score as it is in the file
// (an unreleased note always does): the table gives, for each kind, its notes
// and how many of them the score gives otherwise. Anything else is a
// failure.
//
// usage: node web/test/roundtrip.js --zelk FILE [--gen-midi FILE] [--out DIR] [MIDI...]
// Without MIDI files: the corpus (../shared/corpus; skipped with a message
// where it is absent), fixtures made here, and two files of bench/gen_midi.
// Each file is converted with no switches and with all of them (-D -W -V -$),
// and the reader must find the same notes in both scores.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { parseMidi } = require('midi-file');
const { smf, END } = require('./smf.js');

const root = path.resolve(__dirname, '..', '..');
const options = { zelk: path.join(root, 'build', 'zelk'), genMidi: '', out: '', files: [] };
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  if (a === '--zelk') options.zelk = path.resolve(process.argv[++i]);
  else if (a === '--gen-midi') options.genMidi = path.resolve(process.argv[++i]);
  else if (a === '--out') options.out = path.resolve(process.argv[++i]);
  else if (a.startsWith('--')) { console.error('unknown option ' + a); process.exit(2); }
  else options.files.push(path.resolve(a));
}

// In this order: a note of several kinds counts under the first.
const KINDS = ['retriggered', 'two channels', 'no note-on', 'length 0', 'unreleased'];

// --- Fixtures --------------------------------------------------------------------

// Each fixture, with the exceptions it must show.
function fixtures(dir) {
  const list = [];
  const add = (name, bytes, expect, expectTempo) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    list.push({ file, expect, expectTempo: expectTempo || {} });
  };
  // Plain notes, a chord, held parts (a controller while keys sound),
  // running status and note-ons of velocity 0.
  add('plain.mid', smf(1, 480, [
    [[0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20], [0, ...END]],
    [[0, 0x90, 60, 100], [0, 64, 90], [240, 0xb0, 64, 127], [240, 0x90, 64, 0], [0, 60, 0],
      [0, 0x90, 67, 80], [480, 0x80, 67, 30], [0, ...END]],
  ]), {});
  // One of each exception.
  add('exceptions.mid', smf(1, 96, [[
    [0, 0x90, 60, 100], [96, 0x90, 60, 90], [96, 0x80, 60, 64],   // retriggered
    [0, 0x80, 62, 64],                                            // no note-on
    [96, 0x90, 64, 70], [0, 0x80, 64, 64],                        // length 0
    [0, 0x90, 65, 80], [48, 0x91, 65, 80], [48, 0x80, 65, 64], [48, 0x81, 65, 64], // two channels
    [0, 0x90, 67, 100], [96, ...END],                             // unreleased
  ]]), {
    retriggered: [2, 1], 'two channels': [2, 1], 'no note-on': [1, 1], 'length 0': [1, 1], unreleased: [1, 0],
  }, { default: [1, 0] });
  // Every kind of event the player sends: pitch bends over their whole
  // range (the centre, up, down, both ends; running status), controllers
  // in their short and long forms, programs, both pressures, on the
  // track's channel and on others, and tempo changes, two of them at one
  // tick.
  const bend = (delta, channel, value) => [delta, 0xe0 | channel, (value + 8192) & 0x7f, (value + 8192) >> 7];
  add('events.mid', smf(1, 480, [
    [[0, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20], [960, 0xff, 0x51, 0x03, 0x06, 0x1a, 0x80],
      [0, 0xff, 0x51, 0x03, 0x05, 0x16, 0x15], [960, 0xff, 0x51, 0x03, 0x0f, 0x42, 0x40], [0, ...END]],
    [[0, 0xc0, 19], [0, 0xb0, 7, 100], [0, 10, 0], [0, 11, 127], [0, 64, 127], [0, 1, 64], [0, 91, 40], [0, 93, 0],
      [0, 0x90, 69, 100], bend(0, 0, 0), bend(240, 0, 4096), bend(240, 0, -4096), bend(240, 0, 8191), bend(240, 0, -8192),
      [120, 0x70, 0x20], [120, 0x80, 69, 64], [0, 0xd0, 90], [0, 0x90, 72, 90], [60, 0xa0, 72, 33], [60, 0x80, 72, 64],
      [0, 0xb0, 64, 0], [0, 0xc1, 40], bend(0, 1, 1), bend(0, 1, -1), [0, 0xd1, 5], [0, 0xb1, 7, 1], [0, 0xb0, 100, 0],
      [0, 101, 0], [0, 6, 12], [0, 38, 0], [0, 0xb9, 0, 0], [0, 0xc9, 25], [480, ...END]],
    [[0, 0xc2, 127], bend(0, 2, 8000), [0, 0x92, 48, 80], [480, 0x82, 48, 0], [0, 0xa2, 48, 1], [0, 0xb2, 127, 0],
      [0, ...END]],
  ]), {}, { 'same tick': [1, 1] });
  // No tempo at all: the tempo map starts at the MIDI default.
  add('no-tempo.mid', smf(1, 96, [[[0, 0xe0, 0, 0x40], [0, 0x90, 60, 100], [96, 0x80, 60, 64], [0, ...END]]]), {},
    { default: [1, 0] });
  // Format 0: split by channel.
  add('format0.mid', smf(0, 96, [[
    [0, 0x90, 60, 100], [0, 0x99, 36, 120], [48, 0x89, 36, 0], [48, 0x80, 60, 64],
    [0, 0x95, 62, 50], [96, 0x85, 62, 64], [0, ...END],
  ]]), {}, { default: [1, 0] });
  return list;
}

// --- The notes of the MIDI file ------------------------------------------------------

function midiNotes(bytes) {
  const midi = parseMidi(bytes);
  const format = midi.header.format;
  const notes = [];
  const orphans = [];  // note-offs with no note-on: {track, key, tick}
  midi.tracks.forEach((events, index) => {
    let tick = 0;
    const open = new Map();  // channel * 128 + key -> [note]
    const sounding = new Map();  // MML track * 128 + key -> channels sounding
    for (const e of events) {
      tick += e.deltaTime;
      if (e.type === 'endOfTrack') break;
      if (e.type !== 'noteOn' && e.type !== 'noteOff') continue;
      const track = format === 0 ? e.channel + 2 : index + 1;
      const slot = e.channel * 128 + e.noteNumber;
      const list = open.get(slot) || [];
      const shared = track * 128 + e.noteNumber;
      if (e.type === 'noteOn') {
        const note = { track, key: e.noteNumber, start: tick, end: -1, velocity: e.velocity, kinds: new Set() };
        if (list.length > 0) {
          note.kinds.add('retriggered');
          for (const other of list) other.kinds.add('retriggered');
        }
        const channels = sounding.get(shared) || new Map();
        channels.set(e.channel, (channels.get(e.channel) || 0) + 1);
        sounding.set(shared, channels);
        if (channels.size > 1) {
          note.kinds.add('two channels');
          for (const [slotKey, others] of open) {
            if (slotKey % 128 === e.noteNumber) for (const other of others) other.kinds.add('two channels');
          }
        }
        list.push(note);
        open.set(slot, list);
        notes.push(note);
      } else if (list.length === 0) {
        orphans.push({ track, key: e.noteNumber, tick });
      } else {
        const note = list.shift();
        note.end = tick;
        const channels = sounding.get(shared);
        const left = channels.get(e.channel) - 1;
        if (left > 0) channels.set(e.channel, left); else channels.delete(e.channel);
      }
    }
    for (const list of open.values()) {
      for (const note of list) {
        note.end = tick;
        note.kinds.add('unreleased');
      }
    }
  });
  for (const n of notes) if (n.end === n.start) n.kinds.add('length 0');
  return { notes, orphans, format };
}

// --- The other events of the MIDI file ----------------------------------------------

// The kinds of channel events, by their MIDI status, as the player sends them.
const EVENT_KINDS = { 0xc0: 'program', 0xb0: 'controller', 0xe0: 'pitch bend', 0xd0: 'channel pressure', 0xa0: 'key pressure' };

// Every program change, controller, pitch bend (its 14-bit value, 0 to
// 16383), channel and key pressure: {track, channel, kind, a, b, tick};
// and the tempo changes {tick, micros}, of any track.
function midiEvents(bytes) {
  const midi = parseMidi(bytes);
  const format = midi.header.format;
  const events = [];
  const tempos = [];
  midi.tracks.forEach((list, index) => {
    let tick = 0;
    for (const e of list) {
      tick += e.deltaTime;
      if (e.type === 'endOfTrack') break;
      if (e.type === 'setTempo') { tempos.push({ tick, micros: e.microsecondsPerBeat }); continue; }
      let kind, a, b = 0;
      if (e.type === 'programChange') { kind = 0xc0; a = e.programNumber; }
      else if (e.type === 'controller') { kind = 0xb0; a = e.controllerType; b = e.value; }
      else if (e.type === 'pitchBend') { kind = 0xe0; a = e.value + 8192; }
      else if (e.type === 'channelAftertouch') { kind = 0xd0; a = e.amount; }
      else if (e.type === 'noteAftertouch') { kind = 0xa0; a = e.noteNumber; b = e.amount; }
      else continue;
      events.push({ track: format === 0 ? e.channel + 2 : index + 1, channel: e.channel, kind, a, b, tick });
    }
  });
  return { events, tempos };
}

// What the player sends of the score: the timeline's events other than
// notes, and the tempo map it times them by ({tick, micros} from tick 0).
function playerEvents(parsed, timeline) {
  const events = [];
  const song = timeline(parsed);
  for (let i = 0; i < song.count; ++i) {
    const item = song.item(i);
    if (!(item.status in EVENT_KINDS)) continue;
    events.push({ track: item.track, channel: item.channel, kind: item.status, a: item.a, b: item.b, tick: item.tick });
  }
  return { events, tempos: song.tempo.points.map((p) => ({ tick: p.tick, micros: p.micros })) };
}

const eventKey = (e) => e.track + ':' + e.channel + ':' + e.kind.toString(16) + ':' + e.a + ':' + e.b + ':' + e.tick;

// The kinds of tempo events that the tempo map cannot hold as they are:
//   same tick    a second (third ...) tempo change at one tick: the map has
//                one tempo a tick, the file's last in score order
//   default      no tempo at tick 0: the map starts at the MIDI default,
//                500,000 microseconds a quarter note (120 a minute)
const TEMPO_KINDS = ['same tick', 'default'];

// Gives {kind: {events, matched, missing: [event], extra: [event],
// exceptions: {name: [events, given otherwise]}}}: each event of the file
// found in what the player sends (by track, channel, value and tick), and
// what the player sends that the file does not hold.
function compareEvents(reference, sent) {
  const result = {};
  for (const kind of [...Object.values(EVENT_KINDS), 'tempo']) {
    result[kind] = { events: 0, matched: 0, missing: [], extra: [], exceptions: {} };
  }
  const left = new Map();
  for (const o of sent.events) left.set(eventKey(o), (left.get(eventKey(o)) || []).concat([o]));
  for (const r of reference.events) {
    const b = result[EVENT_KINDS[r.kind]];
    ++b.events;
    const l = left.get(eventKey(r));
    if (l && l.length > 0) { l.pop(); ++b.matched; } else b.missing.push(r);
  }
  for (const l of left.values()) for (const o of l) result[EVENT_KINDS[o.kind]].extra.push(o);
  // Tempo: one value a tick, which must be one the file gives at that tick.
  const t = result.tempo;
  for (const kind of TEMPO_KINDS) t.exceptions[kind] = [0, 0];
  const byTick = new Map();
  for (const r of reference.tempos) byTick.set(r.tick, (byTick.get(r.tick) || []).concat([r.micros]));
  const map = new Map(sent.tempos.map((p) => [p.tick, p.micros]));
  for (const [tick, values] of byTick) {
    t.events += values.length;
    const got = map.get(tick);
    if (got === undefined || !values.includes(got)) { t.missing.push({ tick, micros: values }); continue; }
    ++t.matched;
    if (values.length > 1) {
      t.exceptions['same tick'][0] += values.length - 1;
      t.exceptions['same tick'][1] += values.length - 1;
    }
    map.delete(tick);
  }
  if (map.get(0) === 500000 && !byTick.has(0)) {
    t.exceptions.default[0] += 1;
    map.delete(0);
  }
  for (const [tick, micros] of map) t.extra.push({ tick, micros });
  return result;
}

// --- The comparison --------------------------------------------------------------------

const noteKey = (n) => n.track + ':' + n.key + ':' + n.start + ':' + (n.end - n.start) + ':' + n.velocity;

function scoreNotes(parsed) {
  const n = parsed.notes;
  const out = [];
  for (let i = 0; i < parsed.count; ++i) {
    out.push({ track: n.track[i], key: n.key[i], start: n.start[i], end: n.end[i], velocity: n.velocity[i] });
  }
  return out;
}

// Gives {notes, matched, kinds: {kind: [notes, not matched]}, unexplained:
// [text]}.
function compare(reference, fromScore) {
  const left = new Map();
  for (const s of fromScore) {
    const k = noteKey(s);
    left.set(k, (left.get(k) || 0) + 1);
  }
  const result = { notes: reference.notes.length, matched: 0, kinds: {}, unexplained: [] };
  for (const kind of KINDS) result.kinds[kind] = [0, 0];
  const count = (kind, matched) => {
    result.kinds[kind][0] += 1;
    if (!matched) result.kinds[kind][1] += 1;
  };
  // Plain notes first, so that a note of an exception never takes the
  // place of one.
  const flagged = [];
  for (const r of reference.notes) {
    const k = noteKey(r);
    if (r.kinds.size > 0) {
      flagged.push(r);
    } else if (left.get(k) > 0) {
      left.set(k, left.get(k) - 1);
      ++result.matched;
    } else {
      result.unexplained.push('no such note in the score: ' + k);
    }
  }
  for (const r of flagged) {
    const k = noteKey(r);
    const kind = KINDS.find((x) => r.kinds.has(x));
    const matched = left.get(k) > 0;
    if (matched) {
      left.set(k, left.get(k) - 1);
      ++result.matched;
    }
    count(kind, matched);
  }
  for (let i = 0; i < reference.orphans.length; ++i) count('no note-on', false);
  // What is left of the score must stand where an exception or a note-off
  // without a note-on is: on its key in its track.
  const excused = new Set(flagged.map((r) => r.track + ':' + r.key));
  for (const o of reference.orphans) excused.add(o.track + ':' + o.key);
  for (const [k, n] of left) {
    if (n === 0) continue;
    const [track, key] = k.split(':');
    if (!excused.has(track + ':' + key)) result.unexplained.push('not in the MIDI file: ' + k + (n > 1 ? ' (' + n + ' times)' : ''));
  }
  return result;
}

function convert(file, switches, scratch) {
  const dir = fs.mkdtempSync(path.join(scratch, 'run-'));
  const name = 'in.mid';
  fs.copyFileSync(file, path.join(dir, name));
  const r = spawnSync(options.zelk, switches.concat([name]), { cwd: dir, env: {}, stdio: ['ignore', 'ignore', 'pipe'] });
  const scoreFile = path.join(dir, 'in.zlk');
  const bytes = fs.existsSync(scoreFile) ? fs.readFileSync(scoreFile) : null;
  fs.rmSync(dir, { recursive: true, force: true });
  return { status: r.status, bytes, stderr: String(r.stderr) };
}

// Adds one file's tallies to the totals.
function addUp(total, notes, events, format) {
  ++total.files;
  total.notes += notes.notes;
  total.matched += notes.matched;
  if (format === 0) total.format0 += notes.notes;
  for (const kind of KINDS) {
    total.kinds[kind] = total.kinds[kind] || [0, 0];
    total.kinds[kind][0] += notes.kinds[kind][0];
    total.kinds[kind][1] += notes.kinds[kind][1];
  }
  for (const [kind, r] of Object.entries(events)) {
    const t = (total.events[kind] = total.events[kind] || { events: 0, matched: 0, exceptions: {} });
    t.events += r.events;
    t.matched += r.matched;
    for (const [x, [n, otherwise]] of Object.entries(r.exceptions)) {
      t.exceptions[x] = t.exceptions[x] || [0, 0];
      t.exceptions[x][0] += n;
      t.exceptions[x][1] += otherwise;
    }
  }
}

function report(title, total) {
  console.log('roundtrip, ' + title + ': ' + total.files + ' files, ' + total.notes + ' notes in the MIDI files, ' + total.matched + ' matched');
  console.log('  of them in format 0 files, split by channel: ' + total.format0);
  console.log('  kind of exception: notes, of them given otherwise by the score');
  for (const kind of KINDS) console.log('  ' + kind + ': ' + (total.kinds[kind] || [0, 0]).join(', '));
  console.log('  the other events the player sends: events in the MIDI files, matched (track, tick, channel, value)');
  for (const [kind, t] of Object.entries(total.events)) {
    const x = Object.entries(t.exceptions).map(([k, [n, o]]) => k + ' ' + n + ' (' + o + ' given otherwise)').join(', ');
    console.log('  ' + kind + ': ' + t.events + ', ' + t.matched + (x ? '; ' + x : ''));
  }
}

async function main() {
  const { parseScore } = await import('../score.js');
  const { timeline } = await import('../player.js');
  const { decodeText } = await import('../wasi.js');
  const scratch = fs.mkdtempSync(path.join(options.out || os.tmpdir(), 'roundtrip-'));
  let failures = 0;
  const fail = (text) => { ++failures; console.log('FAIL: ' + text); };

  let inputs = options.files.map((file) => ({ file, expect: null }));
  if (inputs.length === 0) {
    const corpus = path.join(root, '..', 'shared', 'corpus');
    if (fs.existsSync(corpus)) {
      for (const f of fs.readdirSync(corpus).sort()) if (/\.midi?$/i.test(f)) inputs.push({ file: path.join(corpus, f), expect: null, corpus: true });
    } else {
      console.log('roundtrip: ' + corpus + ' is absent: the corpus is skipped');
    }
    inputs = inputs.concat(fixtures(scratch));
    if (options.genMidi) {
      const one = path.join(scratch, 'generated1.mid'), zero = path.join(scratch, 'generated0.mid');
      const r = spawnSync(options.genMidi, ['-s', '120000', '-r', '7', one, zero], { stdio: ['ignore', 'ignore', 'inherit'] });
      if (r.status !== 0) fail('gen_midi runs');
      inputs.push({ file: one, expect: null }, { file: zero, expect: null });
    }
  }

  const total = { files: 0, notes: 0, matched: 0, kinds: {}, format0: 0, events: {} };
  const corpusTotal = { files: 0, notes: 0, matched: 0, kinds: {}, format0: 0, events: {} };
  let failedFiles = 0;
  for (const input of inputs) {
    const failuresBefore = failures;
    const name = path.basename(input.file);
    const bytes = fs.readFileSync(input.file);
    const reference = midiNotes(bytes);
    const referenceEvents = midiEvents(bytes);
    let first = null;
    let firstEvents = null;
    for (const switches of [[], ['-D', '-W', '-V', '-$']]) {
      const run = convert(input.file, switches, scratch);
      if (run.status !== 0 || !run.bytes) {
        fail(name + ' ' + switches.join(' ') + ': zelk exits ' + run.status + ': ' + run.stderr.trim());
        continue;
      }
      const parsed = parseScore(decodeText(run.bytes).text);
      const result = compare(reference, scoreNotes(parsed));
      const ev = compareEvents(referenceEvents, playerEvents(parsed, timeline));
      for (const [kind, r] of Object.entries(ev)) {
        for (const m of r.missing.slice(0, 3)) fail(name + ' ' + switches.join(' ') + ': ' + kind + ' not sent: ' + JSON.stringify(m));
        for (const m of r.extra.slice(0, 3)) fail(name + ' ' + switches.join(' ') + ': ' + kind + ' not in the file: ' + JSON.stringify(m));
      }
      for (const u of result.unexplained.slice(0, 5)) fail(name + ' ' + switches.join(' ') + ': ' + u);
      if (first === null) {
        first = result;
        firstEvents = ev;
      } else if (JSON.stringify(first) !== JSON.stringify(result)) {
        fail(name + ': the scores with and without switches give other notes');
      } else if (JSON.stringify(firstEvents) !== JSON.stringify(ev)) {
        fail(name + ': the scores with and without switches give other events');
      }
    }
    if (first && input.expect) {
      for (const kind of KINDS) {
        const want = (input.expect[kind] || [0, 0]).join(' ');
        if (first.kinds[kind].join(' ') !== want) fail(name + ': ' + kind + ' ' + first.kinds[kind].join(' ') + ', expected ' + want);
      }
    }
    if (firstEvents && input.expect) {
      for (const kind of TEMPO_KINDS) {
        const want = (input.expectTempo[kind] || [0, 0]).join(' ');
        const got = firstEvents.tempo.exceptions[kind].join(' ');
        if (got !== want) fail(name + ': tempo ' + kind + ' ' + got + ', expected ' + want);
      }
    }
    if (failures > failuresBefore) ++failedFiles;
    if (!first) continue;
    for (const t of input.corpus ? [total, corpusTotal] : [total]) addUp(t, first, firstEvents, reference.format);
  }
  fs.rmSync(scratch, { recursive: true, force: true });

  if (corpusTotal.files > 0) report('the corpus', corpusTotal);
  report('every file', total);
  console.log('roundtrip: ' + (inputs.length - failedFiles) + ' passed, ' + failedFiles + ' failed');
  process.exit(failures > 0 ? 1 : 0);
}

main().catch((e) => { console.error(e); process.exit(1); });
