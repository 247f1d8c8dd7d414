// Control changes: the controllers the score language names get their long
// commands (volume, panpot and expression also a short one), data entries are
// followed by a comment naming the selected RPN or NRPN, and every other
// controller is written in the generic form.
#include <iterator>
#include <string_view>

#include "convert/convert.h"
#include "mml/controllers.h"

namespace zelk::detail {

namespace {

using mml::ControllerValue;

// A controller of the score language's table (mml/controllers.h) as the
// conversion uses it: its command, and what it leaves in the parameter
// selection.
struct ControllerRow {
  uint8_t controller;
  std::string_view name;       // long form "${NAME:...}"
  std::string_view shortForm;  // "V%3d" and the like when optLongForm is clear; empty: none
  ControllerValue value;
  int16_t FileState::*stores;  // field that takes the value first
  int16_t selectsRpn;          // new paramIsRpn, or -1 to leave it
  bool paramComment;           // a data entry: the parameter comment follows
};

// The selection's part of a row: the data entries (6 and 38) are followed by
// the parameter comment, 98 to 101 select the parameter.
constexpr ControllerRow RowOf(const mml::NamedController& named) {
  ControllerRow row{named.controller, named.name, named.shortForm, named.value, nullptr, -1, false};
  switch (named.controller) {
    case 6:
      row.stores = &FileState::dataEntryMsb;
      row.paramComment = true;
      break;
    case 38:
      row.paramComment = true;
      break;
    case 98:
      row.stores = &FileState::nrpnLsb;
      row.selectsRpn = 0;
      break;
    case 99:
      row.stores = &FileState::nrpnMsb;
      row.selectsRpn = 0;
      break;
    case 100:
      row.stores = &FileState::rpnLsb;
      row.selectsRpn = 1;
      break;
    case 101:
      row.stores = &FileState::rpnMsb;
      row.selectsRpn = 1;
      break;
    default:
      break;
  }
  return row;
}

constexpr std::size_t kControllerCount = std::size(mml::kControllers);

struct ControllerRows {
  ControllerRow row[kControllerCount];
};

constexpr ControllerRows MakeControllerRows() {
  ControllerRows rows{};
  for (std::size_t i = 0; i < kControllerCount; ++i) rows.row[i] = RowOf(mml::kControllers[i]);
  return rows;
}

constexpr ControllerRows kControllers = MakeControllerRows();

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
  for (int i = static_cast<int>(kControllerCount) - 1; i >= 0; --i) {
    index.row[kControllers.row[i].controller] = static_cast<int16_t>(i);
  }
  return index;
}

constexpr ControllerIndex kControllerIndex = MakeControllerIndex();

const ControllerRow* FindController(uint8_t controller, uint8_t value) {
  int16_t i = kControllerIndex.row[controller];
  if (i < 0) return nullptr;
  const ControllerRow& row = kControllers.row[i];
  if (row.value == ControllerValue::kMustBeZero && value != 0) return nullptr;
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
    if (row->value == ControllerValue::kWritten) p = TextOut::DecAt(p, value, 3);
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
