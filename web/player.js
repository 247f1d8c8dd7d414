// The player: plays the score from its own text (the notes, the channel
// commands and the tempo map that score.js reads) through a General MIDI
// SoundFont synthesizer, FluidSynth built for WebAssembly (js-synthesizer),
// running in an AudioWorklet. The synthesizer and the SoundFont are the
// page's own files under synth/, loaded when play is first pressed.
//
// Events go to the synthesizer's sequencer a little ahead of time, stamped
// with the time at which they sound, so that their timing does not depend
// on when the page's thread gets to run. Nothing of what was handed over is
// kept: a hook given (sent) sees each event as it goes.
import { TempoMap, Timeline, PROGRAM, CONTROL, BEND, CHANNEL_PRESSURE, KEY_PRESSURE_EVENT } from './score.js';

export const SYNTH_MAIN = 'synth/js-synthesizer.min.js';
export const SYNTH_WORKLET = ['synth/libfluidsynth.js', 'synth/js-synthesizer.worklet.min.js'];
export const SOUNDFONT = 'synth/TimGM6mb.sf2';

const LOOKAHEAD = 0.4;  // seconds scheduled ahead
// A MIDI device cannot take back what it was handed: less ahead.
const DEVICE_LOOKAHEAD = 0.15;
// In a hidden tab the browser runs timers once a second at most.
const HIDDEN_LOOKAHEAD = 2.5;
const TICK_MS = 50;  // how often the schedule is topped up
const START_DELAY = 0.12;  // seconds from pressing play to the first sound
const NOTE_OFF = 0x80, NOTE_ON = 0x90;

// The song as one list of events in time order (score.js's Timeline).
export function timeline(parsed) {
  return new Timeline(parsed);
}

// The index of the first item after the song's time (seconds).
function firstAfter(items, seconds) {
  let lo = 0, hi = items.count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (items.time[mid] > seconds) hi = mid; else lo = mid + 1;
  }
  return lo;
}

// A classic script of the page (the synthesizer's main part), once.
const scripts = new Map();
function loadScript(src) {
  if (!scripts.has(src)) {
    scripts.set(src, new Promise((resolve, reject) => {
      const s = document.createElement('script');
      s.src = src;
      s.onload = resolve;
      s.onerror = () => reject(new Error('cannot load ' + src));
      document.head.appendChild(s);
    }));
  }
  return scripts.get(src);
}

// The SoundFont's bytes, with progress(loaded, total) on the way: from the
// page's cache of it when an earlier visit put it there, else from the
// server, then kept in that cache. One fetch at a time: a Play during the
// background fetch waits for it.
const SOUNDFONT_CACHE = 'zelk-soundfont-1';
let soundfontBytes = null;
let soundfontFetch = null;
const soundfontWatchers = new Set();
function fetchSoundfont(progress) {
  if (soundfontBytes) return Promise.resolve(soundfontBytes);
  soundfontWatchers.add(progress);
  if (!soundfontFetch) {
    soundfontFetch = loadSoundfont((loaded, total) => { for (const w of soundfontWatchers) w(loaded, total); }).then((bytes) => {
      soundfontBytes = bytes;
      soundfontWatchers.clear();
      return bytes;
    }, (e) => {
      soundfontFetch = null;
      soundfontWatchers.clear();
      throw e;
    });
  }
  return soundfontFetch;
}

// Fetches the SoundFont ahead of Play, off the page's way (its progress to
// progress(loaded, total)); gives true once it is in, false if it failed
// (Play tries again).
export function prefetchSoundfont(progress) {
  return fetchSoundfont(progress).then(() => true, () => false);
}

