// System-exclusive messages. A few well-known General MIDI and Roland GS
// messages get named commands; everything else is written as a raw list of
// its bytes. The named forms leave out the last two bytes of the message (in
// a Roland message the checksum and F7); the checksum is not verified.
#include <cstring>

#include "convert/convert.h"

namespace zelk::detail {

namespace {

constexpr uint8_t kGmHeader[] = {0x7E, 0x7F};
constexpr uint8_t kGmSystemOn[] = {0x09, 0x01};
constexpr uint8_t kGmSystemOff[] = {0x09, 0x02};
constexpr uint8_t kGsHeader[] = {0x41, 0x10, 0x42, 0x12};
constexpr uint8_t kGsReset[] = {0x40, 0x00, 0x7F, 0x00};
constexpr uint8_t kDisplayHeader[] = {0x41, 0x10, 0x45, 0x12};
constexpr uint8_t kDisplayAddress[] = {0x10, 0x00, 0x00};

constexpr const char* kDeviceGm = "GM";
constexpr const char* kDeviceGs = "ROLAND-GS-X";
constexpr const char* kDeviceGsChannel = "ROLAND-GS-X-CH";

// GS system parameters at 40 00 a2 and 40 01 a2.
struct SystemParam {
  uint8_t a1;
  uint8_t a2;
  const char* name;
};
constexpr SystemParam kSystemParams[] = {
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

// GS part parameters at 40 1c a2 (c the part's channel).
struct PartParam {
  uint8_t a2;
  int16_t nextByte;  // the byte after a2 must be this one; -1: any
  uint8_t advance;   // bytes passed over before the data bytes
  const char* name;
};
constexpr PartParam kPartParams[] = {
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

// The message after F0 and a cursor into it: p is the read position, n the
// number of bytes from p to the end.
struct SysExMessage {
  uint8_t bytes[127];
  int size = 0;
  int p = 0;
  int n = 0;

  template <std::size_t N>
  bool Matches(const uint8_t (&pattern)[N]) const {
    return n >= static_cast<int>(N) && std::memcmp(bytes + p, pattern, N) == 0;
  }
  // The byte at p + offset, or -1 beyond the last one.
  int At(int offset) const { return offset < n ? bytes[p + offset] : -1; }
  void Advance(int count) {
    p += count;
    n -= count;
  }
};

void WriteCommandStart(ConversionContext& c, const char* device, const char* name) {
  c.out.Write("${");
  c.out.Write(device);
  c.out.Put('-');
  c.out.Write(name);
  c.out.Put(':');
}

// The data bytes of a named form: everything from p but the last two.
void WriteDataBytes(ConversionContext& c, const SysExMessage& m, bool leadingComma) {
  for (int i = 0; i < m.n - 2; ++i) {
    if (leadingComma || i != 0) c.out.Put(',');
    c.out.Put('$');
    c.out.Hex2(m.bytes[m.p + i]);
  }
}

void WriteCommon(ConversionContext& c, const SysExMessage& m, const char* device, const char* name) {
  WriteCommandStart(c, device, name);
  WriteDataBytes(c, m, false);
  c.out.Put('}');
}

void WritePart(ConversionContext& c, const SysExMessage& m, int16_t partChannel, const char* name) {
  if (partChannel == c.pass.passChannel) {
    WriteCommon(c, m, kDeviceGs, name);
    return;
  }
  WriteCommandStart(c, kDeviceGsChannel, name);
  c.out.Put('$');
  c.out.Hex2(static_cast<uint8_t>(partChannel));
  WriteDataBytes(c, m, true);
  c.out.Put('}');
}

// The display text keeps Shift-JIS characters whole: the byte after a lead
// byte is copied whatever it is.
void WriteDisplay(ConversionContext& c, const SysExMessage& m) {
  WriteCommandStart(c, kDeviceGs, "DISPLAY");
  c.out.Put('"');
  bool secondByte = false;
  for (int i = 0; i < m.n - 2; ++i) {
    uint8_t byte = m.bytes[m.p + i];
    if (secondByte) {
      secondByte = false;
      c.out.Put(static_cast<char>(byte));
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC)) {
      secondByte = true;
      c.out.Put(static_cast<char>(byte));
    } else if (byte < 0x20) {
      c.out.Write("\\$");
      c.out.Hex2(byte);
    } else if (byte == '"') {
      c.out.Write("\\\"");
    } else {
      c.out.Put(static_cast<char>(byte));
    }
  }
  c.out.Write("\"}");
}

bool TryGm(ConversionContext& c, SysExMessage& m) {
  if (!m.Matches(kGmHeader) || !(c.options.modeMask & 1)) return false;
  m.Advance(2);
  if (m.Matches(kGmSystemOn)) {
    m.Advance(2);
    WriteCommon(c, m, kDeviceGm, "SYSTEM-ON");
    return true;
  }
  if (m.Matches(kGmSystemOff)) {
    m.Advance(2);
    WriteCommon(c, m, kDeviceGm, "SYSTEM-OFF");
    return true;
  }
  m.Advance(-2);
  return false;
}

bool TryGs(ConversionContext& c, SysExMessage& m) {
  if (!m.Matches(kGsHeader) || !(c.options.modeMask & 2)) return false;
  m.Advance(4);
  if (m.Matches(kGsReset)) {
    m.Advance(4);
    WriteCommon(c, m, kDeviceGs, "RESET");
    return true;
  }
  if (m.At(0) == 0x40) {
    int a1 = m.At(1);
    int a2 = m.At(2);
    for (const SystemParam& s : kSystemParams) {
      if (a1 == s.a1 && a2 == s.a2) {
        m.Advance(3);
        WriteCommon(c, m, kDeviceGs, s.name);
        return true;
      }
    }
    if (a1 >= 0 && (a1 & 0x10)) {
      int16_t partChannel = static_cast<int16_t>(a1 & 0x0F);
      for (const PartParam& row : kPartParams) {
        if (a2 != row.a2 || (row.nextByte >= 0 && m.At(3) != row.nextByte)) continue;
        m.Advance(row.advance);
        WritePart(c, m, partChannel, row.name);
        return true;
      }
    }
  }
  m.Advance(-4);
  return false;
}

bool TryDisplay(ConversionContext& c, SysExMessage& m) {
  if (!m.Matches(kDisplayHeader) || !(c.options.modeMask & 2)) return false;
  m.Advance(4);
  if (m.Matches(kDisplayAddress)) {
    m.Advance(3);
    WriteDisplay(c, m);
    return true;
  }
  m.Advance(-4);
  return false;
}

}  // namespace

void ConversionContext::PrintSysEx(uint8_t length) {
  // A length of more than one byte, or direct mode: the raw list, read and
  // written as it goes.
  if ((length & 0x80) || options.optDirect) {
    out.Write("X $F0,");
    DumpBytes(length);
    return;
  }
  SysExMessage m;
  m.size = length;
  for (int i = 0; i < m.size; ++i) m.bytes[i] = GetByte();
  m.n = m.size;
  if (TryGm(*this, m) || TryGs(*this, m) || TryDisplay(*this, m)) return;
  out.Write("X $F0,");
  for (int i = 0; i < m.size; ++i) {
    if (i != 0) out.Put(',');
    out.Put('$');
    out.Hex2(m.bytes[i]);
  }
}

}  // namespace zelk::detail
