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

}  // namespace

[[noreturn, gnu::noinline, gnu::cold]] void ConversionContext::InputEnded() {
  ErrOther(zelk::Failure::kInputEnded, options.inName, Key("MSG_ZELKMAIN_C_GETBYTE_EOF"));
}

void ConversionContext::StartReading() {
  state.readNext = options.inData;
  // With the trace, every byte takes the long way, which writes its entry.
  state.readLimit = options.optTrace ? options.inData : InputEnd();
}

std::size_t ConversionContext::ReadOffset() { return static_cast<std::size_t>(state.readNext - options.inData); }

void ConversionContext::ReadFrom(std::size_t offset) { state.readNext = options.inData + offset; }

// The rare cases of GetByte, kept out of its way: the end of the input, and
// the trace entry.
[[gnu::noinline, gnu::cold]] uint8_t ConversionContext::ByteEndOrTrace() {
  if (state.readNext == InputEnd()) InputEnded();
  uint8_t byte = *state.readNext++;
  if (options.optTrace) {
    out.Write("[Read:$");
    out.Hex2(byte);
    out.Put(']');
  }
  return byte;
}

// Numbers of the header and the chunk lengths, most significant byte first.
uint16_t ConversionContext::GetWord() {
  uint16_t high = GetByte();
  return static_cast<uint16_t>((high << 8) | GetByte());
}

uint32_t ConversionContext::GetLong() {
  uint32_t high = GetWord();
  return (high << 16) | GetWord();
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

// GetDelta past its first byte: the further bytes of the quantity, and the
// trace entry.
[[gnu::noinline]] uint32_t ConversionContext::DeltaFrom(uint8_t first) {
  uint32_t value = ReadCountedLength(first);
  if (options.optTrace) {
    out.Write("[Delta:");
    out.Unsigned(value);
    out.Put(']');
  }
  return value;
}

uint32_t ConversionContext::GetDelta() {
  // Most delta times are one byte; that case stays small enough to inline.
  uint8_t first = GetByte();
  if ((first & 0x80) == 0 && !options.optTrace) return first;
  return DeltaFrom(first);
}

uint32_t ConversionContext::SkipThenDelta(int count) {
  if (options.optTrace) {
    for (int i = 0; i < count; ++i) GetByte();
    return GetDelta();
  }
  // The same bytes with the read position in a local: between separate
  // GetByte calls it is stored and loaded again for every byte (a store of a
  // score character may alias it), a chain of memory round trips that the
  // profile of a format 0 file (16 of its 17 passes skip nearly every event)
  // showed as the largest single cost.
  const uint8_t* p = state.readNext;
  const uint8_t* end = state.readLimit;
  if (end - p <= count) {
    state.readNext = end;
    InputEnded();
  }
  p += count;
  uint32_t value = 0;
  uint8_t byte;
  do {
    if (p == end) [[unlikely]] {
      state.readNext = end;
      InputEnded();
    }
    byte = *p++;
    value = ShiftIn(value, byte);
  } while (byte & 0x80);
  state.readNext = p;
  return value;
}

void ConversionContext::FindChunk() {
  do {
    state.chunkTag = (state.chunkTag << 8) | GetByte();
  } while (state.chunkTag != kTagHeader && state.chunkTag != kTagTrack);
  GetLong();  // the chunk length is never used
}

void ConversionContext::ReadHeader() {
  do {
    FindChunk();
  } while (state.chunkTag != kTagHeader);
  state.smfFormat = static_cast<int16_t>(GetWord());
  state.trackCount = static_cast<int16_t>(GetWord());
  state.division = static_cast<int16_t>(GetWord());
}

void ConversionContext::NextTrack() {
  if (state.smfFormat == 0 && state.trackStartPos != 0) ReadFrom(state.trackStartPos);
  do {
    state.trackStartPos = ReadOffset();
    FindChunk();
  } while (state.chunkTag != kTagTrack);
}

void ConversionContext::SkipBytes(uint32_t first) {
  int32_t count = static_cast<int32_t>(ReadCountedLength(first));
  if (count <= 0) return;
  if (options.optTrace) {
    for (int32_t i = 0; i < count; ++i) GetByte();
    return;
  }
  if (InputEnd() - state.readNext < count) {
    state.readNext = InputEnd();
    InputEnded();
  }
  state.readNext += count;
}

}  // namespace zelk::detail
