// The piano roll: the notes of the score on a canvas, one row per key, time
// in ticks from left to right, bar lines where the measures begin, the
// player's cursor; the legend of the tracks with mute and solo; the
// keyboard cursor over the notes, hover texts and zoom.
import { barAndBeat } from './score.js';

// Colours of n tracks, as far apart as they can be: hues spread evenly
// around the circle, in up to three lightnesses once there are more tracks
// than a dozen hues tell apart; tracks next to each other get hues far
// apart. lightness: the middle lightness (%), higher on a dark background.
export function trackColours(n, lightness) {
  const levels = n <= 12 ? 1 : n <= 24 ? 2 : 3;
  const hues = Math.max(1, Math.ceil(n / levels));
  let stride = Math.max(1, Math.round(hues * 0.38));
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  while (gcd(stride, hues) !== 1) ++stride;
  const shades = levels === 1 ? [0] : levels === 2 ? [-8, 10] : [-13, 0, 13];
  const out = [];
  for (let i = 0; i < n; ++i) {
    const hue = (((i % hues) * stride) % hues) * 360 / hues;
    out.push('hsl(' + (hue + 8).toFixed(1) + ' 72% ' + (lightness + shades[Math.floor(i / hues)]) + '%)');
  }
  return out;
}
// The keyboard at the left, with the key names; wider for a song whose
// drums' keys are named by their drums.
const KEYS_NARROW = 46, KEYS_WIDE = 112;
let KEYS_WIDTH = KEYS_NARROW;
const BLACK_KEY = 28;  // how far a black key reaches into it
const BAR_HEIGHT = 18;  // the ruler with the measure numbers at the top
const RIGHT_ROOM = 28;  // room after the last tick, for the last measure number
// Beyond this many tracks the legend starts folded.
const LEGEND_OPEN_LIMIT = 24;
// The General MIDI names of the 128 programs, from program 0.
export const GM_PROGRAMS = [
  'Acoustic Grand Piano', 'Bright Acoustic Piano', 'Electric Grand Piano', 'Honky-tonk Piano', 'Electric Piano 1',
  'Electric Piano 2', 'Harpsichord', 'Clavinet', 'Celesta', 'Glockenspiel', 'Music Box', 'Vibraphone', 'Marimba',
  'Xylophone', 'Tubular Bells', 'Dulcimer', 'Drawbar Organ', 'Percussive Organ', 'Rock Organ', 'Church Organ',
  'Reed Organ', 'Accordion', 'Harmonica', 'Tango Accordion', 'Acoustic Guitar (nylon)', 'Acoustic Guitar (steel)',
  'Electric Guitar (jazz)', 'Electric Guitar (clean)', 'Electric Guitar (muted)', 'Overdriven Guitar',
  'Distortion Guitar', 'Guitar Harmonics', 'Acoustic Bass', 'Electric Bass (finger)', 'Electric Bass (pick)',
  'Fretless Bass', 'Slap Bass 1', 'Slap Bass 2', 'Synth Bass 1', 'Synth Bass 2', 'Violin', 'Viola', 'Cello',
  'Contrabass', 'Tremolo Strings', 'Pizzicato Strings', 'Orchestral Harp', 'Timpani', 'String Ensemble 1',
  'String Ensemble 2', 'Synth Strings 1', 'Synth Strings 2', 'Choir Aahs', 'Voice Oohs', 'Synth Voice',
  'Orchestra Hit', 'Trumpet', 'Trombone', 'Tuba', 'Muted Trumpet', 'French Horn', 'Brass Section', 'Synth Brass 1',
  'Synth Brass 2', 'Soprano Sax', 'Alto Sax', 'Tenor Sax', 'Baritone Sax', 'Oboe', 'English Horn', 'Bassoon',
  'Clarinet', 'Piccolo', 'Flute', 'Recorder', 'Pan Flute', 'Blown Bottle', 'Shakuhachi', 'Whistle', 'Ocarina',
  'Lead 1 (square)', 'Lead 2 (sawtooth)', 'Lead 3 (calliope)', 'Lead 4 (chiff)', 'Lead 5 (charang)',
  'Lead 6 (voice)', 'Lead 7 (fifths)', 'Lead 8 (bass + lead)', 'Pad 1 (new age)', 'Pad 2 (warm)',
  'Pad 3 (polysynth)', 'Pad 4 (choir)', 'Pad 5 (bowed)', 'Pad 6 (metallic)', 'Pad 7 (halo)', 'Pad 8 (sweep)',
  'FX 1 (rain)', 'FX 2 (soundtrack)', 'FX 3 (crystal)', 'FX 4 (atmosphere)', 'FX 5 (brightness)', 'FX 6 (goblins)',
  'FX 7 (echoes)', 'FX 8 (sci-fi)', 'Sitar', 'Banjo', 'Shamisen', 'Koto', 'Kalimba', 'Bagpipe', 'Fiddle', 'Shanai',
  'Tinkle Bell', 'Agogo', 'Steel Drums', 'Woodblock', 'Taiko Drum', 'Melodic Tom', 'Synth Drum', 'Reverse Cymbal',
  'Guitar Fret Noise', 'Breath Noise', 'Seashore', 'Bird Tweet', 'Telephone Ring', 'Helicopter', 'Applause',
  'Gunshot',
];

// The General MIDI percussion names, from key 35 (channel 10).
export const GM_DRUMS = [
  'Acoustic Bass Drum', 'Bass Drum 1', 'Side Stick', 'Acoustic Snare', 'Hand Clap', 'Electric Snare', 'Low Floor Tom',
  'Closed Hi-Hat', 'High Floor Tom', 'Pedal Hi-Hat', 'Low Tom', 'Open Hi-Hat', 'Low-Mid Tom', 'Hi-Mid Tom',
  'Crash Cymbal 1', 'High Tom', 'Ride Cymbal 1', 'Chinese Cymbal', 'Ride Bell', 'Tambourine', 'Splash Cymbal',
  'Cowbell', 'Crash Cymbal 2', 'Vibraslap', 'Ride Cymbal 2', 'Hi Bongo', 'Low Bongo', 'Mute Hi Conga',
  'Open Hi Conga', 'Low Conga', 'High Timbale', 'Low Timbale', 'High Agogo', 'Low Agogo', 'Cabasa', 'Maracas',
  'Short Whistle', 'Long Whistle', 'Short Guiro', 'Long Guiro', 'Claves', 'Hi Wood Block', 'Low Wood Block',
  'Mute Cuica', 'Open Cuica', 'Mute Triangle', 'Open Triangle',
];
export const drumName = (key) => GM_DRUMS[key - 35] || 'drum ' + key;

