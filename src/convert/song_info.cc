// The song information block: the "#" directives after the file header. A
// pre-scan reads the meta events at tick 0 at the start of the first track,
// keeps what the directives need, counts by kind what it took (so that the
// body can leave those events out), and returns the input to where it was.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "convert/convert.h"
#include "convert/wrap.h"

namespace zelk::detail {

namespace {

constexpr SongTextTag kTextTags[] = {
    {"PROGRAMMER:", 11, &ConversionState::songProgrammer, &ConversionState::countProgrammer},
    {"MEMO:", 5, &ConversionState::songMemo, &ConversionState::countMemo},
    {"INFO:", 5, &ConversionState::songInfo, &ConversionState::countInfo},
};

// Types 0x02 to 0x04: the whole text is the field.
struct WholeText {
  uint8_t type;
  const char* ConversionState::*field;
  int16_t ConversionState::*counter;
};
constexpr WholeText kWholeTexts[] = {
    {0x02, &ConversionState::songCopyright, &ConversionState::countCopyright},
    {0x03, &ConversionState::songTitle, &ConversionState::countTitle},
    {0x04, &ConversionState::songInstrument, &ConversionState::countInstrument},
};

}  // namespace

void ConversionContext::Count(int16_t ConversionState::*counter) {
  state.*counter = Wrap16(static_cast<uint32_t>(state.*counter) + 1u);
}

// A text event of type 0x01 to 0x04, read into a block of its own; a later
// text of the same kind replaces the reference. A type-1 text without a tag
// is read and not kept.
void ConversionContext::TakeText(uint8_t type) {
  char* text = ReadString(static_cast<int32_t>(GetDelta()), "GetInfoChunk()");
  if (type == 0x01) {
    if (const SongTextTag* t = FindSongTextTag(text)) {
      KeepText(text);
      Count(t->counter);
      state.*(t->field) = text + t->size;
    } else {
      std::free(text);
    }
    return;
  }
  for (const WholeText& w : kWholeTexts) {
    if (w.type == type) {
      KeepText(text);
      Count(w.counter);
      state.*(w.field) = text;
      return;
    }
  }
}

// Reads a length that is not used, then exactly `count` bytes into `into`.
void ConversionContext::TakeBytes(int16_t* into, int count) {
  GetDelta();
  for (int i = 0; i < count; ++i) into[i] = GetByte();
}

namespace {}  // namespace

void ConversionContext::KeepText(char* text) {
  OwnedText owned(text);
  keptTexts.push_back(std::move(owned));
}

const SongTextTag* FindSongTextTag(const char* text) {
  for (const SongTextTag& t : kTextTags) {
    if (std::strncmp(text, t.tag, t.size) == 0) return &t;
  }
  return nullptr;
}

// The pre-scan: the meta events at tick 0 at the start of the first track.
// The fields it fills start at their defaults (ConversionState), so a song
// without such events gets the default directives.
void ConversionContext::GetInfoChunk() {
  std::size_t start = ReadOffset();
  do {
    FindChunk();
  } while (state.chunkTag != kTagTrack);

  while (GetDelta() == 0 && GetByte() == 0xFF) {
    uint8_t type = GetByte();
    if (type == 0x2F) break;
    if (type >= 0x01 && type <= 0x04) {
      TakeText(type);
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
  ReadFrom(start);
}

void ConversionContext::PrintSongInfo() {
  GetInfoChunk();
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

}  // namespace zelk::detail
