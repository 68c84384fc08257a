// Time on the terminal side: the delay, which presents first and keeps
// serving signals and resizes while it sleeps, and the clocks: the
// milliseconds that the pacing and the restore count, and the time of day.
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "console/side.h"
#include "console/tty/tty.h"

namespace console::tty {

// ClockMs's clock wraps after 24 days: its times are compared by their
// difference, taken as it wraps.
int MsLater(int ms) noexcept {
  return static_cast<int>(static_cast<unsigned>(ClockMs()) + static_cast<unsigned>(ms));
}
int MsUntil(int then) noexcept {
  return static_cast<int>(static_cast<unsigned>(then) - static_cast<unsigned>(ClockMs()));
}

// A signal handler reads it too: clock_gettime and arithmetic only.
int ClockMs() noexcept {
  static timespec origin{};  // set at load, below
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (origin.tv_sec == 0 && origin.tv_nsec == 0) origin = now;
  return static_cast<int>((now.tv_sec - origin.tv_sec) * 1000 +
                          (now.tv_nsec - origin.tv_nsec) / 1000000);
}

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

long MicrosSince(const timespec& then) { return frames::MicrosBetween(then, Now()); }

}  // namespace console::tty

namespace console::side {

void Delay(long ms) {
  // The kernel may wake a sleeper up to its timer slack late (50 us by
  // default): a delay of the PC's is exact to the millisecond's fraction.
  static const bool exact = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
  (void)exact;
  // Counted from the call: the frame that goes out first is part of it.
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  if (internal::Dirty) tty::PresentBeforeWait();
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  for (;;) {
    // After a break the input is not the program's: the delay only waits.
    const long watch = internal::BreakPending() ? -1 : tty::InputWaitMs();
    if (watch >= 0) {
      // The terminal's answer may come meanwhile: it is read as it comes,
      // so that the frame waiting for it goes out within the delay; keys
      // typed meanwhile wait in the keyboard buffer.
      timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long left = (until.tv_sec - now.tv_sec) * 1000000000L + (until.tv_nsec - now.tv_nsec);
      if (left <= 0) break;
      if (watch * 1000000L < left) left = watch * 1000000L;
      const timespec wait{left / 1000000000L, left % 1000000000L};
      if (tty::InputToRead() || tty::InputWithin(&wait)) tty::ReadKeys();
    } else if (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != EINTR) {
      break;
    }
    const unsigned attention = internal::Attention.load(std::memory_order_relaxed);
    if (tty::Shared.pendingSignal != 0 ||
        (attention & (internal::AttnResize | internal::AttnResume | internal::AttnFrame |
                      internal::AttnStop)) != 0)
      Service();
  }
}

void Clock(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
           std::uint16_t& hundredths) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  hour = static_cast<std::uint16_t>(local.tm_hour);
  minute = static_cast<std::uint16_t>(local.tm_min);
  second = static_cast<std::uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  hundredths = static_cast<std::uint16_t>(now.tv_nsec / 10000000L);
}

}  // namespace console::side
