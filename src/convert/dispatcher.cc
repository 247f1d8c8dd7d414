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

// Slot n has just been given its start (and, for a note-on, its order): it
// joins the pending list where the scheduler will come to it. A start below
// zero (the time has wrapped past 2^31) leaves the slot free. The newest slot
// nearly always goes last, as it starts at the latest tick; only a note-off
// that finds its slot free (its start the tick written up to) or a key struck
// again with the order of one still held moves others back.
void MarkPending(ConversionContext& c, int n) {
  const int32_t start = c.pass.noteStart[n];
  if (start < 0) return;
  const int16_t order = c.pass.noteOrder[n];
  int i = c.pass.pendingEnd;
  while (i > c.pass.pendingFirst) {
    const int before = c.pass.pendingKeys[i - 1];
    const int32_t s = c.pass.noteStart[before];
    const int16_t o = c.pass.noteOrder[before];
    if (s < start || (s == start && (o < order || (o == order && before < n)))) break;
    c.pass.pendingKeys[i] = c.pass.pendingKeys[i - 1];
    --i;
  }
  c.pass.pendingKeys[i] = static_cast<uint8_t>(n);
  ++c.pass.pendingEnd;
}

void TraceNote(ConversionContext& c, const char* label, uint8_t key) {
  if (!c.options.optTrace) return;
  c.out.Write(label);
  c.out.Dec(key);
  c.out.Put(']');
}

void NoteOff(ConversionContext& c, uint8_t key, uint8_t velocity) {
  int n = KeySlot(key);
  c.pass.noteOffSeen = 1;
  if (c.pass.noteStart[n] < 0) {
    c.pass.noteStart[n] = c.pass.emittedTime;
    MarkPending(c, n);
  }
  if (c.pass.noteEnd[n] < 0) {
    c.pass.noteEnd[n] = c.pass.currentTime;
    c.pass.noteOffVelocity[n] = velocity;
  }
  if (c.pass.noteSounding[n]) {
    c.pass.noteSounding[n] = 0;
    c.pass.soundingCount = Wrap16(static_cast<uint32_t>(c.pass.soundingCount) - 1u);
  }
}

void NoteOn(ConversionContext& c, uint8_t key, uint8_t velocity) {
  int n = KeySlot(key);
  if (c.pass.soundingCount == 0) c.FlushNotes();
  if (velocity == 0) {
    NoteOff(c, key, 0);
    return;
  }
  if (c.pass.noteOffSeen) {
    c.pass.noteOffSeen = 0;
    c.FlushNotes();
  }
  if (c.pass.noteStart[n] < 0) {
    c.pass.noteStart[n] = c.pass.currentTime;
    c.pass.noteOrder[n] = c.pass.soundingCount;
    c.pass.noteOnVelocity[n] = velocity;
    MarkPending(c, n);
  }
  if (!c.pass.noteSounding[n]) {
    c.pass.noteSounding[n] = 1;
    c.pass.soundingCount = Wrap16(static_cast<uint32_t>(c.pass.soundingCount) + 1u);
  }
}

[[noreturn]] void UndefinedStatus(ConversionContext& c, uint8_t status) {
  c.out.Write("; Unknown Command:$");
  c.out.Hex2(status);
  c.out.Put('\n');
  c.ErrOther(zelk::Failure::kUndefinedEvent, c.options.inName, Key("MSG_ZELKMAIN_C_PRINTTRACKDATA_UNDEFINED"));
}

void WriteChannelLine(ConversionContext& c, int channel) {
  c.pass.passChannel = static_cast<int16_t>(channel);
  c.out.Write("@Z");
  c.out.DecWidth(channel + 1, 3);
  c.pass.lineOpen = 1;
  c.EndLine();
  c.BeginLine();
}

// Writes a short MML command or its long form with one number.
[[gnu::always_inline]] inline void WriteCommand(ConversionContext& c, std::string_view shortForm,
                                                std::string_view longForm, int value, int width) {
  char* p = c.out.Reserve(TextOut::kTextRoom + TextOut::kNumberRoom + TextOut::kCharRoom);
  p = TextOut::TextAt(p, c.options.optLongForm ? longForm : shortForm);
  p = TextOut::DecAt(p, value, width);
  if (c.options.optLongForm) p = TextOut::CharAt(p, '}');
  c.out.Commit(p);
  c.pass.lineOpen = 1;
}

// Returns 1 after the end-of-track event.
int16_t SystemEvent(ConversionContext& c, uint8_t status) {
  uint8_t next = c.GetByte();
  bool taken = c.file.smfFormat != 0 || c.file.passIndex == 0;
  switch (status) {
    case 0xF0:
      if (!taken) {
        c.SkipBytes(next);
        return 0;
      }
      c.FlushNotes();
      c.PrintSysEx(next);
      c.pass.lineOpen = 1;
      return 0;
    case 0xF7:
      if (!taken) {
        c.SkipBytes(next);
        return 0;
      }
      c.FlushNotes();
      c.out.Write("X ");
      c.DumpBytes(next);
      c.pass.lineOpen = 1;
      return 0;
    case 0xFF:
      return c.PrintMeta(0xFF, next) != 0 ? 1 : 0;
    default:
      UndefinedStatus(c, status);
  }
}

