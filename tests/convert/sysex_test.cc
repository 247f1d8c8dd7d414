#include <gtest/gtest.h>

#include <string>

#include "support/test.h"

namespace {

struct Setting {
  uint8_t modeMask = 3;
  bool direct = false;
  bool boundChannel = true;  // a program change on channel 1 comes first
};

Bytes SysEx(const Bytes& data) {
  return Join({{0xF0}, Vlq(static_cast<uint32_t>(data.size())), data});
}

// What one system-exclusive event writes in a format 1 track; with
// boundChannel the pass is bound to channel 0 by a program change first.
std::string OneSysEx(const Bytes& data, Setting setting = {}) {
  Bytes lead = setting.boundChannel ? Join({D(0), {0xC0, 0}}) : Bytes{};
  LineList body = TrackLines(Convert(Smf::Format1(480).Track(Join({lead, D(0), SysEx(data), D(0), kEndOfTrack})),
                                     [&](zelk::Options& o) {
                                       o.modeMask = setting.modeMask;
                                       o.direct = setting.direct;
                                     })
                                 .output,
                             1);
  std::size_t first = setting.boundChannel ? 2 : 0;
  if (body.size() != first + 2 || body.back() != "1\t@E") return "(unexpected: " + testing::PrintToString(body) + ")";
  return body[first].substr(2);
}

// The raw form of a message: "X $F0" and every byte of it as ",$%02X".
std::string RawList(const Bytes& data) {
  std::string list = "X $F0";
  for (uint8_t b : data) {
    char item[8];
    std::snprintf(item, sizeof item, ",$%02X", b);
    list += item;
  }
  return list;
}

struct Case {
  Bytes data;
  const char* want;
};

TEST(SysEx, RecognisedMessages) {
  const Case kCases[] = {
      {{0x7E, 0x7F, 0x09, 0x01, 0xF7}, "${GM-SYSTEM-ON:}"},
      {{0x7E, 0x7F, 0x09, 0x02, 0xF7}, "${GM-SYSTEM-OFF:}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, "${ROLAND-GS-X-RESET:}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x3C, 0xF7},
       "${ROLAND-GS-X-MASTER-TUNE:$00,$04,$00,$00}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, "${ROLAND-GS-X-MASTER-VOLUME:$7F}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x05, 0x40, 0x7B, 0xF7}, "${ROLAND-GS-X-MASTER-KEY-SHIFT:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x06, 0x40, 0x7A, 0xF7}, "${ROLAND-GS-X-MASTER-PANPOT:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x10, 0x02, 0x00, 0xF7}, "${ROLAND-GS-X-VOICE-RESERVE:$02}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7}, "${ROLAND-GS-X-REVERB-MACRO:$04}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x34, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-REVERB-TIME:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x36, 0x01, 0x00, 0xF7}, "${ROLAND-GS-X-REVERB-SEND-LEVEL-TO-CHORUS:$01}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3A, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-CHORUS-LEVEL:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x3F, 0x00, 0x00, 0xF7}, "${ROLAND-GS-X-CHORUS-SEND-LEVEL-TO-REVERB:$00}"},
      // Part parameters: the pass's own channel, then another one.
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7}, "${ROLAND-GS-X-RHYTHM-PART:$02}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7}, "${ROLAND-GS-X-CH-RHYTHM-PART:$01,$02}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x1F, 0x19, 0x64, 0x00, 0xF7}, "${ROLAND-GS-X-CH-PART-LEVEL:$0F,$64}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13, 0x01, 0x1C, 0xF7}, "${ROLAND-GS-X-POLY-MODE:$01}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13, 0x00, 0x1D, 0xF7}, "${ROLAND-GS-X-MONO-MODE:$00}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x0A, 0x01, 0x25, 0xF7}, "${ROLAND-GS-X-NRPN-READY:}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x12, 0x0A, 0x01, 0x23, 0xF7}, "${ROLAND-GS-X-CH-NRPN-READY:$02}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x14, 0x01, 0x00, 0xF7}, "${ROLAND-GS-X-ASSIGN-MODE:$01}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x16, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-PITCH-KEY-SHIFT:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x17, 0x08, 0x00, 0x00, 0xF7}, "${ROLAND-GS-X-PITCH-OFFSET-FINE:$08,$00}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1A, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-VELOCITY-SENSE-DEPTH:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1B, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-VELOCITY-SENSE-OFFSET:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1C, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-PART-PANPOT:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1D, 0x00, 0x00, 0xF7}, "${ROLAND-GS-X-KEY-RANGE-LOW:$00}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1E, 0x7F, 0x00, 0xF7}, "${ROLAND-GS-X-KEY-RANGE-HIGH:$7F}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x1F, 0x10, 0x00, 0xF7}, "${ROLAND-GS-X-CC1-CONTROLLER-NUMBER:$10}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x20, 0x11, 0x00, 0xF7}, "${ROLAND-GS-X-CC2-CONTROLLER-NUMBER:$11}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x21, 0x40, 0x00, 0xF7}, "${ROLAND-GS-X-CHORUS-SEND-DEPTH:$40}"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x22, 0x28, 0x00, 0xF7}, "${ROLAND-GS-X-REVERB-SEND-DEPTH:$28}"},
      // No bytes beyond the pattern: nothing is left out and nothing written.
      {{0x7E, 0x7F, 0x09, 0x01}, "${GM-SYSTEM-ON:}"},
      {{0x7E, 0x7F, 0x09, 0x01, 0x55, 0x66, 0xF7}, "${GM-SYSTEM-ON:$55}"},
  };
  for (const Case& c : kCases) EXPECT_EQ(OneSysEx(c.data), c.want) << testing::PrintToString(c.data);
}