// What each track plays: the General MIDI names of its programs, in the
// order of its program changes ("Drums" for a track whose notes are on
// channel 10, where General MIDI has its drum kits); a track without a
// program change plays program 0.
export function instruments(parsed) {
  const programs = new Map();
  const e = parsed.events;
  for (let i = 0; i < parsed.eventCount; ++i) {
    if (e.kind[i] !== 0xc0) continue;
    const list = programs.get(e.track[i]) || [];
    if (!list.includes(e.a[i])) list.push(e.a[i]);
    programs.set(e.track[i], list);
  }
  const drums = new Map();
  const n = parsed.notes;
  for (let i = 0; i < parsed.count; ++i) {
    const d = drums.get(n.track[i]);
    const on = n.channel[i] === 9;
    drums.set(n.track[i], d === undefined ? on : d && on);
  }
  const out = new Map();
  for (const t of parsed.tracks) {
    if (drums.get(t.number)) out.set(t.number, 'Drums');
    else out.set(t.number, (programs.get(t.number) || [0]).map((p) => GM_PROGRAMS[p & 127]).join(', '));
  }
  return out;
}

// Bar lines stand at least this far apart (px), measure numbers this much
// more than their width: closer, every 2nd, 4th, 8th ... is drawn.
const BAR_ROOM = 6;
const LABEL_ROOM = 10;
const isBlack = (key) => [1, 3, 6, 8, 10].includes(key % 12);

// The smallest power of two at which measures of length pixels stand at
// least room apart.
export function barStep(pixels, room) {
  if (!(pixels > 0)) return 1;
  let step = 1;
  while (pixels * step < room && step < 1 << 30) step *= 2;
  return step;
}

// The median length of the song's measures, in ticks (0 without any).
function typicalMeasure(parsed) {
  const lengths = [];
  for (let i = 1; i < parsed.bars.length; ++i) lengths.push(parsed.bars[i].tick - parsed.bars[i - 1].tick);
  for (const run of parsed.runs) if (run.length > 0) lengths.push(run.length);
  if (lengths.length === 0) return 0;
  lengths.sort((a, b) => a - b);
  return lengths[lengths.length >> 1];
}

// A key's name as the score writes it ("o4c+", "60" with -D); for a key the
// score does not use, in the form of the keys it does.
function keyName(parsed, key) {
  if (parsed && parsed.keyNames[key] !== undefined) return parsed.keyNames[key];
  if (parsed && parsed.keyNames.some((n) => n !== undefined && !n.startsWith('o'))) return String(key);
  return 'o' + (Math.floor(key / 12) - 1) + ['c', 'c+', 'd', 'd+', 'e', 'f', 'f+', 'g', 'g+', 'a', 'a+', 'b'][key % 12];
}

// The ticks of the measures the roll draws: every measure that a comment
// line names (of a bounded run's middle line, its first measure).
export function barTicks(parsed) {
  return parsed.bars.map((b) => b.tick);
}