async function loadSoundfont(progress) {
  const cache = typeof caches !== 'undefined' ? await caches.open(SOUNDFONT_CACHE).catch(() => null) : null;
  const kept = cache && await cache.match(SOUNDFONT).catch(() => null);
  if (kept) {
    const bytes = await kept.arrayBuffer();
    progress(bytes.byteLength, bytes.byteLength);
    return bytes;
  }
  const r = await fetch(SOUNDFONT);
  if (!r.ok) throw new Error(SOUNDFONT + ': ' + r.status + ' ' + r.statusText);
  const total = +r.headers.get('Content-Length') || 0;
  const reader = r.body.getReader();
  const parts = [];
  let loaded = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    loaded += value.length;
    progress(loaded, total);
  }
  const bytes = new Uint8Array(loaded);
  let at = 0;
  for (const p of parts) { bytes.set(p, at); at += p.length; }
  // A cache that refuses (private browsing, a full disk) only costs the
  // next visit a fetch.
  if (cache) await cache.put(SOUNDFONT, new Response(bytes.slice(0), { headers: { 'Content-Type': 'application/octet-stream' } })).catch(() => {});
  return bytes.buffer;
}

// A synthesizer on the context, its SoundFont loaded, with its sequencer;
// its sound goes through a gain (the volume) and a meter to the output.
async function makeSynth(context, progress, volume = 1) {
  await loadScript(SYNTH_MAIN);
  for (const src of SYNTH_WORKLET) await context.audioWorklet.addModule(src);
  const synth = new globalThis.JSSynth.AudioWorkletNodeSynthesizer();
  synth.init(context.sampleRate);
  const node = synth.createAudioNode(context);
  const gain = context.createGain();
  gain.gain.value = volume;
  node.connect(gain);
  gain.connect(context.destination);
  const meter = context.createAnalyser();
  meter.fftSize = 2048;
  gain.connect(meter);
  const font = await fetchSoundfont(progress);
  // The bytes go to the worklet in a message, which copies them: the page
  // keeps its own for the next synthesizer (the WAV export's, a reload)
  // without copying them itself.
  await synth.loadSFont(font);
  const sequencer = await synth.createSequencer();
  const client = await sequencer.registerSynthesizer(synth);
  return { synth, node, gain, meter, sequencer, client };
}

function sequencerEvent(item) {
  const channel = item.channel;
  switch (item.status) {
    case NOTE_ON: return { type: 'noteon', channel, key: item.a, vel: item.b };
    case NOTE_OFF: return { type: 'noteoff', channel, key: item.a };
    case PROGRAM: return { type: 'programchange', channel, preset: item.a };
    case CONTROL: return { type: 'controlchange', channel, control: item.a, value: item.b };
    case BEND: return { type: 'pitchbend', channel, value: item.a };
    case CHANNEL_PRESSURE: return { type: 'channelpressure', channel, value: item.a };
    case KEY_PRESSURE_EVENT: return { type: 'keypressure', channel, key: item.a, value: item.b };
  }
  return null;
}

// A note or key pressure moved by semitones (not on the drums' channel 10);
// null for a key beyond the keyboard.
function transposed(item, semitones) {
  if (item.channel === 9 || !(item.status === NOTE_ON || item.status === NOTE_OFF || item.status === KEY_PRESSURE_EVENT)) return item;
  const key = item.a + semitones;
  return key < 0 || key > 127 ? null : { ...item, a: key };
}

// A channel message's bytes, for a MIDI device.
function midiBytes(item) {
  const ch = item.channel & 15;
  switch (item.status) {
    case NOTE_ON: return [NOTE_ON | ch, item.a, item.b];
    case NOTE_OFF: return [NOTE_OFF | ch, item.a, 64];
    case PROGRAM: return [PROGRAM | ch, item.a & 127];
    case CONTROL: return [CONTROL | ch, item.a & 127, item.b & 127];
    case BEND: return [BEND | ch, item.a & 127, (item.a >> 7) & 127];
    case CHANNEL_PRESSURE: return [CHANNEL_PRESSURE | ch, item.a & 127];
    case KEY_PRESSURE_EVENT: return [KEY_PRESSURE_EVENT | ch, item.a & 127, item.b & 127];
  }
  return [];
}

const KIND_NAMES = { [NOTE_ON]: 'noteon', [NOTE_OFF]: 'noteoff', [PROGRAM]: 'program', [CONTROL]: 'control',
  [BEND]: 'bend', [CHANNEL_PRESSURE]: 'channel-pressure', [KEY_PRESSURE_EVENT]: 'key-pressure' };

