// The passes of a large format 1 or 2 file converted side by side, each into
// a buffer of its own, and written in order: the same bytes as one pass
// after the other.
//
// What one pass hands on to the next is small, and nothing else of it
// matters to the next (every other field is set afresh by ResetTrackState
// and the track header):
// - where the reading stands, since the next pass searches on from there
//   for its track chunk (and the search's window, chunkTag, and where the
//   search began, trackStartPos);
// - the running status;
// - the key signature (keySharps) and the time signature the bar lines are
//   counted in (beatsPerMeasure, beatUnit), from the meta events it wrote;
// - the parameter selection of the controllers (paramIsRpn, the RPN and
//   NRPN numbers, the last data entry);
// - the counters of the song block's events still to be left out;
// - the line flags, which every pass leaves as it found them.
//
// Before the passes, one walk over the file works these out for the start
// of every pass: it reads each track as a pass reads it (the chunk search,
// the events by their lengths, the meta events and controllers that change
// what is handed on) and writes nothing. Then every pass is converted from
// the state the walk gave it, on threads of its own. Last, in order, a
// pass's buffer is written only if the state it began with is exactly the
// state in which the pass before it really ended; where the walk was wrong
// (an input it cannot foresee), that pass is converted again from the true
// state, on this thread. So the walk decides only what can be done side by
// side, never a byte of the score. A pass that ended the conversion (the end
// of the input, an undefined event) ends it here too, after its part of the
// score.
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/convert.h"
#include "convert/counted_bytes.h"
#include "convert/wrap.h"
#include "platform/side_by_side.h"

namespace zelk::detail {

namespace {

// What one pass hands on to the next: every field of FileState that no pass
// sets afresh, and where the reading stands.
struct PassCarry {
  std::size_t readOffset = 0;
  std::size_t trackStartPos = 0;
  uint32_t chunkTag = 0;
  uint8_t runningStatus = 0;
  int16_t fields[18] = {};  // kCarriedFields, in order
  bool operator==(const PassCarry&) const = default;
};

// The 16-bit fields a pass hands on, as PassCarry::fields holds them.
constexpr int16_t FileState::*kCarriedFields[] = {
    &FileState::keySharps,       &FileState::beatsPerMeasure, &FileState::beatUnit,
    &FileState::paramIsRpn,      &FileState::nrpnLsb,         &FileState::nrpnMsb,
    &FileState::rpnLsb,          &FileState::rpnMsb,          &FileState::dataEntryMsb,
    &FileState::countCopyright,  &FileState::countTitle,      &FileState::countProgrammer,
    &FileState::countInstrument, &FileState::countMemo,       &FileState::countTempo,
    &FileState::countTimeSig,    &FileState::countKeySig,     &FileState::countInfo,
};
static_assert(std::size(kCarriedFields) == std::size(PassCarry{}.fields));
// Where the parameter selection begins in kCarriedFields.
constexpr std::size_t kFirstParamField = 3;

PassCarry CarryOf(const FileState& file, const uint8_t* input) {
  PassCarry carry;
  carry.readOffset = static_cast<std::size_t>(file.readNext - input);
  carry.trackStartPos = file.trackStartPos;
  carry.chunkTag = file.chunkTag;
  carry.runningStatus = file.runningStatus;
  for (std::size_t i = 0; i < std::size(kCarriedFields); ++i) carry.fields[i] = file.*kCarriedFields[i];
  return carry;
}

PassCarry Carry(const ConversionContext& c) { return CarryOf(c.file, c.options.inData); }

void TakeCarry(ConversionContext& c, const PassCarry& carry) {
  c.ReadFrom(carry.readOffset);
  c.file.trackStartPos = carry.trackStartPos;
  c.file.chunkTag = carry.chunkTag;
  c.file.runningStatus = carry.runningStatus;
  for (std::size_t i = 0; i < std::size(kCarriedFields); ++i) c.file.*kCarriedFields[i] = carry.fields[i];
}

// A pass read as the conversion reads it, writing nothing: what it hands on
// is left in `s` (its readNext at the byte after the end of the track).
// False where the pass would end the conversion, or where the walk cannot
// follow it.
class Walk {
 public:
  Walk(const ConversionOptions& options, FileState& s)
      : options_(options), s_(s), p_(s.readNext), end_(options.inData + options.inSize) {}

