// The system-exclusive messages the score language names: a few General
// MIDI and Roland GS messages. Both ways of the score share these tables,
// the conversion (convert/sysex.cc) to give a message its named command, the
// score's reader (score/) to make the message of a command again.
//
// A named command lists the message's bytes after the part its name stands
// for, but the last two: in a Roland message the checksum and F7, in a
// General MIDI one the byte before F7.
#pragma once

#include <cstdint>

namespace zelk::detail::mml {

// The devices as the command names them: "${GM-SYSTEM-ON:}",
// "${ROLAND-GS-X-MASTER-VOLUME:...}", and a part's parameter addressed to
// another channel than the track's "${ROLAND-GS-X-CH-PART-LEVEL:$03,...}".
inline constexpr const char* kDeviceGm = "GM";
inline constexpr const char* kDeviceGs = "ROLAND-GS-X";
inline constexpr const char* kDeviceGsChannel = "ROLAND-GS-X-CH";

// The bytes after F0.
inline constexpr uint8_t kGmHeader[] = {0x7E, 0x7F};
inline constexpr uint8_t kGmSystemOn[] = {0x09, 0x01};   // after kGmHeader: "SYSTEM-ON"
inline constexpr uint8_t kGmSystemOff[] = {0x09, 0x02};  // after kGmHeader: "SYSTEM-OFF"
inline constexpr uint8_t kGsHeader[] = {0x41, 0x10, 0x42, 0x12};
inline constexpr uint8_t kGsReset[] = {0x40, 0x00, 0x7F, 0x00};  // after kGsHeader: "RESET"
inline constexpr uint8_t kDisplayHeader[] = {0x41, 0x10, 0x45, 0x12};
inline constexpr uint8_t kDisplayAddress[] = {0x10, 0x00, 0x00};  // after kDisplayHeader: "DISPLAY"

// GS system parameters at 40 a1 a2, after kGsHeader.
struct GsSystemParam {
  uint8_t a1;
  uint8_t a2;
  const char* name;
};
inline constexpr GsSystemParam kGsSystemParams[] = {
    {0x00, 0x00, "MASTER-TUNE"},
    {0x00, 0x04, "MASTER-VOLUME"},
    {0x00, 0x05, "MASTER-KEY-SHIFT"},
    {0x00, 0x06, "MASTER-PANPOT"},
    {0x01, 0x10, "VOICE-RESERVE"},
    {0x01, 0x30, "REVERB-MACRO"},
    {0x01, 0x31, "REVERB-CHARACTER"},
    {0x01, 0x32, "REVERB-PRE-LPF"},
    {0x01, 0x33, "REVERB-LEVEL"},
    {0x01, 0x34, "REVERB-TIME"},
    {0x01, 0x35, "REVERB-DELAY-FEEDBACK"},
    {0x01, 0x36, "REVERB-SEND-LEVEL-TO-CHORUS"},
    {0x01, 0x38, "CHORUS-MACRO"},
    {0x01, 0x39, "CHORUS-PRE-LPF"},
    {0x01, 0x3A, "CHORUS-LEVEL"},
    {0x01, 0x3B, "CHORUS-FEEDBACK"},
    {0x01, 0x3C, "CHORUS-DELAY"},
    {0x01, 0x3D, "CHORUS-RATE"},
    {0x01, 0x3E, "CHORUS-DEPTH"},
    {0x01, 0x3F, "CHORUS-SEND-LEVEL-TO-REVERB"},
};

// GS part parameters at 40 1c a2 (c the part's channel), after kGsHeader.
struct GsPartParam {
  uint8_t a2;
  int16_t nextByte;  // the byte after a2 must be this one; -1: any
  // Bytes from the 40 to the first byte the command lists: 3, or 4 where
  // nextByte belongs to the address (and 3 where it is the data's first).
  uint8_t advance;
  const char* name;
};
inline constexpr GsPartParam kGsPartParams[] = {
    {0x0A, 0x01, 4, "NRPN-READY"},
    {0x13, 0x00, 3, "MONO-MODE"},
    {0x13, 0x01, 3, "POLY-MODE"},
    {0x14, -1, 3, "ASSIGN-MODE"},
    {0x15, -1, 3, "RHYTHM-PART"},
    {0x16, -1, 3, "PITCH-KEY-SHIFT"},
    {0x17, -1, 3, "PITCH-OFFSET-FINE"},
    {0x19, -1, 3, "PART-LEVEL"},
    {0x1A, -1, 3, "VELOCITY-SENSE-DEPTH"},
    {0x1B, -1, 3, "VELOCITY-SENSE-OFFSET"},
    {0x1C, -1, 3, "PART-PANPOT"},
    {0x1D, -1, 3, "KEY-RANGE-LOW"},
    {0x1E, -1, 3, "KEY-RANGE-HIGH"},
    {0x1F, -1, 3, "CC1-CONTROLLER-NUMBER"},
    {0x20, -1, 3, "CC2-CONTROLLER-NUMBER"},
    {0x21, -1, 3, "CHORUS-SEND-DEPTH"},
    {0x22, -1, 3, "REVERB-SEND-DEPTH"},
};

// The system parameter at 40 a1 a2, or null; a1 or a2 is -1 where the
// message ends before it.
constexpr const GsSystemParam* FindGsSystemParam(int a1, int a2) {
  for (const GsSystemParam& param : kGsSystemParams) {
    if (a1 == param.a1 && a2 == param.a2) return &param;
  }
  return nullptr;
}

// The first part parameter at 40 1c a2 whose nextByte the byte after a2
// (-1: none) is, or null.
constexpr const GsPartParam* FindGsPartParam(int a2, int next) {
  for (const GsPartParam& param : kGsPartParams) {
    if (a2 == param.a2 && (param.nextByte < 0 || next == param.nextByte)) return &param;
  }
  return nullptr;
}

}  // namespace zelk::detail::mml
