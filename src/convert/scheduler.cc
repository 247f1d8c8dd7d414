// The note and rest scheduler: drains the pending-note table into note
// entries, rests and measure comments, in time order, up to currentTime.
#include "convert/convert.h"
#include "convert/wrap.h"

namespace zelk::detail {

namespace {

constexpr int32_t kNoStart = INT32_MAX;

// Ends the current item's line and begins the next one.
void NextLine(ConversionContext& c) {
  c.EndLine();
  c.BeginLine();
}

constexpr std::size_t kNextLineRoom = TextOut::kCharRoom + TextOut::kFieldRoom;

// NextLine at a cursor with kNextLineRoom bytes of room, for an item that
// holds text: its line's end, and the "n\t" that begins the next.
[[gnu::always_inline]] inline char* NextLineAt(ConversionContext& c, char* p) {
  c.pass.lineOpen = 0;
  c.pass.lineStartPending = 0;
  p = TextOut::CharAt(p, '\n');
  return TextOut::FieldAt(p, c.pass.linePrefix, static_cast<std::size_t>(c.pass.linePrefix[7]));
}

void WriteRest(ConversionContext& c, int32_t ticks) {
  char* p = c.out.Reserve(TextOut::kCharRoom + TextOut::kNumberRoom + kNextLineRoom);
  p = TextOut::CharAt(p, 'R');
  p = TextOut::DecAt(p, ticks, 0);
  c.pass.barOffset = Add32(c.pass.barOffset, ticks);
  c.out.Commit(NextLineAt(c, p));
}

// An item that passes more bar lines than this at once gets three comments
// instead of one for each: the first, one that says how many were left out,
// and the last. Measure comments carry no music, and a rest of 2^28 ticks at
// one tick per quarter note would otherwise take 67 million of them. Ten
// thousand measures are over five hours at 120 beats a minute in 4/4.
constexpr int64_t kMaxMeasureRun = 10000;

// "; Meas" and the measure number; the caller ends the line.
void BeginMeasureComment(ConversionContext& c, int32_t number) {
  c.out.Write("\t\t\t; Meas ");
  c.out.DecWidth(number, 3);
  c.pass.lineOpen = 1;
}

void WriteMeasureComment(ConversionContext& c, int32_t number) {
  BeginMeasureComment(c, number);
  NextLine(c);
}

// One comment for every bar line that the written time has reached, each
// with the number of the measure it begins; while the measure length is not
// positive, bar lines are not counted. Nothing in between changes the length,
// so the bar lines due are counted with one division. (It is only taken once
// a bar line is due: this runs before every item written.)
void WriteDueMeasures(ConversionContext& c) {
  if (c.pass.barOffset < 0) return;
  const int32_t length = c.MeasureLength();
  if (length <= 0) return;
  const int64_t due = int64_t{c.pass.barOffset} / length + 1;
  if (due <= kMaxMeasureRun) {
    for (int64_t i = 0; i < due; ++i) {
      c.pass.measureNumber = Add32(c.pass.measureNumber, 1);
      WriteMeasureComment(c, c.pass.measureNumber);
    }
  } else {
    // "; Meas <first+1> ... <last-1>: <count> comments left out" between
    // the first and the last, numbered as the full run would number them.
    const int32_t first = Add32(c.pass.measureNumber, 1);
    const int32_t last = Wrap32(static_cast<uint32_t>(c.pass.measureNumber) + static_cast<uint32_t>(due));
    WriteMeasureComment(c, first);
    BeginMeasureComment(c, Add32(first, 1));
    c.out.Write(" ... ");
    c.out.Dec(Sub32(last, 1));
    c.out.Write(": ");
    c.out.Dec(due - 2);
    c.out.Write(" comments left out");
    NextLine(c);
    WriteMeasureComment(c, last);
    c.pass.measureNumber = last;
  }
  // The offset from the next bar line, now in [-length, 0).
  c.pass.barOffset = static_cast<int32_t>(int64_t{c.pass.barOffset} - due * length);
}

// FlushNotes past its first test: writes the due measure comments, then the
// earliest pending note or the rest before it, until nothing is due before
// currentTime.
[[gnu::noinline, gnu::flatten]] void DrainPending(ConversionContext& c) {
  for (;;) {
    WriteDueMeasures(c);

    // The first pending slot by start tick, then noteOrder, then key, and
    // the earliest start among the others: the front of the pending list and
    // the start of the slot after it.
    int k = -1;
    int32_t e1 = kNoStart, e2 = kNoStart;
    if (c.pass.pendingFirst != c.pass.pendingEnd) {
      k = c.pass.pendingKeys[c.pass.pendingFirst];
      e1 = c.pass.noteStart[k];
      if (c.pass.pendingFirst + 1 != c.pass.pendingEnd)
        e2 = c.pass.noteStart[c.pass.pendingKeys[c.pass.pendingFirst + 1]];
    }

    if (k < 0) {
      if (c.pass.currentTime == c.pass.emittedTime) return;
      WriteRest(c, Sub32(c.pass.currentTime, c.pass.emittedTime));
      c.pass.emittedTime = c.pass.currentTime;
      return;
    }
    if (e1 > c.pass.emittedTime) {
      WriteRest(c, Sub32(e1, c.pass.emittedTime));
      c.pass.emittedTime = e1;
      continue;
    }

    if (e2 == kNoStart) e2 = c.pass.currentTime;
    int32_t step = Sub32(e2, e1);
    c.pass.emittedTime = e2;
    c.pass.lineOpen = 1;
    // The head, then the step and the gate and the line's end in the room
    // asked for once.
    constexpr std::size_t kTailRoom = 2 * TextOut::kNumberRoom + 2 * TextOut::kCharRoom + kNextLineRoom;
    char* p;
    if (c.pass.noteEnd[k] < 0) {
      c.PrintNote(static_cast<int16_t>(k), c.pass.noteOnVelocity[k], c.pass.noteOffVelocity[k], 1);
      p = TextOut::DecAt(c.out.Reserve(kTailRoom), step, 0);
      p = TextOut::CharAt(p, ',');
      p = TextOut::CharAt(p, '0');
    } else {
      int32_t gate = Sub32(c.pass.noteEnd[k], c.pass.noteStart[k]);
      c.PrintNote(static_cast<int16_t>(k), c.pass.noteOnVelocity[k], c.pass.noteOffVelocity[k], gate != 0 ? 1 : 0);
      p = TextOut::DecAt(c.out.Reserve(kTailRoom), step, 0);
      if (gate != 0) {
        p = TextOut::CharAt(p, ',');
        p = TextOut::DecAt(p, gate, 0);
      }
    }
    c.out.Commit(NextLineAt(c, p));
    c.pass.barOffset = Add32(c.pass.barOffset, step);
    c.pass.noteStart[k] = -1;
    c.pass.noteEnd[k] = -1;
    if (++c.pass.pendingFirst == c.pass.pendingEnd) c.pass.pendingFirst = c.pass.pendingEnd = 0;
  }
}

}  // namespace

void ConversionContext::FlushNotes() {
  // Most calls (before a controller, a bend or a pressure message that
  // follows another) find nothing pending, nothing to write and no bar line
  // due; they return here, small enough to be inlined at the caller.
  if (pass.pendingEnd == 0 && pass.currentTime == pass.emittedTime && pass.barOffset < 0) {
    return;
  }
  DrainPending(*this);
}

}  // namespace zelk::detail