// hooks: state(playing), position(tick), loading(text or ''),
// error(message); optional sent(event): each event as it is handed over,
// {time (in the song, seconds; null: at once), at (the sequencer's time),
// tick, type, channel, a, b, track, line}, and source: 'keyboard' for a key
// of the roll's keyboard.
export class Player {
  constructor(hooks) {
    this.hooks = hooks;
    this.song = null;
    this.muted = new Set();
    this.context = null;
    this.ready = null;
    this.playing = false;
    this.startTick = 0;
    this.speed = 1;
    this.pending = [];
    this.rounds = [];
    this.loop = null;
    this.transpose = 0;
    this.volume = 1;
    this.output = null;
  }

  // A new score (null: none), with its events in time order if they were
  // put so elsewhere (Timeline.columns()); stops whatever plays.
  setSong(parsed, columns) {
    this.stop();
    this.muted = new Set();
    // Without the worker's timeline (an edited score), it is made when
    // play is first pressed.
    this.parsed = parsed && parsed.count + parsed.eventCount > 0 ? parsed : null;
    this.song = this.parsed && columns ? new Timeline(this.parsed, columns) : null;
    this.startTick = 0;
    this.hooks.position(0);
  }

  // The song's events in time order, made elsewhere (Timeline.columns()),
  // for the score parsed, unless play has made them already.
  takeTimeline(parsed, columns) {
    if (this.parsed === parsed && !this.song) this.song = new Timeline(parsed, columns);
  }

  // Muting a track stops its notes that sound and sends no more of them;
  // hearing it again sounds its notes held at that moment. The other tracks
  // play on untouched.
  setMuted(muted) {
    const before = this.muted;
    this.muted = new Set(muted);
    const changed = [...new Set([...before, ...this.muted])].filter((t) => before.has(t) !== this.muted.has(t));
    if (changed.length === 0) return;
    this.reschedule((seconds, when) => {
      const target = this.target(when);
      for (const track of changed) {
        const on = !this.muted.has(track);
        this.soundingNotes(seconds, (i) => track === this.parsed.notes.track[i], (item) => this.send(on ? item : { ...item, status: NOTE_OFF, b: 0 }, when, target));
      }
    });
  }

  // The notes sounding at the song's time (begun at or before it and not
  // yet ended), of those that pass the test, each as the timeline's note-on.
  soundingNotes(seconds, test, each) {
    const n = this.parsed.notes;
    const tempo = this.song.tempo;
    const tick = tempo.tickAt(seconds);
    for (let i = 0; i < this.parsed.count; ++i) {
      if (n.start[i] > tick + 1 || n.end[i] < tick - 1 || !test(i)) continue;
      if (n.velocity[i] === 0 && n.end[i] === n.start[i]) continue;
      if (tempo.secondsAt(n.start[i]) <= seconds && tempo.secondsAt(n.end[i]) > seconds) {
        each({ tick: n.start[i], time: tempo.secondsAt(n.start[i]), status: NOTE_ON, channel: n.channel[i], a: n.key[i],
          b: n.velocity[i], track: n.track[i], line: n.line[i] });
      }
    }
  }

  // The page's audio context, made at once if it is not made yet.
  audioContext() {
    if (!this.context) this.context = new AudioContext({ latencyHint: 'playback' });
    return this.context;
  }

  // Makes the audio context ahead of play, when the page has nothing else
  // to do: the browser's first one takes 50 to 80 ms to make (its audio
  // output starts), which would otherwise be a pause of the page as play
  // is pressed. It waits suspended; play resumes it. A browser without
  // sound leaves it to play, which says why it cannot start.
  prepare() {
    if (this.context || typeof AudioContext === 'undefined') return;
    const make = () => {
      if (this.context) return;
      try {
        this.audioContext();
      } catch {
        return;
      }
      if (!this.playing && this.context.state === 'running') this.context.suspend().catch(() => {});
    };
    if (typeof requestIdleCallback === 'function') requestIdleCallback(make, { timeout: 2000 }); else setTimeout(make, 0);
  }

