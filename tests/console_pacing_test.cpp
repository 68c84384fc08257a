// The pacing on model terminals and links, on a clock of its own: each
// model passes the program's frames on and brings the answers back as a
// terminal behind such a link would.
#include <gtest/gtest.h>

#include <deque>

#include "console/tty/pacing.h"

namespace {

namespace pacing = console::tty::pacing;
using pacing::Asking;

Asking State() { return static_cast<Asking>(pacing::Flight.asking); }

// A link and a terminal: a frame sent at some ms arrives whole after the
// delay and the bytes ahead of it at RATE bytes a second (0: no limit);
// the terminal answers each frame at once, or at its next refresh.
struct Model {
  int delayMs;    // each way
  long rate;      // bytes a second, 0: no limit
  int refreshMs;  // the terminal answers only at its refresh (0: at once)
  bool answers = true;
};

struct Outcome {
  int framesLastSecond = 0;
  int worstQueueMs = 0;  // the longest a frame waited behind others
  int sent = 0;
};

// The program as the presenter drives it: a changed screen every ms, a
// frame whenever the usual frame time is up and the window has room.
Outcome Drive(const Model& m, int seconds, std::size_t bytes = 60) {
  pacing::Start(true, 0);
  struct Pending {
    int answerAt;
  };
  std::deque<Pending> answers;
  std::deque<int> sentAt;
  Outcome run;
  int lastFrame = -1000, linkFreeAt = 0;
  const int end = seconds * 1000;
  for (int t = 0; t < end; ++t) {
    std::size_t came = 0;
    while (!answers.empty() && answers.front().answerAt <= t) {
      answers.pop_front();
      ++came;
    }
    if (came > 0) pacing::Answered(came, t);
    const long frame = pacing::FrameMicros() / 1000;
    if (t - lastFrame < frame || pacing::Holds(t)) continue;
    lastFrame = t;
    const bool ask = pacing::Asks(t);
    ++run.sent;
    if (t >= end - 1000) ++run.framesLastSecond;
    // The frame's bytes leave once the link has carried what is ahead.
    const int start = m.rate > 0 && linkFreeAt > t ? linkFreeAt : t;
    const int transfer = m.rate > 0 ? static_cast<int>(bytes * 1000 / m.rate) : 0;
    linkFreeAt = start + transfer;
    if (t > 2000 && start - t > run.worstQueueMs) run.worstQueueMs = start - t;
    pacing::Sent(bytes, ask, t);
    if (!ask) continue;
    if (!m.answers) continue;
    int at = linkFreeAt + m.delayMs;
    if (m.refreshMs > 0) at = (at / m.refreshMs + 1) * m.refreshMs;
    answers.push_back({at + m.delayMs});
  }
  return run;
}

TEST(Pacing, FullFrameRateWhereTheRoundTripIsLongOrTheTerminalAnswersAtItsRefresh) {
  struct Case {
    const char* what;
    Model model;
  } cases[] = {
      {"a terminal at hand", {0, 0, 0}},
      {"VTE: answers at its 33 ms refresh", {0, 0, 33}},
      {"25 ms each way", {25, 0, 0}},
      {"50 ms each way", {50, 0, 0}},
      {"100 ms each way", {100, 0, 0}},
      {"200 ms each way", {200, 0, 0}},
      {"200 ms each way, the terminal's refresh too", {200, 0, 33}},
      // ssh from a desktop's terminal: both.
      // ssh from a desktop's terminal: both. A first spacing of answers of
      // a whole refresh must not make it a slow link for good.
      {"12 ms each way, the terminal's refresh too", {12, 0, 33}},
      {"25 ms each way, the terminal's refresh too", {25, 0, 33}},
      {"40 ms each way, a 30 ms refresh", {40, 0, 30}},
      {"45 ms each way, the terminal's refresh too", {45, 0, 33}},
      {"50 ms each way, a 30 ms refresh", {50, 0, 30}},
  };
  for (const Case& c : cases) {
    const Outcome run = Drive(c.model, 6);
    EXPECT_GE(run.framesLastSecond, 50) << c.what << ": " << run.framesLastSecond;
  }
}

TEST(Pacing, ASlowLinkNeverQueuesMoreThanAFrameBehindAnother) {
  struct Case {
    const char* what;
    long rate;
    int delayMs;
    std::size_t bytes;
  } cases[] = {
      {"960 B/s", 960, 0, 60},
      {"960 B/s, 100 ms each way", 960, 100, 60},
      {"9600 B/s", 9600, 0, 60},
      {"9600 B/s, large frames", 9600, 20, 2000},
  };
  for (const Case& c : cases) {
    const Outcome run = Drive({c.delayMs, c.rate, 0}, 10, c.bytes);
    const int transfer = static_cast<int>(c.bytes * 1000 / c.rate);
    // The newest state waits behind one other frame at most.
    EXPECT_LE(run.worstQueueMs, transfer + 20) << c.what;
    // And the link is not left idle: it carries at least half its rate, or
    // the frames come as often as where there is no link.
    const long carried = static_cast<long>(run.framesLastSecond * c.bytes);
    EXPECT_TRUE(carried >= c.rate / 2 || run.framesLastSecond >= 50) << c.what << ": " << carried;
  }
}

TEST(Pacing, ATerminalThatNeverAnswersIsNeverHeldAndIsAskedOnce) {
  const Outcome run = Drive({0, 0, 0, false}, 3);
  EXPECT_EQ(State(), Asking::Silent);
  EXPECT_GE(run.framesLastSecond, 50) << "paced as one that is not asked, once silent";
  EXPECT_FALSE(pacing::Asks(5000));
  EXPECT_EQ(pacing::Flight.unanswered, 1) << "the first request may yet be answered, late";

  // Until the first answer's time is up: frames at least every
  // FirstMicros, none held, one request among them.
  pacing::Start(true, 0);
  ASSERT_TRUE(pacing::Asks(0));
  pacing::Sent(60, true, 0);
  for (int t = 1; t < pacing::FirstAnswerMs; t += 10) {
    EXPECT_FALSE(pacing::Holds(t)) << t;
    EXPECT_FALSE(pacing::Asks(t)) << t;
  }
  EXPECT_EQ(pacing::FrameMicros(), pacing::FirstMicros);
  EXPECT_LE(pacing::FirstMicros, 100000) << "no pause over 0.1 s";
}

TEST(Pacing, ATerminalNotAskedIsNeverHeldAndItsTypedAnswersCountForNothing) {
  pacing::Start(false, 0);
  EXPECT_FALSE(pacing::Asks(0));
  pacing::Answered(3, 5);
  EXPECT_EQ(State(), Asking::Never);
  EXPECT_FALSE(pacing::Holds(5));
  EXPECT_EQ(pacing::FrameMicros(), pacing::UsualFrameMicros);
}

TEST(Pacing, AnAnswerLostIsTakenAsLostByTheMeasuredRoundTrip) {
  // Learnt on a terminal 20 ms away, then its answers stop.
  pacing::Start(true, 0);
  int t = 0;
  for (int i = 0; i < 20; ++i, t += 40) {
    ASSERT_TRUE(pacing::Asks(t));
    pacing::Sent(60, true, t);
    pacing::Answered(1, t + 20);
  }
  ASSERT_TRUE(pacing::Asks(t));
  pacing::Sent(60, true, t);
  const int wait = pacing::Now().lostMs;
  EXPECT_GE(wait, pacing::MinLostMs);
  EXPECT_LT(wait, 1000) << "a bound from the round trip, not the 3 s of an unknown one";
  EXPECT_TRUE(pacing::Due(t + wait - 1));
  EXPECT_FALSE(pacing::Due(t + wait + 1));
  EXPECT_EQ(pacing::Flight.unanswered, 0);
  EXPECT_EQ(State(), Asking::Answers) << "one lost answer does not make it silent";

  // Before any round trip is known, the longest bound.
  pacing::Start(true, 0);
  EXPECT_EQ(pacing::Now().lostMs, pacing::MaxLostMs);
}

TEST(Pacing, TheHoldOnAnAnswersStartLearnsTheGapsWithinAnswers) {
  struct Case {
    const char* what;
    long gapMicros;  // between an answer's pieces (0: whole)
    long atLeast, atMost;
  } cases[] = {
      {"answers whole", 0, pacing::MinHoldMicros, pacing::MinHoldMicros + 5000},
      {"pieces 20 ms apart", 20000, 40000, pacing::MaxHoldMicros},
      {"pieces 80 ms apart", 80000, pacing::MaxHoldMicros, pacing::MaxHoldMicros},
  };
  for (const Case& c : cases) {
    pacing::Start(true, 0);
    EXPECT_EQ(pacing::HoldMicros(), pacing::MaxHoldMicros) << c.what << ": nothing learnt yet";
    int t = 0;
    for (int i = 0; i < 10; ++i, t += 20) {
      pacing::Asks(t);
      pacing::Sent(60, true, t);
      pacing::AnswerSpread(c.gapMicros);
      pacing::Answered(1, t + 1);
    }
    EXPECT_GE(pacing::HoldMicros(), c.atLeast) << c.what;
    EXPECT_LE(pacing::HoldMicros(), c.atMost) << c.what;
  }
}

TEST(Pacing, TheClockWrappingAfter24DaysChangesNothing) {
  // The same far link driven across the wrap of the ms clock: a frame
  // each 17 ms, answers 100 ms later, from just before INT_MAX on.
  const int start = 2147483647 - 1500;
  pacing::Start(true, start);
  std::deque<int> answers;
  int sent = 0, last = start - 1000;
  for (int i = 0; i < 4000; ++i) {
    const int t = static_cast<int>(static_cast<unsigned>(start) + static_cast<unsigned>(i));
    std::size_t came = 0;
    while (!answers.empty() && answers.front() == t) {
      answers.pop_front();
      ++came;
    }
    if (came > 0) pacing::Answered(came, t);
    if (static_cast<int>(static_cast<unsigned>(t) - static_cast<unsigned>(last)) <
            pacing::FrameMicros() / 1000 ||
        pacing::Holds(t))
      continue;
    last = t;
    const bool ask = pacing::Asks(t);
    pacing::Sent(60, ask, t);
    if (ask) answers.push_back(static_cast<int>(static_cast<unsigned>(t) + 100u));
    if (i >= 3000) ++sent;
  }
  EXPECT_GE(sent, 50) << "frames in the last second, past the wrap";
  EXPECT_LT(pacing::Now().srtt, 200000) << "round trips as measured, not 24 days";
}

TEST(Pacing, ForgettingWhatIsOwedKeepsWhatWasLearnt) {
  pacing::Start(true, 0);
  for (int t = 0; t < 400; t += 20) {
    pacing::Asks(t);
    pacing::Sent(60, true, t);
    if (t >= 100) pacing::Answered(1, t);
  }
  const pacing::Estimate before = pacing::Now();
  ASSERT_GT(pacing::Flight.unanswered, 0);
  pacing::Forget();
  EXPECT_EQ(pacing::Flight.unanswered, 0);
  EXPECT_FALSE(pacing::Holds(400));
  EXPECT_EQ(pacing::Now().srtt, before.srtt);
  EXPECT_EQ(State(), Asking::Answers);
}

}  // namespace

namespace {

// A terminal that answers each request twice says so by the count; one
// whose answers were taken for lost now and then and came after all does
// not.
TEST(Pacing, ATerminalThatAnswersTwiceIsToldFromLateAnswers) {
  struct Case {
    const char* what;
    int lateEvery;  // every so many answers, one more (0: each answered twice)
    int twice;
  } cases[] = {{"each answer twice", 0, 1}, {"one late answer in four", 4, 0}};
  for (const Case& c : cases) {
    pacing::Start(true, 0);
    for (int k = 1; k <= 40; ++k) {
      const int t = k * 20;
      ASSERT_TRUE(pacing::Asks(t)) << c.what;
      pacing::Sent(60, true, t);
      pacing::Answered(c.lateEvery == 0 || k % c.lateEvery == 0 ? 2 : 1, t + 5);
    }
    EXPECT_EQ(pacing::Flight.twice, c.twice) << c.what;
  }
}

}  // namespace
