// Meta events, and the routines that turn counted byte runs of the input into
// hex lists, escaped texts and strings.
//
// A counted run starts with a length byte that the caller has already read:
// below 0x80 it is the whole length, otherwise it begins a variable-length
// quantity (ReadCountedLength). The run is then read with a 32-bit signed
// counter from 0 while it is below the length, so a length of 2^31 or more
// reads nothing.
#include <cstdlib>
#include <memory>

#include "convert/convert.h"
#include "convert/wrap.h"

namespace zelk::detail {

int32_t ConversionContext::RunLength(int32_t first) {
  return static_cast<int32_t>(ReadCountedLength(static_cast<uint32_t>(first)));
}

// One byte of a text between double quotes.
void ConversionContext::PutEscaped(uint8_t byte) {
  if (byte == 0x0A) {
    out.Write("\\n");
  } else if (byte == 0x0D) {
    out.Write("\\r");
  } else if (byte < 0x20) {
    out.Write("\\$");
    out.Hex2(byte);
  } else if (byte == '"' || byte == '\\') {
    out.Put('\\');
    out.Put(static_cast<char>(byte));
  } else {
    out.Put(static_cast<char>(byte));
  }
}

// A text taken from the input, escaped.
void ConversionContext::PrintString(const char* text) {
  for (const char* p = text; *p != '\0'; ++p) PutEscaped(static_cast<uint8_t>(*p));
}

namespace {

// Meta types whose body is an escaped text streamed from the input, and the
// counter that leaves leading events of the song block out (none: never).
struct QuotedMeta {
  uint8_t type;
  const char* command;
  int16_t ConversionState::*counter;
};
constexpr QuotedMeta kQuotedMetas[] = {
    {0x02, "@{COPYRIGHT:\"", &ConversionState::countCopyright},
    {0x03, "@{TRACK-NAME:\"", &ConversionState::countTitle},
    {0x04, "@{TRACK-INST:\"", &ConversionState::countInstrument},
    {0x05, "@{MESSAGE:\"", nullptr},
    {0x06, "@{MARKER:\"", nullptr},
    {0x07, "@{QUE-POINT:\"", nullptr},
};

}  // namespace

// A counter above 0 takes one more event out of the body.
bool ConversionContext::Suppress(int16_t ConversionState::*counter) {
  if (counter == nullptr || state.*counter <= 0) return false;
  state.*counter = static_cast<int16_t>(state.*counter - 1);
  return true;
}

int16_t ConversionContext::Skipped() {
  state.lineOpen = 0;
  return 0;
}

int16_t ConversionContext::Written() {
  state.lineOpen = 1;
  return 0;
}

void ConversionContext::SkipFixed(int count) {
  for (int i = 0; i < count; ++i) GetByte();
}

int16_t ConversionContext::PrintText(uint8_t length) {
  OwnedText text(GetNStrings(length));
  const SongTextTag* tag = FindSongTextTag(text.get());
  if (Suppress(tag != nullptr ? tag->counter : nullptr)) return Skipped();
  FlushNotes();
  out.Write("@{REM:\"");
  PrintString(text.get());
  out.Write("\"}");
  return Written();
}

int16_t ConversionContext::PrintTempo(uint8_t length) {
  int32_t count = RunLength(length);
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value = value * 256u + GetByte();
  if (Suppress(&ConversionState::countTempo)) return Skipped();
  FlushNotes();
  out.Write("@{TEMPO-M:");
  out.Unsigned(value);
  out.Write("} ; T");
  out.Unsigned(value == 0 ? 0u : 60000000u / value);
  return Written();
}

int16_t ConversionContext::PrintTimeSignature() {
  if (Suppress(&ConversionState::countTimeSig)) {
    SkipFixed(4);
    return Skipped();
  }
  FlushNotes();
  out.Write("@{BEAT:");
  // Each byte is read just before it is written, so that trace entries stand
  // in front of the number they belong to.
  uint8_t numerator = GetByte();
  state.beatsPerMeasure = numerator;
  out.Dec(numerator);
  state.beatUnit = BeatUnitOf(GetByte());
  out.Put('/');
  out.Dec(state.beatUnit);
  uint8_t clocks = GetByte();
  out.Put(',');
  out.Dec(clocks);
  uint8_t thirtySeconds = GetByte();
  out.Put(',');
  out.Dec(thirtySeconds);
  out.Put('}');
  return Written();
}

int16_t ConversionContext::PrintKeySignature() {
  if (Suppress(&ConversionState::countKeySig)) {
    SkipFixed(2);
    return Skipped();
  }
  FlushNotes();
  out.Write("@{KEY:");
  uint8_t sf = GetByte();
  uint8_t mi = GetByte();
  state.keySharps = static_cast<int8_t>(sf);
  out.Signed(static_cast<int8_t>(sf));
  out.Put(',');
  out.Dec(mi);
  out.Put('}');
  PrintKeyName(sf, mi);
  return Written();
}

// Any meta type without a command of its own is written as the event's own
// bytes: status, type, the length bytes as they stand, then the data.
int16_t ConversionContext::PrintOutput(uint8_t status, uint8_t type, uint8_t length) {
  FlushNotes();
  out.Write("@{OUTPUT:$");
  out.Hex2(status);
  out.Write(",$");
  out.Hex2(type);
  out.Write(",$");
  out.Hex2(length);
  uint32_t count = length;
  if (length & 0x80) {
    count = length & 0x7Fu;
    uint8_t byte;
    do {
      byte = GetByte();
      out.Write(",$");
      out.Hex2(byte);
      count = (count << 7) | (byte & 0x7Fu);
    } while (byte & 0x80);
  }
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    uint8_t byte = GetByte();
    out.Write(",$");
    out.Hex2(byte);
  }
  out.Put('}');
  return Written();
}