  load() {
    if (!this.ready) {
      this.audioContext();
      this.hooks.loading('Loading the synthesizer…');
      this.ready = makeSynth(this.context, (loaded, total) => {
        this.hooks.loading('Loading the SoundFont: ' + (total ? Math.floor(loaded * 100 / total) + ' %' : Math.round(loaded / 1048576) + ' MB'));
      }, this.volume).then((s) => {
        s.gain.gain.value = this.volume;
        this.hooks.loading('');
        return s;
      }, (e) => {
        this.ready = null;
        this.hooks.loading('');
        throw e;
      });
    }
    return this.ready;
  }

  async play() {
    if (!this.parsed || this.playing) return;
    if (!this.song) this.song = timeline(this.parsed);
    this.playing = true;
    this.hooks.state(true);
    try {
      this.synth = await this.load();
      await this.context.resume();
    } catch (e) {
      this.playing = false;
      this.hooks.state(false);
      this.hooks.error(String(e && e.message ? e.message : e));
      return;
    }
    if (!this.playing) return;
    await this.restartAt(this.startTick);
  }

  // Starts the schedule at the tick: the commands before it are sent at
  // once (the last program, controllers and bend of every channel), then the
  // events from it on as their time comes.
  async restartAt(tick) {
    const { sequencer, synth } = this.synth;
    const generation = (this.generation = (this.generation || 0) + 1);
    clearInterval(this.timer);
    this.silence();
    this.origin = null;
    this.pending = [];
    const now = await sequencer.getTick();
    this.clock = { seq: now, perf: performance.now() };
    if (generation !== this.generation || !this.playing) return;
    const items = this.song;
    const seconds = this.song.tempo.secondsAt(tick);
    let next = 0;
    for (; next < items.count && items.tick[next] < tick; ++next) {
      if (items.status[next] !== NOTE_ON && items.status[next] !== NOTE_OFF) this.send(items.item(next), null, synth);
    }
    // A device starts after the silence that follows what it still held.
    const delay = this.output ? DEVICE_LOOKAHEAD * Math.max(1, this.speed) + 0.05 : START_DELAY;
    this.origin = { tick, seconds, speed: this.speed, sequencer: now + delay * 1000, context: this.context.currentTime + delay };
    this.sched = this.origin;
    this.rounds = [];
    this.next = next;
    this.startSchedule(generation);
  }

  // Tops up the schedule from this.next on, now and every TICK_MS.
  startSchedule(generation) {
    const items = this.song;
    const topUp = () => {
      if (generation !== this.generation) return;
      this.nextRound();
      const { sequencer } = this.synth;
      const speed = this.speed;
      const hidden = typeof document !== 'undefined' && document.hidden;
      const ahead = (hidden ? HIDDEN_LOOKAHEAD : this.output ? DEVICE_LOOKAHEAD : LOOKAHEAD) * speed;
      const loop = this.loopSpan();
      for (;;) {
        const s = this.sched;
        const schedNow = s.seconds + (this.context.currentTime - s.context) * s.speed;
        const limit = loop ? loop.endIndex : items.count;
        while (this.next < limit && items.time[this.next] < schedNow + ahead) {
          const i = this.next++;
          if ((items.status[i] === NOTE_ON || items.status[i] === NOTE_OFF) && this.muted.has(items.track[i])) continue;
          this.send(items.item(i), s.sequencer + (items.time[i] - s.seconds) / s.speed * 1000, sequencer);
        }
        this.horizon = Math.max(s.seconds, schedNow + ahead);
        if (!loop || this.next < limit || loop.toSeconds >= schedNow + ahead) break;
        // The round ends at the loop's end: what sounds stops there, the
        // channels are set as they stand at the loop's start, and the next
        // round follows without a gap.
        const seam = s.sequencer + Math.max(0, loop.toSeconds - s.seconds) / s.speed * 1000;
        for (let ch = 0; ch < 16; ++ch) {
          for (const control of [64, 123]) this.send({ status: CONTROL, channel: ch, a: control, b: 0, tick: loop.to, time: loop.toSeconds, track: 0, line: 0 }, seam, sequencer);
        }
        for (const item of loop.state) this.send(item, seam, sequencer);
        this.sched = { tick: loop.from, seconds: loop.fromSeconds, speed: s.speed, sequencer: seam,
          context: s.context + Math.max(0, loop.toSeconds - s.seconds) / s.speed };
        this.rounds.push(this.sched);
        this.next = loop.startIndex;
        this.loops = (this.loops || 0) + 1;
      }
      const songNow = this.songSeconds();
      // The cursor moves ten times a second: a redraw of a large roll costs.
      const now = performance.now();
      if (!(now - this.shownAt < 100)) {
        this.shownAt = now;
        this.hooks.position(this.position());
      }
      // A second after the last event, the song is over: back to its start.
      if (!loop && this.next >= items.count && (items.count === 0 || songNow > items.time[items.count - 1] + speed)) this.pause(0);
    };
    topUp();
    this.timer = setInterval(topUp, TICK_MS);
  }

