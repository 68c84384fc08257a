// Input: terminal bytes through ncurses and the key decoder into the PC's
// keyboard buffer, and the waits for them, which signals wake.
#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "console/side.h"
#include "console/tty/keys.h"
#include "console/tty/tty.h"

namespace console::tty {
namespace {

// How often KeyWaiting looks at the terminal while a program polls.
constexpr long KeyPollNanos = 1000000;

timespec LastKeyPoll;
// The last look stopped at a full burst: more may wait in ncurses' own
// buffer, where poll() does not see it.
bool MoreInput;

}  // namespace

// At most one burst a look: during a flood of keys the rest waits in the
// terminal for the next look, and frames still go out between looks.
void ReadKeys() {
  keys::PcKey decoded[keys::MaxKeys];
  bool resized = false;
  const std::size_t k = keys::ReadBurst(decoded, &resized, &MoreInput);
  for (std::size_t i = 0; i < k; ++i) {
    if (decoded[i].extended)
      internal::PushExtendedKey(decoded[i].code);
    else
      internal::PushKey(decoded[i].code);
  }
  if (resized) internal::Raise(internal::AttnResize);
}

bool InputReady(int timeoutMs) {
  const int* wake = Shared.wakePipe;
  pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
  if (poll(p, wake[0] >= 0 ? 2 : 1, timeoutMs) <= 0) return false;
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
  if (tty::MoreInput || tty::InputReady(0)) tty::ReadKeys();
}

void WaitInput() {
  if (internal::Dirty) tty::PresentBeforeWait();
  // Ends on input or on any signal; the caller looks at both.
  if (tty::MoreInput || tty::InputReady(-1)) tty::ReadKeys();
}

}  // namespace console::side