// A counted run of bytes as an escaped text, without its quotes.
void ConversionContext::PrintQuoted(int32_t length) {
  int32_t count = RunLength(length);
  for (int32_t i = 0; i < count; ++i) PutEscaped(GetByte());
}

void ConversionContext::DumpBytes(int32_t length) {
  int32_t count = RunLength(length);
  for (int32_t i = 0; i < count; ++i) {
    if (i != 0) out.Put(',');
    uint8_t byte = GetByte();
    out.Put('$');
    out.Hex2(byte);
  }
}

char* ConversionContext::ReadString(int32_t count, const char* operation) {
  constexpr std::size_t kFirstBlock = 4096;
  std::size_t want = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t capacity = (want < kFirstBlock ? want : kFirstBlock) + 1;
  OwnedText text(static_cast<char*>(std::malloc(capacity)));
  if (text == nullptr) ErrMemory(operation);
  std::size_t used = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (used + 1 == capacity) {
      std::size_t grown = capacity * 2 < want + 1 ? capacity * 2 : want + 1;
      char* larger = static_cast<char*>(std::realloc(text.get(), grown));
      if (larger == nullptr) ErrMemory(operation);
      text.release();
      text.reset(larger);
      capacity = grown;
    }
    text.get()[used++] = static_cast<char>(GetByte());
  }
  text.get()[used] = '\0';
  return text.release();
}

char* ConversionContext::GetNStrings(int32_t length) { return ReadString(RunLength(length), "GetNStrings()"); }

int16_t ConversionState::*QuotedMetaCounter(uint8_t type, bool& quoted) {
  for (const QuotedMeta& m : kQuotedMetas) {
    if (m.type == type) {
      quoted = true;
      return m.counter;
    }
  }
  quoted = false;
  return nullptr;
}

int16_t ConversionContext::PrintMeta(uint8_t status, uint8_t type) {
  uint8_t length = GetByte();
  // A format 0 file is read once per channel; only pass 0 writes its meta
  // events, and every pass ends at the end of the track.
  if (type != 0x2F && state.smfFormat == 0 && state.passIndex != 0) {
    SkipBytes(length);
    return Skipped();
  }
  for (const QuotedMeta& m : kQuotedMetas) {
    if (m.type != type) continue;
    if (Suppress(m.counter)) {
      SkipBytes(length);
      return Skipped();
    }
    FlushNotes();
    out.Write(m.command);
    PrintQuoted(length);
    out.Write("\"}");
    return Written();
  }
  switch (type) {
    case 0x00:
    case 0x54:
      FlushNotes();
      out.Write(type == 0x00 ? "@{SEQUENCE-NUMBER:" : "@{SMPTE:");
      DumpBytes(length);
      out.Put('}');
      return Written();
    case 0x01:
      return PrintText(length);
    case 0x21: {
      uint8_t port = GetByte();
      state.midiPort = port;
      FlushNotes();
      out.Write("@{MIDI-PORT:");
      out.DecWidth(port, 3);
      out.Put('}');
      return Written();
    }
    case 0x2F:
      FlushNotes();
      out.Write("@E");
      state.lineOpen = 1;
      return 1;
    case 0x51:
      return PrintTempo(length);
    case 0x58:
      return PrintTimeSignature();
    case 0x59:
      return PrintKeySignature();
    default:
      return PrintOutput(status, type, length);
  }
}

}  // namespace zelk::detail
