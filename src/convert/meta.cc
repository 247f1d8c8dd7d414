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

namespace {

int32_t RunLength(ConversionContext& c, int32_t first) {
  return static_cast<int32_t>(c.ReadCountedLength(static_cast<uint32_t>(first)));
}

// A counted text, read whole (the caller frees it).
char* GetNStrings(ConversionContext& c, int32_t length) { return c.ReadString(RunLength(c, length), "GetNStrings()"); }

// One byte of a text between double quotes.
void PutEscaped(ConversionContext& c, uint8_t byte) {
  if (byte == 0x0A) {
    c.out.Write("\\n");
  } else if (byte == 0x0D) {
    c.out.Write("\\r");
  } else if (byte < 0x20) {
    c.out.Write("\\$");
    c.out.Hex2(byte);
  } else if (byte == '"' || byte == '\\') {
    c.out.Put('\\');
    c.out.Put(static_cast<char>(byte));
  } else {
    c.out.Put(static_cast<char>(byte));
  }
}

// A text taken from the input, escaped.
void PrintString(ConversionContext& c, const char* text) {
  for (const char* p = text; *p != '\0'; ++p) PutEscaped(c, static_cast<uint8_t>(*p));
}

// Meta types whose body is an escaped text streamed from the input, and the
// counter that leaves leading events of the song block out (none: never).
struct QuotedMeta {
  uint8_t type;
  const char* command;
  int16_t FileState::*counter;
};
constexpr QuotedMeta kQuotedMetas[] = {
    {0x02, "@{COPYRIGHT:\"", &FileState::countCopyright},
    {0x03, "@{TRACK-NAME:\"", &FileState::countTitle},
    {0x04, "@{TRACK-INST:\"", &FileState::countInstrument},
    {0x05, "@{MESSAGE:\"", nullptr},
    {0x06, "@{MARKER:\"", nullptr},
    {0x07, "@{QUE-POINT:\"", nullptr},
};

// A counter above 0 takes one more event out of the body.
bool Suppress(ConversionContext& c, int16_t FileState::*counter) {
  if (counter == nullptr || c.file.*counter <= 0) return false;
  c.file.*counter = static_cast<int16_t>(c.file.*counter - 1);
  return true;
}

int16_t Skipped(ConversionContext& c) {
  c.pass.lineOpen = 0;
  return 0;
}

int16_t Written(ConversionContext& c) {
  c.pass.lineOpen = 1;
  return 0;
}

void SkipFixed(ConversionContext& c, int count) {
  for (int i = 0; i < count; ++i) c.GetByte();
}

int16_t PrintText(ConversionContext& c, uint8_t length) {
  OwnedText text(GetNStrings(c, length));
  const SongTextTag* tag = FindSongTextTag(text.get());
  if (Suppress(c, tag != nullptr ? tag->counter : nullptr)) return Skipped(c);
  c.FlushNotes();
  c.out.Write("@{REM:\"");
  PrintString(c, text.get());
  c.out.Write("\"}");
  return Written(c);
}

int16_t PrintTempo(ConversionContext& c, uint8_t length) {
  int32_t count = RunLength(c, length);
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value = value * 256u + c.GetByte();
  if (Suppress(c, &FileState::countTempo)) return Skipped(c);
  c.FlushNotes();
  c.out.Write("@{TEMPO-M:");
  c.out.Unsigned(value);
  c.out.Write("} ; T");
  c.out.Unsigned(value == 0 ? 0u : 60000000u / value);
  return Written(c);
}

int16_t PrintTimeSignature(ConversionContext& c) {
  if (Suppress(c, &FileState::countTimeSig)) {
    SkipFixed(c, 4);
    return Skipped(c);
  }
  c.FlushNotes();
  c.out.Write("@{BEAT:");
  // Each byte is read just before it is written, so that trace entries stand
  // in front of the number they belong to.
  uint8_t numerator = c.GetByte();
  c.file.beatsPerMeasure = numerator;
  c.out.Dec(numerator);
  c.file.beatUnit = BeatUnitOf(c.GetByte());
  c.out.Put('/');
  c.out.Dec(c.file.beatUnit);
  uint8_t clocks = c.GetByte();
  c.out.Put(',');
  c.out.Dec(clocks);
  uint8_t thirtySeconds = c.GetByte();
  c.out.Put(',');
  c.out.Dec(thirtySeconds);
  c.out.Put('}');
  return Written(c);
}

int16_t PrintKeySignature(ConversionContext& c) {
  if (Suppress(c, &FileState::countKeySig)) {
    SkipFixed(c, 2);
    return Skipped(c);
  }
  c.FlushNotes();
  c.out.Write("@{KEY:");
  uint8_t sf = c.GetByte();
  uint8_t mi = c.GetByte();
  c.file.keySharps = static_cast<int8_t>(sf);
  c.out.Signed(static_cast<int8_t>(sf));
  c.out.Put(',');
  c.out.Dec(mi);
  c.out.Put('}');
  c.PrintKeyName(sf, mi);
  return Written(c);
}

// Any meta type without a command of its own is written as the event's own
// bytes: status, type, the length bytes as they stand, then the data.
int16_t PrintOutput(ConversionContext& c, uint8_t status, uint8_t type, uint8_t length) {
  c.FlushNotes();
  c.out.Write("@{OUTPUT:$");
  c.out.Hex2(status);
  c.out.Write(",$");
  c.out.Hex2(type);
  c.out.Write(",$");
  c.out.Hex2(length);
  uint32_t count = length;
  if (length & 0x80) {
    count = length & 0x7Fu;
    uint8_t byte;
    do {
      byte = c.GetByte();
      c.out.Write(",$");
      c.out.Hex2(byte);
      count = (count << 7) | (byte & 0x7Fu);
    } while (byte & 0x80);
  }
  for (int32_t i = 0; i < static_cast<int32_t>(count); ++i) {
    uint8_t byte = c.GetByte();
    c.out.Write(",$");
    c.out.Hex2(byte);
  }
  c.out.Put('}');
  return Written(c);
}

// A counted run of bytes as an escaped text, without its quotes.
void PrintQuoted(ConversionContext& c, int32_t length) {
  int32_t count = RunLength(c, length);
  for (int32_t i = 0; i < count; ++i) PutEscaped(c, c.GetByte());
}

}  // namespace