  bool Pass() {
    if (!NextTrack()) return false;
    uint32_t delta;
    if (!Quantity(delta)) return false;
    for (;;) {
      uint8_t b;
      if (!Byte(b)) return false;
      if (b >= 0xF0) {
        bool ended = false;
        if (!System(b, ended)) return false;
        if (ended) break;
      } else if (!Channel(b)) {
        return false;
      }
      if (!Quantity(delta)) return false;
    }
    s_.readNext = p_;
    return true;
  }

 private:
  const ConversionOptions& options_;
  FileState& s_;
  const uint8_t* p_;
  const uint8_t* end_;

  bool Byte(uint8_t& b) {
    if (p_ == end_) return false;
    b = *p_++;
    return true;
  }
  bool Skip(std::size_t count) {
    if (static_cast<std::size_t>(end_ - p_) < count) return false;
    p_ += count;
    return true;
  }
  bool Quantity(uint32_t& value) {
    value = 0;
    return TakeQuantity(p_, end_, value);
  }
  bool Count(uint8_t first, int32_t& count) {
    uint32_t length = first;
    if (first & 0x80) {
      length = first & 0x7Fu;
      if (!TakeQuantity(p_, end_, length)) return false;
    }
    count = static_cast<int32_t>(length);
    return true;
  }
  bool SkipCounted(uint8_t first) { return detail::SkipCounted(p_, end_, first); }
  static bool Suppress(int16_t& counter) {
    if (counter <= 0) return false;
    counter = static_cast<int16_t>(counter - 1);
    return true;
  }

  bool NextTrack() {
    do {
      s_.trackStartPos = static_cast<std::size_t>(p_ - options_.inData);
      do {
        uint8_t b;
        if (!Byte(b)) return false;
        s_.chunkTag = (s_.chunkTag << 8) | b;
      } while (s_.chunkTag != kTagHeader && s_.chunkTag != kTagTrack);
      if (!Skip(4)) return false;
    } while (s_.chunkTag != kTagTrack);
    return true;
  }

  bool Channel(uint8_t b) {
    uint8_t d1 = b;
    if (b & 0x80) {
      s_.runningStatus = b;
      if (!Byte(d1)) return false;
    }
    const uint8_t status = s_.runningStatus;
    if ((status & 0x80) == 0) return false;  // an undefined status
    const uint8_t kind = status & 0xF0;
    if (kind == 0xC0 || kind == 0xD0) return true;
    uint8_t d2;
    if (!Byte(d2)) return false;
    if (kind == 0xB0 && !options_.optDirect) TakeController(s_, d1, d2);
    return true;
  }

  bool System(uint8_t b, bool& ended) {
    uint8_t c;
    if (!Byte(c)) return false;
    if (b == 0xF0 || b == 0xF7) return SkipCounted(c);
    if (b != 0xFF) return false;  // an undefined status
    uint8_t length;
    if (!Byte(length)) return false;
    bool quoted = false;
    if (int16_t FileState::*counter = QuotedMetaCounter(c, quoted); quoted) {
      if (counter != nullptr) Suppress(s_.*counter);
      return SkipCounted(length);
    }
    switch (c) {
      case 0x2F:
        ended = true;
        return true;
      case 0x01:
        return Text(length);
      case 0x21:
        return Skip(1);
      case 0x51:
        Suppress(s_.countTempo);
        return SkipCounted(length);
      case 0x58: {
        if (static_cast<std::size_t>(end_ - p_) < 4) return false;
        if (!Suppress(s_.countTimeSig)) {
          s_.beatsPerMeasure = p_[0];
          s_.beatUnit = BeatUnitOf(p_[1]);
        }
        return Skip(4);
      }
      case 0x59:
        if (static_cast<std::size_t>(end_ - p_) < 2) return false;
        if (!Suppress(s_.countKeySig)) s_.keySharps = static_cast<int8_t>(p_[0]);
        return Skip(2);
      default:
        return SkipCounted(length);
    }
  }

