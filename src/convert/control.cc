// Control changes: the controllers the score language names get their long
// commands (volume, panpot and expression also a short one), data entries are
// followed by a comment naming the selected RPN or NRPN, and every other
// controller is written in the generic form.
#include <iterator>
#include <string_view>

#include "convert/convert.h"

namespace zelk::detail {

namespace {

// How a row's value is used.
enum class Value : uint8_t {
  kWritten,   // written in the "%3d" field
  kAny,       // not written; any value is accepted
  kMustBeZero,  // not written; any other value takes the generic form
};

struct ControllerRow {
  uint8_t controller;
  std::string_view name;       // long form "${NAME:...}"
  std::string_view shortForm;  // "V%3d" and the like when optLongForm is clear; empty: none
  Value value;
  int16_t FileState::*stores;  // field that takes the value first
  int16_t selectsRpn;      // new paramIsRpn, or -1 to leave it
  bool paramComment;       // a data entry: the parameter comment follows
};

constexpr ControllerRow kControllers[] = {
    {0, "BANK-SELECT-MSB", {}, Value::kWritten, nullptr, -1, false},
    {1, "MODULATION", {}, Value::kWritten, nullptr, -1, false},
    {2, "BREATH-CONTROL", {}, Value::kWritten, nullptr, -1, false},
    {4, "FOOT-CONTROL", {}, Value::kWritten, nullptr, -1, false},
    {5, "PORTAMENTO-TIME", {}, Value::kWritten, nullptr, -1, false},
    {6, "DATA-ENTRY-MSB", {}, Value::kWritten, &FileState::dataEntryMsb, -1, true},
    {7, "VOLUME", "V", Value::kWritten, nullptr, -1, false},
    {8, "BALANCE-CONTROL", {}, Value::kWritten, nullptr, -1, false},
    {10, "PANPOT", "P", Value::kWritten, nullptr, -1, false},
    {11, "EXPRESSION", "W", Value::kWritten, nullptr, -1, false},
    {32, "BANK-SELECT-LSB", {}, Value::kWritten, nullptr, -1, false},
    {33, "MODULATION-DEPTH-LSB", {}, Value::kWritten, nullptr, -1, false},
    {34, "BREATH-CONTROL-LSB", {}, Value::kWritten, nullptr, -1, false},
    {36, "FOOT-CONTROL-LSB", {}, Value::kWritten, nullptr, -1, false},
    {37, "PORTAMENTO-TIME-LSB", {}, Value::kWritten, nullptr, -1, false},
    {38, "DATA-ENTRY-LSB", {}, Value::kWritten, nullptr, -1, true},
    {39, "VOLUME-LSB", {}, Value::kWritten, nullptr, -1, false},
    {40, "BALANCE-CONTROL-LSB", {}, Value::kWritten, nullptr, -1, false},
    {42, "PANPOT-LSB", {}, Value::kWritten, nullptr, -1, false},
    {43, "EXPRESSION-LSB", {}, Value::kWritten, nullptr, -1, false},
    {64, "HOLD-1", {}, Value::kWritten, nullptr, -1, false},
    {65, "PORTAMENTO", {}, Value::kWritten, nullptr, -1, false},
    {66, "SOSTENUTO", {}, Value::kWritten, nullptr, -1, false},
    {67, "SOFT-PEDAL", {}, Value::kWritten, nullptr, -1, false},
    {69, "HOLD-2", {}, Value::kWritten, nullptr, -1, false},
    {91, "REVERB-DEPTH", {}, Value::kWritten, nullptr, -1, false},
    {92, "TREMOLO-DEPTH", {}, Value::kWritten, nullptr, -1, false},
    {93, "CHORUS-DEPTH", {}, Value::kWritten, nullptr, -1, false},
    {94, "EFFECT4-DEPTH", {}, Value::kWritten, nullptr, -1, false},
    {95, "EFFECT5-DEPTH", {}, Value::kWritten, nullptr, -1, false},
    {96, "DATA-INCREMENT", {}, Value::kMustBeZero, nullptr, -1, false},
    {97, "DATA-DECREMENT", {}, Value::kMustBeZero, nullptr, -1, false},
    {98, "NRPN-LSB", {}, Value::kWritten, &FileState::nrpnLsb, 0, false},
    {99, "NRPN-MSB", {}, Value::kWritten, &FileState::nrpnMsb, 0, false},
    {100, "RPN-LSB", {}, Value::kWritten, &FileState::rpnLsb, 1, false},
    {101, "RPN-MSB", {}, Value::kWritten, &FileState::rpnMsb, 1, false},
    {120, "ALL-SOUND-OFF", {}, Value::kAny, nullptr, -1, false},
    {121, "RESET-ALL-CONTROLERS", {}, Value::kAny, nullptr, -1, false},
    {122, "LOCAL-CONTROL", {}, Value::kWritten, nullptr, -1, false},
    {123, "ALL-NOTE-OFF", {}, Value::kMustBeZero, nullptr, -1, false},
    {124, "OMNI-MODE-OFF", {}, Value::kMustBeZero, nullptr, -1, false},
    {125, "OMNI-MODE-ON", {}, Value::kMustBeZero, nullptr, -1, false},
    {126, "MONO-MODE-ON", {}, Value::kWritten, nullptr, -1, false},
    {127, "POLY-MODE-ON", {}, Value::kMustBeZero, nullptr, -1, false},
};

// What a parameter comment shows after its text.
enum class Shows : uint8_t {
  kValue,     // "%d" with dataEntryMsb
  kDrumTone,  // "%d" with the drum's note, its name, then ") = %d"
  kNothing,
};

struct ParamRow {
  int16_t isRpn;
  int16_t msb;
  int16_t lsb;  // -1: any (the drum's note number)
  const char* text;
  Shows shows;
};

constexpr ParamRow kParams[] = {
    {0, 1, 8, "\t; VIBRATE RATE = ", Shows::kValue},
    {0, 1, 9, "\t; VIBRATE DEPTH = ", Shows::kValue},
    {0, 1, 10, "\t; VIBRATE DELAY = ", Shows::kValue},
    {0, 1, 32, "\t; CUTOFF FREQUENCY = ", Shows::kValue},
    {0, 1, 33, "\t; RESONANCE = ", Shows::kValue},
    {0, 1, 99, "\t; ENVELOPE ATTACK TIME = ", Shows::kValue},
    {0, 1, 100, "\t; ENVELOPE DECAY TIME = ", Shows::kValue},
    {0, 1, 102, "\t; ENVELOPE RELEASE TIME = ", Shows::kValue},
    {0, 24, -1, "\t; PITCH COARSE of DRUM TONE(!", Shows::kDrumTone},
    {0, 26, -1, "\t; LEVEL of DRUM TONE(!", Shows::kDrumTone},
    {0, 28, -1, "\t; PANPOT of DRUM TONE(!", Shows::kDrumTone},
    {0, 29, -1, "\t; EFFECT SEND of DRUM TONE(!", Shows::kDrumTone},
    {0, 30, -1, "\t; CHORUS SEND of DRUM TONE(!", Shows::kDrumTone},
    {1, 0, 0, "\t; PITCH BEND SENSITIVITY = ", Shows::kValue},
    {1, 0, 1, "\t; MASTER FINE TUNING = ", Shows::kValue},
    {1, 0, 2, "\t; MASTER COARSE TUNING = ", Shows::kValue},
    {1, 127, 127, "\t; RPN RESET", Shows::kNothing},
};

// The first row of each controller number, or -1: found once, when the
// program is compiled, since a score looks a controller up at every control
// change and files are full of them.
struct ControllerIndex {
  int16_t row[256];
};

constexpr ControllerIndex MakeControllerIndex() {
  ControllerIndex index{};
  for (int16_t& row : index.row) row = -1;
  for (int i = static_cast<int>(std::size(kControllers)) - 1; i >= 0; --i) {
    index.row[kControllers[i].controller] = static_cast<int16_t>(i);
  }
  return index;
}

constexpr ControllerIndex kControllerIndex = MakeControllerIndex();

const ControllerRow* FindController(uint8_t controller, uint8_t value) {
  int16_t i = kControllerIndex.row[controller];
  if (i < 0) return nullptr;
  const ControllerRow& row = kControllers[i];
  if (row.value == Value::kMustBeZero && value != 0) return nullptr;
  return &row;
}

// What a controller of the table leaves in the parameter selection.
void TakeControllerRow(FileState& file, const ControllerRow& row, uint8_t value) {
  if (row.stores != nullptr) file.*(row.stores) = value;
  if (row.selectsRpn >= 0) file.paramIsRpn = row.selectsRpn;
}

// The comment after a data entry that names the selected parameter.
void PrintParamComment(ConversionContext& c) {
  int16_t msb = c.file.paramIsRpn ? c.file.rpnMsb : c.file.nrpnMsb;
  int16_t lsb = c.file.paramIsRpn ? c.file.rpnLsb : c.file.nrpnLsb;
  for (const ParamRow& row : kParams) {
    if (row.isRpn != (c.file.paramIsRpn ? 1 : 0) || row.msb != msb) continue;
    if (row.lsb >= 0 && row.lsb != lsb) continue;
    c.out.Write(row.text);
    if (row.shows == Shows::kDrumTone) {
      c.out.Dec(c.file.nrpnLsb);
      c.out.Put(',');
      c.PrintNoteName(c.file.nrpnLsb);
      c.out.Write(") = ");
    }
    if (row.shows != Shows::kNothing) c.out.Dec(c.file.dataEntryMsb);
    return;
  }
}

}  // namespace

void TakeController(FileState& file, uint8_t controller, uint8_t value) {
  if (const ControllerRow* row = FindController(controller, value)) TakeControllerRow(file, *row, value);
}

void ConversionContext::PrintControl(uint8_t controller, uint8_t value) {
  const ControllerRow* row = FindController(controller, value);
  // The command in the room asked for once: at most two texts of the table
  // (each shorter than TextOut::TextAt takes), two numbers and four
  // characters.
  char* p = out.Reserve(2 * TextOut::kTextRoom + 2 * TextOut::kNumberRoom + 4 * TextOut::kCharRoom);
  if (row == nullptr) {
    p = TextOut::TextAt(p, options.optLongForm ? "${CONTROL-CHANGE:" : "@G");
    p = TextOut::DecAt(p, controller, 3);
    p = TextOut::CharAt(p, ',');
    p = TextOut::DecAt(p, value, 3);
    if (options.optLongForm) p = TextOut::CharAt(p, '}');
    out.Commit(p);
  } else {
    TakeControllerRow(file, *row, value);
    bool shortForm = !row->shortForm.empty() && !options.optLongForm;
    if (shortForm) {
      p = TextOut::TextAt(p, row->shortForm);
    } else {
      p = TextOut::TextAt(p, "${");
      p = TextOut::TextAt(p, row->name);
      p = TextOut::CharAt(p, ':');
    }
    if (row->value == Value::kWritten) p = TextOut::DecAt(p, value, 3);
    if (!shortForm) p = TextOut::CharAt(p, '}');
    out.Commit(p);
    if (row->paramComment) PrintParamComment(*this);
  }
  if (options.optVerbose && !options.optDirect) {
    out.Write("\t; @G");
    out.DecWidth(controller, 3);
    out.Put(',');
    out.DecWidth(value, 3);
  }
}

}  // namespace zelk::detail
