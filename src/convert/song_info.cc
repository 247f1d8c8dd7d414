// The song information block: the "#" directives after the file header. A
// pre-scan reads the meta events at tick 0 at the start of the first track,
// keeps what the directives need, counts by kind what it took (so that the
// body can leave those events out), and returns the input to where it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "convert/convert.h"
#include "convert/wrap.h"
#include "frontend/run_options.h"

namespace {

constexpr uint32_t kTagTrack = 0x4D54726B;  // "MTrk"

struct FreeDeleter {
  void operator()(char* block) const { std::free(block); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// A text read from the input, NUL-terminated, and the number of bytes read.
struct ReadText {
  OwnedText bytes;
  std::size_t size = 0;
};

// Reads a text of `length` bytes. The buffer grows as the bytes are read, so
// that a length the file does not hold costs no memory beyond the file's
// bytes: the read meets the end of the file first.
ReadText ReadTextBytes(uint32_t length) {
  constexpr std::size_t kFirstBlock = 4096;
  int32_t count = static_cast<int32_t>(length);
  std::size_t want = count > 0 ? static_cast<std::size_t>(count) : 0;
  std::size_t capacity = want < kFirstBlock ? want : kFirstBlock;
  ReadText text;
  text.bytes.reset(static_cast<char*>(std::malloc(capacity + 1)));
  if (text.bytes == nullptr) ErrMemory("GetInfoChunk()");
  for (int32_t i = 0; i < count; ++i) {
    if (text.size == capacity) {
      std::size_t grown = capacity * 2 < want ? capacity * 2 : want;
      char* larger = static_cast<char*>(std::realloc(text.bytes.get(), grown + 1));
      if (larger == nullptr) ErrMemory("GetInfoChunk()");
      text.bytes.release();
      text.bytes.reset(larger);
      capacity = grown;
    }
    text.bytes.get()[text.size++] = static_cast<char>(GetByte());
  }
  text.bytes.get()[text.size] = '\0';
  return text;
}

// The song texts, one slot per field. While the scan runs, each slot holds
// the latest text of its kind (an earlier one is dropped); at the end the
// kept texts become the song's blocks, which live until the run ends.
enum Slot { kTitle, kCopyright, kInstrument, kProgrammer, kMemo, kInfo, kSlots };

struct Kept {
  ReadText text;
  std::size_t skip = 0;  // length of the tag in front of the field's text
};

constexpr const char* ConversionState::*kSlotFields[kSlots] = {
    &ConversionState::songTitle,      &ConversionState::songCopyright, &ConversionState::songInstrument,
    &ConversionState::songProgrammer, &ConversionState::songMemo,      &ConversionState::songInfo,
};

// Tagged type-1 texts, in the order the tags are tried.
struct TextTag {
  const char* tag;
  std::size_t size;
  Slot slot;
  int16_t ConversionState::*counter;
};
constexpr TextTag kTextTags[] = {
    {"PROGRAMMER:", 11, kProgrammer, &ConversionState::countProgrammer},
    {"MEMO:", 5, kMemo, &ConversionState::countMemo},
    {"INFO:", 5, kInfo, &ConversionState::countInfo},
};

// Types 0x02 to 0x04: the whole text is the field.
struct WholeText {
  uint8_t type;
  Slot slot;
  int16_t ConversionState::*counter;
};
constexpr WholeText kWholeTexts[] = {
    {0x02, kCopyright, &ConversionState::countCopyright},
    {0x03, kTitle, &ConversionState::countTitle},
    {0x04, kInstrument, &ConversionState::countInstrument},
};

void Count(int16_t ConversionState::*counter) {
  state.*counter = Wrap16(static_cast<uint32_t>(state.*counter) + 1u);
}

// A text event of type 0x01 to 0x04; a type-1 text without a tag is read
// and not kept.
void TakeText(uint8_t type, Kept (&kept)[kSlots]) {
  ReadText text = ReadTextBytes(GetDelta());
  if (type == 0x01) {
    for (const TextTag& t : kTextTags) {
      if (std::strncmp(text.bytes.get(), t.tag, t.size) == 0) {
        Count(t.counter);
        kept[t.slot] = Kept{std::move(text), t.size};
        return;
      }
    }
    return;
  }
  for (const WholeText& w : kWholeTexts) {
    if (w.type == type) {
      Count(w.counter);
      kept[w.slot] = Kept{std::move(text), 0};
      return;
    }
  }
}

void StoreTexts(Kept (&kept)[kSlots]) {
  for (int slot = 0; slot < kSlots; ++slot) {
    if (kept[slot].text.bytes == nullptr) continue;
    std::size_t size = kept[slot].text.size;
    char* block = AllocateText(size + 1);
    if (block == nullptr) ErrMemory("GetInfoChunk()");
    std::memcpy(block, kept[slot].text.bytes.get(), size + 1);
    state.*(kSlotFields[slot]) = block + kept[slot].skip;
  }
}

// Reads a length that is not used, then exactly `count` bytes into `into`.
void TakeBytes(int16_t* into, int count) {
  GetDelta();
  for (int i = 0; i < count; ++i) into[i] = GetByte();
}

// 2 to the power of a time signature's exponent byte, in 16 bits: 15 gives
// -32768, and 16 or more give 0.
int16_t BeatUnitOf(uint8_t exponent) {
  return exponent >= 16 ? int16_t{0} : Wrap16(1u << exponent);
}

}  // namespace

void GetInfoChunk() {
  state.songTitle = state.songCopyright = state.songProgrammer = "";
  state.songInstrument = state.songMemo = "";
  state.tempoBytes[0] = 0x07;
  state.tempoBytes[1] = 0xA1;
  state.tempoBytes[2] = 0x20;
  state.timeSig[0] = 4;
  state.timeSig[1] = 2;
  state.timeSig[2] = 48;
  state.timeSig[3] = 8;

  long start = std::ftell(options.inFile);
  do {
    FindChunk();
  } while (state.chunkTag != kTagTrack);

  Kept kept[kSlots];
  while (GetDelta() == 0 && GetByte() == 0xFF) {
    uint8_t type = GetByte();
    if (type == 0x2F) break;
    if (type >= 0x01 && type <= 0x04) {
      TakeText(type, kept);
    } else if (type == 0x51) {
      Count(&ConversionState::countTempo);
      TakeBytes(state.tempoBytes, 3);
    } else if (type == 0x58) {
      Count(&ConversionState::countTimeSig);
      TakeBytes(state.timeSig, 4);
    } else if (type == 0x59) {
      Count(&ConversionState::countKeySig);
      int16_t key[2];
      TakeBytes(key, 2);
      state.keySf = key[0];
      state.keyMi = key[1];
    } else {
      int32_t count = static_cast<int32_t>(GetDelta());
      for (int32_t i = 0; i < count; ++i) GetByte();
    }
  }
  StoreTexts(kept);
  std::fseek(options.inFile, start, SEEK_SET);
}

void PrintSongInfo() {
  GetInfoChunk();
  TextOut& out = options.outFile;
  uint32_t tempo = static_cast<uint32_t>(state.tempoBytes[0]) * 65536u +
                   static_cast<uint32_t>(state.tempoBytes[1]) * 256u +
                   static_cast<uint32_t>(state.tempoBytes[2]);
  out.Write(";#TEMPO\t\t");
  out.Dec(tempo == 0 ? 0 : 60000000u / tempo);
  out.Write("\n#TEMPO-M\t");
  out.Dec(tempo);
  out.Write("\n#BEAT\t\t");
  out.Dec(state.timeSig[0]);
  out.Put('/');
  out.Dec(BeatUnitOf(static_cast<uint8_t>(state.timeSig[1])));
  out.Put(',');
  out.Dec(state.timeSig[2]);
  out.Put(',');
  out.Dec(state.timeSig[3]);
  out.Write("\n#KEY\t\t");
  out.Signed(static_cast<int8_t>(static_cast<uint8_t>(state.keySf)));
  out.Put(',');
  out.Dec(state.keyMi);
  PrintKeyName(state.keySf, state.keyMi);
  out.Write("\n#MUSIC-NAME\t\"");
  out.Write(state.songTitle);
  out.Write("\"\n#COPYRIGHT\t\"");
  out.Write(state.songCopyright);
  out.Write("\"\n#PROGRAMMER\t\"");
  out.Write(state.songProgrammer);
  out.Write("\"\n#INSTRUMENT\t\"");
  out.Write(state.songInstrument);
  out.Write("\"\n#MEMO\t\t\"");
  out.Write(state.songMemo);
  out.Write("\"\n");
  if (state.songInfo != nullptr) {
    out.Write(";\t\t");
    out.Write(state.songInfo);
    out.Write("\n");
  }
  out.Write("\n");
}