void ConversionContext::DumpBytes(int32_t length) {
  int32_t count = RunLength(*this, length);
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

int16_t FileState::*QuotedMetaCounter(uint8_t type, bool& quoted) {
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
  if (type != 0x2F && file.smfFormat == 0 && file.passIndex != 0) {
    SkipBytes(length);
    return Skipped(*this);
  }
  for (const QuotedMeta& m : kQuotedMetas) {
    if (m.type != type) continue;
    if (Suppress(*this, m.counter)) {
      SkipBytes(length);
      return Skipped(*this);
    }
    FlushNotes();
    out.Write(m.command);
    PrintQuoted(*this, length);
    out.Write("\"}");
    return Written(*this);
  }
  switch (type) {
    case 0x00:
    case 0x54:
      FlushNotes();
      out.Write(type == 0x00 ? "@{SEQUENCE-NUMBER:" : "@{SMPTE:");
      DumpBytes(length);
      out.Put('}');
      return Written(*this);
    case 0x01:
      return PrintText(*this, length);
    case 0x21: {
      uint8_t port = GetByte();
      pass.midiPort = port;
      FlushNotes();
      out.Write("@{MIDI-PORT:");
      out.DecWidth(port, 3);
      out.Put('}');
      return Written(*this);
    }
    case 0x2F:
      FlushNotes();
      out.Write("@E");
      pass.lineOpen = 1;
      return 1;
    case 0x51:
      return PrintTempo(*this, length);
    case 0x58:
      return PrintTimeSignature(*this);
    case 0x59:
      return PrintKeySignature(*this);
    default:
      return PrintOutput(*this, status, type, length);
  }
}

}  // namespace zelk::detail
