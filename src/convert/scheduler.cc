// The note and rest scheduler: drains the pending-note table into note
// entries, rests and measure comments, in time order, up to currentTime.
#include "convert/convert.h"
#include "convert/wrap.h"

namespace zelk::detail {

namespace {

constexpr int32_t kNoStart = INT32_MAX;

}  // namespace

// Ends the current item's line and begins the next one.
void ConversionContext::NextLine() {
  EndLine();
  BeginLine();
}

namespace {

constexpr std::size_t kNextLineRoom = TextOut::kCharRoom + TextOut::kFieldRoom;

}  // namespace

// NextLine at a cursor with kNextLineRoom bytes of room, for an item that
// holds text: its line's end, and the "n\t" that begins the next.
[[gnu::always_inline]] inline char* ConversionContext::NextLineAt(char* p) {
  state.lineOpen = 0;
  state.lineStartPending = 0;
  p = TextOut::CharAt(p, '\n');
  return TextOut::FieldAt(p, state.linePrefix, static_cast<std::size_t>(state.linePrefix[7]));
}

void ConversionContext::WriteRest(int32_t ticks) {
  char* p = out.Reserve(TextOut::kCharRoom + TextOut::kNumberRoom + kNextLineRoom);
  p = TextOut::CharAt(p, 'R');
  p = TextOut::DecAt(p, ticks, 0);
  state.barOffset = Add32(state.barOffset, ticks);
  out.Commit(NextLineAt(p));
}

namespace {

// An item that passes more bar lines than this at once gets three comments
// instead of one for each: the first, one that says how many were left out,
// and the last. Measure comments carry no music, and a rest of 2^28 ticks at
// one tick per quarter note would otherwise take 67 million of them. Ten
// thousand measures are over five hours at 120 beats a minute in 4/4.
constexpr int64_t kMaxMeasureRun = 10000;

}  // namespace

// "; Meas" and the measure number; the caller ends the line.
void ConversionContext::BeginMeasureComment(int32_t number) {
  out.Write("\t\t\t; Meas ");
  out.DecWidth(number, 3);
  state.lineOpen = 1;
}

void ConversionContext::WriteMeasureComment(int32_t number) {
  BeginMeasureComment(number);
  NextLine();
}

// One comment for every bar line that the written time has reached, each
// with the number of the measure it begins; while the measure length is not
// positive, bar lines are not counted. Nothing in between changes the length,
// so the bar lines due are counted with one division. (It is only taken once
// a bar line is due: this runs before every item written.)
void ConversionContext::WriteDueMeasures() {
  if (state.barOffset < 0) return;
  const int32_t length = MeasureLength();
  if (length <= 0) return;
  const int64_t due = int64_t{state.barOffset} / length + 1;
  if (due <= kMaxMeasureRun) {
    for (int64_t i = 0; i < due; ++i) {
      state.measureNumber = Add32(state.measureNumber, 1);
      WriteMeasureComment(state.measureNumber);
    }
  } else {
    // "; Meas <first+1> ... <last-1>: <count> comments left out" between
    // the first and the last, numbered as the full run would number them.
    const int32_t first = Add32(state.measureNumber, 1);
    const int32_t last = Wrap32(static_cast<uint32_t>(state.measureNumber) + static_cast<uint32_t>(due));
    WriteMeasureComment(first);
    BeginMeasureComment(Add32(first, 1));
    out.Write(" ... ");
    out.Dec(Sub32(last, 1));
    out.Write(": ");
    out.Dec(due - 2);
    out.Write(" comments left out");
    NextLine();
    WriteMeasureComment(last);
    state.measureNumber = last;
  }
  // The offset from the next bar line, now in [-length, 0).
  state.barOffset = static_cast<int32_t>(int64_t{state.barOffset} - due * length);
}

// FlushNotes past its first test: writes the due measure comments, then the
// earliest pending note or the rest before it, until nothing is due before
// currentTime.
[[gnu::noinline, gnu::flatten]] void ConversionContext::DrainPending() {
  for (;;) {
    WriteDueMeasures();

    // The first pending slot by start tick, then noteOrder, then key, and
    // the earliest start among the others: the front of the pending list and
    // the start of the slot after it.
    int k = -1;
    int32_t e1 = kNoStart, e2 = kNoStart;
    if (state.pendingFirst != state.pendingEnd) {
      k = state.pendingKeys[state.pendingFirst];
      e1 = state.noteStart[k];
      if (state.pendingFirst + 1 != state.pendingEnd) e2 = state.noteStart[state.pendingKeys[state.pendingFirst + 1]];
    }

    if (k < 0) {
      if (state.currentTime == state.emittedTime) return;
      WriteRest(Sub32(state.currentTime, state.emittedTime));
      state.emittedTime = state.currentTime;
      return;
    }
    if (e1 > state.emittedTime) {
      WriteRest(Sub32(e1, state.emittedTime));
      state.emittedTime = e1;
      continue;
    }

    if (e2 == kNoStart) e2 = state.currentTime;
    int32_t step = Sub32(e2, e1);
    state.emittedTime = e2;
    state.lineOpen = 1;
    // The head, then the step and the gate and the line's end in the room
    // asked for once.
    constexpr std::size_t kTailRoom = 2 * TextOut::kNumberRoom + 2 * TextOut::kCharRoom + kNextLineRoom;
    char* p;
    if (state.noteEnd[k] < 0) {
      PrintNote(static_cast<int16_t>(k), state.noteOnVelocity[k], state.noteOffVelocity[k], 1);
      p = TextOut::DecAt(out.Reserve(kTailRoom), step, 0);
      p = TextOut::CharAt(p, ',');
      p = TextOut::CharAt(p, '0');
    } else {
      int32_t gate = Sub32(state.noteEnd[k], state.noteStart[k]);
      PrintNote(static_cast<int16_t>(k), state.noteOnVelocity[k], state.noteOffVelocity[k], gate != 0 ? 1 : 0);
      p = TextOut::DecAt(out.Reserve(kTailRoom), step, 0);
      if (gate != 0) {
        p = TextOut::CharAt(p, ',');
        p = TextOut::DecAt(p, gate, 0);
      }
    }
    out.Commit(NextLineAt(p));
    state.barOffset = Add32(state.barOffset, step);
    state.noteStart[k] = -1;
    state.noteEnd[k] = -1;
    if (++state.pendingFirst == state.pendingEnd) state.pendingFirst = state.pendingEnd = 0;
  }
}

void ConversionContext::FlushNotes() {
  // Most calls (before a controller, a bend or a pressure message that
  // follows another) find nothing pending, nothing to write and no bar line
  // due; they return here, small enough to be inlined at the caller.
  if (state.pendingEnd == 0 && state.currentTime == state.emittedTime &&
      state.barOffset < 0) {
    return;
  }
  DrainPending();
}

}  // namespace zelk::detail
