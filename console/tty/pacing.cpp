// The pacing of frames by the terminal's answers: a window of frames in
// flight, sized by the quickest round trip and the spacing of answers.
#include "console/tty/pacing.h"

namespace console::tty::pacing {

InFlight Flight{};

namespace {

// The hold on an answer's start is measured only once this many answers
// have come: until then it is the longest.
constexpr int AnswersToLearn = 8;
// How long the quickest round trip holds before a probe measures it again.
constexpr int MinRttKeepMs = 10000;
// The spacing of answers is their plain mean until this many have come:
// a terminal that answers at its refresh spaces two answers by a whole
// refresh or by none, and one first sample of a whole refresh would take
// it for a slow link, whose smaller window then never sends two frames
// close enough to learn otherwise.
constexpr int SpacingsToLearn = 8;

// A rate that no link the program serves falls below, for the time that
// what lies ahead of an answer may take before the link's is known.
constexpr long FloorRate = 300;

struct Sent {
  int atMs;
  long total;  // the bytes sent up to and with this frame
};
long Total;      // the bytes sent, every frame's, asked or not
long Delivered;  // Total at the last frame answered: it has reached the terminal
// The frames in flight, oldest at Next - Flight.unanswered: the count is
// the one the restore reads and clears.
Sent Ring[MaxWindow];
int Next;
int Window;
// The window grows by a frame an answer at most, doubling each round trip
// (TCP's slow start): what it learns of the link comes before a queue.
int Cap;
long Srtt, Rttvar;  // µs; Srtt < 0: no sample yet
// The quickest round trip of the last while, and when it was seen: the
// link's own delay and one frame's transfer, no queue. Once it is old, a
// probe measures it again: one frame at a time until two answers are back
// (the first drains what queued before it), as BBR probes.
long MinRtt;
int MinRttAtMs;
int ProbeLeft;  // answers the probe still takes (0: none going)
int ProbeFromMs;
long Bytes;    // a frame's bytes, smoothed
int Spacings;  // spacings seen, up to SpacingsToLearn
// How far apart the answers come to two frames sent within a frame time or
// so of each other (µs, smoothed): the link's transfer of a frame where it
// is slower than the frames, about a frame time where not. Frames sent
// further apart say how the program sent them, not what the link carries.
long Spacing;
int AnsweredSentMs;  // when the frame answered last went out
int AnsweredAtMs;    // the last answer
long Gap;            // the longest gap within an answer, decaying
int AnswersSeen;
long Counted, Extra;  // answers to requests owed, and answers beyond them

// The bytes a second the link carries: a frame's bytes each spacing.
long Rate() { return Spacings > 0 && Spacing > 0 ? Bytes * 1000 / Spacing * 1000 : 0; }

Asking State() { return static_cast<Asking>(Flight.asking); }

// The clock's ms wrap after 24 days: times are added to and compared by
// their difference as unsigned numbers, which wrap with them.
int Since(int later, int earlier) {
  return static_cast<int>(static_cast<unsigned>(later) - static_cast<unsigned>(earlier));
}
int After(int at, int ms) {
  return static_cast<int>(static_cast<unsigned>(at) + static_cast<unsigned>(ms));
}

int Owed() {
  const int n = Flight.unanswered;
  return n < 0 ? 0 : n > MaxWindow ? MaxWindow : n;
}

int Oldest() { return (Next - Owed() + MaxWindow) % MaxWindow; }

// When an answer counts as lost: the smoothed round trip and four times
// its variation, and what the link needs to carry what is in flight (twice
// that until the link's rate is known). An answer taken as lost that comes
// after all is counted for a later frame, and the count is off from then
// on: the bound errs long.
int LostMs() {
  if (Srtt < 0) return MaxLostMs;
  long micros = (Srtt + 4 * Rttvar) * (Spacings > 0 ? 1 : 2);
  if (Owed() > 0) {
    const long ahead = Ring[Oldest()].total - Delivered;
    const long rate = Rate() > FloorRate ? Rate() : FloorRate;
    micros += ahead * 1000 / rate * 1000;
  }
  const long ms = micros / 1000;
  return static_cast<int>(ms < MinLostMs ? MinLostMs : ms > MaxLostMs ? MaxLostMs : ms);
}

void Probe(int nowMs) {
  ProbeLeft = 2;
  ProbeFromMs = nowMs;
  Window = 1;
}

// The window: as many frames as go out in the quickest round trip, one a
// frame time, and one more for a terminal's own pace (VTE answers at its
// refresh, some 30 ms apart); where the link is slower than the frames
// (its answers come further apart), as many as it carries in that round
// trip, one a frame's transfer: the link kept busy, and the newest state
// queued behind no other frame.
void Size() {
  if (ProbeLeft > 0) return;
  const long each = Spacings > 0 ? Spacing : 0;
  const bool slowLink = each > UsualFrameMicros * 3 / 2;
  long window = MinRtt / (slowLink ? each : UsualFrameMicros) + (slowLink ? 0 : 2);
  if (window < 1) window = 1;
  Window = static_cast<int>(window > Cap ? Cap : window);
}

void Sample(const Sent& sent, int nowMs) {
  long rtt = static_cast<long>(Since(nowMs, sent.atMs)) * 1000;
  if (rtt < 0) rtt = 0;
  if (Srtt < 0) {
    Srtt = rtt;
    Rttvar = rtt / 2;
  } else {
    const long error = Srtt > rtt ? Srtt - rtt : rtt - Srtt;
    Rttvar = (3 * Rttvar + error) / 4;
    Srtt = (7 * Srtt + rtt) / 8;
  }
  // Sent before the last answer came: the two were in flight together,
  // and what lies between their answers is this one's transfer (or the
  // time between them, where the link is quicker).
  const long bytes = sent.total - Delivered;
  Bytes = Bytes == 0 ? bytes : Bytes + (bytes - Bytes) / 8;
  if (AnswersSeen > 0 && Since(sent.atMs, AnsweredAtMs) < 0 &&
      static_cast<long>(Since(sent.atMs, AnsweredSentMs)) * 1000 <= UsualFrameMicros * 3 / 2) {
    const long spacing = static_cast<long>(Since(nowMs, AnsweredAtMs)) * 1000;
    if (Spacings < SpacingsToLearn) ++Spacings;
    Spacing += (spacing - Spacing) / Spacings;
  }
  AnsweredSentMs = sent.atMs;
  if (Cap < MaxWindow) ++Cap;
  AnsweredAtMs = nowMs;
  Delivered = sent.total;
  if (ProbeLeft > 0 && Since(sent.atMs, ProbeFromMs) >= 0) {
    // The probe's answers: the round trip with nothing queued ahead.
    if (ProbeLeft == 2 || rtt < MinRtt) MinRtt = rtt;
    MinRttAtMs = nowMs;
    --ProbeLeft;
  } else if (ProbeLeft == 0 && rtt <= MinRtt) {
    MinRtt = rtt;
    MinRttAtMs = nowMs;
  }
  if (ProbeLeft == 0 && Since(nowMs, MinRttAtMs) > MinRttKeepMs) Probe(nowMs);
  Size();
}

}  // namespace

void Reset() {
  Next = 0;
  Window = 1;
  Srtt = -1;
  Rttvar = MinRtt = Gap = Bytes = Spacing = 0;
  AnsweredSentMs = 0;
  MinRttAtMs = AnsweredAtMs = ProbeLeft = ProbeFromMs = 0;
  Total = Delivered = 0;
  Cap = 1;
  Spacings = 0;
  AnswersSeen = 0;
  Counted = Extra = 0;
  Flight.twice = 0;
  Flight.unanswered = 0;
  Flight.asking = static_cast<int>(Asking::Never);
}

void Start(bool ask, int nowMs) {
  Reset();
  Flight.asking = static_cast<int>(ask ? Asking::First : Asking::Never);
  Flight.dueMs = nowMs;
}

bool Asks(int nowMs) {
  const Asking asking = State();
  bool ask = false;
  if (asking == Asking::First)
    ask = Owed() == 0;  // one at a time until it is known to answer
  else if (asking == Asking::Answers)
    ask = Owed() < MaxWindow;
  // A handler that comes while the frame goes out finds the answer due.
  if (ask && Owed() == 0)
    Flight.dueMs = After(nowMs, asking == Asking::First ? FirstAnswerMs : LostMs());
  return ask;
}

void Sent(std::size_t bytes, bool asked, int nowMs) {
  Total += static_cast<long>(bytes);
  if (!asked) return;
  Ring[Next] = {nowMs, Total};
  Next = (Next + 1) % MaxWindow;
  Flight.unanswered = Owed() + 1;
  if (Owed() == 1 && State() == Asking::Answers) Flight.dueMs = After(nowMs, LostMs());
}

bool Holds(int nowMs) { return Due(nowMs) && State() == Asking::Answers && Owed() >= Window; }

long FrameMicros() {
  // A terminal not yet known to answer, with a request owed: no stall, and
  // no more than a slow link carries while its first answer is awaited.
  return State() == Asking::First && Owed() > 0 ? FirstMicros : UsualFrameMicros;
}

void Answered(std::size_t n, int nowMs) {
  const Asking asking = State();
  if (asking == Asking::Never) return;  // typed, not asked for
  // The first answer: what the frames sent meanwhile queued is unknown,
  // and a probe finds the round trip without it.
  if (asking != Asking::Answers) Probe(nowMs);
  std::size_t i = 0;
  for (; i < n && Owed() > 0; ++i) {
    Sample(Ring[Oldest()], nowMs);
    Flight.unanswered = Owed() - 1;
    if (AnswersSeen < AnswersToLearn) ++AnswersSeen;
  }
  // An answer taken for lost that comes after all is one beyond too, now
  // and then; a terminal that answers twice gives as many again.
  Counted += static_cast<long>(i);
  Extra += static_cast<long>(n - i);
  Flight.twice = Counted >= AnswersToLearn && Extra * 4 >= Counted * 3 ? 1 : 0;
  Flight.asking = static_cast<int>(Asking::Answers);
  if (Owed() > 0) Flight.dueMs = After(Ring[Oldest()].atMs, LostMs());
}

bool Due(int nowMs) {
  if (Owed() == 0) return false;
  if (Since(Flight.dueMs, nowMs) > 0) return true;
  // Their time is up. A terminal that answers lost them; one that never did
  // is silent from now, but may yet answer, late, behind a slow link.
  if (State() == Asking::First)
    Flight.asking = static_cast<int>(Asking::Silent);
  else if (State() == Asking::Answers)
    Flight.unanswered = 0;
  return false;
}

int DueInMs(int nowMs) {
  if (!Due(nowMs)) return -1;
  const int left = Since(Flight.dueMs, nowMs);
  return left > 0 ? left : 0;
}

long HoldMicros() {
  if (AnswersSeen < AnswersToLearn) return MaxHoldMicros;
  const long hold = 2 * Gap + 4 * Rttvar;
  return hold < MinHoldMicros ? MinHoldMicros : hold > MaxHoldMicros ? MaxHoldMicros : hold;
}

void AnswerSpread(long gapMicros) { Gap = gapMicros >= Gap ? gapMicros : Gap - Gap / 16; }

void Forget() { Flight.unanswered = 0; }

Estimate Now() { return {Srtt, Rttvar, MinRtt, Window, LostMs()}; }

}  // namespace console::tty::pacing