  // A text event: the song block's tags it begins with (up to a NUL byte, as
  // the text is read) count down their events.
  bool Text(uint8_t length) {
    int32_t count;
    if (!Count(length, count)) return false;
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (static_cast<std::size_t>(end_ - p_) < n) return false;
    char head[16] = {};
    for (std::size_t i = 0; i < n && i + 1 < sizeof head && p_[i] != 0; ++i) head[i] = static_cast<char>(p_[i]);
    if (const SongTextTag* tag = FindSongTextTag(head)) Suppress(s_.*(tag->counter));
    p_ += n;
    return true;
  }
};

bool AppendChunk(void* chunks, const char* bytes, std::size_t count) {
  static_cast<std::vector<std::string>*>(chunks)->emplace_back(bytes, count);
  return true;
}

// One pass of the side-by-side conversion.
struct Pass {
  std::vector<std::string> chunks;  // its score, as the sink takes it
  zelk::Result result;
  PassCarry end;       // what it handed on
  bool done = false;   // converted by a helper (false: it could not be)
  bool ready = false;  // a helper has ended with it (on the board)
};

// Where a pass begins, from where the one before it began (false: the walk
// cannot tell).
using NextStart = std::function<bool(std::size_t pass, PassCarry& start)>;

// Passes firstPass to lastPass - 1 side by side, the context standing at the
// start of the first; nextStart turns the start of one pass into that of the
// next.

void ConvertPassesBeside(ConversionContext& c, std::size_t firstPass, std::size_t lastPass,
                         const NextStart& nextStart) {
  const auto inTurn = [&](std::size_t from) {
    for (std::size_t index = from; index < lastPass; ++index) {
      c.file.passIndex = static_cast<int16_t>(index);
      c.ConvertTrack();
    }
  };
#if !defined(__cpp_exceptions)
  // Not wanted there (SideBySideWanted).
  inTurn(firstPass);
  static_cast<void>(nextStart);
#else
  const std::size_t count = lastPass - firstPass;
  // Each track chunk takes at least eight bytes, its tag and its length: no
  // more passes of a format 1 or 2 file than that can be told apart by the
  // walk (the header may announce up to 32767).
  const std::size_t chunks = c.options.inSize / 8 + 1;
  const std::size_t most = c.file.smfFormat == 0 || count < chunks ? count : chunks;
  std::vector<PassCarry> starts;
  std::unique_ptr<Pass[]> passes;
  std::unique_ptr<Board> board;
  try {
    starts.reserve(most);
    passes.reset(new Pass[most]);
    board = std::make_unique<Board>();
  } catch (const std::bad_alloc&) {
    // Without memory for the buffers' records the passes go one after the
    // other, as they would on one thread.
    inTurn(firstPass);
    return;
  }
  starts.push_back(Carry(c));
  // On the board: how many starts the walk has found, and whether it has
  // found all it will; each pass's `ready`.
  std::size_t found = 1;
  bool walkEnded = false;
  std::atomic<std::size_t> claimed{0};  // passes 0 to claimed - 1 are taken
  std::atomic<bool> stop{false};        // this thread has unwound: no more passes

  // A helper takes the next pass once the walk has found where it begins,
  // converts it into its buffer and says so.
  const FileState first = c.file;
  auto help = [&] {
    for (;;) {
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t i = claimed.fetch_add(1);
      if (i >= most) return;
      bool foreseen = false;
      board->WaitUntil([&] { return (foreseen = found > i) || walkEnded; });
      Pass& pass = passes[i];
      if (foreseen) {
        try {
          auto worker = std::make_unique<ConversionContext>(c.options, AppendChunk, &pass.chunks);
          worker->file = first;
          worker->file.passIndex = static_cast<int16_t>(firstPass + i);
          TakeCarry(*worker, starts[i]);
          worker->format0Index = c.format0Index;
          worker->RunCaught([](ConversionContext& helper) { helper.ConvertTrack(); });
          pass.end = Carry(*worker);
          pass.result = std::move(worker->result);
          // Memory that a buffer could not get is no fault of the file:
          // that pass is converted again in order.
          pass.done = pass.result.failure != zelk::Failure::kOutOfMemory;
        } catch (...) {
          pass.done = false;
        }
        if (!pass.done) std::vector<std::string>().swap(pass.chunks);
      }
      board->Update([&] { pass.ready = true; });
    }
  };
  // The helpers end before anything here is destroyed, also when the score
  // stops early: they take no more passes then.
  struct Stop {
    std::atomic<bool>& stop;
    Board& board;
    bool& walkEnded;
    ~Stop() {
      stop.store(true, std::memory_order_relaxed);
      board.Update([&] { walkEnded = true; });
    }
  };
  std::unique_ptr<HelperThreads> helpers;
  bool alone = false;
  {
    const unsigned wanted = c.options.passThreads - 1 < most ? c.options.passThreads - 1 : static_cast<unsigned>(most);
    try {
      helpers = std::make_unique<HelperThreads>(wanted, help);
    } catch (...) {
    }
    // Without helpers every pass is converted here, in order; with them,
    // the passes the walk foresees are theirs.
    if (helpers == nullptr || helpers->started() == 0) alone = true;
  }
  Stop stopHelpers{stop, *board, walkEnded};

  // Where each pass begins, as far as the walk can tell, found while the
  // helpers already convert the first passes. (The starts are not moved:
  // room for all was made above.)
  {
    PassCarry start = starts.front();
    for (std::size_t i = 1; i < most; ++i) {
      if (!nextStart(firstPass + i, start)) break;
      board->Update([&] {
        starts.push_back(start);
        found = starts.size();
      });
    }
    board->Update([&] { walkEnded = true; });
  }

  for (std::size_t i = 0; i < count; ++i) {
    c.file.passIndex = static_cast<int16_t>(firstPass + i);
    // The passes no helper takes are this thread's, from the true state.
    if (i >= most || alone) {
      c.ConvertTrack();
      continue;
    }
    Pass& pass = passes[i];
    board->WaitUntil([&] { return pass.ready; });
    if (!pass.done || Carry(c) != starts[i]) {
      c.ConvertTrack();
      continue;
    }
    for (const std::string& chunk : pass.chunks) c.out.PutOutput(chunk.data(), chunk.size());
    std::vector<std::string>().swap(pass.chunks);
    if (pass.result.status != zelk::Status::kOk) {
      c.result.status = pass.result.status;
      c.result.failure = pass.result.failure;
      c.result.diagnostic = std::move(pass.result.diagnostic);
      c.out.Flush();
      c.Unwind();
    }
    TakeCarry(c, pass.end);
    ++c.passesBeside;
  }
#endif
}

}  // namespace

bool ConversionContext::SideBySideWanted() const {
#if defined(__cpp_exceptions)
  // The trace is left out: its score is many times the input, and it is
  // asked for to follow one file.
  const bool several = file.smfFormat == 0 || file.trackCount > 1;
  return options.passThreads > 1 && several && options.inSize >= options.passThreadsFrom && !options.optTrace;
#else
  // A helper that fails cannot unwind to its task without exceptions.
  return false;
#endif
}

// Format 0: pass 0 (the meta and system-exclusive events) first, here, which
// also makes the event index. The 16 channel passes then read the same track
// with it, and hand on what pass 0 handed on but the parameter selection,
// which each leaves as its own channel's controllers set it: what the index
// noted of them (Format0Index::channelParams).
void ConversionContext::ConvertFormat0SideBySide() {
  file.passIndex = 0;
  ConvertTrack();
  if (!format0.complete) {
    for (file.passIndex = 1; file.passIndex <= 16; ++file.passIndex) ConvertTrack();
    return;
  }
  ConvertPassesBeside(*this, 1, 17, [this](std::size_t index, PassCarry& start) {
    // A channel pass ends with the running status the track leaves: it
    // steps to the end of the track over the events after its last own one
    // (the step takes that status), or its last own event is the track's
    // last channel message. (Pass 0, which has none, may keep the one it
    // began with.)
    if (format0.endStatus & 0x80) start.runningStatus = format0.endStatus;
    // The pass before this one took channel index - 2.
    if (!options.optDirect) {
      const int16_t* params = format0.channelParams[index - 2];
      for (std::size_t i = 0; i < std::size(format0.channelParams[index - 2]); ++i) {
        if (params[i] != Format0Index::kUnset) start.fields[kFirstParamField + i] = params[i];
      }
    }
    return true;
  });
}

void ConversionContext::ConvertSideBySide() {
  // Where each pass begins, as far as the walk can tell: where the pass
  // before it, walked, ends.
  FileState walked = file;
  ConvertPassesBeside(*this, 0, static_cast<std::size_t>(file.trackCount), [&](std::size_t index, PassCarry& start) {
    walked.passIndex = static_cast<int16_t>(index - 1);
    if (!Walk(options, walked).Pass()) return false;
    start = CarryOf(walked, options.inData);
    return true;
  });
}

}  // namespace zelk::detail