// A channel message of a format 0 file that belongs to another pass (in
// passes 1 to 16, nearly every message) is read past here, together with
// the delta time that follows it, in one reader call: its first data byte if
// a status byte came, its second where its kind has one. Nothing else of it
// is used but its status, which becomes the running status. Returns false,
// having read nothing, for every other message.
bool SkipOtherChannel(ConversionContext& c, uint8_t b) {
  if (c.file.smfFormat != 0) return false;
  uint8_t status = (b & 0x80) ? b : c.file.runningStatus;
  // The pass's channel, or the one it binds at its first message (none in
  // pass 0): messages of any other channel are read past.
  int own = c.pass.passChannel >= 0 ? c.pass.passChannel : c.file.passIndex - 1;
  if ((status & 0x80) == 0 || (status & 0x0F) == own) return false;
  c.file.runningStatus = status;
  uint8_t kind = status & 0xF0;
  int rest = ((b & 0x80) ? 1 : 0) + (kind != 0xC0 && kind != 0xD0 ? 1 : 0);
  c.pass.currentTime = Add32(c.pass.currentTime, static_cast<int32_t>(c.SkipThenDelta(rest)));
  return true;
}

void ChannelEvent(ConversionContext& c, uint8_t b) {
  uint8_t d1;
  if (b & 0x80) {
    c.file.runningStatus = b;
    d1 = c.GetByte();
  } else {
    d1 = b;
  }
  uint8_t status = c.file.runningStatus;
  int channel = status & 0x0F;
  if (status & 0x80) {
    if (c.file.smfFormat == 0) {
      if (c.pass.passChannel < 0 && channel == c.file.passIndex - 1) WriteChannelLine(c, channel);
    } else if (c.file.smfFormat == 1 || c.file.smfFormat == 2) {
      if (channel != c.pass.passChannel) {
        c.FlushNotes();
        WriteChannelLine(c, channel);
      }
    }
  }
  bool taken = c.file.smfFormat != 0 || channel == c.pass.passChannel;
  switch (status & 0xF0) {
    case 0x80: {
      uint8_t d2 = c.GetByte();
      if (!taken) return;
      TraceNote(c, "[Noteoff:", d1);
      NoteOff(c, d1, d2);
      return;
    }
    case 0x90: {
      uint8_t d2 = c.GetByte();
      if (!taken) return;
      TraceNote(c, d2 != 0 ? "[Noteon:" : "[Noteoff:", d1);
      NoteOn(c, d1, d2);
      return;
    }
    case 0xA0: {
      uint8_t d2 = c.GetByte();
      if (!taken) return;
      c.FlushNotes();
      if (c.options.optDirect) {
        c.out.Write("!!");
        c.out.DecWidth(d1, 3);
      } else {
        c.PrintNoteName(d1);
        c.out.Put('!');
      }
      c.out.Put('(');
      c.out.DecWidth(d2, 3);
      c.out.Put(')');
      c.pass.lineOpen = 1;
      return;
    }
    case 0xB0: {
      uint8_t d2 = c.GetByte();
      if (!taken) return;
      c.FlushNotes();
      if (c.options.optDirect) {
        c.out.Write("@G");
        c.out.DecWidth(d1, 3);
        c.out.Put(',');
        c.out.DecWidth(d2, 3);
      } else {
        c.PrintControl(d1, d2);
      }
      c.pass.lineOpen = 1;
      return;
    }
    case 0xC0:
      if (!taken) return;
      c.FlushNotes();
      WriteCommand(c, "@", "${PROGRAM-CHANGE:", d1, 3);
      return;
    case 0xD0:
      if (!taken) return;
      c.FlushNotes();
      WriteCommand(c, "@C", "${CHANNEL-PRESSURE:", d1, 3);
      return;
    case 0xE0: {
      uint8_t d2 = c.GetByte();
      if (!taken) return;
      c.FlushNotes();
      int16_t bend = Wrap16(static_cast<uint32_t>(d2) * 128u + d1 - 8192u);
      WriteCommand(c, "@B", "${PITCH-BEND:", bend, 5);
      return;
    }
    default:
      UndefinedStatus(c, status);
  }
}

}  // namespace

int16_t ConversionContext::PrintTrackData() {
  BeginLine();
  if (pass.ownEvent != nullptr) {
    // A format 0 pass with the event index: the events of other passes
    // before its next own event are stepped over at once (format0_index.cc),
    // after the BeginLine each of them would have made; as they, the step
    // writes nothing, so there is no line to end, and the own event is read
    // on in the same call (its own BeginLine would find no line pending).
    if (file.readNext != pass.ownEvent) StepToOwnEvent();
    NextOwnEvent();
  }
  uint8_t b = GetByte();
  if (b >= 0xF0) {
    if (SystemEvent(*this, b) != 0) {
      EndLine();
      return 1;
    }
  } else if (SkipOtherChannel(*this, b)) {
    EndLine();
    return 0;
  } else {
    ChannelEvent(*this, b);
  }
  pass.currentTime = Add32(pass.currentTime, static_cast<int32_t>(GetDelta()));
  EndLine();
  return 0;
}

}  // namespace zelk::detail
