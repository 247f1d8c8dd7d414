// The score reader: what the piano roll draws and the player plays, read
// from the score's own text. The worker, the page, the player and the tests
// import it.
//
// Body lines begin with the MML track number and a tab. Of the body, the
// reader takes (with -$, byte and note trace entries such as "[Read:$90]"
// or "[Noteon:60]" may stand before any of them; with -V a comment
// "\t; @G..." may follow a controller):
//   a note entry     "o4c  (100)480,480", "o4c  (100, 64)0,240" (step, gate);
//                    with -D the head is "!  60" instead of "o4c ";
//   a held note      gate 0: "o4c  (100,  0)240,0", still sounding; its
//                    remainder is the next entry of the same key in the track;
//   a note of length 0, mark "*": "o4c * 240" or "o4c *( 30)240" (step only);
//   a rest           "R480" (the opening rest of a track: " R480");
//   a bar line       "\t\t\t; Meas   2", after the item that reached it, or
//                    "\t\t\t; Meas   3 ... 10001: 9999 comments left out";
//   the channel      "@Z  1";
//   commands         "@  5" program, "@C 10" channel pressure, "@B    0"
//                    pitch bend, "V100" "P 64" "W127" volume, panpot and
//                    expression, "@G 64,127" any controller, "o4c!( 50)" or
//                    "!! 60( 50)" key pressure, "${NAME:value}" the long
//                    forms, "@{TEMPO-M:500000} ; T120", "@{BEAT:3/4,24,8}";
//   the end          "@E".
// The step of every entry and rest is the time to the next item, so the
// running sum of steps and rests is the time of each line.
//
// Bar lines. A measure comment follows the item whose step or rest reaches
// the bar line, so the comment's place is not the bar's tick. The tick is
// worked out the way the comments were counted: every track starts one
// measure before its first bar line, each step and rest moves it on, each
// comment begins the measure it names and moves the next bar line on by the
// measure length then in force, division * 4 * numerator / unit. That length
// is 4/4 until a time-signature command of the body says otherwise, and a
// command keeps its effect in the tracks that follow it in the score (the
// time signature of the song block, "#BEAT", is the one the first track
// started with and was not written in the body, so it changes no bar line).
// A measure's tick is taken from the first track in the score that names it.

