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
    {"PROGRAMMER:", 11, &SongState::programmer, &FileState::countProgrammer},
    {"MEMO:", 5, &SongState::memo, &FileState::countMemo},
    {"INFO:", 5, &SongState::info, &FileState::countInfo},
};

// Types 0x02 to 0x04: the whole text is the field.
struct WholeText {
  uint8_t type;
  const char* SongState::*field;
  int16_t FileState::*counter;
};
constexpr WholeText kWholeTexts[] = {
    {0x02, &SongState::copyright, &FileState::countCopyright},
    {0x03, &SongState::title, &FileState::countTitle},
    {0x04, &SongState::instrument, &FileState::countInstrument},
};

// Song texts live until the end of the conversion: KeepText takes a string
// from ReadString into its keeping.
void KeepText(ConversionContext& c, char* text) {
  OwnedText owned(text);
  c.keptTexts.push_back(std::move(owned));
}

void Count(ConversionContext& c, int16_t FileState::*counter) {
  c.file.*counter = Wrap16(static_cast<uint32_t>(c.file.*counter) + 1u);
}

// A text event of type 0x01 to 0x04, read into a block of its own; a later
// text of the same kind replaces the reference. A type-1 text without a tag
// is read and not kept.
void TakeText(ConversionContext& c, uint8_t type) {
  char* text = c.ReadString(static_cast<int32_t>(c.GetDelta()), "GetInfoChunk()");
  if (type == 0x01) {
    if (const SongTextTag* t = FindSongTextTag(text)) {
      KeepText(c, text);
      Count(c, t->counter);
      c.song.*(t->field) = text + t->size;
    } else {
      std::free(text);
    }
    return;
  }
  for (const WholeText& w : kWholeTexts) {
    if (w.type == type) {
      KeepText(c, text);
      Count(c, w.counter);
      c.song.*(w.field) = text;
      return;
    }
  }
}

// Reads a length that is not used, then exactly `count` bytes into `into`.
void TakeBytes(ConversionContext& c, int16_t* into, int count) {
  c.GetDelta();
  for (int i = 0; i < count; ++i) into[i] = c.GetByte();
}

// The pre-scan: the meta events at tick 0 at the start of the first track.
// The fields it fills start at their defaults (SongState), so a song
// without such events gets the default directives.
void GetInfoChunk(ConversionContext& c) {
  std::size_t start = c.ReadOffset();
  do {
    c.FindChunk();
  } while (c.file.chunkTag != kTagTrack);

  while (c.GetDelta() == 0 && c.GetByte() == 0xFF) {
    uint8_t type = c.GetByte();
    if (type == 0x2F) break;
    if (type >= 0x01 && type <= 0x04) {
      TakeText(c, type);
    } else if (type == 0x51) {
      Count(c, &FileState::countTempo);
      TakeBytes(c, c.song.tempoBytes, 3);
    } else if (type == 0x58) {
      Count(c, &FileState::countTimeSig);
      TakeBytes(c, c.song.timeSig, 4);
    } else if (type == 0x59) {
      Count(c, &FileState::countKeySig);
      int16_t key[2];
      TakeBytes(c, key, 2);
      c.song.keySf = key[0];
      c.song.keyMi = key[1];
    } else {
      int32_t count = static_cast<int32_t>(c.GetDelta());
      for (int32_t i = 0; i < count; ++i) c.GetByte();
    }
  }
  c.ReadFrom(start);
}

}  // namespace

const SongTextTag* FindSongTextTag(const char* text) {
  for (const SongTextTag& t : kTextTags) {
    if (std::strncmp(text, t.tag, t.size) == 0) return &t;
  }
  return nullptr;
}

void ConversionContext::PrintSongInfo() {
  GetInfoChunk(*this);
  uint32_t tempo = static_cast<uint32_t>(song.tempoBytes[0]) * 65536u +
                   static_cast<uint32_t>(song.tempoBytes[1]) * 256u +
                   static_cast<uint32_t>(song.tempoBytes[2]);
  out.Write(";#TEMPO\t\t");
  out.Dec(tempo == 0 ? 0 : 60000000u / tempo);
  out.Write("\n#TEMPO-M\t");
  out.Dec(tempo);
  out.Write("\n#BEAT\t\t");
  out.Dec(song.timeSig[0]);
  out.Put('/');
  out.Dec(BeatUnitOf(static_cast<uint8_t>(song.timeSig[1])));
  out.Put(',');
  out.Dec(song.timeSig[2]);
  out.Put(',');
  out.Dec(song.timeSig[3]);
  out.Write("\n#KEY\t\t");
  out.Signed(static_cast<int8_t>(static_cast<uint8_t>(song.keySf)));
  out.Put(',');
  out.Dec(song.keyMi);
  PrintKeyName(song.keySf, song.keyMi);
  out.Write("\n#MUSIC-NAME\t\"");
  out.Write(song.title);
  out.Write("\"\n#COPYRIGHT\t\"");
  out.Write(song.copyright);
  out.Write("\"\n#PROGRAMMER\t\"");
  out.Write(song.programmer);
  out.Write("\"\n#INSTRUMENT\t\"");
  out.Write(song.instrument);
  out.Write("\"\n#MEMO\t\t\"");
  out.Write(song.memo);
  out.Write("\"\n");
  if (song.info != nullptr) {
    out.Write(";\t\t");
    out.Write(song.info);
    out.Write("\n");
  }
  out.Write("\n");
}

}  // namespace zelk::detail