  // Goes on from where the song is after a change (the speed, the tracks
  // heard): the events queued ahead are taken back and scheduled anew, and
  // nothing that sounds is stopped. after(seconds, when) sends what the
  // change needs at the song's time seconds, at the sequencer's time when
  // (null: at once). A MIDI device cannot take events back: there the
  // change takes effect once what was handed to it has been played, a
  // moment (DEVICE_LOOKAHEAD) later.
  async reschedule(after) {
    // Not under way (loading, or starting at a point): the start takes the
    // change as it stands.
    if (!this.playing || !this.origin) return;
    // Changes that come while one is being made are all made, in order.
    if (after) this.pending.push(after);
    const { sequencer } = this.synth;
    const generation = (this.generation = (this.generation || 0) + 1);
    clearInterval(this.timer);
    const takeBack = !this.output;
    if (takeBack) sequencer.removeAllEvents();
    const now = await sequencer.getTick();
    this.clock = { seq: now, perf: performance.now() };
    if (generation !== this.generation || !this.playing) return;
    const items = this.song;
    let when = null;
    let seconds;
    if (takeBack) {
      while (this.rounds.length > 0 && this.rounds[0].sequencer <= now) this.origin = this.rounds.shift();
      this.rounds = [];
      const o = this.origin;
      // The events up to the sequencer's time have sounded; the rest were
      // taken back.
      seconds = o.seconds + Math.max(0, now - o.sequencer) / 1000 * o.speed;
      let next = firstAfter(items, seconds);
      // A note-off that was due the moment the queue was emptied is sent
      // again (at worst twice), so that no note is left sounding; not one
      // that a later note-on of its key has already followed.
      const margin = 0.02 * o.speed;
      for (let i = firstAfter(items, seconds - margin); i < next; ++i) {
        if (items.status[i] !== NOTE_OFF || this.muted.has(items.track[i])) continue;
        let struck = false;
        for (let j = i + 1; j < next && !struck; ++j) struck = items.status[j] === NOTE_ON && items.channel[j] === items.channel[i] && items.a[j] === items.a[i];
        if (!struck) this.send(items.item(i), null, this.synth.synth);
      }
      this.origin = { tick: this.song.tempo.tickAt(seconds), seconds, speed: this.speed, sequencer: now, context: this.context.currentTime };
      this.sched = this.origin;
      this.next = next;
      // After a loop's end the next round starts at once.
      const loop = this.loopSpan();
      if (loop && next > loop.endIndex) this.next = loop.endIndex;
    } else {
      // Everything up to the horizon of the round being handed out stays
      // as it was sent; from there on the schedule is made anew.
      const s = this.sched;
      seconds = Math.max(s.seconds, this.horizon);
      when = s.sequencer + (seconds - s.seconds) / s.speed * 1000;
      this.sched = { tick: this.song.tempo.tickAt(seconds), seconds, speed: this.speed, sequencer: when,
        context: s.context + (seconds - s.seconds) / s.speed };
      this.rounds.push(this.sched);
    }
    const pending = this.pending;
    this.pending = [];
    for (const f of pending) f(seconds, when);
    this.startSchedule(generation);
  }

