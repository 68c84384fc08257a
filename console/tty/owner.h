// Who owns the terminal: one state, which the main path and the signal
// handlers share, moved only by MoveOwner (restore.cpp) through the table
// below. The table, one line a move (a test holds these lines and the
// table to each other):
//
//   Untouched -> SettingUp: SetUp
//   SettingUp -> Ours: Ready
//   Ours -> Framing: FrameBegins
//   Framing -> Ours: FrameEnds
//   Ours -> Stopping: StopBegins
//   Ours -> Stopped: Stop
//   Framing -> Stopped: Stop
//   Stopping -> Stopped: Stop
//   Restoring -> Stopped: Stop
//   Stopped -> Ours: TakenBack
//   Ours -> Restoring: EndBegins
//   Framing -> Restoring: EndBegins
//   SettingUp -> Closing: FinalScreen
//   Ours -> Closing: FinalScreen
//   Framing -> Closing: FinalScreen
//   Restoring -> Closing: FinalScreen
//   Stopping -> Closing: FinalScreen
//   Stopped -> Closing: FinalScreen
//   Closing -> Ended: Closed
//   Untouched -> Ended: Closed
//   SettingUp -> Ended: Closed
//   SettingUp -> EndedOnShells: EndedAway
//   Ours -> EndedOnShells: EndedAway
//   Framing -> EndedOnShells: EndedAway
//   Restoring -> EndedOnShells: EndedAway
//   Stopping -> EndedOnShells: EndedAway
//   Stopped -> EndedOnShells: EndedAway
//
// Untouched: nothing sent yet, the terminal is the shell's (a break ends
// at once, a terminating signal kills). SettingUp: ncurses and our modes
// being set; stops and resizes wait, blocked. Ours: full-screen, between
// frames. Framing: a frame going out, a write that waits for as long as
// the terminal does not read, and gives up on a signal that must act (a
// stop, a break, an end), which the main path then acts on. Stopping: a
// stop's restore going out on the main path. Restoring: the end's restore
// going out on the main path. Both wait for a terminal that takes its
// time, not for one that takes nothing. Stopped: the shell's; nothing is written to it
// (a stop's restore is done, or the program was continued in the
// background). Closing: given back at the end, the final screen going
// out. Ended: given back for good. EndedOnShells: ended while the terminal
// was the shell's (stopped, or in the background): nothing more of the
// program goes to it.
#pragma once

#include <csignal>

namespace console::tty {

enum Owner : std::sig_atomic_t {
  Untouched,
  SettingUp,
  Ours,
  Framing,
  Stopping,
  Restoring,
  Stopped,
  Closing,
  Ended,
  EndedOnShells
};

enum class Move {
  SetUp,
  Ready,
  FrameBegins,
  FrameEnds,
  StopBegins,
  Stop,
  TakenBack,
  EndBegins,
  FinalScreen,
  Closed,
  EndedAway
};

struct Transition {
  Owner from;
  Move move;
  Owner to;
};

inline constexpr Transition Transitions[] = {
    {Untouched, Move::SetUp, SettingUp},
    {SettingUp, Move::Ready, Ours},
    {Ours, Move::FrameBegins, Framing},
    {Framing, Move::FrameEnds, Ours},
    {Ours, Move::StopBegins, Stopping},
    {Ours, Move::Stop, Stopped},
    {Framing, Move::Stop, Stopped},
    {Stopping, Move::Stop, Stopped},
    {Restoring, Move::Stop, Stopped},
    {Stopped, Move::TakenBack, Ours},
    {Ours, Move::EndBegins, Restoring},
    {Framing, Move::EndBegins, Restoring},
    {SettingUp, Move::FinalScreen, Closing},
    {Ours, Move::FinalScreen, Closing},
    {Framing, Move::FinalScreen, Closing},
    {Restoring, Move::FinalScreen, Closing},
    {Stopping, Move::FinalScreen, Closing},
    {Stopped, Move::FinalScreen, Closing},
    {Closing, Move::Closed, Ended},
    {Untouched, Move::Closed, Ended},
    {SettingUp, Move::Closed, Ended},
    {SettingUp, Move::EndedAway, EndedOnShells},
    {Ours, Move::EndedAway, EndedOnShells},
    {Framing, Move::EndedAway, EndedOnShells},
    {Restoring, Move::EndedAway, EndedOnShells},
    {Stopping, Move::EndedAway, EndedOnShells},
    {Stopped, Move::EndedAway, EndedOnShells},
};

// The owner after MOVE from FROM: FROM itself where the table has no such
// move from it.
constexpr Owner After(Owner from, Move move) {
  for (const Transition& t : Transitions)
    if (t.from == from && t.move == move) return t.to;
  return from;
}

// A write to the terminal is going on: a frame's, or a stop's or the
// end's restore.
constexpr bool WriteGoesOn(Owner owner) {
  return owner == Framing || owner == Stopping || owner == Restoring;
}

}  // namespace console::tty