TEST(SysEx, RawShortForm) {
  const Case kCases[] = {
      {{}, "X $F0,"},
      {{0x7E, 0x10, 0x09, 0x01, 0xF7}, "X $F0,$7E,$10,$09,$01,$F7"},
      {{0x7E, 0x7F, 0x09, 0x03, 0xF7}, "X $F0,$7E,$7F,$09,$03,$F7"},
      {{0x7E, 0x7F}, "X $F0,$7E,$7F"},
      {{0x7E, 0x7F, 0x09}, "X $F0,$7E,$7F,$09"},
      // A part parameter the table does not list, a mono/poly byte other
      // than 00 and 01, an NRPN-ready byte other than 01.
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x18, 0x00, 0x18, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$10,$18,$00,$18,$F7"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13, 0x02, 0x1B, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$10,$13,$02,$1B,$F7"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x0A, 0x00, 0x26, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$10,$0A,$00,$26,$F7"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x23, 0x00, 0x00, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$10,$23,$00,$00,$F7"},
      // Address 40 00 7F is the reset only with the data byte 00; other
      // system addresses are not named.
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x01, 0x40, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$00,$7F,$01,$40,$F7"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x37, 0x00, 0x00, 0xF7},
       "X $F0,$41,$10,$42,$12,$40,$01,$37,$00,$00,$F7"},
      {{0x41, 0x10, 0x42, 0x12, 0x41, 0x00, 0x04, 0x7F, 0x3D, 0xF7},
       "X $F0,$41,$10,$42,$12,$41,$00,$04,$7F,$3D,$F7"},
      // Messages that end inside an address or a condition byte.
      {{0x41, 0x10, 0x42, 0x12}, "X $F0,$41,$10,$42,$12"},
      {{0x41, 0x10, 0x42, 0x12, 0x40}, "X $F0,$41,$10,$42,$12,$40"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10}, "X $F0,$41,$10,$42,$12,$40,$10"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x13}, "X $F0,$41,$10,$42,$12,$40,$10,$13"},
      {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F}, "X $F0,$41,$10,$42,$12,$40,$00,$7F"},
      {{0x41, 0x10, 0x45, 0x12, 0x10, 0x00}, "X $F0,$41,$10,$45,$12,$10,$00"},
      {{0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, "X $F0,$43,$10,$4C,$00,$00,$7E,$00,$F7"},
  };
  for (const Case& c : kCases) EXPECT_EQ(OneSysEx(c.data), c.want) << testing::PrintToString(c.data);
  // The longest message with a one-byte length, 127 bytes, is kept whole,
  // its last byte included.
  Bytes longest = {0x43, 0x10, 0x4C};
  while (longest.size() < 126) longest.push_back(static_cast<uint8_t>(longest.size()));
  longest.push_back(0xF7);
  EXPECT_EQ(OneSysEx(longest), RawList(longest));
}

TEST(SysEx, WithoutABoundChannelPartsNameTheirChannel) {
  EXPECT_EQ(OneSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x10, 0x15, 0x02, 0x19, 0xF7}, {.boundChannel = false}),
            "${ROLAND-GS-X-CH-RHYTHM-PART:$00,$02}");
  EXPECT_EQ(OneSysEx({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, {.boundChannel = false}),
            "${ROLAND-GS-X-MASTER-VOLUME:$7F}");
}

