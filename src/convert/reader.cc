// Reading the Standard MIDI File: bytes, numbers, variable-length quantities
// and the chunk search. Every byte of the input comes through GetByte, and the
// end of the file where a byte is needed is fatal.
#include "convert/convert.h"
#include "messages/message_keys.h"

namespace zelk::detail {

namespace {

// Shifts one more 7-bit group into a variable-length quantity; bits pushed
// past bit 31 are lost.
uint32_t ShiftIn(uint32_t value, uint8_t byte) { return (value << 7) | (byte & 0x7Fu); }

[[noreturn, gnu::noinline, gnu::cold]] void InputEnded(ConversionContext& c) {
  c.ErrOther(zelk::Failure::kInputEnded, c.options.inName, Key("MSG_ZELKMAIN_C_GETBYTE_EOF"));
}

const uint8_t* InputEnd(const ConversionContext& c) { return c.options.inData + c.options.inSize; }

// Numbers of the header and the chunk lengths, most significant byte first.
uint16_t GetWord(ConversionContext& c) {
  uint16_t high = c.GetByte();
  return static_cast<uint16_t>((high << 8) | c.GetByte());
}

uint32_t GetLong(ConversionContext& c) {
  uint32_t high = GetWord(c);
  return (high << 16) | GetWord(c);
}

// Where the stop is next asked: kAskEvery bytes on from the read position,
// or the input's end (where nobody asks, always). GetByte takes its long way
// there, or with the trace at every byte, which writes its entry.
void NextAsk(ConversionContext& c) {
  const uint8_t* end = InputEnd(c);
  const bool far = c.options.stop != nullptr && static_cast<std::size_t>(end - c.file.readNext) > kAskEvery;
  c.file.askAt = far ? c.file.readNext + kAskEvery : end;
  c.file.readLimit = c.options.optTrace ? c.options.inData : c.file.askAt;
}

}  // namespace

void ConversionContext::StartReading() {
  file.readNext = options.inData;
  NextAsk(*this);
}

std::size_t ConversionContext::ReadOffset() { return static_cast<std::size_t>(file.readNext - options.inData); }

void ConversionContext::ReadFrom(std::size_t offset) {
  file.readNext = options.inData + offset;
  NextAsk(*this);
}

// The rare cases of GetByte, kept out of its way: the stop asked, the end of
// the input, and the trace entry. (The read position may have been moved past
// askAt, by a format 0 pass's step over other passes' events or a run of
// bytes skipped.)
[[gnu::noinline, gnu::cold]] uint8_t ConversionContext::ByteEndOrTrace() {
  if (options.stop != nullptr && file.readNext >= file.askAt) {
    AskForStop();
    NextAsk(*this);
  }
  if (file.readNext == InputEnd(*this)) InputEnded(*this);
  uint8_t byte = *file.readNext++;
  if (options.optTrace) {
    out.Write("[Read:$");
    out.Hex2(byte);
    out.Put(']');
  }
  return byte;
}

uint32_t ConversionContext::ReadCountedLength(uint32_t first) {
  if ((first & 0x80) == 0) return first;
  uint32_t value = first & 0x7F;
  uint8_t byte;
  do {
    byte = GetByte();
    value = ShiftIn(value, byte);
  } while (byte & 0x80);
  return value;
}

namespace {

// GetDelta past its first byte: the further bytes of the quantity, and the
// trace entry.
[[gnu::noinline]] uint32_t DeltaFrom(ConversionContext& c, uint8_t first) {
  uint32_t value = c.ReadCountedLength(first);
  if (c.options.optTrace) {
    c.out.Write("[Delta:");
    c.out.Unsigned(value);
    c.out.Put(']');
  }
  return value;
}

}  // namespace

uint32_t ConversionContext::GetDelta() {
  // Most delta times are one byte; that case stays small enough to inline.
  uint8_t first = GetByte();
  if ((first & 0x80) == 0 && !options.optTrace) return first;
  return DeltaFrom(*this, first);
}

namespace {

// SkipThenDelta as GetByte calls: with the trace, and where the bytes reach
// the point where the stop is asked.
[[gnu::noinline]] uint32_t SkipThenDeltaByBytes(ConversionContext& c, int count) {
  for (int i = 0; i < count; ++i) c.GetByte();
  return c.GetDelta();
}

// The rest of a quantity begun as `value`, by GetByte.
[[gnu::noinline]] uint32_t RestOfQuantity(ConversionContext& c, uint32_t value) {
  uint8_t byte;
  do {
    byte = c.GetByte();
    value = ShiftIn(value, byte);
  } while (byte & 0x80);
  return value;
}

}  // namespace

uint32_t ConversionContext::SkipThenDelta(int count) {
  if (options.optTrace) return SkipThenDeltaByBytes(*this, count);
  // The same bytes with the read position in a local: between separate
  // GetByte calls it is stored and loaded again for every byte (a store of a
  // score character may alias it), a chain of memory round trips that the
  // profile of a format 0 file (16 of its 17 passes skip nearly every event)
  // showed as the largest single cost.
  // The bytes up to readLimit, the input's end or where the stop is asked
  // next, are read here; the step to it goes by GetByte.
  const uint8_t* p = file.readNext;
  const uint8_t* end = file.readLimit;
  if (end - p <= count) [[unlikely]] {
    if (end != InputEnd(*this)) return SkipThenDeltaByBytes(*this, count);
    file.readNext = end;
    InputEnded(*this);
  }
  p += count;
  uint32_t value = 0;
  uint8_t byte;
  do {
    if (p == end) [[unlikely]] {
      file.readNext = end;
      if (end != InputEnd(*this)) return RestOfQuantity(*this, value);
      InputEnded(*this);
    }
    byte = *p++;
    value = ShiftIn(value, byte);
  } while (byte & 0x80);
  file.readNext = p;
  return value;
}

void ConversionContext::FindChunk() {
  do {
    file.chunkTag = (file.chunkTag << 8) | GetByte();
  } while (file.chunkTag != kTagHeader && file.chunkTag != kTagTrack);
  GetLong(*this);  // the chunk length is never used
}

void ConversionContext::ReadHeader() {
  do {
    FindChunk();
  } while (file.chunkTag != kTagHeader);
  file.smfFormat = static_cast<int16_t>(GetWord(*this));
  file.trackCount = static_cast<int16_t>(GetWord(*this));
  file.division = static_cast<int16_t>(GetWord(*this));
}

void ConversionContext::NextTrack() {
  if (file.smfFormat == 0 && file.trackStartPos != 0) ReadFrom(file.trackStartPos);
  do {
    file.trackStartPos = ReadOffset();
    FindChunk();
  } while (file.chunkTag != kTagTrack);
}

void ConversionContext::SkipBytes(uint32_t first) {
  int32_t count = static_cast<int32_t>(ReadCountedLength(first));
  if (count <= 0) return;
  if (options.optTrace) {
    for (int32_t i = 0; i < count; ++i) GetByte();
    return;
  }
  if (InputEnd(*this) - file.readNext < count) {
    file.readNext = InputEnd(*this);
    InputEnded(*this);
  }
  file.readNext += count;
}

}  // namespace zelk::detail
