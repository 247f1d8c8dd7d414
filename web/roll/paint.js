// The roll's drawing: the rows, the loop's range, the bar lines and the
// notes, kept as a drawing of their own; over it at every frame the notes
// lit at the player's cursor, the cursor, the hover and the keyboard's
// cursor, and the keyboard. What it drew it notes on the roll's element
// (data-drawn, data-notes-drawn, data-lit, data-bar-step ...).
import { barAndBeat } from '../score.js';
import { drumName } from './general-midi.js';
import { isBlack } from './song.js';
import { BAR_HEIGHT, BLACK_KEY, tickToX, ticksInView } from './geometry.js';

// Bar lines stand at least this far apart (px), measure numbers this much
// more than their width: closer, every 2nd, 4th, 8th ... is drawn.
const BAR_ROOM = 6;
const LABEL_ROOM = 10;

// The smallest power of two at which measures of length pixels stand at
// least room apart.
export function barStep(pixels, room) {
  if (!(pixels > 0)) return 1;
  let step = 1;
  while (pixels * step < room && step < 1 << 30) step *= 2;
  return step;
}

// roll: the element whose style gives the colours and whose data
// attributes tell what was drawn; canvas: the canvas drawn on. paint(frame)
// draws a frame: {g (geometry), song (a RollSong or null), colours (track
// -> colour), muted (the tracks muted), loop ({from, to} or null),
// playhead (tick, -1: none), hover and cursor (note indices, -1: none)};
// redrawNotes() says that what the kept drawing shows has changed (the
// tracks heard, the loop, the colours).
export function createPainter(roll, canvas) {
  // The drawing of the rows, the bar lines and the notes is kept while only
  // the cursor, the lit notes, the hover and the keyboard change (the
  // player's ten frames a second): a song's notes are drawn again only when
  // the view, the tracks heard, the loop or the theme change.
  let layer = null;  // {canvas, key}
  let layerVersion = 0;  // bumped by what changes the drawing but the view

  function paint(f) {
    const { g, song } = f;
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(g.width * ratio), h = Math.round(g.height * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const css = getComputedStyle(roll);
    const colour = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
    const key = [w, h, ratio, g.scrollLeft, g.scale, g.rowHeight, layerVersion, song ? 'song' : '', colour('--roll-bg', '')].join();
    if (!layer) layer = { canvas: document.createElement('canvas'), key: '' };
    let drew = false;
    if (layer.key !== key) {
      layer.canvas.width = w;
      layer.canvas.height = h;
      const c = layer.canvas.getContext('2d');
      c.setTransform(ratio, 0, 0, ratio, 0, 0);
      paintNotes(c, f, colour);
      layer.key = key;
      drew = true;
    }
    roll.dataset.notesDrawn = String((Number(roll.dataset.notesDrawn) || 0) + (drew ? 1 : 0));
    const c = canvas.getContext('2d');
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.drawImage(layer.canvas, 0, 0);
    if (!song) return;
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    paintCursor(c, f, colour);
  }

  // The background, the rows, the loop's range, the bar lines and the notes.
  function paintNotes(c, f, colour) {
    const { g, song, muted, loop } = f;
    c.fillStyle = colour('--roll-bg', '#fff');
    c.fillRect(0, 0, g.width, g.height);
    if (!song) return;
    const { low, high } = song;
    const yOf = (key) => BAR_HEIGHT + (high - key) * g.rowHeight;
    // Rows: the black keys darker, a line under every C.
    for (let k = low; k <= high; ++k) {
      if (isBlack(k)) {
        c.fillStyle = colour('--roll-black', '#eef0f4');
        c.fillRect(g.keys, yOf(k), g.width, g.rowHeight);
      }
      if (k % 12 === 0) {
        c.fillStyle = colour('--roll-octave', '#c9ced8');
        c.fillRect(g.keys, yOf(k) + g.rowHeight - 1, g.width, 1);
      }
    }
    const { first, last } = ticksInView(g);
    if (loop && loop.to >= first && loop.from <= last) {
      const from = Math.max(g.keys, tickToX(g, loop.from));
      const to = Math.min(g.width, tickToX(g, loop.to));
      c.fillStyle = colour('--roll-loop', 'rgba(47, 95, 209, 0.12)');
      c.fillRect(from, BAR_HEIGHT, to - from, g.height - BAR_HEIGHT);
      c.fillStyle = colour('--roll-loop-mark', 'rgba(47, 95, 209, 0.6)');
      c.fillRect(from, 0, to - from, 4);
    }
    drawBars(c, g, song, first, last, colour);
    // Notes.
    // The notes of a track are contiguous: the colour changes once a track.
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = g.keys - g.scrollLeft;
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
        c.fillStyle = f.colours.get(r.track) || '#666';
        for (let i = song.firstReaching(r, first); i < r.to && n.start[i] <= last; ++i) {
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

  // Bar lines and measure numbers, thinned as sequencers do: when
  // measures would stand closer than BAR_ROOM pixels only every 2nd, 4th,
  // 8th ... measure's line is drawn (the step in data-bar-step), and the
  // numbers likewise with room for the widest (data-label-step). The
  // measures a bounded run of comments leaves out are drawn as lines only.
  // A label that would pass the right edge stands before its line.
  function drawBars(c, g, song, first, last, colour) {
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
    if (bars.length > 0 && leftmostLabel > g.keys + 60) {
      const [measure, beat] = barAndBeat(song.parsed, Math.max(0, first));
      const label = measure + (beat > 1 ? '.' + beat : '');
      roll.dataset.leftMeasure = label;
      c.fillStyle = textColour;
      c.fillText(label, g.keys + 3, BAR_HEIGHT / 2);
    }
  }

  // Over the notes: the notes lit at the cursor, the cursor, the hover and
  // the keyboard's cursor, and the keyboard.
  function paintCursor(c, f, colour) {
    const { g, song, muted, playhead } = f;
    const yOf = (key) => BAR_HEIGHT + (song.high - key) * g.rowHeight;
    const { first, last } = ticksInView(g);
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = g.keys - g.scrollLeft;
    // The notes that sound at the cursor, lit: a frame in the colour of the
    // text over them, and their keys on the keyboard.
    const lit = new Set();
    let litNotes = 0;
    if (playhead >= 0) {
      c.strokeStyle = colour('--roll-lit', '#000');
      c.lineWidth = 2;
      // The notes begun by then, back as far as the longest note reaches.
      const order = song.order;
      for (let j = song.begunBy(playhead) - 1; j >= 0 && n.start[order[j]] >= playhead - song.longest; --j) {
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
      const x = Math.max(g.keys + 2, Math.round(tickToX(g, playhead)));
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
        const at = left ? g.keys + 2 : g.width - 2;
        const back = at + (left ? 10 : -10);
        c.fillStyle = head;
        c.beginPath();
        c.moveTo(at, BAR_HEIGHT / 2); c.lineTo(back, 2); c.lineTo(back, BAR_HEIGHT - 2); c.closePath();
        c.fill();
      }
    }
    for (const [index, style] of [[f.hover, '--roll-hover'], [f.cursor, '--roll-cursor']]) {
      if (index < 0) continue;
      const x = tickToX(g, n.start[index]);
      const w = Math.max(2, (n.end[index] - n.start[index]) * g.scale);
      c.strokeStyle = colour(style, '#000');
      c.lineWidth = 2;
      c.strokeRect(x - 1, yOf(n.key[index]) - 0.5, w + 2, g.rowHeight + 1);
    }
    drawKeyboard(c, g, song, yOf, lit, colour);
  }

  // The keyboard: a row a key, black keys dark over the left part of their
  // row, the keys that sound lit; the names the score gives the keys, on
  // every key where the rows are tall enough, else on the Cs.
  function drawKeyboard(c, g, song, yOf, lit, colour) {
    const { low, high } = song;
    const keys = g.keys;
    c.fillStyle = colour('--roll-keys', '#f7f7f9');
    c.fillRect(0, 0, keys, g.height);
    const white = colour('--roll-white-key', '#ffffff');
    const black = colour('--roll-black-key', '#30343d');
    const litColour = colour('--roll-lit-key', '#f0a500');
    const edge = colour('--roll-octave', '#c9ced8');
    for (let k = low; k <= high; ++k) {
      const y = yOf(k);
      c.fillStyle = lit.has(k) ? litColour : white;
      c.fillRect(0, y, keys - 1, g.rowHeight);
      if (isBlack(k)) {
        c.fillStyle = lit.has(k) ? litColour : black;
        c.fillRect(0, y, BLACK_KEY, g.rowHeight);
      }
      if (k % 12 === 0 || k % 12 === 5) {
        c.fillStyle = edge;
        c.fillRect(0, y + g.rowHeight - 1, keys - 1, 1);
      }
    }
    c.fillStyle = edge;
    c.fillRect(keys - 1, 0, 1, g.height);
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
        c.fillText(drumName(k), keys - 3, y, keys - BLACK_KEY - 5);
      } else if (isBlack(k)) {
        c.textAlign = 'left';
        c.fillStyle = lit.has(k) ? text : white;
        c.fillText(song.keyName(k), 2, y, BLACK_KEY - 3);
      } else {
        c.textAlign = 'right';
        c.fillStyle = text;
        c.fillText(song.keyName(k), keys - 3, y);
      }
    }
    c.textAlign = 'left';
  }

  return { paint, redrawNotes: () => { ++layerVersion; } };
}