Bytes Display(const Bytes& text) {
  return Join({{0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00}, text, {0x00, 0xF7}});
}

TEST(SysEx, DisplayText) {
  EXPECT_EQ(OneSysEx(Display({'H', 'e', 'l', 'l', 'o'})), "${ROLAND-GS-X-DISPLAY:\"Hello\"}");
  EXPECT_EQ(OneSysEx(Display({})), "${ROLAND-GS-X-DISPLAY:\"\"}");
  // A quote gets a backslash, a control byte a hex escape, a backslash
  // stays as it is; a Shift-JIS character is copied whole, whatever its
  // second byte is.
  EXPECT_EQ(OneSysEx(Display({'"', 'a', '\\', 0x09, 0x0A, 0x83, 0x5C, 0x81, 0x22, 0xE0, 0x09, 0xA0, 0xFD})),
            std::string("${ROLAND-GS-X-DISPLAY:\"") + "\\\"a\\\\$09\\$0A" + "\x83\\" + "\x81\"" + "\xE0\t" +
                "\xA0\xFD" + "\"}");
  // The last lead byte of each range, 0x9F and 0xFC, takes the next byte
  // whole too.
  EXPECT_EQ(OneSysEx(Display({0x9F, 0x22, 0xFC, 0x09, 'b'})),
            std::string("${ROLAND-GS-X-DISPLAY:\"") + "\x9F\"" + "\xFC\t" + "b\"}");
}

TEST(SysEx, ModeMaskSelectsTheRecognisers) {
  const Bytes gm = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const Bytes gs = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  const Bytes display = Display({'A'});
  EXPECT_EQ(OneSysEx(gm, {.modeMask = 1}), "${GM-SYSTEM-ON:}");
  EXPECT_EQ(OneSysEx(gs, {.modeMask = 1}), "X $F0,$41,$10,$42,$12,$40,$00,$7F,$00,$41,$F7");
  EXPECT_EQ(OneSysEx(display, {.modeMask = 1}), "X $F0,$41,$10,$45,$12,$10,$00,$00,$41,$00,$F7");
  EXPECT_EQ(OneSysEx(gm, {.modeMask = 2}), "X $F0,$7E,$7F,$09,$01,$F7");
  EXPECT_EQ(OneSysEx(gs, {.modeMask = 2}), "${ROLAND-GS-X-RESET:}");
  EXPECT_EQ(OneSysEx(display, {.modeMask = 2}), "${ROLAND-GS-X-DISPLAY:\"A\"}");
  EXPECT_EQ(OneSysEx(gm, {.modeMask = 0}), "X $F0,$7E,$7F,$09,$01,$F7");
}

TEST(SysEx, RawLongForm) {
  // Direct mode lists the bytes of every message.
  EXPECT_EQ(OneSysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7}, {.direct = true}), "X $F0,$7E,$7F,$09,$01,$F7");
  EXPECT_EQ(OneSysEx({}, {.direct = true}), "X $F0,");
  // A message of 128 bytes or more has a length of two bytes or more; it
  // is listed whole and the next event is read correctly.
  Bytes data = {0x41, 0x10, 0x42, 0x12};
  while (data.size() < 200) data.push_back(static_cast<uint8_t>(data.size() & 0x7F));
  EXPECT_EQ(TrackLines(Convert(Smf::Format1(480).Track(Join({D(0), SysEx(data), D(0), {0xC0, 9}, D(0), kEndOfTrack})))
                           .output,
                       1),
            (LineList{"1\t" + RawList(data), "1\t@Z  1", "1\t@  9", "1\t@E"}));
}

TEST(SysEx, FormatZeroWritesThemInTheFirstPassOnly) {
  Smf smf = Smf::Format0(480).Track(
      Join({D(0), {0xC0, 4}, D(0), SysEx({0x7E, 0x7F, 0x09, 0x01, 0xF7}), D(0), {0xC0, 5}, D(0), kEndOfTrack}));
  std::string output = Convert(smf).output;
  EXPECT_EQ(TrackLines(output, 1), (LineList{"1\t${GM-SYSTEM-ON:}", "1\t@E"}));
  EXPECT_EQ(TrackLines(output, 2), (LineList{"2\t@Z  1", "2\t@  4", "2\t@  5", "2\t@E"}));
}

TEST(SysEx, FileEndingInsideAMessageIsFatal) {
  auto run = Convert(Smf::Format1(480).Track({0x00, 0xF0, 0x05, 0x7E, 0x7F}));
  EXPECT_EQ(run.status, 1);
}

}  // namespace