// els: the roll's elements; hooks: scoreText() the score's text,
// showLine(n, focus) shows line n in the score view, seek(tick) moves the
// player, mutedChanged(set) tells which tracks are muted, loopChosen(from,
// to) the range in ticks dragged along the ruler.
export function createRoll(els, hooks) {
  const { roll, rollScroll, rollSpacer, canvas, tip, rollNote, legend, legendBox, legendSummary } = els;
  let song = null;  // the parsed roll and its view state
  let playhead = -1;  // the player's tick, -1 while there is none
  let loop = null;  // the range looped, {from, to} in ticks, or null
  const muted = new Set();

  function setRoll(parsed) {
    song = null;
    playhead = -1;
    setLoop(null);
    muted.clear();
    legend.textContent = '';
    rollNote.textContent = '';
    tip.hidden = true;
    if (!parsed) {
      roll.dataset.notes = '0';
      roll.dataset.bars = '';
      roll.dataset.colours = '0';
      roll.setAttribute('aria-label', 'Piano roll: no score');
      legendBox.hidden = true;
      drawRoll();
      return;
    }
    const n = parsed.notes;
    let low = 127, high = 0;
    for (let i = 0; i < parsed.count; ++i) {
      if (n.key[i] < low) low = n.key[i];
      if (n.key[i] > high) high = n.key[i];
    }
    if (parsed.count === 0) { low = 60; high = 72; }
    low = Math.max(0, low - 2);
    high = Math.min(127, high + 2);
    // The keys that only the drums' channel (10) plays are named by their
    // General MIDI drum.
    const drumKeys = new Set();
    const melodic = new Set();
    for (let i = 0; i < parsed.count; ++i) (n.channel[i] === 9 ? drumKeys : melodic).add(n.key[i]);
    for (const k of melodic) drumKeys.delete(k);
    KEYS_WIDTH = drumKeys.size > 0 ? KEYS_WIDE : KEYS_NARROW;
    roll.dataset.drumKeys = [...drumKeys].sort((a, b) => a - b).join(',');
    // Notes in time order (then pitch), for the keyboard and the hit test.
    const order = new Uint32Array(parsed.count);
    for (let i = 0; i < order.length; ++i) order[i] = i;
    order.sort((a, b) => n.start[a] - n.start[b] || n.key[a] - n.key[b]);
    const colours = new Map();
    const withNotes = parsed.tracks.filter((t) => t.notes > 0);
    const palette = themeColours(withNotes.length);
    withNotes.forEach((t, i) => colours.set(t.number, palette[i]));
    roll.dataset.colours = String(new Set(palette).size);
    song = { parsed, low, high, order, colours, cursor: -1, hover: -1, zoom: 1, longest: longestNote(parsed), boxes: new Map(),
      measure: typicalMeasure(parsed), ranges: trackRanges(parsed), drumKeys };
    roll.dataset.notes = String(parsed.count);
    roll.dataset.bars = barTicks(parsed).join(',');
    roll.dataset.keys = low + ',' + high;
    roll.dataset.left = String(KEYS_WIDTH);
    roll.dataset.zoom = '1';
    roll.setAttribute('aria-label', 'Piano roll: ' + parsed.count + ' notes in ' + withNotes.length + ' tracks, ' +
      parsed.bars.length + ' measures, ' + parsed.end + ' ticks');
    makeLegend(withNotes, colours);
    rollScroll.scrollLeft = 0;
    redrawNotes();
    drawRoll();
  }

  function themeColours(n) {
    return trackColours(n, parseFloat(getComputedStyle(roll).getPropertyValue('--roll-note-lightness')) || 45);
  }

  // The theme changed: the tracks' colours for the new background.
  function recolour() {
    if (!song) return;
    const withNotes = song.parsed.tracks.filter((t) => t.notes > 0);
    const palette = themeColours(withNotes.length);
    withNotes.forEach((t, i) => {
      song.colours.set(t.number, palette[i]);
      const box = song.boxes.get(t.number);
      if (box) box.nextSibling.style.background = palette[i];
    });
    redrawNotes();
    drawRoll();
  }
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', recolour);

  // The legend: one line a track with notes, its box (checked: heard and
  // drawn in full; cleared: muted) and a solo button; all and none above.
  function makeLegend(withNotes, colours) {
    const playsOn = instruments(song.parsed);
    legendBox.hidden = withNotes.length === 0;
    legendBox.open = withNotes.length <= LEGEND_OPEN_LIMIT;
    legendSummary.textContent = 'Tracks (' + withNotes.length + ')';
    for (const t of withNotes) {
      const li = document.createElement('li');
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.dataset.track = String(t.number);
      box.addEventListener('change', () => setMuted(t.number, !box.checked));
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colours.get(t.number);
      // The track's name first; the score's track number after it, since
      // names often count from 1 where the score's first track is 1 and
      // its first track of notes 2.
      const text = t.name ? '“' + t.name + '”' : 'Track ' + t.number;
      const instrument = document.createElement('span');
      instrument.className = 'instrument';
      instrument.textContent = playsOn.get(t.number);
      li.dataset.instrument = playsOn.get(t.number);
      li.dataset.trackItem = String(t.number);
      label.append(box, swatch, ' ' + text + (t.name ? ' (track ' + t.number + ')' : '') + ', ', instrument, ': ' +
        t.notes.toLocaleString('en') + ' notes');
      const solo = document.createElement('button');
      solo.type = 'button';
      solo.className = 'solo';
      solo.textContent = 'Solo';
      solo.dataset.solo = String(t.number);
      solo.setAttribute('aria-label', 'Solo ' + text);
      solo.setAttribute('aria-pressed', 'false');
      // Pressed again, Solo lets every track be heard.
      solo.addEventListener('click', () => (solo.getAttribute('aria-pressed') === 'true' ? setOnly([...song.boxes.keys()]) : setOnly([t.number])));
      li.append(label, solo);
      legend.appendChild(li);
      song.boxes.set(t.number, box);
    }
  }

  function setMuted(track, on) {
    if (on) muted.add(track); else muted.delete(track);
    const box = song && song.boxes.get(track);
    if (box) box.checked = !on;
    showSolo();
    hooks.mutedChanged(muted);
    redrawNotes();
    drawRoll();
  }

  // A track's Solo is pressed while it is the only one heard.
  function showSolo() {
    if (!song) return;
    const heard = [...song.boxes.keys()].filter((t) => !muted.has(t));
    for (const button of legend.querySelectorAll('button.solo')) {
      button.setAttribute('aria-pressed', heard.length === 1 && song.boxes.size > 1 && String(heard[0]) === button.dataset.solo ? 'true' : 'false');
    }
  }

  // Only these tracks heard (all of them: every track).
  function setOnly(tracks) {
    if (!song) return;
    const keep = new Set(tracks);
    for (const [number, box] of song.boxes) {
      if (keep.has(number)) muted.delete(number); else muted.add(number);
      box.checked = keep.has(number);
    }
    showSolo();
    hooks.mutedChanged(muted);
    redrawNotes();
    drawRoll();
  }

  // Bar lines and measure numbers, thinned as sequencers do: when
  // measures would stand closer than BAR_ROOM pixels only every 2nd, 4th,
  // 8th ... measure's line is drawn (the step in data-bar-step), and the
  // numbers likewise with room for the widest (data-label-step). The
  // measures a bounded run of comments leaves out are drawn as lines only.
  // A label that would pass the right edge stands before its line.
  function drawBars(c, g, first, last, colour) {
    c.font = '10px system-ui, sans-serif';
    c.textBaseline = 'middle';
    const bars = song.parsed.bars;
    const pixels = song.measure * g.scale;
    const lineStep = barStep(pixels, BAR_ROOM);
    const widest = bars.length ? c.measureText(String(bars[bars.length - 1].measure)).width : 0;
    const labelStep = Math.max(lineStep, barStep(pixels, widest + LABEL_ROOM));
    roll.dataset.barStep = String(lineStep);
    roll.dataset.labelStep = String(labelStep);
    const lineColour = colour('--roll-bar', '#b3bac7');
    const textColour = colour('--roll-text', '#444');
    const shows = (measure, step) => (((measure - 1) % step) + step) % step === 0;
    c.fillStyle = lineColour;
    for (const run of song.parsed.runs) {
      if (run.length <= 0 || run.length * g.scale * lineStep < BAR_ROOM) continue;
      const from = Math.max(1, Math.ceil((first - run.tick) / run.length));
      const to = Math.min(run.count - 1, Math.floor((last - run.tick) / run.length));
      for (let i = from; i <= to; ++i) {
        if (!shows(run.measure + i, lineStep)) continue;
        c.fillRect(Math.round(tickToX(g, run.tick + i * run.length)), BAR_HEIGHT, 1, g.height - BAR_HEIGHT);
      }
    }
    let leftmostLabel = Infinity;
    for (const bar of bars) {
      if (bar.tick < first || bar.tick > last || !shows(bar.measure, lineStep)) continue;
      const x = Math.round(tickToX(g, bar.tick));
      c.fillStyle = lineColour;
      c.fillRect(x, BAR_HEIGHT, 1, g.height - BAR_HEIGHT);
      if (shows(bar.measure, labelStep)) {
        leftmostLabel = Math.min(leftmostLabel, x);
        const label = String(bar.measure);
        const width = c.measureText(label).width;
        c.fillRect(x, BAR_HEIGHT - 5, 1, 5);
        c.fillStyle = textColour;
        c.fillText(label, x + 2 + width > g.width ? x - 2 - width : x + 2, BAR_HEIGHT / 2);
      }
    }
    // Zoomed in between bar lines, the ruler still names the measure in
    // view, and the beat, at its left.
    roll.dataset.leftMeasure = '';
    if (bars.length > 0 && leftmostLabel > KEYS_WIDTH + 60) {
      const [measure, beat] = barAndBeat(song.parsed, Math.max(0, first));
      const label = measure + (beat > 1 ? '.' + beat : '');
      roll.dataset.leftMeasure = label;
      c.fillStyle = textColour;
      c.fillText(label, KEYS_WIDTH + 3, BAR_HEIGHT / 2);
    }
  }

  // The player's tick; playing: while following, the view turns a page
  // when the cursor nears its right edge (or is out of sight), so that the
  // cursor stands a fifth of the way in.
  function setPlayhead(tick, playing) {
    playhead = tick;
    if (song && playing && following && tick >= 0) {
      const g = geometry();
      const x = tickToX(g, tick);
      if (x < KEYS_WIDTH || x > g.width - (g.width - KEYS_WIDTH) * 0.1) {
        scrollTo(tick * g.scale - (g.width - KEYS_WIDTH) / 5);
      }
    }
    drawRoll();
  }

  function scrollTo(left) {
    rollScroll.scrollLeft = Math.max(0, left);
  }

  let following = true;
  function setFollow(on) {
    following = on;
    roll.dataset.follow = on ? 'true' : 'false';
    hooks.followChanged(on);
  }

  // The notes of each track, which stand together in start order: [from,
  // to) in the note columns and the longest, so that a drawing looks only
  // at the notes in view.
  function trackRanges(parsed) {
    const n = parsed.notes;
    const ranges = [];
    for (let i = 0; i < parsed.count; ++i) {
      let r = ranges[ranges.length - 1];
      if (!r || n.track[i] !== r.track || n.start[i] < n.start[i - 1]) {
        r = { track: n.track[i], from: i, to: i, longest: 0 };
        ranges.push(r);
      }
      r.to = i + 1;
      r.longest = Math.max(r.longest, n.end[i] - n.start[i]);
    }
    return ranges;
  }

  // The first note of a range that can reach the tick.
  function firstReaching(r, tick) {
    const start = song.parsed.notes.start;
    let lo = r.from, hi = r.to;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (start[mid] < tick - r.longest) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function longestNote(parsed) {
    let m = 0;
    for (let i = 0; i < parsed.count; ++i) m = Math.max(m, parsed.notes.end[i] - parsed.notes.start[i]);
    return m;
  }

  function geometry() {
    const width = Math.max(200, rollScroll.clientWidth);
    const rows = song ? song.high - song.low + 1 : 13;
    const narrow = window.innerWidth < 600;
    // Rows of 5 px at the least: a song over the whole keyboard is taller.
    const rowHeight = Math.max(5, Math.min(12, Math.floor((narrow ? 260 : 360) / rows)));
    const end = song ? Math.max(1, song.parsed.end) : 1;
    const fit = (width - KEYS_WIDTH - RIGHT_ROOM) / end;
    const scale = fit * (song ? song.zoom : 1);  // pixels per tick
    const content = Math.min(30000000, Math.ceil(end * scale) + KEYS_WIDTH + RIGHT_ROOM);
    return { width, rows, rowHeight, height: rows * rowHeight + BAR_HEIGHT, scale, content };
  }

  function tickToX(g, tick) {
    return KEYS_WIDTH + tick * g.scale - rollScroll.scrollLeft;
  }

  // The roll's size now (the scroll range depends on it), its drawing at
  // the next frame: many changes in one task draw once.
  let paintPending = false;
  function drawRoll() {
    const g = geometry();
    roll.dataset.scale = String(g.scale);
    roll.dataset.end = song ? String(song.parsed.end) : '0';
    rollSpacer.style.width = g.content + 'px';
    rollSpacer.style.height = g.height + 'px';
    canvas.style.width = g.width + 'px';
    canvas.style.height = g.height + 'px';
    if (!paintPending) {
      paintPending = true;
      requestAnimationFrame(() => {
        paintPending = false;
        paint();
      });
    }
  }

  // The drawing of the rows, the bar lines and the notes is kept while only
  // the cursor, the lit notes, the hover and the keyboard change (the
  // player's ten frames a second): a song's notes are drawn again only when
  // the view, the tracks heard, the loop or the theme change.
  let layer = null;  // {canvas, key}
  let layerVersion = 0;  // bumped by what changes the drawing but the view
  const redrawNotes = () => { ++layerVersion; };

  function paint() {
    const g = geometry();
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(g.width * ratio), h = Math.round(g.height * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const css = getComputedStyle(roll);
    const colour = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
    const key = [w, h, ratio, rollScroll.scrollLeft, g.scale, g.rowHeight, layerVersion, song ? 'song' : '', colour('--roll-bg', '')].join();
    if (!layer) layer = { canvas: document.createElement('canvas'), key: '' };
    let drew = false;
    if (layer.key !== key) {
      layer.canvas.width = w;
      layer.canvas.height = h;
      const c = layer.canvas.getContext('2d');
      c.setTransform(ratio, 0, 0, ratio, 0, 0);
      paintNotes(c, g, colour);
      layer.key = key;
      drew = true;
    }
    roll.dataset.notesDrawn = String((Number(roll.dataset.notesDrawn) || 0) + (drew ? 1 : 0));
    const c = canvas.getContext('2d');
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.drawImage(layer.canvas, 0, 0);
    if (!song) return;
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    const { low, high } = song;
    const yOf = (key) => BAR_HEIGHT + (high - key) * g.rowHeight;
    const first = rollScroll.scrollLeft / g.scale;
    const last = first + (g.width - KEYS_WIDTH) / g.scale;
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = KEYS_WIDTH - rollScroll.scrollLeft;
    paintCursor(c, g, colour, { yOf, first, last, n, noteHeight, shift });
  }

  // The background, the rows, the loop's range, the bar lines and the notes.
  function paintNotes(c, g, colour) {
    c.fillStyle = colour('--roll-bg', '#fff');
    c.fillRect(0, 0, g.width, g.height);
    if (!song) return;
    const { low, high } = song;
    const yOf = (key) => BAR_HEIGHT + (high - key) * g.rowHeight;
    // Rows: the black keys darker, a line under every C.
    for (let k = low; k <= high; ++k) {
      if ([1, 3, 6, 8, 10].includes(k % 12)) {
        c.fillStyle = colour('--roll-black', '#eef0f4');
        c.fillRect(KEYS_WIDTH, yOf(k), g.width, g.rowHeight);
      }
      if (k % 12 === 0) {
        c.fillStyle = colour('--roll-octave', '#c9ced8');
        c.fillRect(KEYS_WIDTH, yOf(k) + g.rowHeight - 1, g.width, 1);
      }
    }
    const first = rollScroll.scrollLeft / g.scale;
    const last = first + (g.width - KEYS_WIDTH) / g.scale;
    if (loop && loop.to >= first && loop.from <= last) {
      const from = Math.max(KEYS_WIDTH, tickToX(g, loop.from));
      const to = Math.min(g.width, tickToX(g, loop.to));
      c.fillStyle = colour('--roll-loop', 'rgba(47, 95, 209, 0.12)');
      c.fillRect(from, BAR_HEIGHT, to - from, g.height - BAR_HEIGHT);
      c.fillStyle = colour('--roll-loop-mark', 'rgba(47, 95, 209, 0.6)');
      c.fillRect(from, 0, to - from, 4);
    }
    drawBars(c, g, first, last, colour);
    // Notes.
    // The notes of a track are contiguous: the colour changes once a track.
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = KEYS_WIDTH - rollScroll.scrollLeft;
    // A muted track's notes stay in sight, faint, under the tracks heard.
    // A note wide enough ends a pixel early, so that repeated notes stand
    // apart; narrower notes of a key that meet within a pixel are drawn as
    // one box, as loud as the loudest: a whole song in sight has far more
    // notes than pixels.
    const pending = new Float64Array(128 * 3);  // per key: from x, to x, velocity; to < from: none
    const flush = (key) => {
      const at = key * 3;
      if (pending[at + 1] < pending[at]) return;
      c.globalAlpha = drawingHeard ? 0.55 + 0.45 * (pending[at + 2] / 127) : 0.15;
      c.fillRect(pending[at], yOf(key) + 0.5, pending[at + 1] - pending[at], noteHeight);
      pending[at + 1] = -1;
      pending[at] = 0;
    };
    const flushAll = () => { for (let k = low; k <= high; ++k) flush(k); };
    let drawingHeard = false;
    let looked = 0;
    for (const heard of [false, true]) {
      drawingHeard = heard;
      pending.fill(0);
      for (let k = 0; k < 128; ++k) pending[k * 3 + 1] = -1;
      for (const r of song.ranges) {
        if (muted.has(r.track) === heard) continue;
        flushAll();
        c.fillStyle = song.colours.get(r.track) || '#666';
        for (let i = firstReaching(r, first); i < r.to && n.start[i] <= last; ++i) {
          ++looked;
          if (n.end[i] < first) continue;
          const from = shift + n.start[i] * g.scale;
          const width = (n.end[i] - n.start[i]) * g.scale;
          const to = from + Math.max(2, width);
          const at = n.key[i] * 3;
          if (width >= 4) {
            flush(n.key[i]);
            c.globalAlpha = heard ? 0.55 + 0.45 * (n.velocity[i] / 127) : 0.15;
            c.fillRect(from, yOf(n.key[i]) + 0.5, width - 1, noteHeight);
          } else if (pending[at + 1] >= pending[at] && from <= pending[at + 1] + 1 && to >= pending[at] - 1) {
            pending[at] = Math.min(pending[at], from);
            pending[at + 1] = Math.max(pending[at + 1], to);
            pending[at + 2] = Math.max(pending[at + 2], n.velocity[i]);
          } else {
            flush(n.key[i]);
            pending[at] = from;
            pending[at + 1] = to;
            pending[at + 2] = n.velocity[i];
          }
        }
      }
      flushAll();
    }
    roll.dataset.drawn = String(looked);
    c.globalAlpha = 1;
  }

  // Over the notes: the notes lit at the cursor, the cursor, the hover and
  // the keyboard's cursor, and the keyboard.
  function paintCursor(c, g, colour, { yOf, first, last, n, noteHeight, shift }) {
    // The notes that sound at the cursor, lit: a frame in the colour of the
    // text over them, and their keys on the keyboard.
    const lit = new Set();
    let litNotes = 0;
    if (playhead >= 0) {
      c.strokeStyle = colour('--roll-lit', '#000');
      c.lineWidth = 2;
      // The notes begun by then, back as far as the longest note reaches.
      const order = song.order;
      for (let j = begunBy(playhead) - 1; j >= 0 && n.start[order[j]] >= playhead - song.longest; --j) {
        const i = order[j];
        if (n.end[i] <= playhead || muted.has(n.track[i])) continue;
        lit.add(n.key[i]);
        ++litNotes;
        // Lit: framed, at least 4 px wide, and filled in the colour of the
        // text as far as it has sounded (4 px at the least), so that it shows
        // in the whole song's view too.
        const x = shift + n.start[i] * g.scale - 0.5;
        const w = Math.max(4, (n.end[i] - n.start[i]) * g.scale + 1);
        c.globalAlpha = 0.45;
        c.fillStyle = colour('--roll-lit', '#000');
        c.fillRect(x, yOf(n.key[i]), Math.min(w, Math.max(4, (playhead - n.start[i]) * g.scale)), noteHeight + 1);
        c.globalAlpha = 1;
        c.strokeRect(x, yOf(n.key[i]), w, noteHeight + 1);
      }
    }
    roll.dataset.lit = String(litNotes);
    roll.dataset.litKeys = [...lit].sort((a, b) => a - b).join(',');
    // The player's cursor: a line with a halo of the background, so that it
    // stands out over notes and bar lines alike, and a mark in the ruler;
    // out of sight, an arrow at the edge it is beyond.
    if (playhead >= 0) {
      // At tick 0 the line stands just clear of the keyboard.
      const x = Math.max(KEYS_WIDTH + 2, Math.round(tickToX(g, playhead)));
      const head = colour('--roll-playhead', '#e0245e');
      roll.dataset.cursor = playhead < first ? 'left' : playhead > last ? 'right' : 'in-view';
      if (playhead >= first && playhead <= last) {
        c.fillStyle = colour('--roll-bg', '#fff');
        c.fillRect(x - 2, BAR_HEIGHT, 4, g.height - BAR_HEIGHT);
        c.fillStyle = head;
        c.fillRect(x - 1, 0, 2, g.height);
        c.beginPath();
        c.moveTo(x - 6, 0); c.lineTo(x + 6, 0); c.lineTo(x, 9); c.closePath();
        c.fill();
      } else {
        const left = playhead < first;
        const at = left ? KEYS_WIDTH + 2 : g.width - 2;
        const back = at + (left ? 10 : -10);
        c.fillStyle = head;
        c.beginPath();
        c.moveTo(at, BAR_HEIGHT / 2); c.lineTo(back, 2); c.lineTo(back, BAR_HEIGHT - 2); c.closePath();
        c.fill();
      }
    }
    for (const [index, style] of [[song.hover, '--roll-hover'], [song.cursor, '--roll-cursor']]) {
      if (index < 0) continue;
      const x = tickToX(g, n.start[index]);
      const w = Math.max(2, (n.end[index] - n.start[index]) * g.scale);
      c.strokeStyle = colour(style, '#000');
      c.lineWidth = 2;
      c.strokeRect(x - 1, yOf(n.key[index]) - 0.5, w + 2, g.rowHeight + 1);
    }
    drawKeyboard(c, g, yOf, lit, colour);
  }

  // The keyboard: a row a key, black keys dark over the left part of their
  // row, the keys that sound lit; the names the score gives the keys, on
  // every key where the rows are tall enough, else on the Cs.
  function drawKeyboard(c, g, yOf, lit, colour) {
    const { low, high } = song;
    c.fillStyle = colour('--roll-keys', '#f7f7f9');
    c.fillRect(0, 0, KEYS_WIDTH, g.height);
    const white = colour('--roll-white-key', '#ffffff');
    const black = colour('--roll-black-key', '#30343d');
    const litColour = colour('--roll-lit-key', '#f0a500');
    const edge = colour('--roll-octave', '#c9ced8');
    for (let k = low; k <= high; ++k) {
      const y = yOf(k);
      c.fillStyle = lit.has(k) ? litColour : white;
      c.fillRect(0, y, KEYS_WIDTH - 1, g.rowHeight);
      if (isBlack(k)) {
        c.fillStyle = lit.has(k) ? litColour : black;
        c.fillRect(0, y, BLACK_KEY, g.rowHeight);
      }
      if (k % 12 === 0 || k % 12 === 5) {
        c.fillStyle = edge;
        c.fillRect(0, y + g.rowHeight - 1, KEYS_WIDTH - 1, 1);
      }
    }
    c.fillStyle = edge;
    c.fillRect(KEYS_WIDTH - 1, 0, 1, g.height);
    // Where every key is named, a black key's name stands in the black key.
    const every = g.rowHeight >= 11;
    c.font = (every ? 9 : 10) + 'px system-ui, sans-serif';
    const text = colour('--roll-key-text', '#444');
    for (let k = low; k <= high; ++k) {
      if (!(every || (k % 12 === 0 && g.rowHeight * 12 >= 14))) continue;
      const y = yOf(k) + g.rowHeight / 2;
      if (song.drumKeys.has(k)) {
        c.textAlign = 'right';
        c.fillStyle = text;
        c.fillText(drumName(k), KEYS_WIDTH - 3, y, KEYS_WIDTH - BLACK_KEY - 5);
      } else if (isBlack(k)) {
        c.textAlign = 'left';
        c.fillStyle = lit.has(k) ? text : white;
        c.fillText(keyName(song.parsed, k), 2, y, BLACK_KEY - 3);
      } else {
        c.textAlign = 'right';
        c.fillStyle = text;
        c.fillText(keyName(song.parsed, k), KEYS_WIDTH - 3, y);
      }
    }
    c.textAlign = 'left';
  }

  // How many notes begin at the tick or before it (the first of them in
  // song.order, which has the notes in time order).
  function begunBy(tick) {
    const n = song.parsed.notes;
    const order = song.order;
    let lo = 0, hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (n.start[order[mid]] <= tick) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  function noteAt(g, x, y) {
    if (!song || y < BAR_HEIGHT || x < KEYS_WIDTH) return -1;
    const key = song.high - Math.floor((y - BAR_HEIGHT) / g.rowHeight);
    const tick = (x - KEYS_WIDTH + rollScroll.scrollLeft) / g.scale;
    const slack = 3 / g.scale;
    const n = song.parsed.notes;
    // Binary search for the notes that start before the tick; only those
    // that can still sound there (the longest note bounds it) are looked at.
    const order = song.order;
    let best = -1;
    for (let j = begunBy(tick + slack) - 1; j >= 0; --j) {
      const i = order[j];
      if (n.start[i] < tick - song.longest - slack) break;
      if (n.key[i] !== key || muted.has(n.track[i])) continue;
      const right = n.start[i] + Math.max(n.end[i] - n.start[i], 2 / g.scale);
      if (tick <= right + slack) { best = i; break; }
    }
    return best;
  }

  // A note: where it stands (bar and beat), its track and what plays it
  // (the program in force then, or the drum), its key; then its score
  // lines.
  function describe(i) {
    const n = song.parsed.notes;
    const lines = hooks.scoreText();
    const text = (line) => {
      const l = scoreLine(lines, line);
      return 'line ' + line + ': ' + l.replace(/\t/g, '  ');
    };
    const [bar, beat] = barAndBeat(song.parsed, n.start[i]);
    const track = song.parsed.tracks.find((t) => t.number === n.track[i]);
    const name = 'track ' + n.track[i] + (track && track.name ? ' “' + track.name + '”' : '');
    const plays = n.channel[i] === 9 ? drumName(n.key[i]) + ' (' + keyName(song.parsed, n.key[i]) + ', drums)'
      : programAt(n.track[i], n.start[i]) + ', ' + keyName(song.parsed, n.key[i]);
    let s = 'bar ' + bar + ', beat ' + beat + ', ' + name + ': ' + plays + '\n' + text(n.line[i]);
    if (n.endLine[i]) s += '\n' + text(n.endLine[i]) + ' (the rest of the held note)';
    return s;
  }

  // The General MIDI name of the track's program at the tick.
  function programAt(track, tick) {
    const e = song.parsed.events;
    let program = 0;
    // The events stand in score order: a track's, in time order, together.
    for (let j = 0; j < song.parsed.eventCount; ++j) {
      if (e.track[j] === track && e.kind[j] === 0xc0 && e.tick[j] <= tick) program = e.a[j];
    }
    return GM_PROGRAMS[program & 127];
  }

  // Line n (from 1) of the score text, without its line end.
  function scoreLine(text, n) {
    if (!song.lineIndex) {
      const starts = [0];
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
      song.lineIndex = starts;
    }
    const from = song.lineIndex[n - 1];
    const to = n < song.lineIndex.length ? song.lineIndex[n] - 1 : text.length;
    return text.slice(from, to).replace(/\r$/, '');
  }


  function showTip(i, x, y) {
    if (i < 0) {
      tip.hidden = true;
      return;
    }
    tip.textContent = describe(i);
    tip.hidden = false;
    const box = roll.getBoundingClientRect();
    const left = Math.min(Math.max(0, x + 12), box.width - tip.offsetWidth - 4);
    tip.style.left = Math.max(0, left) + 'px';
    tip.style.top = (y + 16 + tip.offsetHeight > box.height ? Math.max(0, y - tip.offsetHeight - 8) : y + 16) + 'px';
  }

  canvas.addEventListener('mousemove', (e) => {
    if (!song) return;
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    const i = noteAt(geometry(), x, y);
    if (i !== song.hover) {
      song.hover = i;
      drawRoll();
    }
    const box = roll.getBoundingClientRect();
    showTip(i, e.clientX - box.left, e.clientY - box.top);
  });
  canvas.addEventListener('mouseleave', () => {
    if (!song) return;
    song.hover = -1;
    tip.hidden = true;
    drawRoll();
  });
  canvas.addEventListener('click', (e) => {
    if (!song) return;
    if (dragged) {
      dragged = false;
      return;
    }
    const rect = canvas.getBoundingClientRect();
    const g = geometry();
    const x = e.clientX - rect.left;
    const y = e.clientY - rect.top;
    // The keyboard: the key sounds.
    if (x < KEYS_WIDTH && y >= BAR_HEIGHT) {
      const key = song.high - Math.floor((y - BAR_HEIGHT) / g.rowHeight);
      if (key >= song.low && key <= song.high) hooks.sound(key);
      return;
    }
    // The ruler: the player goes to that tick.
    if (e.clientY - rect.top < BAR_HEIGHT && x >= KEYS_WIDTH) {
      hooks.seek(Math.max(0, Math.min(song.parsed.end, (x - KEYS_WIDTH + rollScroll.scrollLeft) / g.scale)));
      return;
    }
    const i = noteAt(geometry(), e.clientX - rect.left, e.clientY - rect.top);
    if (i >= 0) {
      setCursor(song.order.indexOf(i));
      hooks.showLine(song.parsed.notes.line[i], false);
    }
  });
  rollScroll.addEventListener('scroll', () => drawRoll());

  // Zoom with the wheel and the modifier browsers zoom with (Ctrl, which a
  // trackpad's pinch sends too; Cmd on a Mac), about the tick under the
  // pointer; the wheel alone scrolls the page as ever.
  canvas.addEventListener('wheel', (e) => {
    if (!song || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    const lines = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 400 : 1;
    zoom(Math.exp(-e.deltaY * lines * 0.003), e.clientX - canvas.getBoundingClientRect().left);
  }, { passive: false });

  // Drag the notes with the mouse (or a pen) to pan; a drag stops the view
  // following the player. Touch screens pan the roll by scrolling it.
  let drag = null;
  let dragged = false;
  // Along the ruler a drag chooses the range to loop instead.
  const tickAtX = (clientX) => {
    const g = geometry();
    const x = clientX - canvas.getBoundingClientRect().left;
    return Math.max(0, Math.min(song.parsed.end, Math.round((x - KEYS_WIDTH + rollScroll.scrollLeft) / g.scale)));
  };
  canvas.addEventListener('pointerdown', (e) => {
    if (!song || e.button !== 0) return;
    const rect = canvas.getBoundingClientRect();
    if (e.clientX - rect.left < KEYS_WIDTH) return;
    const ruler = e.clientY - rect.top < BAR_HEIGHT;
    if (e.pointerType === 'touch' && !ruler) return;
    drag = { x: e.clientX, left: rollScroll.scrollLeft, moved: false, id: e.pointerId, ruler, tick: ruler ? tickAtX(e.clientX) : 0 };
    if (ruler) e.preventDefault();
  });
  canvas.addEventListener('pointermove', (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    const dx = e.clientX - drag.x;
    if (!drag.moved && Math.abs(dx) < 4) return;
    if (drag.ruler) {
      if (!drag.moved) {
        drag.moved = true;
        canvas.setPointerCapture(e.pointerId);
      }
      const tick = tickAtX(e.clientX);
      drag.range = { from: Math.min(drag.tick, tick), to: Math.max(drag.tick, tick) };
      setLoop(drag.range);
      return;
    }
    if (!drag.moved) {
      drag.moved = true;
      canvas.setPointerCapture(e.pointerId);
      roll.classList.add('panning');
      if (following) setFollow(false);
    }
    scrollTo(drag.left - dx);
  });
  const endDrag = (e) => {
    if (!drag || e.pointerId !== drag.id) return;
    dragged = drag.moved;
    if (drag.ruler && drag.range && drag.range.to > drag.range.from) hooks.loopChosen(drag.range.from, drag.range.to);
    drag = null;
    roll.classList.remove('panning');
  };
  canvas.addEventListener('pointerup', endDrag);
  canvas.addEventListener('pointercancel', endDrag);

  // The keyboard: a cursor moves over the notes in time order.
  function setCursor(position) {
    if (!song || song.order.length === 0) return;
    position = Math.max(0, Math.min(song.order.length - 1, position));
    song.cursorPosition = position;
    const i = song.order[position];
    song.cursor = i;
    const n = song.parsed.notes;
    const g = geometry();
    const x = tickToX(g, n.start[i]);
    if (x < KEYS_WIDTH || x > g.width - 20) rollScroll.scrollLeft = Math.max(0, n.start[i] * g.scale - (g.width - KEYS_WIDTH) / 3);
    drawRoll();
    rollNote.textContent = 'Note ' + (position + 1) + ' of ' + song.order.length + ': track ' + n.track[i] + ', ' +
      keyName(song.parsed, n.key[i]) + ', ticks ' + n.start[i] + ' to ' + n.end[i] + '. ' + describe(i).replace(/\n/g, '; ');
  }

  roll.addEventListener('keydown', (e) => {
    if (!song) return;
    const n = song.parsed.notes;
    const at = song.cursorPosition === undefined ? -1 : song.cursorPosition;
    const step = (dir) => {
      // The nearest note in time order on another key, higher or lower.
      if (at < 0) return 0;
      const here = song.order[at];
      let best = -1, bestScore = Infinity;
      for (let j = 0; j < song.order.length; ++j) {
        const i = song.order[j];
        if ((n.key[i] - n.key[here]) * dir <= 0) continue;
        const score = Math.abs(n.start[i] - n.start[here]) * 1000 + Math.abs(n.key[i] - n.key[here]);
        if (score < bestScore) { bestScore = score; best = j; }
      }
      return best < 0 ? at : best;
    };
    let handled = true;
    switch (e.key) {
      case 'ArrowRight': setCursor(at + 1); break;
      case 'ArrowLeft': setCursor(at < 0 ? 0 : at - 1); break;
      case 'ArrowUp': setCursor(step(1)); break;
      case 'ArrowDown': setCursor(step(-1)); break;
      case 'Home': setCursor(0); break;
      case 'End': setCursor(song.order.length - 1); break;
      case 'PageDown': setCursor(at + 20); break;
      case 'PageUp': setCursor(at - 20); break;
      case 'Enter':
        if (song.cursor >= 0) hooks.showLine(n.line[song.cursor], true);
        break;
      case '+': case '=': zoom(2); break;
      case '-': zoom(0.5); break;
      case 'Escape': song.cursor = -1; song.cursorPosition = undefined; rollNote.textContent = ''; drawRoll(); break;
      default: handled = false;
    }
    if (handled) e.preventDefault();
  });

  // factor 0: the whole song in sight. at: the x (px in the canvas) that
  // keeps its tick, by default the middle.
  function zoom(factor, at) {
    if (!song) return;
    const g = geometry();
    const x = at === undefined || at < KEYS_WIDTH ? KEYS_WIDTH + (g.width - KEYS_WIDTH) / 2 : at;
    const anchorTick = (rollScroll.scrollLeft + x - KEYS_WIDTH) / g.scale;
    // Zoomed in at most so far that a quarter note fills the view.
    const most = Math.max(1, Math.min(65536, song.parsed.end / Math.max(1, song.parsed.division)));
    song.zoom = factor === 0 ? 1 : Math.max(1, Math.min(most, song.zoom * factor));
    roll.dataset.zoom = String(song.zoom);
    const h = geometry();
    drawRoll();
    scrollTo(anchorTick * h.scale - (x - KEYS_WIDTH));
    drawRoll();
  }
  els.zoomIn.addEventListener('click', () => zoom(2));
  els.zoomOut.addEventListener('click', () => zoom(0.5));
  els.zoomFit.addEventListener('click', () => zoom(0));

  // The range looped, drawn over the notes (null: none, or the whole song).
  function setLoop(range) {
    loop = range && range.to > range.from ? { from: range.from, to: range.to } : null;
    roll.dataset.loop = loop ? loop.from + ',' + loop.to : '';
    redrawNotes();
    if (song) drawRoll();
  }

  return {
    set: setRoll,
    setLoop,
    setFollow,
    following: () => following,
    draw: drawRoll,
    setPlayhead,
    // The notes' indices in time order.
    order: () => (song ? song.order : new Uint32Array(0)),
    begunBy: (tick) => (song ? begunBy(tick) : 0),
    muted,
    setOnly,
    all: () => setOnly(song ? [...song.boxes.keys()] : []),
    none: () => setOnly([]),
  };
}
