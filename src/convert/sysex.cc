// System-exclusive messages. A few well-known General MIDI and Roland GS
// messages get named commands (mml/system_exclusive.h); everything else is
// written as a raw list of its bytes. The named forms leave out the last two
// bytes of the message (in a Roland message the checksum and F7); the
// checksum is not verified.
#include <cstring>

#include "convert/convert.h"
#include "mml/system_exclusive.h"

namespace zelk::detail {

namespace {

using mml::kDeviceGm;
using mml::kDeviceGs;
using mml::kDeviceGsChannel;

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
  if (!m.Matches(mml::kGmHeader) || !(c.options.modeMask & 1)) return false;
  m.Advance(2);
  if (m.Matches(mml::kGmSystemOn)) {
    m.Advance(2);
    WriteCommon(c, m, kDeviceGm, "SYSTEM-ON");
    return true;
  }
  if (m.Matches(mml::kGmSystemOff)) {
    m.Advance(2);
    WriteCommon(c, m, kDeviceGm, "SYSTEM-OFF");
    return true;
  }
  m.Advance(-2);
  return false;
}

bool TryGs(ConversionContext& c, SysExMessage& m) {
  if (!m.Matches(mml::kGsHeader) || !(c.options.modeMask & 2)) return false;
  m.Advance(4);
  if (m.Matches(mml::kGsReset)) {
    m.Advance(4);
    WriteCommon(c, m, kDeviceGs, "RESET");
    return true;
  }
  if (m.At(0) == 0x40) {
    int a1 = m.At(1);
    int a2 = m.At(2);
    if (const mml::GsSystemParam* param = mml::FindGsSystemParam(a1, a2)) {
      m.Advance(3);
      WriteCommon(c, m, kDeviceGs, param->name);
      return true;
    }
    if (a1 >= 0 && (a1 & 0x10)) {
      if (const mml::GsPartParam* param = mml::FindGsPartParam(a2, m.At(3))) {
        m.Advance(param->advance);
        WritePart(c, m, static_cast<int16_t>(a1 & 0x0F), param->name);
        return true;
      }
    }
  }
  m.Advance(-4);
  return false;
}

bool TryDisplay(ConversionContext& c, SysExMessage& m) {
  if (!m.Matches(mml::kDisplayHeader) || !(c.options.modeMask & 2)) return false;
  m.Advance(4);
  if (m.Matches(mml::kDisplayAddress)) {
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
