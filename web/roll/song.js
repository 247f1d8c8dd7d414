// What the roll knows of a score besides its notes: the keys it spans, the
// notes in time order, each track's run of notes, the longest note, the
// typical measure, the keys only the drums play, the score's lines. Made
// once a score; nothing of the page in it.

export const isBlack = (key) => [1, 3, 6, 8, 10].includes(key % 12);

// A key's name as the score writes it ("o4c+", "60" with -D); for a key the
// score does not use, in the form of the keys it does.
export function keyName(parsed, key) {
  if (parsed && parsed.keyNames[key] !== undefined) return parsed.keyNames[key];
  if (parsed && parsed.keyNames.some((n) => n !== undefined && !n.startsWith('o'))) return String(key);
  return 'o' + (Math.floor(key / 12) - 1) + ['c', 'c+', 'd', 'd+', 'e', 'f', 'f+', 'g', 'g+', 'a', 'a+', 'b'][key % 12];
}

// The ticks of the measures the roll draws: every measure that a comment
// line names (of a bounded run's middle line, its first measure).
export function barTicks(parsed) {
  return parsed.bars.map((b) => b.tick);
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

function longestNote(parsed) {
  let m = 0;
  for (let i = 0; i < parsed.count; ++i) m = Math.max(m, parsed.notes.end[i] - parsed.notes.start[i]);
  return m;
}

// The notes' indices in time order, then by key, then in score order. Where
// every start is a tick below 2^32, as the program writes them, a counting
// pass by key and two stable passes of 16 bits by start: a comparison sort
// took several times as long on a song of a hundred thousand notes, on the
// way to the screen.
function timeOrder(n, count) {
  const { start, key } = n;
  let small = true;
  for (let i = 0; i < count && small; ++i) small = start[i] >= 0 && start[i] < 4294967296 && Number.isInteger(start[i]);
  if (!small) {
    const order = new Uint32Array(count);
    for (let i = 0; i < count; ++i) order[i] = i;
    return order.sort((a, b) => start[a] - start[b] || key[a] - key[b] || a - b);
  }
  let from = new Uint32Array(count), to = new Uint32Array(count);
  const byKey = new Uint32Array(129);
  for (let i = 0; i < count; ++i) ++byKey[key[i] + 1];
  for (let k = 1; k <= 128; ++k) byKey[k] += byKey[k - 1];
  for (let i = 0; i < count; ++i) from[byKey[key[i]]++] = i;
  const counts = new Uint32Array(65537);
  for (let shift = 0; shift < 32; shift += 16) {
    counts.fill(0);
    for (let i = 0; i < count; ++i) ++counts[((start[from[i]] >>> shift) & 0xffff) + 1];
    for (let d = 1; d <= 65536; ++d) counts[d] += counts[d - 1];
    for (let i = 0; i < count; ++i) {
      const v = from[i];
      to[counts[(start[v] >>> shift) & 0xffff]++] = v;
    }
    const t = from;
    from = to;
    to = t;
  }
  return from;
}

export class RollSong {
  constructor(parsed) {
    this.parsed = parsed;
    const n = parsed.notes;
    let low = 127, high = 0;
    for (let i = 0; i < parsed.count; ++i) {
      if (n.key[i] < low) low = n.key[i];
      if (n.key[i] > high) high = n.key[i];
    }
    if (parsed.count === 0) { low = 60; high = 72; }
    this.low = Math.max(0, low - 2);
    this.high = Math.min(127, high + 2);
    // The keys that only the drums' channel (10) plays are named by their
    // General MIDI drum.
    const drumKeys = new Set();
    const melodic = new Set();
    for (let i = 0; i < parsed.count; ++i) (n.channel[i] === 9 ? drumKeys : melodic).add(n.key[i]);
    for (const k of melodic) drumKeys.delete(k);
    this.drumKeys = drumKeys;
    // Notes in time order (then pitch), for the keyboard and the hit test.
    this.order = timeOrder(n, parsed.count);
    this.longest = longestNote(parsed);
    this.measure = typicalMeasure(parsed);
    this.ranges = trackRanges(parsed);
    this.withNotes = parsed.tracks.filter((t) => t.notes > 0);
    this.lineIndex = null;
  }

  // How many notes begin at the tick or before it (the first of them in
  // order, which has the notes in time order).
  begunBy(tick) {
    const n = this.parsed.notes;
    const order = this.order;
    let lo = 0, hi = order.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (n.start[order[mid]] <= tick) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  // The first note of a track's range that can reach the tick.
  firstReaching(r, tick) {
    const start = this.parsed.notes.start;
    let lo = r.from, hi = r.to;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (start[mid] < tick - r.longest) lo = mid + 1; else hi = mid;
    }
    return lo;
  }

  keyName(key) {
    return keyName(this.parsed, key);
  }

  // Line n (from 1) of the score text, without its line end.
  scoreLine(text, n) {
    if (!this.lineIndex) {
      const starts = [0];
      for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
      this.lineIndex = starts;
    }
    const from = this.lineIndex[n - 1];
    const to = n < this.lineIndex.length ? this.lineIndex[n] - 1 : text.length;
    return text.slice(from, to).replace(/\r$/, '');
  }
}
