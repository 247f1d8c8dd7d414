// Small Standard MIDI Files for the tests, from tracks of [delta, ...bytes]
// events (delta times written as variable-length quantities).
'use strict';

function vlq(n) {
  const out = [n & 0x7f];
  while ((n >>= 7) > 0) out.unshift((n & 0x7f) | 0x80);
  return out;
}

function smf(format, division, tracks) {
  const u16 = (n) => [(n >> 8) & 0xff, n & 0xff];
  const u32 = (n) => [(n >>> 24) & 0xff, (n >> 16) & 0xff, (n >> 8) & 0xff, n & 0xff];
  const chunks = [Buffer.from([...Buffer.from('MThd'), ...u32(6), ...u16(format), ...u16(tracks.length), ...u16(division)])];
  for (const events of tracks) {
    const body = [];
    for (const [delta, ...data] of events) body.push(...vlq(delta), ...data);
    chunks.push(Buffer.from([...Buffer.from('MTrk'), ...u32(body.length)]), Buffer.from(body));
  }
  return Buffer.concat(chunks);
}

// The end-of-track meta event.
const END = [0xff, 0x2f, 0x00];

module.exports = { smf, END };
