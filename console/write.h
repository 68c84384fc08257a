// The one write loop of the console: the terminal's frames and restores,
// the usage lines and devtest's summary all go out through it. Inline, so
// that the signal handlers' file holds its calls itself (the check of what
// a handler may call looks at that file's object alone).
#pragma once

#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

namespace console {

// The terminal side's final screen filled the terminal and left the
// cursor at the end of its last row: the next line written to the terminal
// starts with a line end (Say does that).
inline volatile std::sig_atomic_t LineLeftOpen = 0;

// The program ended while its terminal was the shell's (stopped, or in
// the background): nothing more of it goes to that terminal (Say drops it).
inline volatile std::sig_atomic_t TerminalNotOurs = 0;

// What a write does when the file takes no more for now (a terminal that
// does not read, with the descriptor non-blocking).
struct WriteRules {
  // Waits until it takes more; otherwise gives up on the rest.
  bool wait = true;
  // Goes on only while *state holds the value keep (none: always).
  const volatile std::sig_atomic_t* state = nullptr;
  std::sig_atomic_t keep = 0;
  // The signal mask while it waits, where the caller blocked signals
  // around the writes: they act during the wait only.
  const sigset_t* waitMask = nullptr;
  // Set to 1 while it waits (a handler then knows the rest has not gone
  // out), else 0.
  volatile std::sig_atomic_t* waiting = nullptr;
  // Gives up where the file takes nothing for this many ms (-1: waits for
  // as long as it takes).
  int stallMs = -1;
};

// Writes all of data to fd, again where a signal interrupted a write.
// Returns whether all of it went out.
inline bool WriteWhole(int fd, const char* data, std::size_t length, const WriteRules& rules = {}) {
  while (length > 0) {
    if (rules.state != nullptr && *rules.state != rules.keep) return false;
    const ssize_t n = write(fd, data, length);
    if (n > 0) {
      data += n;
      length -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN && rules.wait && fd < FD_SETSIZE) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(fd, &writable);
      const timespec stall{rules.stallMs / 1000, (rules.stallMs % 1000) * 1000000L};
      if (rules.waiting != nullptr) *rules.waiting = 1;
      const int ready = pselect(fd + 1, nullptr, &writable, nullptr,
                                rules.stallMs >= 0 ? &stall : nullptr, rules.waitMask);
      if (rules.waiting != nullptr) *rules.waiting = 0;
      if (ready == 0) {
        errno = EAGAIN;
        return false;
      }
    } else {
      if (n == 0) errno = EIO;  // a write that took nothing
      return false;
    }
  }
  return true;
}

}  // namespace console
