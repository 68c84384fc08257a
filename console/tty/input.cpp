// Input: terminal bytes through ncurses and the key decoder into the PC's
// keyboard buffer, and the waits for them, which signals wake.
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "console/side.h"
#include "console/tty/keys.h"
#include "console/tty/pacing.h"
#include "console/tty/tty.h"

namespace console::tty {
namespace {

// How often KeyWaiting looks at the terminal while a program polls.
constexpr long KeyPollNanos = 1000000;

timespec LastKeyPoll;
// The last look stopped at a full burst: more may wait in ncurses' own
// buffer, where poll() does not see it.
bool MoreInput;

// The start of a status answer that came apart from the rest waits for it
// at most the pacing's hold, from its last piece: then it is the keys it is
// (the ESC key, mostly). Longer, and the keys typed after an ESC while the
// answer is on its way (for the shell, after the meter) would go to the
// program instead; a link that passes an answer's bytes further apart
// than the gaps it has shown makes its ESC the key.
timespec HeldAt;

// Whether what is held may still become an answer.
bool AnswerMayGoOn() {
  if (!AnswerDue()) return false;
  return !keys::HoldingForAnswer() || MicrosSince(HeldAt) < pacing::HoldMicros();
}

}  // namespace

// At most one burst a look: during a flood of keys the rest waits in the
// terminal for the next look, and frames still go out between looks.
void ReadKeys() {
  // What the terminal sent after a break, a stop or an end is not the
  // program's: it stays in the input for the restore to find.
  if (internal::BreakPending() || Shared.stopSignal != 0 || Shared.pendingSignal != 0) return;
  keys::PcKey decoded[keys::MaxKeys];
  const bool wasHolding = keys::HoldingForAnswer();
  const bool due = AnswerMayGoOn();
  const keys::BurstRead got = keys::ReadBurst(decoded, due);
  // The gaps within answers teach the hold how long to be.
  if (wasHolding && got.events > 0)
    pacing::AnswerSpread(MicrosSince(HeldAt));
  else if (got.answers > 0)
    pacing::AnswerSpread(0);
  if (keys::HoldingForAnswer() && (!wasHolding || got.events > 0))
    clock_gettime(CLOCK_MONOTONIC, &HeldAt);
  MoreInput = got.more;
  for (std::size_t i = 0; i < got.keys; ++i) {
    if (decoded[i].extended)
      internal::PushExtendedKey(decoded[i].code);
    else
      internal::PushKey(decoded[i].code);
  }
  if (got.resized) internal::Raise(internal::AttnResize);
  if (got.answers > 0) AnswerCame(got.answers);
}

bool InputToRead() {
  return MoreInput || InputReady(0) || (keys::HoldingForAnswer() && !AnswerMayGoOn());
}

int InputWaitMs() {
  if (!AnswerDue()) return keys::HoldingForAnswer() ? 0 : -1;
  const int due = AnswerDueInMs();
  if (!keys::HoldingForAnswer()) return due;
  const long held = (pacing::HoldMicros() - MicrosSince(HeldAt) + 999) / 1000;
  return held < 0 ? 0 : held < due ? static_cast<int>(held) : due;
}

bool InputWithin(const timespec* timeout) {
  const int* wake = Shared.wakePipe;
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
  if (ppoll(p, wake[0] >= 0 ? 2 : 1, timeout, nullptr) <= 0) return false;
  if (p[1].revents & POLLIN) {
    char drain[64];
    while (read(wake[0], drain, sizeof drain) > 0) {
    }
  }
  // A terminal that hung up reports it for ever: looking again would spin.
  if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    HangUp();
    return false;
  }
  return (p[0].revents & POLLIN) != 0;
}

bool InputReady(int timeoutMs) {
  if (timeoutMs < 0) return InputWithin(nullptr);
  const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
  return InputWithin(&timeout);
}

}  // namespace console::tty

namespace console::side {

void PollKeys() {
  using tty::LastKeyPoll;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long elapsed =
      (now.tv_sec - LastKeyPoll.tv_sec) * 1000000000L + (now.tv_nsec - LastKeyPoll.tv_nsec);
  if (elapsed < tty::KeyPollNanos) return;
  LastKeyPoll = now;
  if (tty::InputToRead()) tty::ReadKeys();
}

void WaitInput() {
  if (internal::Dirty) tty::PresentBeforeWait();
  // Ends on input or on any signal, the caller looks at both; or where the
  // terminal's answer is no longer due, whose start may wait as a key.
  if (tty::MoreInput || tty::InputReady(tty::InputWaitMs()) || tty::InputToRead()) tty::ReadKeys();
}

}  // namespace console::side
