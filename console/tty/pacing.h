// When a frame may go out to a terminal that answers status requests: the
// one rule of the pacing. Each frame ends in a request (ESC [ 5 n), and
// what is in flight is a window of frames whose answers are not back, so a
// round trip never bounds the frame rate. The window grows while the
// answers come as soon as the quickest did (or within a terminal's own
// pace), and halves as they come later: a link that queues what it cannot
// carry yet shows as a round trip that grows, and the newest state then
// waits behind about one other frame. The bounds come from the measured
// round trip (a smoothed RTT and its variation, as mosh and TCP keep
// them): when an answer is taken as lost, and how long the start of one
// waits for its rest.
//
// Pure of the clock and of the terminal: every call that needs the time is
// given it, in ms on ClockMs's clock.
#pragma once

#include <csignal>
#include <cstddef>

namespace console::tty::pacing {

// Whether and how the terminal answers. Never: the terminal is not asked
// (its entry shows no reports, or it is no pseudo-terminal). First: asked,
// no answer seen yet. Answers: it answers. Silent: no answer came within
// FirstAnswerMs; it is not asked again (an answer that comes late after
// all makes it Answers).
enum class Asking : int { Never, First, Answers, Silent };

// What the terminal owes, which the restore reads and clears, from a
// signal handler too: how many status requests sent with frames it has
// not answered yet, and until when (dueMs, on ClockMs's clock) the oldest
// is awaited: counted up as such a frame has gone out, down as answers
// come; 0 where a terminal that answers lets their time pass (they were
// lost), or as a restore takes them from the terminal's input (they must
// not reach the shell). A first answer merely late (a slow link) still
// counts: it may yet come. asking: an Asking.
struct InFlight {
  volatile std::sig_atomic_t unanswered;
  volatile std::sig_atomic_t dueMs;
  volatile std::sig_atomic_t asking;
  // The terminal answers each request twice (as many answers again came
  // as were owed): its report of the cursor comes twice too.
  volatile std::sig_atomic_t twice;
};
extern InFlight Flight;

// Changes reach the terminal within this time while the program runs:
// under 60 frames a second, within 20 ms.
inline constexpr long UsualFrameMicros = 17000;
// The most frames in flight: over 50 frames a second behind a round trip
// of half a second.
inline constexpr int MaxWindow = 32;
// How long a terminal that has never answered gets for its first answer;
// with no round trip measured yet, a bound that a slow link's first screen
// fits in. It is not held still meanwhile (FirstMicros).
inline constexpr int FirstAnswerMs = 1000;
// Until then frames go out at least this often, one request among them: a
// terminal that never answers shows no pause, and a slow link gets no
// more than it carries.
inline constexpr long FirstMicros = 50000;
// The bounds on when an answer is taken as lost.
inline constexpr int MinLostMs = 100, MaxLostMs = 3000;
// The bounds on how long an answer's start waits for its rest.
inline constexpr long MinHoldMicros = 15000, MaxHoldMicros = 100000;

// The terminal asked (First) or not (Never) from now.
void Start(bool ask, int nowMs);
// Whether the frame going out now ends in a request.
bool Asks(int nowMs);
// A frame went out, BYTES long, its request with it where ASKED.
void Sent(std::size_t bytes, bool asked, int nowMs);
// Whether a changed screen waits: the window is full. Answers whose time is
// up are taken as lost first.
bool Holds(int nowMs);
// The least time between frames now, in microseconds.
long FrameMicros();
// N answers came.
void Answered(std::size_t n, int nowMs);
// Whether answers are awaited, and for how many ms yet (-1: none).
bool Due(int nowMs);
int DueInMs(int nowMs);
// How long the start of an answer waits for its rest, in microseconds. A
// rest that came SPREAD microseconds after its start (0: whole) teaches it.
long HoldMicros();
void AnswerSpread(long spreadMicros);
// Nothing is in flight any more: a stop, or a restore that took the
// answers; the bounds stay as measured.
void Forget();

// The estimator, for the tests: the smoothed round trip and its variation
// (µs, -1 before the first sample), the window, the quickest round trip,
// and when an answer owed now counts as lost (ms).
struct Estimate {
  long srtt, rttvar, minRtt;
  int window, lostMs;
};
Estimate Now();
// Back to the start's state, for the tests.
void Reset();

}  // namespace console::tty::pacing