  // What takes an event sent at the sequencer's time when (null: at once).
  target(when) {
    return when === null ? this.synth.synth : this.synth.sequencer;
  }

  // Hands one event over: at the sequencer tick when, or at once.
  send(item, when, target, transpose = this.transpose) {
    if (transpose !== 0) {
      item = transposed(item, transpose);
      if (!item) return;
    }
    const event = sequencerEvent(item);
    if (!event) return;
    if (this.hooks.sent) {
      this.hooks.sent({ time: when === null ? null : item.time, at: when === null ? null : Math.round(when), tick: item.tick,
        type: KIND_NAMES[item.status], channel: item.channel, a: item.a, b: item.b, track: item.track, line: item.line });
    }
    if (this.output) {
      // A MIDI device: the same moment on the page's clock.
      const bytes = midiBytes(item);
      if (when === null) this.output.send(bytes); else this.output.send(bytes, this.clock.perf + (Math.round(when) - this.clock.seq));
      return;
    }
    if (when === null) {
      if (item.status === NOTE_ON) target.midiNoteOn(item.channel, item.a, item.b);
      else if (item.status === NOTE_OFF) target.midiNoteOff(item.channel, item.a);
      else if (item.status === CONTROL) target.midiControl(item.channel, item.a, item.b);
      else if (item.status === PROGRAM) target.midiProgramChange(item.channel, item.a);
      else if (item.status === BEND) target.midiPitchBend(item.channel, item.a);
      else if (item.status === CHANNEL_PRESSURE) target.midiChannelPressure(item.channel, item.a);
    } else {
      target.sendEventAt(event, Math.round(when), true);
    }
  }

  // What sounds and what is scheduled stops.
  silence() {
    if (this.output) {
      // What the device still holds to play comes before the silence, so
      // the silence is sent again once it has.
      if (this.output.clear) this.output.clear();
      const later = performance.now() + DEVICE_LOOKAHEAD * 1000 * Math.max(1, this.speed) + 20;
      for (const at of [undefined, later]) {
        for (let ch = 0; ch < 16; ++ch) for (const control of [64, 123, 120]) this.output.send([0xb0 | ch, control, 0], at);
      }
    }
    if (!this.synth) return;
    const { sequencer, synth } = this.synth;
    sequencer.removeAllEvents();
    for (let ch = 0; ch < 16; ++ch) {
      synth.midiControl(ch, 64, 0);
      synth.midiControl(ch, 123, 0);
      synth.midiControl(ch, 120, 0);
    }
  }

  // Where the song goes: a Web MIDI output (a MIDIOutput), or null for the
  // page's synthesizer. A song that plays goes on from where it is there.
  setOutput(output) {
    if (output === this.output) return;
    const was = this.playing;
    const tick = this.position();
    if (was) this.pause();
    this.silence();
    this.output = output;
    if (was) {
      this.startTick = tick;
      this.play();
    }
  }

  // The round of the loop that has begun by now becomes the one shown.
  nextRound() {
    while (this.rounds && this.rounds.length > 0 && this.context.currentTime >= this.rounds[0].context) this.origin = this.rounds.shift();
  }

  songSeconds() {
    if (!this.origin) return 0;
    this.nextRound();
    return this.origin.seconds + Math.max(0, this.context.currentTime - this.origin.context) * this.origin.speed;
  }

  // The loop: null (none), or {from, to} in ticks (the whole song: from 0
  // to its end). Playing goes on from where it is.
  setLoop(loop) {
    this.loop = loop && loop.to > loop.from ? { from: loop.from, to: loop.to } : null;
    this.span = null;
    this.reschedule(null);
  }

