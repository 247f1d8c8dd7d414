// The piano roll: the notes of the score on a canvas, one row per key, time
// in ticks from left to right, bar lines where the measures begin, the
// player's cursor; the legend of the tracks with mute and solo; the
// keyboard cursor over the notes, hover texts and zoom. Its parts, each in
// roll/: what it knows of a score (song.js), where things stand
// (geometry.js), the drawing (paint.js), the legend (legend.js), a note in
// words (describe.js), the mouse and the keyboard (input.js), the colours
// (colours.js) and the General MIDI names (general-midi.js).
import { trackColours } from './roll/colours.js';
import { RollSong, barTicks } from './roll/song.js';
import { KEYS_NARROW, KEYS_WIDE, BAR_HEIGHT, geometry, tickToX } from './roll/geometry.js';
import { createPainter } from './roll/paint.js';
import { createLegend } from './roll/legend.js';
import { describeNote } from './roll/describe.js';
import { attachInput } from './roll/input.js';

// els: the roll's elements; hooks: scoreText() the score's text,
// showLine(n, focus) shows line n in the score view, seek(tick) moves the
// player, mutedChanged(set) tells which tracks are muted, followChanged(on)
// that following was turned on or off, sound(key) sounds a key of the
// keyboard, loopChosen(from, to) the range in ticks dragged along the ruler.
export function createRoll(els, hooks) {
  const { roll, rollScroll, rollSpacer, canvas, tip, rollNote } = els;
  let song = null;  // the RollSong shown, or null
  // Of the song shown: the tracks' colours, the note hovered, the
  // keyboard's cursor (its place in time order and its note), the zoom.
  let colours = new Map();
  let hover = -1;
  let cursor = { at: -1, note: -1 };
  let zoomed = 1;
  let keys = KEYS_NARROW;  // the keyboard's width, px
  let playhead = -1;  // the player's tick, -1 while there is none
  let loop = null;  // the range looped, {from, to} in ticks, or null
  let following = true;
  const muted = new Set();
  const painter = createPainter(roll, canvas);
  const legend = createLegend(els, {
    heard: (track, on) => setMuted(track, !on),
    solo: (track) => setOnly([track]),
    unsolo: () => setOnly(legend.tracks()),
  });

  function setRoll(parsed) {
    song = null;
    playhead = -1;
    setLoop(null);
    muted.clear();
    legend.clear();
    rollNote.textContent = '';
    tip.hidden = true;
    if (!parsed) {
      roll.dataset.notes = '0';
      roll.dataset.bars = '';
      roll.dataset.colours = '0';
      roll.setAttribute('aria-label', 'Piano roll: no score');
      legend.hide();
      drawRoll();
      return;
    }
    const made = new RollSong(parsed);
    keys = made.drumKeys.size > 0 ? KEYS_WIDE : KEYS_NARROW;
    roll.dataset.drumKeys = [...made.drumKeys].sort((a, b) => a - b).join(',');
    const withNotes = made.withNotes;
    const palette = themeColours(withNotes.length);
    colours = new Map();
    withNotes.forEach((t, i) => colours.set(t.number, palette[i]));
    roll.dataset.colours = String(new Set(palette).size);
    song = made;
    hover = -1;
    cursor = { at: -1, note: -1 };
    zoomed = 1;
    roll.dataset.notes = String(parsed.count);
    roll.dataset.bars = barTicks(parsed).join(',');
    roll.dataset.keys = song.low + ',' + song.high;
    roll.dataset.left = String(keys);
    roll.dataset.zoom = '1';
    roll.setAttribute('aria-label', 'Piano roll: ' + parsed.count + ' notes in ' + withNotes.length + ' tracks, ' +
      parsed.bars.length + ' measures, ' + parsed.end + ' ticks');
    legend.make(parsed, withNotes, colours);
    rollScroll.scrollLeft = 0;
    painter.redrawNotes();
    drawRoll();
  }

  function themeColours(n) {
    return trackColours(n, parseFloat(getComputedStyle(roll).getPropertyValue('--roll-note-lightness')) || 45);
  }

  // The theme changed: the tracks' colours for the new background.
  function recolour() {
    if (!song) return;
    const palette = themeColours(song.withNotes.length);
    song.withNotes.forEach((t, i) => colours.set(t.number, palette[i]));
    legend.recolour(colours);
    painter.redrawNotes();
    drawRoll();
  }
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', recolour);

  // The tracks heard changed: the legend, the player and the drawing.
  function mutedChanged() {
    legend.show(muted);
    hooks.mutedChanged(muted);
    painter.redrawNotes();
    drawRoll();
  }

  function setMuted(track, on) {
    if (on) muted.add(track); else muted.delete(track);
    mutedChanged();
  }

  // Only these tracks heard (all of them: every track).
  function setOnly(tracks) {
    if (!song) return;
    const keep = new Set(tracks);
    for (const number of legend.tracks()) {
      if (keep.has(number)) muted.delete(number); else muted.add(number);
    }
    mutedChanged();
  }

  // The player's tick; playing: while following, the view turns a page
  // when the cursor nears its right edge (or is out of sight), so that the
  // cursor stands a fifth of the way in.
  function setPlayhead(tick, playing) {
    playhead = tick;
    if (song && playing && following && tick >= 0) {
      const g = geometryNow();
      const x = tickToX(g, tick);
      if (x < keys || x > g.width - (g.width - keys) * 0.1) {
        scrollTo(tick * g.scale - (g.width - keys) / 5);
      }
    }
    drawRoll();
  }

  function scrollTo(left) {
    rollScroll.scrollLeft = Math.max(0, left);
  }

  function setFollow(on) {
    following = on;
    roll.dataset.follow = on ? 'true' : 'false';
    hooks.followChanged(on);
  }

  function geometryNow() {
    return geometry({ width: rollScroll.clientWidth, narrow: window.innerWidth < 600, song, zoom: zoomed, keys,
      scrollLeft: rollScroll.scrollLeft });
  }

  // The roll's size now (the scroll range depends on it), its drawing at
  // the next frame: many changes in one task draw once.
  let paintPending = false;
  function drawRoll() {
    const g = geometryNow();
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
        painter.paint({ g: geometryNow(), song, colours, muted, loop, playhead, hover, cursor: cursor.note });
      });
    }
  }

  function noteAt(g, x, y) {
    if (!song || y < BAR_HEIGHT || x < keys) return -1;
    const key = song.high - Math.floor((y - BAR_HEIGHT) / g.rowHeight);
    const tick = (x - keys + rollScroll.scrollLeft) / g.scale;
    const slack = 3 / g.scale;
    const n = song.parsed.notes;
    // Binary search for the notes that start before the tick; only those
    // that can still sound there (the longest note bounds it) are looked at.
    const order = song.order;
    let best = -1;
    for (let j = song.begunBy(tick + slack) - 1; j >= 0; --j) {
      const i = order[j];
      if (n.start[i] < tick - song.longest - slack) break;
      if (n.key[i] !== key || muted.has(n.track[i])) continue;
      const right = n.start[i] + Math.max(n.end[i] - n.start[i], 2 / g.scale);
      if (tick <= right + slack) { best = i; break; }
    }
    return best;
  }

  const describe = (i) => describeNote(song, i, hooks.scoreText());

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

  // The keyboard's cursor goes to the note at that place in time order.
  function setCursor(position) {
    if (!song || song.order.length === 0) return;
    position = Math.max(0, Math.min(song.order.length - 1, position));
    const i = song.order[position];
    cursor = { at: position, note: i };
    const n = song.parsed.notes;
    const g = geometryNow();
    const x = tickToX(g, n.start[i]);
    if (x < keys || x > g.width - 20) rollScroll.scrollLeft = Math.max(0, n.start[i] * g.scale - (g.width - keys) / 3);
    drawRoll();
    rollNote.textContent = 'Note ' + (position + 1) + ' of ' + song.order.length + ': track ' + n.track[i] + ', ' +
      song.keyName(n.key[i]) + ', ticks ' + n.start[i] + ' to ' + n.end[i] + '. ' + describe(i).replace(/\n/g, '; ');
  }

  // factor 0: the whole song in sight. at: the x (px in the canvas) that
  // keeps its tick, by default the middle.
  function zoom(factor, at) {
    if (!song) return;
    const g = geometryNow();
    const x = at === undefined || at < keys ? keys + (g.width - keys) / 2 : at;
    const anchorTick = (rollScroll.scrollLeft + x - keys) / g.scale;
    // Zoomed in at most so far that a quarter note fills the view.
    const most = Math.max(1, Math.min(65536, song.parsed.end / Math.max(1, song.parsed.division)));
    zoomed = factor === 0 ? 1 : Math.max(1, Math.min(most, zoomed * factor));
    roll.dataset.zoom = String(zoomed);
    const h = geometryNow();
    drawRoll();
    scrollTo(anchorTick * h.scale - (x - keys));
    drawRoll();
  }
  els.zoomIn.addEventListener('click', () => zoom(2));
  els.zoomOut.addEventListener('click', () => zoom(0.5));
  els.zoomFit.addEventListener('click', () => zoom(0));

  // The range looped, drawn over the notes (null: none, or the whole song).
  function setLoop(range) {
    loop = range && range.to > range.from ? { from: range.from, to: range.to } : null;
    roll.dataset.loop = loop ? loop.from + ',' + loop.to : '';
    painter.redrawNotes();
    if (song) drawRoll();
  }

  attachInput(els, {
    song: () => song,
    geometry: geometryNow,
    noteAt,
    setHover: (i, always) => {
      if (i === hover && !always) return;
      hover = i;
      drawRoll();
    },
    showTip,
    hideTip: () => { tip.hidden = true; },
    sound: (key) => hooks.sound(key),
    seek: (tick) => hooks.seek(tick),
    select: (i) => {
      setCursor(song.order.indexOf(i));
      hooks.showLine(song.parsed.notes.line[i], false);
    },
    draw: drawRoll,
    zoom,
    setLoop,
    loopChosen: (from, to) => hooks.loopChosen(from, to),
    scrollTo,
    following: () => following,
    setFollow,
    cursor: () => cursor,
    setCursor,
    clearCursor: () => {
      cursor = { at: -1, note: -1 };
      rollNote.textContent = '';
      drawRoll();
    },
    showLine: (n, focus) => hooks.showLine(n, focus),
  });

  return {
    set: setRoll,
    setLoop,
    setFollow,
    following: () => following,
    draw: drawRoll,
    setPlayhead,
    // The notes' indices in time order.
    order: () => (song ? song.order : new Uint32Array(0)),
    begunBy: (tick) => (song ? song.begunBy(tick) : 0),
    muted,
    setOnly,
    all: () => setOnly(song ? legend.tracks() : []),
    none: () => setOnly([]),
  };
}