const TRACE_LEAD = /^(?:\[(?:Read:\$[0-9A-F]{2}|Delta:\d+|Noteon:\d+|Noteoff:\d+)\])+/;
const TRACE_TAIL = /(?:\[(?:Read:\$[0-9A-F]{2}|Delta:\d+|Noteon:\d+|Noteoff:\d+)\])+$/;
const NOTE_NAMED = /^o(-?\d+)([a-g])([ +-])([ *])(?:\(\s*(\d+)(?:,\s*(\d+))?\)| )(\d+)(?:,(\d+))?$/;
const NOTE_DIRECT = /^!([ *])\s*(\d+)(?:\(\s*(\d+)(?:,\s*(\d+))?\)| )(\d+)(?:,(\d+))?$/;
const REST = /^ ?R(\d+)$/;
const MEASURE = /^\t\t\t; Meas +(-?\d+)(?: \.\.\. (-?\d+): (\d+) comments left out)?$/;
const TRACK_NAME = /^@\{TRACK-NAME:"(.*)"\}$/;
const TRACK_START = '@%0 @Q0 Q0 L0,0 L*0 L!0 O3 U64 @[3 @]3 @<+1 @>-1';
const PITCH_CLASS = { c: 0, d: 2, e: 4, f: 5, g: 7, a: 9, b: 11 };
const CHANNEL = /^@Z\s*(\d+)$/;
const TEMPO = /^@\{TEMPO-M:(\d+)\}/;
const BEAT = /^@\{BEAT:(\d+)\/(\d+),/;
const SHORT = /^(@C|@B|@G|@|V|P|W)\s*(-?\d+)(?:,\s*(\d+))?$/;
const LONG = /^\$\{([A-Z0-9-]+):\s*(-?\d+)?(?:,\s*(\d+))?\}$/;
const KEY_PRESSURE = /^(?:o(-?\d+)([a-g])([ +-])|!!\s*(\d+))!?\(\s*(\d+)\)$/;
const DIRECTIVE_DIVISION = /^#DIVISION\t(-?\d+)$/;
const DIRECTIVE_TEMPO = /^#TEMPO-M\t(\d+)$/;

// The controllers the score names by their long names.
const CONTROLLERS = {
  'BANK-SELECT-MSB': 0, MODULATION: 1, 'BREATH-CONTROL': 2, 'FOOT-CONTROL': 4, 'PORTAMENTO-TIME': 5,
  'DATA-ENTRY-MSB': 6, VOLUME: 7, 'BALANCE-CONTROL': 8, PANPOT: 10, EXPRESSION: 11, 'BANK-SELECT-LSB': 32,
  'MODULATION-DEPTH-LSB': 33, 'BREATH-CONTROL-LSB': 34, 'FOOT-CONTROL-LSB': 36, 'PORTAMENTO-TIME-LSB': 37,
  'DATA-ENTRY-LSB': 38, 'VOLUME-LSB': 39, 'BALANCE-CONTROL-LSB': 40, 'PANPOT-LSB': 42, 'EXPRESSION-LSB': 43,
  'HOLD-1': 64, PORTAMENTO: 65, SOSTENUTO: 66, 'SOFT-PEDAL': 67, 'HOLD-2': 69, 'REVERB-DEPTH': 91,
  'TREMOLO-DEPTH': 92, 'CHORUS-DEPTH': 93, 'EFFECT4-DEPTH': 94, 'EFFECT5-DEPTH': 95, 'DATA-INCREMENT': 96,
  'DATA-DECREMENT': 97, 'NRPN-LSB': 98, 'NRPN-MSB': 99, 'RPN-LSB': 100, 'RPN-MSB': 101, 'ALL-SOUND-OFF': 120,
  'RESET-ALL-CONTROLERS': 121, 'LOCAL-CONTROL': 122, 'ALL-NOTE-OFF': 123, 'OMNI-MODE-OFF': 124,
  'OMNI-MODE-ON': 125, 'MONO-MODE-ON': 126, 'POLY-MODE-ON': 127,
};

// Kinds of the channel events the player sends, by their MIDI status.
export const PROGRAM = 0xc0, CONTROL = 0xb0, BEND = 0xe0, CHANNEL_PRESSURE = 0xd0, KEY_PRESSURE_EVENT = 0xa0;
const NOTE_OFF = 0x80, NOTE_ON = 0x90;

class Column {
  constructor(Type) { this.Type = Type; this.data = new Type(1024); this.length = 0; }
  push(value) {
    if (this.length === this.data.length) {
      const grown = new this.Type(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.length++] = value;
  }
  done() { return this.data.slice(0, this.length); }
}

function columns(spec) {
  const out = {};
  for (const [name, Type] of Object.entries(spec)) out[name] = new Column(Type);
  return out;
}

function done(cols) {
  const out = {};
  for (const [name, col] of Object.entries(cols)) out[name] = col.done();
  return out;
}

// A channel command's body to [kind, a, b], or null.
function channelCommand(body) {
  let m = SHORT.exec(body);
  if (m) {
    const v = +m[2];
    switch (m[1]) {
      case '@': return [PROGRAM, v & 127, 0];
      case '@C': return [CHANNEL_PRESSURE, v & 127, 0];
      case '@B': return [BEND, (v + 8192) & 16383, 0];
      case '@G': return m[3] === undefined ? null : [CONTROL, v & 127, +m[3] & 127];
      case 'V': return [CONTROL, 7, v & 127];
      case 'P': return [CONTROL, 10, v & 127];
      case 'W': return [CONTROL, 11, v & 127];
    }
  }
  if ((m = LONG.exec(body))) {
    const name = m[1];
    const v = m[2] === undefined ? 0 : +m[2];
    if (name === 'PROGRAM-CHANGE') return [PROGRAM, v & 127, 0];
    if (name === 'CHANNEL-PRESSURE') return [CHANNEL_PRESSURE, v & 127, 0];
    if (name === 'PITCH-BEND') return [BEND, (v + 8192) & 16383, 0];
    if (name === 'CONTROL-CHANGE') return m[3] === undefined ? null : [CONTROL, v & 127, +m[3] & 127];
    if (name in CONTROLLERS) return [CONTROL, CONTROLLERS[name], v & 127];
    return null;
  }
  if ((m = KEY_PRESSURE.exec(body))) {
    const key = m[4] !== undefined ? +m[4] : (+m[1] + 1) * 12 + PITCH_CLASS[m[2]] + (m[3] === '+' ? 1 : m[3] === '-' ? -1 : 0);
    if (key >= 0 && key <= 127) return [KEY_PRESSURE_EVENT, key, +m[5] & 127];
  }
  return null;
}

// text: the score, decoded. Gives
//   notes: {track, key, velocity, channel, start, end, line, endLine} as typed
//     arrays (lines count from 1; endLine is the line of a joined remainder,
//     else 0), and count;
//   events: the channel commands {track, channel, kind, a, b, tick, line};
//   tracks: [{number, name, notes, end}];
//   bars: [{measure, tick, unit, line}] in measure order, and runs: the
//     measures a bounded run of comments leaves out, [{measure, count, tick,
//     length, line}] (measure: the first of them);
//   tempos: [{tick, micros}] in tick order (micros per quarter note; the
//     song block's tempo at tick 0 first);
//   division, end: the last tick, lines;
//   keyNames: key -> the name the score gives it ("o4c+", or "60" with -D),
//     for the keys its notes use.
export function parseScore(text) {
  const notes = columns({
    track: Uint16Array, key: Uint8Array, velocity: Uint8Array, channel: Uint8Array,
    start: Float64Array, end: Float64Array, line: Uint32Array, endLine: Uint32Array,
  });
  const events = columns({
    // a holds a pitch bend's 14-bit value (0 to 16383, the centre 8192).
    track: Uint16Array, channel: Uint8Array, kind: Uint8Array, a: Uint16Array, b: Uint8Array,
    tick: Float64Array, line: Uint32Array,
  });
  const tracks = new Map();
  const barsByMeasure = new Map();
  const runs = [];
  const tempos = [];
  const keyNames = [];  // key -> its name as the score writes it, the first time
  let division = 480;
  let beats = 4, unit = 4;
  const measureLength = () => (unit > 0 ? Math.trunc(division * 4 * beats / unit) : 0);
  let current = null;
  let lineNumber = 0;
  let songEnd = 0;
  let from = 0;
  const addBar = (measure, tick, line) => {
    if (!barsByMeasure.has(measure)) barsByMeasure.set(measure, { measure, tick, unit, line });
  };
  while (from <= text.length) {
    let to = text.indexOf('\n', from);
    if (to < 0) to = text.length;
    const start = from;
    const end = to > from && text.charCodeAt(to - 1) === 13 ? to - 1 : to;
    from = to + 1;
    ++lineNumber;
    // The MML track number and a tab, else a line of the song block.
    let number = 0;
    let at = start;
    for (; at < end && at - start <= 5; ++at) {
      const d = text.charCodeAt(at) - 48;
      if (d < 0 || d > 9) break;
      number = number * 10 + d;
    }
    if (at === start || at - start > 5 || at >= end || text.charCodeAt(at) !== 9) {
      let m;
      if (!current) {
        const raw = text.slice(start, end);
        if ((m = DIRECTIVE_DIVISION.exec(raw))) division = +m[1];
        else if ((m = DIRECTIVE_TEMPO.exec(raw)) && +m[1] > 0) tempos.push({ tick: 0, micros: +m[1] });
      }
      continue;
    }
    let body = text.slice(at + 1, end);
    // Trace entries stand only before and after a line's text.
    if (body.charCodeAt(0) === 91) body = body.replace(TRACE_LEAD, '');
    if (body.charCodeAt(body.length - 1) === 93) body = body.replace(TRACE_TAIL, '');
    if (body === TRACK_START) {
      current = {
        number, name: '', notes: 0, end: 0, time: 0, open: new Map(), channel: 0,
        barOffset: -measureLength(), header: true,
      };
      tracks.set(number, current);
      continue;
    }
    if (!current || current.number !== number) continue;
    const header = current.header;
    current.header = false;
    let m;
    if ((m = REST.exec(body))) {
      current.time += +m[1];
      current.barOffset += +m[1];
    } else if ((m = MEASURE.exec(body))) {
      if (header) {
        // The track header's comment for measure 1, at tick 0.
        addBar(+m[1], 0, lineNumber);
      } else if (m[2] === undefined) {
        addBar(+m[1], current.time - current.barOffset, lineNumber);
        current.barOffset -= measureLength();
      } else {
        const count = +m[3];
        const length = measureLength();
        runs.push({ measure: +m[1], count, tick: current.time - current.barOffset, length, line: lineNumber });
        addBar(+m[1], current.time - current.barOffset, lineNumber);
        current.barOffset -= count * length;
      }
    } else if ((m = NOTE_NAMED.exec(body)) || (m = NOTE_DIRECT.exec(body))) {
      let k, mark, on, step, gate;
      if (m.length === 9) {
        k = (+m[1] + 1) * 12 + PITCH_CLASS[m[2]] + (m[3] === '+' ? 1 : m[3] === '-' ? -1 : 0);
        mark = m[4]; on = m[5]; step = +m[7]; gate = m[8];
      } else {
        k = +m[2]; mark = m[1]; on = m[3]; step = +m[5]; gate = m[6];
      }
      const zeroLength = mark === '*';
      if (zeroLength === (gate === undefined) && k >= 0 && k <= 127) {
        if (keyNames[k] === undefined) keyNames[k] = m.length === 9 ? 'o' + m[1] + m[2] + m[3].trim() : String(k);
        const t = current.time;
        const length = zeroLength ? 0 : +gate;
        const held = !zeroLength && length === 0;
        const open = current.open.get(k);
        if (open !== undefined) {
          // The remainder of a held note: the note goes on to its end.
          notes.end.data[open] = t + length;
          notes.endLine.data[open] = lineNumber;
          if (!held) current.open.delete(k);
        } else {
          notes.track.push(number);
          notes.key.push(k);
          notes.velocity.push(zeroLength ? 0 : Math.min(127, +on));
          notes.channel.push(current.channel);
          notes.start.push(t);
          notes.end.push(t + length);
          notes.line.push(lineNumber);
          notes.endLine.push(0);
          current.notes += 1;
          if (held) current.open.set(k, notes.start.length - 1);
        }
        current.time = t + step;
        current.barOffset += step;
      }
    } else if (body === '@E') {
      // A note still held at the end of its track sounds to the end.
      for (const index of current.open.values()) notes.end.data[index] = Math.max(notes.end.data[index], current.time);
      current.open.clear();
      current.end = current.time;
      songEnd = Math.max(songEnd, current.time);
    } else if ((m = CHANNEL.exec(body))) {
      current.channel = (+m[1] - 1) & 15;
    } else if ((m = TEMPO.exec(body))) {
      if (+m[1] > 0) tempos.push({ tick: current.time, micros: +m[1] });
    } else if ((m = BEAT.exec(body))) {
      beats = +m[1];
      unit = +m[2];
    } else if ((m = TRACK_NAME.exec(body))) {
      if (current.name === '') current.name = m[1];
    } else {
      const cut = body.indexOf('\t;');
      const command = channelCommand(cut < 0 ? body : body.slice(0, cut));
      if (command) {
        events.track.push(number);
        events.channel.push(current.channel);
        events.kind.push(command[0]);
        events.a.push(command[1]);
        events.b.push(command[2]);
        events.tick.push(current.time);
        events.line.push(lineNumber);
      }
    }
  }
  // A track cut short by a diagnostic has no "@E": its time so far counts.
  for (const t of tracks.values()) {
    for (const index of t.open.values()) notes.end.data[index] = Math.max(notes.end.data[index], t.time);
    songEnd = Math.max(songEnd, t.time);
    if (t.end === 0) t.end = t.time;
    for (const field of ['open', 'time', 'channel', 'barOffset', 'header']) delete t[field];
  }
  for (let i = 0; i < notes.end.length; ++i) songEnd = Math.max(songEnd, notes.end.data[i]);
  // Measures in order; one that a later track names earlier than the
  // measure before it (counted in another time signature) is left out.
  const bars = [];
  for (const bar of [...barsByMeasure.values()].sort((a, b) => a.measure - b.measure)) {
    if (bars.length === 0 || bar.tick > bars[bars.length - 1].tick) bars.push(bar);
  }
  tempos.sort((a, b) => a.tick - b.tick);
  return {
    notes: done(notes),
    count: notes.track.length,
    events: done(events),
    eventCount: events.track.length,
    tracks: [...tracks.values()],
    bars,
    runs,
    tempos,
    division,
    end: songEnd,
    lines: lineNumber,
    keyNames,
  };
}

// The index of the last item whose field is at most value in items sorted
// by it (0 when there is none).
function lastAtOrBefore(items, field, value) {
  let lo = 0, hi = items.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (items[mid][field] <= value) lo = mid; else hi = mid - 1;
  }
  return lo;
}

// The tempo map: ticks to seconds and back. tempos as parseScore gives them.
export class TempoMap {
  constructor(tempos, division) {
    // A negative division is an SMPTE time base: its high byte is minus
    // the frames a second (-29 standing for 29.97, drop frame), its low byte
    // the ticks a frame, and the tempo changes nothing. A division of 0
    // counts no time: its ticks are taken as milliseconds.
    this.perQuarter = division > 0 ? division : 0;
    this.fixed = 0.001;
    if (division < 0) {
      const frames = -(division >> 8);
      const perFrame = division & 0xff;
      const rate = frames === 29 ? 30000 / 1001 : frames;
      if (perFrame > 0) this.fixed = 1 / (rate * perFrame);
    }
    this.points = [{ tick: 0, seconds: 0, micros: 500000 }];
    for (const t of tempos) {
      const last = this.points[this.points.length - 1];
      const seconds = this.secondsAt(t.tick);
      if (t.tick === last.tick) {
        last.micros = t.micros;
      } else {
        this.points.push({ tick: t.tick, seconds, micros: t.micros });
      }
    }
  }
  point(tick) {
    return this.points[lastAtOrBefore(this.points, 'tick', tick)];
  }
  secondsPerTick(p) {
    return this.perQuarter > 0 ? p.micros / 1e6 / this.perQuarter : this.fixed;
  }
  secondsAt(tick) {
    const p = this.point(tick);
    return p.seconds + (tick - p.tick) * this.secondsPerTick(p);
  }
  tickAt(seconds) {
    const p = this.points[lastAtOrBefore(this.points, 'seconds', seconds)];
    return p.tick + (seconds - p.seconds) / this.secondsPerTick(p);
  }
  // Quarter notes per minute at the tick.
  bpmAt(tick) {
    return 60000000 / this.point(tick).micros;
  }
}

// The tick as a bar and a beat, [measure, beat] from 1, by the bars
// parseScore found (the bar's time signature gives the beat's length).
export function barAndBeat(parsed, tick) {
  const bars = parsed.bars;
  if (bars.length === 0) return [1, 1];
  const bar = bars[lastAtOrBefore(bars, 'tick', tick)];
  let measure = bar.measure;
  let from = bar.tick;
  for (const run of parsed.runs) {
    if (run.length > 0 && tick >= run.tick && tick < run.tick + run.count * run.length && run.tick >= bar.tick) {
      const i = Math.floor((tick - run.tick) / run.length);
      measure = run.measure + i;
      from = run.tick + i * run.length;
    }
  }
  const beatLength = bar.unit > 0 && parsed.division > 0 ? parsed.division * 4 / bar.unit : 0;
  const beat = beatLength > 0 ? Math.floor(Math.max(0, tick - from) / beatLength) + 1 : 1;
  return [measure, beat];
}

// The song as one list of events in time order: at one tick, note-offs
// first, then the commands, then the note-ons, each in score order. A song
// can hold millions, so the list is columns of typed arrays (item(i) gives
// one as an object), and its order comes from a stable radix sort by tick
// of the items laid out in that order within a tick: the note-offs by
// their lines (sorted the same way), the commands, the note-ons.
export class Timeline {
  // columns: those of a Timeline made elsewhere (columns() of the worker's),
  // taken as they are.
  constructor(parsed, columns) {
    if (columns) {
      Object.assign(this, columns);
      this.tempo = new TempoMap(parsed.tempos, parsed.division);
      return;
    }
    const n = parsed.notes, e = parsed.events;
    const sounding = [];
    for (let i = 0; i < parsed.count; ++i) if (!(n.velocity[i] === 0 && n.end[i] === n.start[i])) sounding.push(i);
    const notes = Uint32Array.from(sounding);
    const offLine = new Uint32Array(parsed.count);
    for (let i = 0; i < parsed.count; ++i) offLine[i] = n.endLine[i] || n.line[i];
    const offs = radixSort(notes, offLine);
    // Laid out: offs, then the commands, then the note-ons; a position p
    // stands for note offs[p], command p - o, note notes[p - o - c].
    const o = offs.length, c = parsed.eventCount;
    const count = (this.count = o + c + notes.length);
    const tickOf = new Float64Array(count);
    for (let p = 0; p < o; ++p) tickOf[p] = n.end[offs[p]];
    for (let p = 0; p < c; ++p) tickOf[o + p] = e.tick[p];
    for (let p = 0; p < notes.length; ++p) tickOf[o + c + p] = n.start[notes[p]];
    let order = new Uint32Array(count);
    for (let p = 0; p < count; ++p) order[p] = p;
    let small = true;
    for (let p = 0; p < count && small; ++p) small = tickOf[p] >= 0 && tickOf[p] < 4294967296 && Number.isInteger(tickOf[p]);
    if (small) order = radixSort(order, Uint32Array.from(tickOf));
    else order.sort((x, y) => tickOf[x] - tickOf[y] || x - y);
    this.tick = new Float64Array(count);
    this.time = new Float64Array(count);
    this.status = new Uint8Array(count);
    this.channel = new Uint8Array(count);
    this.a = new Uint16Array(count);
    this.b = new Uint8Array(count);
    this.track = new Uint16Array(count);
    this.line = new Uint32Array(count);
    for (let i = 0; i < count; ++i) {
      const p = order[i];
      this.tick[i] = tickOf[p];
      if (p < o) {
        const k = offs[p];
        this.status[i] = NOTE_OFF; this.channel[i] = n.channel[k]; this.a[i] = n.key[k]; this.track[i] = n.track[k]; this.line[i] = offLine[k];
      } else if (p < o + c) {
        const k = p - o;
        this.status[i] = e.kind[k]; this.channel[i] = e.channel[k]; this.a[i] = e.a[k]; this.b[i] = e.b[k]; this.track[i] = e.track[k]; this.line[i] = e.line[k];
      } else {
        const k = notes[p - o - c];
        this.status[i] = NOTE_ON; this.channel[i] = n.channel[k]; this.a[i] = n.key[k]; this.b[i] = n.velocity[k]; this.track[i] = n.track[k]; this.line[i] = n.line[k];
      }
    }
    // The times, by the tempo map, walked along with the ticks.
    const tempo = (this.tempo = new TempoMap(parsed.tempos, parsed.division));
    const points = tempo.points;
    let at = 0;
    for (let i = 0; i < count; ++i) {
      while (at + 1 < points.length && points[at + 1].tick <= this.tick[i]) ++at;
      const point = points[at];
      this.time[i] = point.seconds + (this.tick[i] - point.tick) * tempo.secondsPerTick(point);
    }
  }

  // The columns, to be handed to another thread (their buffers transfer).
  columns() {
    const { count, tick, time, status, channel, a, b, track, line } = this;
    return { count, tick, time, status, channel, a, b, track, line };
  }

  item(i) {
    return { tick: this.tick[i], time: this.time[i], status: this.status[i], channel: this.channel[i], a: this.a[i], b: this.b[i],
      track: this.track[i], line: this.line[i] };
  }
}

// The items of order, stably sorted by keys[item] (unsigned 32-bit): two
// passes of 16 bits.
function radixSort(order, keys) {
  const n = order.length;
  let from = order, to = new Uint32Array(n);
  const counts = new Uint32Array(65537);
  for (const shift of [0, 16]) {
    counts.fill(0);
    for (let i = 0; i < n; ++i) ++counts[((keys[from[i]] >>> shift) & 0xffff) + 1];
    for (let d = 1; d <= 65536; ++d) counts[d] += counts[d - 1];
    for (let i = 0; i < n; ++i) {
      const v = from[i];
      to[counts[(keys[v] >>> shift) & 0xffff]++] = v;
    }
    [from, to] = [to, from];
  }
  return from;
}

// The score's bytes as text. The program passes the MIDI file's texts into
// the score as they are: UTF-8 where the score is valid UTF-8; else the
// Japanese files' Shift-JIS, which shows in kana or full-width signs
// somewhere (or a word of half-width katakana); else the Western files'
// Latin-1 (as Windows-1252), whose accented letters Shift-JIS would take
// for odd ideographs ("Späß" as "Sp蚌"). Gives {text, encoding}.
export function decodeScore(parts) {
  const decode = (encoding, options) => {
    const decoder = new TextDecoder(encoding, options);
    let text = '';
    for (const part of parts) text += decoder.decode(part, { stream: true });
    return text + decoder.decode();
  };
  try {
    return { text: decode('utf-8', { fatal: true }), encoding: 'UTF-8' };
  } catch (e) {
    const japanese = decode('shift_jis');
    if (/[\u3000-\u30ff\uff01-\uff5e]|[\uff61-\uff9f]{2}/.test(japanese)) return { text: japanese, encoding: 'Shift-JIS' };
    return { text: decode('windows-1252'), encoding: 'Latin-1' };
  }
}