  // The loop as the schedule needs it: its ends in seconds and in the
  // timeline, and the channel commands in force at its start.
  loopSpan() {
    if (!this.loop || !this.song) return null;
    if (this.span && this.span.song === this.song && this.span.loop === this.loop) return this.span;
    const items = this.song, tempo = this.song.tempo;
    const { from, to } = this.loop;
    const firstAt = (tick) => {
      let lo = 0, hi = items.count;
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (items.tick[mid] >= tick) hi = mid; else lo = mid + 1;
      }
      return lo;
    };
    const startIndex = firstAt(from);
    const state = new Map();
    for (let i = 0; i < startIndex; ++i) {
      const status = items.status[i];
      if (status === NOTE_ON || status === NOTE_OFF) continue;
      state.set(status * 65536 + items.channel[i] * 256 + (status === CONTROL || status === KEY_PRESSURE_EVENT ? items.a[i] : 0), i);
    }
    this.span = { song: this.song, loop: this.loop, from, to, fromSeconds: tempo.secondsAt(from), toSeconds: tempo.secondsAt(to),
      startIndex, endIndex: firstAt(to), state: [...state.values()].sort((x, y) => x - y).map((i) => items.item(i)) };
    return this.span;
  }

  // Transposes the notes (not the drums, on channel 10) by semitones; the
  // notes that sound move at once.
  setTranspose(semitones) {
    const old = this.transpose;
    if (semitones === old) return;
    this.transpose = semitones;
    this.reschedule((seconds, when) => {
      const target = this.target(when);
      this.soundingNotes(seconds, (i) => this.parsed.notes.channel[i] !== 9 && !this.muted.has(this.parsed.notes.track[i]), (item) => {
        this.send({ ...item, status: NOTE_OFF, b: 0 }, when, target, old);
        this.send(item, when, target);
      });
    });
  }

  // The volume, 0 to 1, of all that the player sounds.
  setVolume(volume) {
    this.volume = Math.max(0, Math.min(1, volume));
    if (this.synth) this.synth.gain.gain.setTargetAtTime(this.volume, this.context.currentTime, 0.02);
  }

  // From half to double speed; what plays goes on from where it is.
  setSpeed(speed) {
    const s = Math.max(0.5, Math.min(2, speed));
    if (s === this.speed) return;
    this.speed = s;
    this.reschedule(null);
  }

  // The song's time in seconds at the tick, and its length.
  secondsAt(tick) {
    return this.parsed ? this.tempoMap().secondsAt(tick) : 0;
  }

  duration() {
    return this.parsed ? this.tempoMap().secondsAt(this.parsed.end) : 0;
  }

  tempoMap() {
    if (!this.tempo || this.tempo.parsed !== this.parsed) {
      this.tempo = { parsed: this.parsed, map: new TempoMap(this.parsed.tempos, this.parsed.division) };
    }
    return this.tempo.map;
  }

  // A key of the keyboard at the roll's left sounds for half a second, in
  // the program given (by default a piano), on channel 16, which General
  // MIDI songs rarely use.
  async sound(key, program = 0) {
    let synth;
    try {
      ({ synth } = await this.load());
      await this.context.resume();
    } catch (e) {
      this.hooks.error(String(e && e.message ? e.message : e));
      return;
    }
    synth.midiProgramChange(15, program & 127);
    synth.midiNoteOn(15, key, 100);
    if (this.hooks.sent) this.hooks.sent({ time: null, at: null, tick: null, type: 'noteon', channel: 15, a: key, b: 100, track: 0, line: 0, source: 'keyboard' });
    setTimeout(() => synth.midiNoteOff(15, key), 500);
  }

  // The level of the sound going out: the RMS of its last 2048 samples.
  level() {
    if (!this.synth) return 0;
    const data = new Float32Array(this.synth.meter.fftSize);
    this.synth.meter.getFloatTimeDomainData(data);
    let sum = 0;
    for (const v of data) sum += v * v;
    return Math.sqrt(sum / data.length);
  }

  // The tick being played (or where play starts).
  position() {
    if (!this.playing || !this.origin) return this.startTick;
    this.nextRound();
    return Math.max(this.origin.tick, this.song.tempo.tickAt(this.songSeconds()));
  }

  pause(at) {
    if (!this.playing) return;
    const tick = at === undefined ? this.position() : at;
    this.playing = false;
    this.generation = (this.generation || 0) + 1;
    clearInterval(this.timer);
    this.silence();
    this.origin = null;
    this.pending = [];
    this.startTick = tick;
    this.hooks.state(false);
    this.hooks.position(tick);
  }

  // Stop: silence, back to the start.
  stop() {
    this.pause(0);
    this.startTick = 0;
    this.hooks.position(0);
  }

  // Back to the start, playing on if it plays.
  rewind() {
    this.seek(0);
  }

  toggle() {
    if (this.playing) this.pause(); else this.play();
  }

  seek(tick) {
    this.startTick = tick;
    if (this.playing) this.restartAt(tick); else this.hooks.position(tick);
  }

  tempoAt(tick) {
    return this.parsed ? this.tempoMap().bpmAt(tick) : 120;
  }
}

