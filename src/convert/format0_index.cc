// The format 0 event index: where each event of the one track begins and to
// which pass it belongs, so that a pass steps over the other passes' events
// instead of reading them.
//
// A format 0 file is read 17 times, and in each pass all but a sixteenth or
// so of the events belong to another pass: pass 0 takes the system-exclusive
// and meta events, pass k the channel messages of channel k - 1 (and every
// pass the end of the track). Before the first pass, one scan walks the track
// by the rules by which a pass reads past an event, and writes for each pass
// the list of its own events: how far each lies from the one before, in bytes
// and in ticks. A pass then steps from one own event straight to the next,
// and carries over exactly what the events between would have changed:
//
// - the read position and currentTime (the sum of their delta times);
// - the running status. Every channel message sets it, but a pass needs it
//   only where its own next event is a data byte under running status. The
//   status in force there belongs to the pass's own channel, so no other
//   channel's message can stand between that event and the pass's previous
//   channel message: the events stepped over left it as it was. At the end
//   of the track it takes the status the whole track leaves.
// - the "n\t" prefix: each event begins with BeginLine, and the step is made
//   inside PrintTrackData after it, so the prefix is written as it would be.
//
// Events that a pass reads past write nothing and change nothing else: a
// channel message of another channel is read past whole, a system-exclusive
// message outside pass 0 is skipped by its length, and PrintMeta passes over
// every meta event but the end of the track outside pass 0.
//
// The scan gives up (and every pass then reads every byte, as without the
// index) where a pass would end the run: at the end of the input, or at a
// status that is not defined. The index serves a pass only where the pass
// would read the events exactly as the scan did:
// - never with the trace, which lists every byte each pass reads;
// - where the first channel event is a data byte under running status, only
//   if the pass begins with the running status the scan began with;
// - pass 0 reads some meta events by their type rather than their length
//   (the port, the time and the key signature); only if each of those has
//   its usual length do its reads and the scan's agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "convert/convert.h"
#include "convert/counted_bytes.h"
#include "convert/wrap.h"

