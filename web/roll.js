// The piano roll: the notes of the score on a canvas, one row per key, time
// in ticks from left to right, bar lines where the measures begin, the
// player's cursor; the legend of the tracks with mute and solo; the
// keyboard cursor over the notes, hover texts and zoom.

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
const KEYS_WIDTH = 34;  // the key names at the left
const BAR_HEIGHT = 18;  // the ruler with the measure numbers at the top
const RIGHT_ROOM = 28;  // room after the last tick, for the last measure number
// Beyond this many tracks the legend starts folded.
const LEGEND_OPEN_LIMIT = 24;

// The ticks of the measures the roll draws: every measure that a comment
// line names (of a bounded run's middle line, its first measure).
export function barTicks(parsed) {
  return parsed.bars.map((b) => b.tick);
}

// els: the roll's elements; hooks: scoreText() the score's text,
// showLine(n, focus) shows line n in the score view, seek(tick) moves the
// player, mutedChanged(set) tells which tracks are muted.
export function createRoll(els, hooks) {
  const { roll, rollScroll, rollSpacer, canvas, tip, rollNote, legend, legendBox, legendSummary } = els;
  let song = null;  // the parsed roll and its view state
  let playhead = -1;  // the player's tick, -1 while there is none
  const muted = new Set();

  function setRoll(parsed) {
    song = null;
    playhead = -1;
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
    // Notes in time order (then pitch), for the keyboard and the hit test.
    const order = new Uint32Array(parsed.count);
    for (let i = 0; i < order.length; ++i) order[i] = i;
    order.sort((a, b) => n.start[a] - n.start[b] || n.key[a] - n.key[b]);
    const colours = new Map();
    const withNotes = parsed.tracks.filter((t) => t.notes > 0);
    const palette = themeColours(withNotes.length);
    withNotes.forEach((t, i) => colours.set(t.number, palette[i]));
    roll.dataset.colours = String(new Set(palette).size);
    song = { parsed, low, high, order, colours, cursor: -1, hover: -1, zoom: 1, longest: longestNote(parsed), boxes: new Map() };
    roll.dataset.notes = String(parsed.count);
    roll.dataset.bars = barTicks(parsed).join(',');
    roll.dataset.keys = low + ',' + high;
    roll.setAttribute('aria-label', 'Piano roll: ' + parsed.count + ' notes in ' + withNotes.length + ' tracks, ' +
      parsed.bars.length + ' measures, ' + parsed.end + ' ticks');
    makeLegend(withNotes, colours);
    rollScroll.scrollLeft = 0;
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
    drawRoll();
  }
  window.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', recolour);

  // The legend: one line a track with notes, its box (checked: heard and
  // drawn in full; cleared: muted) and a solo button; all and none above.
  function makeLegend(withNotes, colours) {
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
      label.append(box, swatch, ' ' + text + (t.name ? ' (track ' + t.number + ')' : '') + ': ' +
        t.notes.toLocaleString('en') + ' notes');
      const solo = document.createElement('button');
      solo.type = 'button';
      solo.className = 'solo';
      solo.textContent = 'Solo';
      solo.dataset.solo = String(t.number);
      solo.setAttribute('aria-label', 'Solo ' + text);
      solo.addEventListener('click', () => setOnly([t.number]));
      li.append(label, solo);
      legend.appendChild(li);
      song.boxes.set(t.number, box);
    }
  }

  function setMuted(track, on) {
    if (on) muted.add(track); else muted.delete(track);
    const box = song && song.boxes.get(track);
    if (box) box.checked = !on;
    hooks.mutedChanged(muted);
    drawRoll();
  }

  // Only these tracks heard (all of them: every track).
  function setOnly(tracks) {
    if (!song) return;
    const keep = new Set(tracks);
    for (const [number, box] of song.boxes) {
      if (keep.has(number)) muted.delete(number); else muted.add(number);
      box.checked = keep.has(number);
    }
    hooks.mutedChanged(muted);
    drawRoll();
  }

  // Bar lines and measure numbers where there is room for them; the
  // measures a bounded run of comments leaves out, as lines only, where
  // they stand far enough apart. A label that would pass the right edge
  // stands before its line.
  function drawBars(c, g, first, last, colour) {
    c.font = '10px system-ui, sans-serif';
    c.textBaseline = 'middle';
    const lineColour = colour('--roll-bar', '#b3bac7');
    const textColour = colour('--roll-text', '#444');
    for (const run of song.parsed.runs) {
      if (run.length <= 0 || run.length * g.scale < 4) continue;
      const from = Math.max(1, Math.ceil((first - run.tick) / run.length));
      const to = Math.min(run.count - 1, Math.floor((last - run.tick) / run.length));
      c.fillStyle = lineColour;
      for (let i = from; i <= to; ++i) {
        c.fillRect(Math.round(tickToX(g, run.tick + i * run.length)) + 0.5, BAR_HEIGHT, 1, g.height - BAR_HEIGHT);
      }
    }
    let lastLabel = -1e9;
    for (const bar of song.parsed.bars) {
      if (bar.tick < first || bar.tick > last) continue;
      const x = Math.round(tickToX(g, bar.tick)) + 0.5;
      c.fillStyle = lineColour;
      c.fillRect(x, BAR_HEIGHT, 1, g.height - BAR_HEIGHT);
      if (x - lastLabel > 28) {
        const label = String(bar.measure);
        const width = c.measureText(label).width;
        c.fillStyle = textColour;
        c.fillText(label, x + 2 + width > g.width ? x - 2 - width : x + 2, BAR_HEIGHT / 2);
        lastLabel = x;
      }
    }
  }

  // The player's tick; follow: scroll so that it stays in sight.
  function setPlayhead(tick, follow) {
    playhead = tick;
    if (song && follow && tick >= 0) {
      const g = geometry();
      const x = tickToX(g, tick);
      if (x < KEYS_WIDTH || x > g.width - 20) rollScroll.scrollLeft = Math.max(0, tick * g.scale - (g.width - KEYS_WIDTH) / 4);
    }
    drawRoll();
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
    const rowHeight = Math.max(3, Math.min(12, Math.floor((narrow ? 260 : 360) / rows)));
    const end = song ? Math.max(1, song.parsed.end) : 1;
    const fit = (width - KEYS_WIDTH - RIGHT_ROOM) / end;
    const scale = fit * (song ? song.zoom : 1);  // pixels per tick
    const content = Math.min(30000000, Math.ceil(end * scale) + KEYS_WIDTH + RIGHT_ROOM);
    return { width, rows, rowHeight, height: rows * rowHeight + BAR_HEIGHT, scale, content };
  }

  function tickToX(g, tick) {
    return KEYS_WIDTH + tick * g.scale - rollScroll.scrollLeft;
  }

  function drawRoll() {
    const g = geometry();
    roll.dataset.scale = String(g.scale);
    roll.dataset.end = song ? String(song.parsed.end) : '0';
    rollSpacer.style.width = g.content + 'px';
    rollSpacer.style.height = g.height + 'px';
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = g.width + 'px';
    canvas.style.height = g.height + 'px';
    canvas.width = Math.round(g.width * ratio);
    canvas.height = Math.round(g.height * ratio);
    const c = canvas.getContext('2d');
    c.setTransform(ratio, 0, 0, ratio, 0, 0);
    const css = getComputedStyle(roll);
    const colour = (name, fallback) => css.getPropertyValue(name).trim() || fallback;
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
    drawBars(c, g, first, last, colour);
    // Notes.
    // The notes of a track are contiguous: the colour changes once a track.
    const n = song.parsed.notes;
    const noteHeight = Math.max(1, g.rowHeight - 1);
    const shift = KEYS_WIDTH - rollScroll.scrollLeft;
    // A muted track's notes stay in sight, faint, under the tracks heard.
    for (const heard of [false, true]) {
      let track = -1;
      let skip = false;
      for (let i = 0; i < song.parsed.count; ++i) {
        if (n.track[i] !== track) {
          track = n.track[i];
          skip = muted.has(track) === heard;
          c.fillStyle = song.colours.get(track) || '#666';
        }
        if (skip || n.end[i] < first || n.start[i] > last) continue;
        c.globalAlpha = heard ? 0.55 + 0.45 * (n.velocity[i] / 127) : 0.15;
        c.fillRect(shift + n.start[i] * g.scale, yOf(n.key[i]) + 0.5, Math.max(2, (n.end[i] - n.start[i]) * g.scale), noteHeight);
      }
    }
    c.globalAlpha = 1;
    // The player's cursor.
    if (playhead >= 0 && playhead >= first && playhead <= last) {
      c.fillStyle = colour('--roll-playhead', '#e0245e');
      c.fillRect(Math.round(tickToX(g, playhead)) - 1, 0, 2, g.height);
    }
    for (const [index, style] of [[song.hover, '--roll-hover'], [song.cursor, '--roll-cursor']]) {
      if (index < 0) continue;
      const x = tickToX(g, n.start[index]);
      const w = Math.max(2, (n.end[index] - n.start[index]) * g.scale);
      c.strokeStyle = colour(style, '#000');
      c.lineWidth = 2;
      c.strokeRect(x - 1, yOf(n.key[index]) - 0.5, w + 2, g.rowHeight + 1);
    }
    // Key names over the rows.
    c.fillStyle = colour('--roll-keys', '#f7f7f9');
    c.fillRect(0, 0, KEYS_WIDTH, g.height);
    c.fillStyle = colour('--roll-text', '#444');
    for (let k = low; k <= high; ++k) {
      if (k % 12 === 0 && g.rowHeight * 12 >= 14) c.fillText('o' + (k / 12 - 1) + 'c', 3, yOf(k) + g.rowHeight / 2);
    }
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
    let lo = 0, hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (n.start[order[mid]] <= tick + slack) lo = mid + 1; else hi = mid;
    }
    let best = -1;
    for (let j = lo - 1; j >= 0; --j) {
      const i = order[j];
      if (n.start[i] < tick - song.longest - slack) break;
      if (n.key[i] !== key || muted.has(n.track[i])) continue;
      const right = n.start[i] + Math.max(n.end[i] - n.start[i], 2 / g.scale);
      if (tick <= right + slack) { best = i; break; }
    }
    return best;
  }

  function describe(i) {
    const n = song.parsed.notes;
    const lines = hooks.scoreText();
    const text = (line) => {
      const l = scoreLine(lines, line);
      return 'line ' + line + ': ' + l.replace(/\t/g, '  ');
    };
    let s = text(n.line[i]);
    if (n.endLine[i]) s += '\n' + text(n.endLine[i]) + ' (the rest of the held note)';
    return s;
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

  function noteName(key) {
    return 'o' + (Math.floor(key / 12) - 1) + ['c', 'c+', 'd', 'd+', 'e', 'f', 'f+', 'g', 'g+', 'a', 'a+', 'b'][key % 12];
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
    const rect = canvas.getBoundingClientRect();
    const g = geometry();
    const x = e.clientX - rect.left;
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
      noteName(n.key[i]) + ', ticks ' + n.start[i] + ' to ' + n.end[i] + '. ' + describe(i).replace(/\n/g, '; ');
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

  function zoom(factor) {
    if (!song) return;
    const g = geometry();
    const centreTick = (rollScroll.scrollLeft + (g.width - KEYS_WIDTH) / 2) / g.scale;
    song.zoom = factor === 0 ? 1 : Math.max(1, Math.min(4096, song.zoom * factor));
    const h = geometry();
    drawRoll();
    rollScroll.scrollLeft = Math.max(0, centreTick * h.scale - (h.width - KEYS_WIDTH) / 2);
    drawRoll();
  }
  els.zoomIn.addEventListener('click', () => zoom(2));
  els.zoomOut.addEventListener('click', () => zoom(0.5));
  els.zoomFit.addEventListener('click', () => zoom(0));

  return {
    set: setRoll,
    draw: drawRoll,
    setPlayhead,
    // The notes' indices in time order.
    order: () => (song ? song.order : new Uint32Array(0)),
    muted,
    setOnly,
    all: () => setOnly(song ? [...song.boxes.keys()] : []),
    none: () => setOnly([]),
  };
}