// Renders the first seconds of the score without a sound card: the same
// synthesizer and SoundFont in an OfflineAudioContext, with the tracks
// muted, the transposition and the volume given. progress(fraction) is
// told as the rendering goes on. Gives the AudioBuffer.
export async function renderBuffer(parsed, seconds, rate = 44100, options = {}) {
  const { transpose = 0, volume = 1, muted = new Set(), progress = null } = options;
  const context = new OfflineAudioContext(2, Math.max(1, Math.ceil(rate * seconds)), rate);
  const { sequencer } = await makeSynth(context, () => {}, volume);
  const items = timeline(parsed);
  for (let i = 0; i < items.count; ++i) {
    const item = items.item(i);
    if (item.time >= seconds) break;
    if ((item.status === NOTE_ON || item.status === NOTE_OFF) && muted.has(item.track)) continue;
    const moved = transpose !== 0 ? transposed(item, transpose) : item;
    const event = moved && sequencerEvent(moved);
    if (event) sequencer.sendEventAt(event, Math.round(item.time * 1000), true);
  }
  // A round trip: the events are in the sequencer before rendering starts.
  await sequencer.getTick();
  if (progress) {
    // The rendering stops a moment every 1/50 of the way to say so.
    const step = Math.max(0.5, seconds / 50);
    for (let t = step; t < seconds; t += step) {
      const at = t;
      context.suspend(at).then(() => {
        progress(at / seconds);
        context.resume();
      });
    }
  }
  const buffer = await context.startRendering();
  if (progress) progress(1);
  return buffer;
}

// The length of the song in seconds and the sound after its last event
// (a release, the reverb) that its recording keeps.
export const TAIL_SECONDS = 2;
export function songSeconds(parsed) {
  return new TempoMap(parsed.tempos, parsed.division).secondsAt(parsed.end);
}

// An AudioBuffer as a WAV file: 16-bit PCM, the buffer's channels and rate.
export function wavFile(buffer) {
  const channels = buffer.numberOfChannels;
  const frames = buffer.length;
  const bytes = new ArrayBuffer(44 + frames * channels * 2);
  const view = new DataView(bytes);
  const text = (at, s) => { for (let i = 0; i < s.length; ++i) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + frames * channels * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, buffer.sampleRate, true);
  view.setUint32(28, buffer.sampleRate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, frames * channels * 2, true);
  const data = [];
  for (let c = 0; c < channels; ++c) data.push(buffer.getChannelData(c));
  const out = new Int16Array(bytes, 44);
  for (let i = 0, at = 0; i < frames; ++i) {
    for (let c = 0; c < channels; ++c) {
      const v = Math.max(-1, Math.min(1, data[c][i]));
      out[at++] = v < 0 ? Math.round(v * 32768) : Math.round(v * 32767);
    }
  }
  return new Blob([bytes], { type: 'audio/wav' });
}

// The peak and the RMS of the first seconds of the score, rendered offline.
export async function renderOffline(parsed, seconds) {
  const buffer = await renderBuffer(parsed, seconds);
  let peak = 0, sum = 0, count = 0;
  for (let c = 0; c < buffer.numberOfChannels; ++c) {
    for (const v of buffer.getChannelData(c)) {
      peak = Math.max(peak, Math.abs(v));
      sum += v * v;
      ++count;
    }
  }
  return { peak, rms: Math.sqrt(sum / Math.max(1, count)), seconds };
}