namespace zelk::detail {

namespace {

// List 16 is pass 0's: the system-exclusive and meta events.
constexpr int kLists = Format0Index::kLists;
constexpr int kSystemList = 16;

// Inputs from this size on are read byte by byte. The index of a song takes
// about two bytes an event (some two thirds of its track), but one made of
// nothing but the shortest events with the longest distances could take
// several times its track; songs are rarely larger than a few MB.
constexpr std::size_t kLargestIndexed = std::size_t{64} << 20;

// The largest entry: the wide mark and two 32-bit numbers.
constexpr std::size_t kLargestEntry = 10;
constexpr std::size_t kFirstListBytes = std::size_t{64} << 10;

// Room for the largest entry; false without memory for it.
[[gnu::noinline]] bool Grow(Format0Index::List& list) {
  const std::size_t grown = list.capacity < kFirstListBytes ? kFirstListBytes : list.capacity * 2;
  void* larger = std::realloc(list.bytes.get(), grown);
  if (larger == nullptr) return false;
  static_cast<void>(list.bytes.release());
  list.bytes.reset(static_cast<uint8_t*>(larger));
  list.capacity = grown;
  return true;
}

void PutWide(uint8_t* q, uint32_t value) {
  for (int i = 0; i < 4; ++i) q[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t TakeWide(const uint8_t* p) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t{p[i]} << (8 * i);
  return value;
}

// False without memory for the entry.
bool PutEntry(Format0Index::List& list, uint32_t bytes, uint32_t ticks) {
  if (list.capacity - list.used < kLargestEntry && !Grow(list)) return false;
  uint8_t* q = list.bytes.get() + list.used;
  if (bytes < Format0Index::kWideEntry && ticks <= 0xFF) {
    q[0] = static_cast<uint8_t>(bytes);
    q[1] = static_cast<uint8_t>(ticks);
    list.used += 2;
  } else {
    q[0] = Format0Index::kWideEntry;
    q[1] = 0;
    PutWide(q + 2, bytes);
    PutWide(q + 6, ticks);
    list.used += kLargestEntry;
  }
  return true;
}

// The parameter selection's fields as Format0Index::channelParams holds
// them.
constexpr int16_t FileState::*kParamFields[] = {
    &FileState::paramIsRpn, &FileState::nrpnLsb, &FileState::nrpnMsb,
    &FileState::rpnLsb,     &FileState::rpnMsb,  &FileState::dataEntryMsb,
};

// What a control change of `channel` leaves in the parameter selection, as
// the pass of the channel takes it (the fields it sets, the last value
// each).
void NoteController(Format0Index& index, FileState& scratch, int channel, uint8_t controller, uint8_t value) {
  for (auto field : kParamFields) scratch.*field = Format0Index::kUnset;
  TakeController(scratch, controller, value);
  for (std::size_t i = 0; i < std::size(kParamFields); ++i) {
    if (scratch.*kParamFields[i] != Format0Index::kUnset) index.channelParams[channel][i] = scratch.*kParamFields[i];
  }
}

// Where the scan next asks the conversion's stop: kAskEvery bytes on from
// `p`, or the track's end (where nobody asks, always).
const uint8_t* NextAsk(const ConversionContext& c, const uint8_t* p, const uint8_t* end) {
  return c.options.stop != nullptr && static_cast<std::size_t>(end - p) > kAskEvery ? p + kAskEvery : end;
}

// Walks the track from `p` (currentTime `time`, running status `status`) as
// a pass of channel messages reads it, and fills the lists. False where a
// pass would end the run first. The stop of `context` is asked as the reader asks
// it, at least once every kAskEvery bytes.
bool Scan(ConversionContext& context, Format0Index& index, const uint8_t* p, const uint8_t* end, int32_t time,
          uint8_t status) {
  for (auto& channel : index.channelParams) {
    for (int16_t& field : channel) field = Format0Index::kUnset;
  }
  FileState scratch;
  const uint8_t* last[kLists];
  int32_t lastTime[kLists];
  for (int i = 0; i < kLists; ++i) {
    last[i] = p;
    lastTime[i] = time;
  }
  bool statusSeen = false;
  const uint8_t* askAt = NextAsk(context, p, end);
  for (;;) {
    const uint8_t* event = p;
    // One test for both: p never passes the end.
    if (p >= askAt) {
      if (p == end) return false;
      context.AskForStop();
      askAt = NextAsk(context, p, end);
    }
    uint8_t b = *p++;
    int list;
    if (b >= 0xF0) {
      if (p == end) return false;
      uint8_t c = *p++;
      if (b == 0xFF) {
        if (p == end) return false;
        uint8_t length = *p++;
        if (c == 0x2F) {
          index.end = event;
          index.endTime = time;
          index.endStatus = status;
          return true;
        }
        if ((c == 0x21 && length != 1) || (c == 0x58 && length != 4) || (c == 0x59 && length != 2)) {
          index.regularMeta = false;
        }
        if (!SkipCounted(p, end, length)) return false;
      } else if (b == 0xF0 || b == 0xF7) {
        if (!SkipCounted(p, end, c)) return false;
      } else {
        return false;  // an undefined status
      }
      list = kSystemList;
    } else {
      if (b & 0x80) {
        status = b;
        statusSeen = true;
        if (p == end) return false;
        ++p;  // the first data byte
      } else if (!statusSeen) {
        index.usesStartStatus = true;
      }
      if ((status & 0x80) == 0) return false;  // data before any status
      uint8_t kind = status & 0xF0;
      if (kind != 0xC0 && kind != 0xD0) {
        if (p == end) return false;
        ++p;  // the second data byte
        if (kind == 0xB0) NoteController(index, scratch, status & 0x0F, p[-2], p[-1]);
      }
      list = status & 0x0F;
    }
    // Inputs of kLargestIndexed bytes or more are not indexed, so every
    // distance fits in 32 bits.
    if (!PutEntry(index.lists[list], static_cast<uint32_t>(event - last[list]),
                  static_cast<uint32_t>(time) - static_cast<uint32_t>(lastTime[list]))) {
      return false;
    }
    last[list] = event;
    lastTime[list] = time;

    uint32_t delta = 0;
    if (!TakeQuantity(p, end, delta)) return false;
    time = Add32(time, static_cast<int32_t>(delta));
  }
}

void BuildIndex(ConversionContext& c) {
  c.format0Index->built = true;
  c.format0Index->first = c.file.readNext;
  c.format0Index->firstTime = c.pass.currentTime;
  c.format0Index->startStatus = c.file.runningStatus;
  if (c.options.inSize >= kLargestIndexed) return;
  // Without memory for the index the passes read every byte.
  c.format0Index->complete = Scan(c, *c.format0Index, c.file.readNext, c.options.inData + c.options.inSize,
                                  c.pass.currentTime, c.file.runningStatus);
  if (!c.format0Index->complete) {
    for (Format0Index::List& list : c.format0Index->lists) list = Format0Index::List{};
  }
}

}  // namespace

void ConversionContext::BeginFormat0Pass() {
  pass.ownEvent = nullptr;
  if (file.smfFormat != 0 || options.optTrace || !options.format0Stepping) return;
  if (!format0Index->built) BuildIndex(*this);
  if (!format0Index->complete || file.readNext != format0Index->first || pass.currentTime != format0Index->firstTime)
    return;
  if (format0Index->usesStartStatus && file.runningStatus != format0Index->startStatus) return;
  if (file.passIndex == 0 && !format0Index->regularMeta) return;
  const Format0Index::List& list = format0Index->lists[file.passIndex == 0 ? kSystemList : file.passIndex - 1];
  pass.ownList = list.begin();
  pass.ownListEnd = list.end();
  // The list's first entry is measured from the track's first event.
  pass.ownEvent = format0Index->first;
  pass.ownEventTime = format0Index->firstTime;
  pass.ownEventIsEnd = 0;
  ReadOwnEvent();
}

void ConversionContext::ReadOwnEvent() {
  if (pass.ownEventIsEnd) {
    // The pass has come to the end of the track: it reads on from there
    // byte by byte, as every pass does.
    pass.ownEvent = nullptr;
  } else if (pass.ownList == pass.ownListEnd) {
    pass.ownEvent = format0Index->end;
    pass.ownEventTime = format0Index->endTime;
    pass.ownEventIsEnd = 1;
  } else if (pass.ownList[0] == Format0Index::kWideEntry) {
    pass.ownEvent += TakeWide(pass.ownList + 2);
    pass.ownEventTime = Wrap32(static_cast<uint32_t>(pass.ownEventTime) + TakeWide(pass.ownList + 6));
    pass.ownList += kLargestEntry;
  } else {
    pass.ownEvent += pass.ownList[0];
    pass.ownEventTime = Wrap32(static_cast<uint32_t>(pass.ownEventTime) + pass.ownList[1]);
    pass.ownList += 2;
  }
}

void ConversionContext::StepToOwnEvent() {
  ++format0Steps;
  file.readNext = pass.ownEvent;
  pass.currentTime = pass.ownEventTime;
  if (pass.ownEventIsEnd) file.runningStatus = format0Index->endStatus;
}

}  // namespace zelk::detail
