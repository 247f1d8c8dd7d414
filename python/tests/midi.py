"""Small Standard MIDI Files built from bytes, for the tests."""

from __future__ import annotations

import random

END_OF_TRACK = b"\x00\xff\x2f\x00"


def vlq(value: int) -> bytes:
    """A variable-length quantity."""
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track(events: bytes) -> bytes:
    return b"MTrk" + len(events).to_bytes(4, "big") + events


def smf(tracks: list[bytes], *, format: int = 1, division: int = 480, count: int | None = None) -> bytes:
    header = b"MThd\x00\x00\x00\x06" + format.to_bytes(2, "big")
    header += (len(tracks) if count is None else count).to_bytes(2, "big") + division.to_bytes(2, "big")
    return header + b"".join(track(t) for t in tracks)


def song(seed: int) -> bytes:
    """A song of a few tracks: a title (in Shift-JIS or Latin-1 bytes), tempo, notes, chords, controllers."""
    rng = random.Random(seed)
    titles = ["Kaze no uta".encode(), "\u6771\u4eac".encode("shift_jis"), "Caf\u00e9".encode("latin-1")]
    title = titles[seed % len(titles)]
    first = b"\x00\xff\x03" + vlq(len(title)) + title + b"\x00\xff\x51\x03\x07\xa1\x20" + END_OF_TRACK
    tracks = [first]
    for channel in range(1 + seed % 3):
        events = bytearray(b"\x00" + bytes([0xC0 | channel, rng.randrange(128)]))
        for _ in range(10 + rng.randrange(40)):
            key = 40 + rng.randrange(40)
            events += vlq(rng.choice([0, 120, 240, 480])) + bytes([0x90 | channel, key, 1 + rng.randrange(127)])
            events += vlq(rng.choice([60, 240, 480])) + bytes([0x80 | channel, key, 64])
            if rng.random() < 0.2:
                events += b"\x00" + bytes([0xB0 | channel, 7, rng.randrange(128)])
        events += END_OF_TRACK
        tracks.append(bytes(events))
    return smf(tracks, division=rng.choice([96, 480]))


def blow_up(items: int) -> bytes:
    """A small file whose score is large: every item passes 40,000 ticks of division 1 (10,000 bar lines)."""
    events = b"".join(vlq(40000) + b"\xc0\x05" for _ in range(items)) + END_OF_TRACK
    return smf([events], division=1)


NOTE = b"\x00\x90\x3c\x64\x83\x60\x80\x3c\x40"
# A note, then status F1: no event of that status can be decoded.
UNDEFINED = smf([NOTE + b"\x00\xf1\x00" + END_OF_TRACK])
