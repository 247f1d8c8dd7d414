// Pitch names, note heads and key comments.
#include <string_view>

#include "convert/convert.h"

namespace zelk::detail {

namespace {

// Note names by pitch class from C, each two characters wide.
constexpr const char* kSharpNames[12] = {"c ", "c+", "d ", "d+", "e ", "f ", "f+", "g ", "g+", "a ", "a+", "b "};
constexpr const char* kFlatNames[12] = {"c ", "d-", "d ", "e-", "e ", "f ", "g-", "g ", "a-", "a ", "b-", "b "};

// Key comment tables, indexed by the number of sharps or flats (0 to 7):
// the tonic letter and its accidental.
struct KeyTable {
  const char* letters;
  const char* accidentals;
};
constexpr KeyTable kMajorSharps = {"CGDAEBFC", "      ++"};
constexpr KeyTable kMajorFlats = {"CFBEADGC", "  ------"};
constexpr KeyTable kMinorSharps = {"AEBFCGDA", "   +++++"};
constexpr KeyTable kMinorFlats = {"ADGCFBEA", "     ---"};

// "o%d" with the octave and the two-character name, for every key that a
// data byte can give (0 to 255), with sharps [0] and flats [1]: the bytes,
// and their count in the last byte of the entry.
struct NoteNameTable {
  char entry[2][256][8];
};

constexpr NoteNameTable MakeNoteNames() {
  NoteNameTable t{};
  for (int flats = 0; flats < 2; ++flats) {
    for (int key = 0; key < 256; ++key) {
      char* e = t.entry[flats][key];
      int n = 0;
      e[n++] = 'o';
      int octave = key / 12 - 1;
      if (octave < 0) {
        e[n++] = '-';
        octave = -octave;
      }
      if (octave >= 10) e[n++] = static_cast<char>('0' + octave / 10);
      e[n++] = static_cast<char>('0' + octave % 10);
      const char* name = (flats ? kFlatNames : kSharpNames)[key % 12];
      e[n++] = name[0];
      e[n++] = name[1];
      e[7] = static_cast<char>(n);
    }
  }
  return t;
}

constexpr NoteNameTable kNoteNames = MakeNoteNames();

// The table entry of a key in the spelling of the current key signature, or
// null for a key the table does not hold; inlined where a note head is
// written.
[[gnu::always_inline]] inline const char* NoteNameEntry(const ConversionContext& c, int16_t key) {
  if (key < 0 || key >= 256) return nullptr;
  return kNoteNames.entry[c.file.keySharps < 0 ? 1 : 0][key];
}

}  // namespace

void ConversionContext::PrintNoteName(int16_t key) {
  if (const char* entry = NoteNameEntry(*this, key)) {
    out.Field(entry, static_cast<std::size_t>(entry[7]));
    return;
  }
  const char* const* names = file.keySharps < 0 ? kFlatNames : kSharpNames;
  int octave = key / 12 - 1;
  int pitchClass = key % 12;
  if (pitchClass < 0) pitchClass += 12;  // callers pass 0 to 255; keep the table index in range
  out.Put('o');
  out.Dec(octave);
  out.Write(std::string_view(names[pitchClass], 2));  // every name is two characters
}

void ConversionContext::PrintNote(int16_t key, int16_t onVelocity, int16_t offVelocity, int16_t hasLength) {
  // The whole head in the room asked for once: the name or "!" and the key,
  // the mark, and at most two velocities in parentheses.
  constexpr std::size_t kRoom = TextOut::kFieldRoom + 4 * TextOut::kCharRoom + 2 * TextOut::kNumberRoom;
  char mark = hasLength != 0 ? ' ' : '*';
  char* p = out.Reserve(kRoom);
  if (options.optDirect) {
    p = TextOut::CharAt(p, '!');
    p = TextOut::CharAt(p, mark);
    p = TextOut::DecAt(p, key, 3);
  } else {
    if (const char* entry = NoteNameEntry(*this, key)) {
      p = TextOut::FieldAt(p, entry, static_cast<std::size_t>(entry[7]));
    } else {
      out.Commit(p);
      PrintNoteName(key);
      p = out.Reserve(kRoom);
    }
    p = TextOut::CharAt(p, mark);
  }
  if (hasLength != 0) {
    p = TextOut::CharAt(p, '(');
    p = TextOut::DecAt(p, onVelocity, 3);
    if (offVelocity != 64) {
      p = TextOut::CharAt(p, ',');
      p = TextOut::DecAt(p, offVelocity, 3);
    }
    p = TextOut::CharAt(p, ')');
  } else if (offVelocity == 64) {
    p = TextOut::CharAt(p, ' ');
  } else {
    p = TextOut::CharAt(p, '(');
    p = TextOut::DecAt(p, offVelocity, 3);
    p = TextOut::CharAt(p, ')');
  }
  out.Commit(p);
}

void ConversionContext::PrintKeyName(int16_t sf, int16_t mi) {
  if (mi != 0 && mi != 1) return;
  bool flats = (sf & 0x80) != 0;
  int index = flats ? 256 - sf : sf;
  // More than seven sharps or flats names no key: no comment.
  if (index < 0 || index > 7) return;
  const KeyTable& table = mi == 0 ? (flats ? kMajorFlats : kMajorSharps) : (flats ? kMinorFlats : kMinorSharps);
  out.Write("\t; ");
  out.Put(table.letters[index]);
  out.Put(table.accidentals[index]);
  out.Write(mi == 0 ? " Major" : " Minor");
}

}  // namespace zelk::detail
