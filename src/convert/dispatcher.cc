// The track event dispatcher: decodes one event of the current track, routes
// it to its pass, records notes in the pending-note table and writes the
// channel messages.
#include <string_view>

#include "convert/convert.h"
#include "convert/wrap.h"
#include "messages/message_keys.h"

namespace zelk::detail {

namespace {

// Note messages carry a 7-bit key; a data byte with bit 7 set is taken
// modulo 128 so that it names one of the table's slots.
int KeySlot(uint8_t key) { return key & 0x7F; }

}  // namespace

// Slot n has just been given its start (and, for a note-on, its order): it
// joins the pending list where the scheduler will come to it. A start below
// zero (the time has wrapped past 2^31) leaves the slot free. The newest slot
// nearly always goes last, as it starts at the latest tick; only a note-off
// that finds its slot free (its start the tick written up to) or a key struck
// again with the order of one still held moves others back.
void ConversionContext::MarkPending(int n) {
  const int32_t start = state.noteStart[n];
  if (start < 0) return;
  const int16_t order = state.noteOrder[n];
  int i = state.pendingEnd;
  while (i > state.pendingFirst) {
    const int before = state.pendingKeys[i - 1];
    const int32_t s = state.noteStart[before];
    const int16_t o = state.noteOrder[before];
    if (s < start || (s == start && (o < order || (o == order && before < n)))) break;
    state.pendingKeys[i] = state.pendingKeys[i - 1];
    --i;
  }
  state.pendingKeys[i] = static_cast<uint8_t>(n);
  ++state.pendingEnd;
}

void ConversionContext::TraceNote(const char* label, uint8_t key) {
  if (!options.optTrace) return;
  out.Write(label);
  out.Dec(key);
  out.Put(']');
}

void ConversionContext::NoteOff(uint8_t key, uint8_t velocity) {
  int n = KeySlot(key);
  state.noteOffSeen = 1;
  if (state.noteStart[n] < 0) {
    state.noteStart[n] = state.emittedTime;
    MarkPending(n);
  }
  if (state.noteEnd[n] < 0) {
    state.noteEnd[n] = state.currentTime;
    state.noteOffVelocity[n] = velocity;
  }
  if (state.noteSounding[n]) {
    state.noteSounding[n] = 0;
    state.soundingCount = Wrap16(static_cast<uint32_t>(state.soundingCount) - 1u);
  }
}

void ConversionContext::NoteOn(uint8_t key, uint8_t velocity) {
  int n = KeySlot(key);
  if (state.soundingCount == 0) FlushNotes();
  if (velocity == 0) {
    NoteOff(key, 0);
    return;
  }
  if (state.noteOffSeen) {
    state.noteOffSeen = 0;
    FlushNotes();
  }
  if (state.noteStart[n] < 0) {
    state.noteStart[n] = state.currentTime;
    state.noteOrder[n] = state.soundingCount;
    state.noteOnVelocity[n] = velocity;
    MarkPending(n);
  }
  if (!state.noteSounding[n]) {
    state.noteSounding[n] = 1;
    state.soundingCount = Wrap16(static_cast<uint32_t>(state.soundingCount) + 1u);
  }
}

[[noreturn]] void ConversionContext::UndefinedStatus(uint8_t status) {
  out.Write("; Unknown Command:$");
  out.Hex2(status);
  out.Put('\n');
  ErrOther(zelk::Failure::kUndefinedEvent, options.inName, Key("MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED"));
}

void ConversionContext::WriteChannelLine(int channel) {
  state.passChannel = static_cast<int16_t>(channel);
  out.Write("@Z");
  out.DecWidth(channel + 1, 3);
  state.lineOpen = 1;
  EndLine();
  BeginLine();
}

// Writes a short MML command or its long form with one number.
[[gnu::always_inline]] inline void ConversionContext::WriteCommand(std::string_view shortForm,
                                                                   std::string_view longForm, int value, int width) {
  char* p = out.Reserve(TextOut::kTextRoom + TextOut::kNumberRoom + TextOut::kCharRoom);
  p = TextOut::TextAt(p, options.optLongForm ? longForm : shortForm);
  p = TextOut::DecAt(p, value, width);
  if (options.optLongForm) p = TextOut::CharAt(p, '}');
  out.Commit(p);
  state.lineOpen = 1;
}

// Returns 1 after the end-of-track event.
int16_t ConversionContext::SystemEvent(uint8_t status) {
  uint8_t c = GetByte();
  bool taken = state.smfFormat != 0 || state.passIndex == 0;
  switch (status) {
    case 0xF0:
      if (!taken) {
        SkipBytes(c);
        return 0;
      }
      FlushNotes();
      PrintSysEx(c);
      state.lineOpen = 1;
      return 0;
    case 0xF7:
      if (!taken) {
        SkipBytes(c);
        return 0;
      }
      FlushNotes();
      out.Write("X ");
      DumpBytes(c);
      state.lineOpen = 1;
      return 0;
    case 0xFF:
      return PrintMeta(0xFF, c) != 0 ? 1 : 0;
    default:
      UndefinedStatus(status);
  }
}

// A channel message of a format 0 file that belongs to another pass (in
// passes 1 to 16, nearly every message) is read past here, together with
// the delta time that follows it, in one reader call: its first data byte if
// a status byte came, its second where its kind has one. Nothing else of it
// is used but its status, which becomes the running status. Returns false,
// having read nothing, for every other message.
bool ConversionContext::SkipOtherChannel(uint8_t b) {
  if (state.smfFormat != 0) return false;
  uint8_t status = (b & 0x80) ? b : state.runningStatus;
  // The pass's channel, or the one it binds at its first message (none in
  // pass 0): messages of any other channel are read past.
  int own = state.passChannel >= 0 ? state.passChannel : state.passIndex - 1;
  if ((status & 0x80) == 0 || (status & 0x0F) == own) return false;
  state.runningStatus = status;
  uint8_t kind = status & 0xF0;
  int rest = ((b & 0x80) ? 1 : 0) + (kind != 0xC0 && kind != 0xD0 ? 1 : 0);
  state.currentTime = Add32(state.currentTime, static_cast<int32_t>(SkipThenDelta(rest)));
  return true;
}

void ConversionContext::ChannelEvent(uint8_t b) {
  uint8_t d1;
  if (b & 0x80) {
    state.runningStatus = b;
    d1 = GetByte();
  } else {
    d1 = b;
  }
  uint8_t status = state.runningStatus;
  int channel = status & 0x0F;
  if (status & 0x80) {
    if (state.smfFormat == 0) {
      if (state.passChannel < 0 && channel == state.passIndex - 1) WriteChannelLine(channel);
    } else if (state.smfFormat == 1 || state.smfFormat == 2) {
      if (channel != state.passChannel) {
        FlushNotes();
        WriteChannelLine(channel);
      }
    }
  }
  bool taken = state.smfFormat != 0 || channel == state.passChannel;
  switch (status & 0xF0) {
    case 0x80: {
      uint8_t d2 = GetByte();
      if (!taken) return;
      TraceNote("[Noteoff:", d1);
      NoteOff(d1, d2);
      return;
    }
    case 0x90: {
      uint8_t d2 = GetByte();
      if (!taken) return;
      TraceNote(d2 != 0 ? "[Noteon:" : "[Noteoff:", d1);
      NoteOn(d1, d2);
      return;
    }
    case 0xA0: {
      uint8_t d2 = GetByte();
      if (!taken) return;
      FlushNotes();
      if (options.optDirect) {
        out.Write("!!");
        out.DecWidth(d1, 3);
      } else {
        PrintNoteName(d1);
        out.Put('!');
      }
      out.Put('(');
      out.DecWidth(d2, 3);
      out.Put(')');
      state.lineOpen = 1;
      return;
    }
    case 0xB0: {
      uint8_t d2 = GetByte();
      if (!taken) return;
      FlushNotes();
      if (options.optDirect) {
        out.Write("@G");
        out.DecWidth(d1, 3);
        out.Put(',');
        out.DecWidth(d2, 3);
      } else {
        PrintControl(d1, d2);
      }
      state.lineOpen = 1;
      return;
    }
    case 0xC0:
      if (!taken) return;
      FlushNotes();
      WriteCommand("@", "${PROGRAM-CHANGE:", d1, 3);
      return;
    case 0xD0:
      if (!taken) return;
      FlushNotes();
      WriteCommand("@C", "${CHANNEL-PRESSURE:", d1, 3);
      return;
    case 0xE0: {
      uint8_t d2 = GetByte();
      if (!taken) return;
      FlushNotes();
      int16_t bend = Wrap16(static_cast<uint32_t>(d2) * 128u + d1 - 8192u);
      WriteCommand("@B", "${PITCH-BEND:", bend, 5);
      return;
    }
    default:
      UndefinedStatus(status);
  }
}

int16_t ConversionContext::PrintTrackData() {
  BeginLine();
  if (state.ownEvent != nullptr) {
    // A format 0 pass with the event index: the events of other passes
    // before its next own event are stepped over at once (format0_index.cc),
    // after the BeginLine each of them would have made; as they, the step
    // writes nothing, so there is no line to end, and the own event is read
    // on in the same call (its own BeginLine would find no line pending).
    if (state.readNext != state.ownEvent) StepToOwnEvent();
    NextOwnEvent();
  }
  uint8_t b = GetByte();
  if (b >= 0xF0) {
    if (SystemEvent(b) != 0) {
      EndLine();
      return 1;
    }
  } else if (SkipOtherChannel(b)) {
    EndLine();
    return 0;
  } else {
    ChannelEvent(b);
  }
  state.currentTime = Add32(state.currentTime, static_cast<int32_t>(GetDelta()));
  EndLine();
  return 0;
}

}  // namespace zelk::detail
