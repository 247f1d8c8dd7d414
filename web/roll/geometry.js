// Where things stand on the roll's canvas: the keyboard at the left, the
// ruler at the top, a row a key, the scale (pixels a tick) of the zoom.

// The keyboard at the left, with the key names; wider for a song whose
// drums' keys are named by their drums.
export const KEYS_NARROW = 46, KEYS_WIDE = 112;
export const BLACK_KEY = 28;  // how far a black key reaches into it
export const BAR_HEIGHT = 18;  // the ruler with the measure numbers at the top
const RIGHT_ROOM = 28;  // room after the last tick, for the last measure number

// view: width (px, the roll's box), narrow (a phone's screen), song (a
// RollSong or null), zoom (1: the whole song), keys (the keyboard's width,
// px), scrollLeft (px).
export function geometry({ width: box, narrow, song, zoom, keys, scrollLeft }) {
  const width = Math.max(200, box);
  const rows = song ? song.high - song.low + 1 : 13;
  // Rows of 5 px at the least: a song over the whole keyboard is taller.
  const rowHeight = Math.max(5, Math.min(12, Math.floor((narrow ? 260 : 360) / rows)));
  const end = song ? Math.max(1, song.parsed.end) : 1;
  const fit = (width - keys - RIGHT_ROOM) / end;
  const scale = fit * (song ? zoom : 1);  // pixels per tick
  const content = Math.min(30000000, Math.ceil(end * scale) + keys + RIGHT_ROOM);
  return { width, rows, rowHeight, height: rows * rowHeight + BAR_HEIGHT, scale, content, keys, scrollLeft };
}

export function tickToX(g, tick) {
  return g.keys + tick * g.scale - g.scrollLeft;
}

// The ticks in view, from the left edge of the notes to the right edge.
export function ticksInView(g) {
  const first = g.scrollLeft / g.scale;
  return { first, last: first + (g.width - g.keys) / g.scale };
}
