/*
 * Converts small tracks of control changes and compares the score text line by line. The helpers
 * build the bytes, run a whole conversion and cut the track's framing away, so a test states just
 * its changes and the lines it expects. One table lists the spellings and also decides which
 * numbers the generic-form test sweeps. Later tests send several changes in a row, since a data
 * entry takes its comment from the parameter numbers selected before it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/test.h"

namespace {

struct Flags {
  bool longForm = false;
  bool verbose = false;
  bool direct = false;
};

// The body of a format 1 track that holds these control changes on channel
// 1, all at tick 0, after its channel line.
LineList Controls(const std::vector<std::pair<int, int>>& changes, Flags flags = {}) {
  Bytes events;
  // Each change has its own zero delta and status byte, so no case leans on running status: {7,
  // 100} adds 00 B0 07 64. The casts keep the low eight bits, which lets controller 200 through as
  // the byte C8.
  for (const auto& [controller, value] : changes)
    events = Join({events, D(0), {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)}});
  LineList body = TrackLines(Convert(Smf::Format1(480).Track(Join({events, D(0), kEndOfTrack})),
                                     [&](zelk::Options& o) {
                                       o.longForm = flags.longForm;
                                       o.verbose = flags.verbose;
                                       o.direct = flags.direct;
                                     })
                                 .output,
                             1);
  // The size is tested first because front() and back() need a line to look at. If the channel
  // line or the end line is not in its place, the odd text returned here makes the caller's
  // comparison fail.
  if (body.size() < 2 || body.front() != "1\t@Z  1" || body.back() != "1\t@E") return {"(unexpected)"};
  LineList lines;
  for (std::size_t i = 1; i + 1 < body.size(); ++i) lines.push_back(body[i].substr(2));
  return lines;
}

std::string Control(int controller, int value, Flags flags = {}) {
  LineList lines = Controls({{controller, value}}, flags);
  return lines.size() == 1 ? lines[0] : "(" + std::to_string(lines.size()) + " lines)";
}

// shortForm must be set in every row, since a test reads its first character to tell named from
// generic forms. longForm may be null, and the short form is then expected in both settings.
struct Row {
  int controller;
  int value;
  const char* shortForm;  // optLongForm clear
  const char* longForm;   // optLongForm set
};

// Values are right-aligned in three columns, so 5 gives "V  5" and 100 gives "V100". Some
// controllers stand here twice: 120 with 0 and with 9 shows that its value is not written, while
// 96 is named with 0 and generic with 5.
const Row kRows[] = {
    {0, 1, "${BANK-SELECT-MSB:  1}", nullptr},
    {1, 64, "${MODULATION: 64}", nullptr},
    {2, 3, "${BREATH-CONTROL:  3}", nullptr},
    {4, 127, "${FOOT-CONTROL:127}", nullptr},
    {5, 10, "${PORTAMENTO-TIME: 10}", nullptr},
    {6, 2, "${DATA-ENTRY-MSB:  2}", nullptr},
    {7, 100, "V100", "${VOLUME:100}"},
    {7, 5, "V  5", "${VOLUME:  5}"},
    {8, 64, "${BALANCE-CONTROL: 64}", nullptr},
    {10, 64, "P 64", "${PANPOT: 64}"},
    {11, 0, "W  0", "${EXPRESSION:  0}"},
    {32, 0, "${BANK-SELECT-LSB:  0}", nullptr},
    {33, 1, "${MODULATION-DEPTH-LSB:  1}", nullptr},
    {34, 1, "${BREATH-CONTROL-LSB:  1}", nullptr},
    {36, 1, "${FOOT-CONTROL-LSB:  1}", nullptr},
    {37, 1, "${PORTAMENTO-TIME-LSB:  1}", nullptr},
    {38, 0, "${DATA-ENTRY-LSB:  0}", nullptr},
    {39, 1, "${VOLUME-LSB:  1}", nullptr},
    {40, 1, "${BALANCE-CONTROL-LSB:  1}", nullptr},
    {42, 1, "${PANPOT-LSB:  1}", nullptr},
    {43, 1, "${EXPRESSION-LSB:  1}", nullptr},
    {64, 127, "${HOLD-1:127}", nullptr},
    {65, 0, "${PORTAMENTO:  0}", nullptr},
    {66, 127, "${SOSTENUTO:127}", nullptr},
    {67, 127, "${SOFT-PEDAL:127}", nullptr},
    {69, 127, "${HOLD-2:127}", nullptr},
    {91, 40, "${REVERB-DEPTH: 40}", nullptr},
    {92, 0, "${TREMOLO-DEPTH:  0}", nullptr},
    {93, 0, "${CHORUS-DEPTH:  0}", nullptr},
    {94, 0, "${EFFECT4-DEPTH:  0}", nullptr},
    {95, 0, "${EFFECT5-DEPTH:  0}", nullptr},
    {96, 0, "${DATA-INCREMENT:}", nullptr},
    {97, 0, "${DATA-DECREMENT:}", nullptr},
    {98, 8, "${NRPN-LSB:  8}", nullptr},
    {99, 1, "${NRPN-MSB:  1}", nullptr},
    {100, 0, "${RPN-LSB:  0}", nullptr},
    {101, 0, "${RPN-MSB:  0}", nullptr},
    {120, 0, "${ALL-SOUND-OFF:}", nullptr},
    {120, 9, "${ALL-SOUND-OFF:}", nullptr},
    {121, 0, "${RESET-ALL-CONTROLERS:}", nullptr},
    {121, 77, "${RESET-ALL-CONTROLERS:}", nullptr},
    {122, 127, "${LOCAL-CONTROL:127}", nullptr},
    {122, 0, "${LOCAL-CONTROL:  0}", nullptr},
    {123, 0, "${ALL-NOTE-OFF:}", nullptr},
    {124, 0, "${OMNI-MODE-OFF:}", nullptr},
    {125, 0, "${OMNI-MODE-ON:}", nullptr},
    {126, 16, "${MONO-MODE-ON: 16}", nullptr},
    {127, 0, "${POLY-MODE-ON:}", nullptr},
    // A value that a row does not accept takes the generic form.
    {96, 5, "@G 96,  5", "${CONTROL-CHANGE: 96,  5}"},
    {97, 1, "@G 97,  1", "${CONTROL-CHANGE: 97,  1}"},
    {123, 5, "@G123,  5", "${CONTROL-CHANGE:123,  5}"},
    {124, 1, "@G124,  1", "${CONTROL-CHANGE:124,  1}"},
    {125, 127, "@G125,127", "${CONTROL-CHANGE:125,127}"},
    {127, 2, "@G127,  2", "${CONTROL-CHANGE:127,  2}"},
    // Numbers the table does not name, and numbers above 127.
    {3, 10, "@G  3, 10", "${CONTROL-CHANGE:  3, 10}"},
    {119, 0, "@G119,  0", "${CONTROL-CHANGE:119,  0}"},
    {200, 1, "@G200,  1", "${CONTROL-CHANGE:200,  1}"},
};

TEST(Control, Table) {
  for (const Row& r : kRows) {
    EXPECT_EQ(Control(r.controller, r.value), r.shortForm) << r.controller;
    // Rows without a short form write their long form in both settings.
    EXPECT_EQ(Control(r.controller, r.value, {.longForm = true}), r.longForm ? r.longForm : r.shortForm)
        << r.controller;
  }
}

TEST(Control, EightyFourNumbersTakeTheGenericForm) {
  std::set<int> named;
  // One row whose short form does not begin with "@" is enough to make a controller named, so 96
  // counts although its row with value 5 is generic. Controllers 3, 119 and 200 stay out.
  for (const Row& r : kRows)
    if (r.shortForm[0] != '@') named.insert(r.controller);
  int generic = 0;
  for (int controller = 0; controller < 128; ++controller) {
    if (named.count(controller) != 0) continue;
    char want[16];
    std::snprintf(want, sizeof want, "@G%3d, 64", controller);
    EXPECT_EQ(Control(controller, 64), want);
    ++generic;
  }
  // The rows name 44 different controllers, and 128 - 44 = 84. A named row added or lost must be
  // matched here. Without the count, a lost row could go unnoticed if its controller takes the
  // generic form for 64 anyway.
  EXPECT_EQ(generic, 84);
}

TEST(Control, RpnComments) {
  EXPECT_EQ(Controls({{101, 0}, {100, 0}, {6, 2}, {38, 0}}),
            (LineList{"${RPN-MSB:  0}", "${RPN-LSB:  0}", "${DATA-ENTRY-MSB:  2}\t; PITCH BEND SENSITIVITY = 2",
                    "${DATA-ENTRY-LSB:  0}\t; PITCH BEND SENSITIVITY = 2"}));
  EXPECT_EQ(Controls({{101, 0}, {100, 1}, {6, 64}}),
            (LineList{"${RPN-MSB:  0}", "${RPN-LSB:  1}", "${DATA-ENTRY-MSB: 64}\t; MASTER FINE TUNING = 64"}));
  EXPECT_EQ(Controls({{101, 0}, {100, 2}, {6, 66}}),
            (LineList{"${RPN-MSB:  0}", "${RPN-LSB:  2}", "${DATA-ENTRY-MSB: 66}\t; MASTER COARSE TUNING = 66"}));
  EXPECT_EQ(Controls({{101, 127}, {100, 127}, {6, 0}}),
            (LineList{"${RPN-MSB:127}", "${RPN-LSB:127}", "${DATA-ENTRY-MSB:  0}\t; RPN RESET"}));
  // An RPN that no row names, and a data entry before any selection.
  EXPECT_EQ(Controls({{101, 0}, {100, 5}, {6, 1}}), (LineList{"${RPN-MSB:  0}", "${RPN-LSB:  5}", "${DATA-ENTRY-MSB:  1}"}));
  EXPECT_EQ(Controls({{6, 1}, {38, 1}}), (LineList{"${DATA-ENTRY-MSB:  1}", "${DATA-ENTRY-LSB:  1}"}));
}

TEST(Control, NrpnComments) {
  struct Case {
    int lsb;
    const char* comment;
  };
  // The MSB is 1 throughout and the LSB picks the name. Two LSBs name nothing: 101 lies between
  // the named 100 and 102, so a converter that tested a range instead of single numbers would fail
  // here.
  const Case kCases[] = {
      {8, "\t; VIBRATE RATE = 70"},          {9, "\t; VIBRATE DEPTH = 70"},
      {10, "\t; VIBRATE DELAY = 70"},        {32, "\t; CUTOFF FREQUENCY = 70"},
      {33, "\t; RESONANCE = 70"},            {99, "\t; ENVELOPE ATTACK TIME = 70"},
      {100, "\t; ENVELOPE DECAY TIME = 70"}, {102, "\t; ENVELOPE RELEASE TIME = 70"},
      {101, ""},                             {0, ""},
  };
  for (const Case& c : kCases) {
    LineList lines = Controls({{99, 1}, {98, c.lsb}, {6, 70}});
    // Controls returns a single line when the framing is off, so the count has to stop the test
    // before lines[2] is read.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], std::string("${DATA-ENTRY-MSB: 70}") + c.comment) << c.lsb;
  }
}

TEST(Control, DrumToneComments) {
  struct Case {
    int msb;
    const char* select;
    const char* head;
  };
  const Case kCases[] = {
      {24, "${NRPN-MSB: 24}", "\t; PITCH COARSE of DRUM TONE(!"},
      {26, "${NRPN-MSB: 26}", "\t; LEVEL of DRUM TONE(!"},
      {28, "${NRPN-MSB: 28}", "\t; PANPOT of DRUM TONE(!"},
      {29, "${NRPN-MSB: 29}", "\t; EFFECT SEND of DRUM TONE(!"},
      {30, "${NRPN-MSB: 30}", "\t; CHORUS SEND of DRUM TONE(!"},
  };
  for (const Case& c : kCases) {
    // Key 36 is spelled o2c: 36 / 12 - 1 = 2 is the octave and the remainder 0 is c. The blank
    // before the bracket is the accidental's column, which key 42 fills with "+" further down.
    EXPECT_EQ(Controls({{99, c.msb}, {98, 36}, {6, 64}}),
              (LineList{c.select, "${NRPN-LSB: 36}",
                      std::string("${DATA-ENTRY-MSB: 64}") + c.head + "36,o2c ) = 64"}))
        << c.msb;
  }
  // The data-entry LSB repeats the comment with the MSB's value.
  EXPECT_EQ(Controls({{99, 26}, {98, 42}, {6, 100}, {38, 3}}).back(),
            "${DATA-ENTRY-LSB:  3}\t; LEVEL of DRUM TONE(!42,o2f+) = 100");
  // MSBs between the drum rows name nothing.
  EXPECT_EQ(Controls({{99, 25}, {98, 36}, {6, 64}}).back(), "${DATA-ENTRY-MSB: 64}");
}

TEST(Control, SelectionIsSharedByChannelsAndTracks) {
  // An NRPN selected on channel 1 comments a data entry on channel 2, and
  // one in the next track.
  Smf smf = Smf::Format1(480)
                .Track(Join({D(0), {0xB0, 99, 1}, D(0), {0xB0, 98, 8}, D(0), {0xB1, 6, 20}, D(0), kEndOfTrack}))
                .Track(Join({D(0), {0xB3, 38, 0}, D(0), kEndOfTrack}));
  std::string output = Convert(smf).output;
  EXPECT_EQ(TrackLines(output, 1), (LineList{"1\t@Z  1", "1\t${NRPN-MSB:  1}", "1\t${NRPN-LSB:  8}", "1\t@Z  2",
                                           "1\t${DATA-ENTRY-MSB: 20}\t; VIBRATE RATE = 20", "1\t@E"}));
  // The last MSB value crosses the track boundary together with the selection: this LSB is 0 on
  // channel 4, yet its comment says 20, which was sent on channel 2 in the track before.
  EXPECT_EQ(TrackLines(output, 2), (LineList{"2\t@Z  4", "2\t${DATA-ENTRY-LSB:  0}\t; VIBRATE RATE = 20", "2\t@E"}));
}

// Going back takes controller 98 alone. The NRPN MSB of 1 sent at the start is still held while
// the RPN is selected, so LSB 9 is enough to name VIBRATE DEPTH again.
TEST(Control, LaterSelectionDecides) {
  // An RPN after an NRPN takes over, and back.
  EXPECT_EQ(Controls({{99, 1}, {98, 9}, {101, 0}, {100, 0}, {6, 12}, {98, 9}, {6, 13}}),
            (LineList{"${NRPN-MSB:  1}", "${NRPN-LSB:  9}", "${RPN-MSB:  0}", "${RPN-LSB:  0}",
                    "${DATA-ENTRY-MSB: 12}\t; PITCH BEND SENSITIVITY = 12", "${NRPN-LSB:  9}",
                    "${DATA-ENTRY-MSB: 13}\t; VIBRATE DEPTH = 13"}));
}

TEST(Control, OnlyParameterNumbersChangeTheSelection) {
  // Any other controller between the selection and the data entry leaves
  // an RPN an RPN and an NRPN an NRPN.
  for (int controller = 0; controller < 128; ++controller) {
    if (controller >= 98 && controller <= 101) continue;
    // back() looks at the last data entry alone, so the line for the controller in between may
    // take any form. The loop also covers the data entries 6 and 38, and 121, whose reset leaves
    // the selection as it was.
    EXPECT_EQ(Controls({{101, 0}, {100, 0}, {controller, 0}, {6, 12}}).back(),
              "${DATA-ENTRY-MSB: 12}\t; PITCH BEND SENSITIVITY = 12")
        << controller;
    EXPECT_EQ(Controls({{99, 1}, {98, 8}, {controller, 0}, {6, 12}}).back(), "${DATA-ENTRY-MSB: 12}\t; VIBRATE RATE = 12")
        << controller;
  }
}

TEST(Control, VerboseEcho) {
  EXPECT_EQ(Control(7, 100, {.verbose = true}), "V100\t; @G  7,100");
  EXPECT_EQ(Control(7, 100, {.longForm = true, .verbose = true}), "${VOLUME:100}\t; @G  7,100");
  EXPECT_EQ(Control(3, 10, {.verbose = true}), "@G  3, 10\t; @G  3, 10");
  EXPECT_EQ(Control(123, 0, {.verbose = true}), "${ALL-NOTE-OFF:}\t; @G123,  0");
  // The echo follows the parameter comment.
  EXPECT_EQ(Controls({{101, 0}, {100, 0}, {6, 2}}, {.verbose = true}).back(),
            "${DATA-ENTRY-MSB:  2}\t; PITCH BEND SENSITIVITY = 2\t; @G  6,  2");
}

// The other two options are set as well, to show that direct mode overrides both: volume comes out
// as "@G  7,100", not as "${VOLUME:100}".
TEST(Control, DirectModeWritesNumbersOnly) {
  // Direct mode writes every controller as numbers, with no echo and no
  // parameter comment.
  EXPECT_EQ(Controls({{101, 0}, {100, 0}, {6, 2}, {7, 100}}, {.longForm = true, .verbose = true, .direct = true}),
            (LineList{"@G101,  0", "@G100,  0", "@G  6,  2", "@G  7,100"}));
}

// The signature byte FF is -1, which means one flat. Key 37 lies between c and d and so can show
// the spelling, o2d-, where key 36 has no accidental to choose.
TEST(Control, DrumNoteNamesFollowTheKeySignature) {
  // A key with flats, written in the body, spells the drum's note with flats.
  LineList body = TrackLines(Convert(Smf::Format1(480)
                                       .Track(Join({D(0), kEndOfTrack}))
                                       .Track(Join({D(0), {0xFF, 0x59, 2, 0xFF, 0x00}, D(0), {0xB9, 99, 24}, D(0),
                                                    {0xB9, 98, 37}, D(0), {0xB9, 6, 60}, D(0), kEndOfTrack})))
                               .output,
                           2);
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body[4], "2\t${DATA-ENTRY-MSB: 60}\t; PITCH COARSE of DRUM TONE(!37,o2d-) = 60");
}

}  // namespace
