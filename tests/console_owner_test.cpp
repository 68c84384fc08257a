// Who owns the terminal: the table of moves walked, and the table as its
// header draws it for the reader, line by line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "console/tty/owner.h"

namespace {

using console::tty::Move;
using console::tty::Owner;
using console::tty::Transitions;

const char* const OwnerNames[] = {"Untouched", "SettingUp", "Ours",    "Framing", "Stopping",
                                  "Restoring", "Stopped",   "Closing", "Ended",   "EndedOnShells"};
const char* const MoveNames[] = {"SetUp",       "Ready",  "FrameBegins", "FrameEnds",
                                 "StopBegins",  "Stop",   "TakenBack",   "EndBegins",
                                 "FinalScreen", "Closed", "EndedAway"};

std::string Line(const console::tty::Transition& t) {
  return std::string(OwnerNames[t.from]) + " -> " + OwnerNames[t.to] + ": " +
         MoveNames[static_cast<int>(t.move)];
}

TEST(Owner, TheHeaderDrawsTheTableItMoves) {
  std::ifstream header(QJX_SOURCE_DIR "/console/tty/owner.h");
  ASSERT_TRUE(header.good());
  const std::regex drawn(R"(^//   (\w+ -> \w+: \w+)$)");
  std::set<std::string> lines, table;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (std::regex_match(line, m, drawn)) lines.insert(m[1]);
  }
  for (const auto& t : Transitions) table.insert(Line(t));
  EXPECT_EQ(lines, table);
}

TEST(Owner, EveryStateIsReachedAndEveryWayLeadsToAnEnd) {
  constexpr int States = sizeof OwnerNames / sizeof *OwnerNames;
  bool reached[States] = {true};  // Untouched: where every run begins
  for (bool more = true; more;) {
    more = false;
    for (const auto& t : Transitions)
      if (reached[t.from] && !reached[t.to]) more = reached[t.to] = true;
  }
  for (int s = 0; s < States; ++s) EXPECT_TRUE(reached[s]) << OwnerNames[s];

  // From every state an end (Ended, EndedOnShells) can be reached, and
  // none leaves an end.
  for (int s = 0; s < States; ++s) {
    bool can[States] = {};
    can[s] = true;
    for (bool more = true; more;) {
      more = false;
      for (const auto& t : Transitions)
        if (can[t.from] && !can[t.to]) more = can[t.to] = true;
    }
    EXPECT_TRUE(can[console::tty::Ended] || can[console::tty::EndedOnShells]) << OwnerNames[s];
  }
  for (const auto& t : Transitions) {
    EXPECT_NE(t.from, console::tty::Ended) << Line(t);
    EXPECT_NE(t.from, console::tty::EndedOnShells) << Line(t);
  }
}

TEST(Owner, MovesThatTheTableHasNotLeaveTheOwnerAsItIs) {
  struct Case {
    Owner from;
    Move move;
    Owner to;
  } cases[] = {
      {console::tty::Ours, Move::FrameBegins, console::tty::Framing},
      {console::tty::Stopped, Move::FrameBegins, console::tty::Stopped},  // no frame to a shell
      {console::tty::SettingUp, Move::Stop, console::tty::SettingUp},     // stops wait, blocked
      {console::tty::Ended, Move::TakenBack, console::tty::Ended},
      {console::tty::Stopped, Move::EndedAway, console::tty::EndedOnShells},
      {console::tty::Framing, Move::FrameEnds, console::tty::Ours},
      {console::tty::Restoring, Move::FrameEnds, console::tty::Restoring},
      {console::tty::Framing, Move::StopBegins, console::tty::Framing},  // a frame ends first
  };
  for (const Case& c : cases)
    EXPECT_EQ(console::tty::After(c.from, c.move), c.to)
        << OwnerNames[c.from] << " " << MoveNames[static_cast<int>(c.move)];
}

}  // namespace
