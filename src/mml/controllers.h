// The controllers the score language names: both ways of the score share
// this table, the conversion (convert/control.cc) to write a control change
// as its command, the score's reader (score/) to read the command back.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelk::detail::mml {

// How a controller's value stands in its command.
enum class ControllerValue : uint8_t {
  kWritten,     // in the command: "${NAME:%3d}" (or the short form's "%3d")
  kAny,         // not in the command, "${NAME:}"; any value takes it
  kMustBeZero,  // not in the command; a value other than 0 takes the generic form "@G"
};

struct NamedController {
  uint8_t controller;
  std::string_view name;       // the long form "${NAME:...}"
  std::string_view shortForm;  // "V%3d" and the like, where the long forms are not asked for; empty: none
  ControllerValue value;
};

// In the order of their numbers; a number stands at most once.
inline constexpr NamedController kControllers[] = {
    {0, "BANK-SELECT-MSB", {}, ControllerValue::kWritten},
    {1, "MODULATION", {}, ControllerValue::kWritten},
    {2, "BREATH-CONTROL", {}, ControllerValue::kWritten},
    {4, "FOOT-CONTROL", {}, ControllerValue::kWritten},
    {5, "PORTAMENTO-TIME", {}, ControllerValue::kWritten},
    {6, "DATA-ENTRY-MSB", {}, ControllerValue::kWritten},
    {7, "VOLUME", "V", ControllerValue::kWritten},
    {8, "BALANCE-CONTROL", {}, ControllerValue::kWritten},
    {10, "PANPOT", "P", ControllerValue::kWritten},
    {11, "EXPRESSION", "W", ControllerValue::kWritten},
    {32, "BANK-SELECT-LSB", {}, ControllerValue::kWritten},
    {33, "MODULATION-DEPTH-LSB", {}, ControllerValue::kWritten},
    {34, "BREATH-CONTROL-LSB", {}, ControllerValue::kWritten},
    {36, "FOOT-CONTROL-LSB", {}, ControllerValue::kWritten},
    {37, "PORTAMENTO-TIME-LSB", {}, ControllerValue::kWritten},
    {38, "DATA-ENTRY-LSB", {}, ControllerValue::kWritten},
    {39, "VOLUME-LSB", {}, ControllerValue::kWritten},
    {40, "BALANCE-CONTROL-LSB", {}, ControllerValue::kWritten},
    {42, "PANPOT-LSB", {}, ControllerValue::kWritten},
    {43, "EXPRESSION-LSB", {}, ControllerValue::kWritten},
    {64, "HOLD-1", {}, ControllerValue::kWritten},
    {65, "PORTAMENTO", {}, ControllerValue::kWritten},
    {66, "SOSTENUTO", {}, ControllerValue::kWritten},
    {67, "SOFT-PEDAL", {}, ControllerValue::kWritten},
    {69, "HOLD-2", {}, ControllerValue::kWritten},
    {91, "REVERB-DEPTH", {}, ControllerValue::kWritten},
    {92, "TREMOLO-DEPTH", {}, ControllerValue::kWritten},
    {93, "CHORUS-DEPTH", {}, ControllerValue::kWritten},
    {94, "EFFECT4-DEPTH", {}, ControllerValue::kWritten},
    {95, "EFFECT5-DEPTH", {}, ControllerValue::kWritten},
    {96, "DATA-INCREMENT", {}, ControllerValue::kMustBeZero},
    {97, "DATA-DECREMENT", {}, ControllerValue::kMustBeZero},
    {98, "NRPN-LSB", {}, ControllerValue::kWritten},
    {99, "NRPN-MSB", {}, ControllerValue::kWritten},
    {100, "RPN-LSB", {}, ControllerValue::kWritten},
    {101, "RPN-MSB", {}, ControllerValue::kWritten},
    {120, "ALL-SOUND-OFF", {}, ControllerValue::kAny},
    {121, "RESET-ALL-CONTROLERS", {}, ControllerValue::kAny},
    {122, "LOCAL-CONTROL", {}, ControllerValue::kWritten},
    {123, "ALL-NOTE-OFF", {}, ControllerValue::kMustBeZero},
    {124, "OMNI-MODE-OFF", {}, ControllerValue::kMustBeZero},
    {125, "OMNI-MODE-ON", {}, ControllerValue::kMustBeZero},
    {126, "MONO-MODE-ON", {}, ControllerValue::kWritten},
    {127, "POLY-MODE-ON", {}, ControllerValue::kMustBeZero},
};

}  // namespace zelk::detail::mml
