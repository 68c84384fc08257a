// Preloaded into a program: the program crashes (raises CRASH_SIGNAL, a
// signal number) just after the write that sent its CRASH_AT_REQUEST-th
// status request (ESC [ 5 n at the end of the write) returned, before the
// program saw the write's result. That is the one moment where it cannot
// know whether the request went out. With CRASH_ON_READ=1 instead, as a
// read that took an answer's start (ESC [) returns, once its rest waits in
// the terminal: the program cannot know whether it holds an answer.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

int Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t length) {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  static const int signal = Setting("CRASH_SIGNAL");
  static const int at = Setting("CRASH_AT_REQUEST");
  static int requests = 0;
  const ssize_t written = real(fd, data, length);
  constexpr char Request[] = "\x1b[5n";
  constexpr size_t RequestLength = sizeof Request - 1;
  if (signal > 0 && written == static_cast<ssize_t>(length) && length >= RequestLength &&
      std::memcmp(static_cast<const char*>(data) + length - RequestLength, Request,
                  RequestLength) == 0 &&
      ++requests == at)
    raise(signal);
  return written;
}

extern "C" ssize_t read(int fd, void* data, size_t length) {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
  static const int signal = Setting("CRASH_SIGNAL");
  static const bool onRead = Setting("CRASH_ON_READ") != 0;
  static char last = 0;  // ncurses reads a byte at a time
  const ssize_t got = real(fd, data, length);
  if (!onRead || got <= 0) return got;
  const char* bytes = static_cast<const char*>(data);
  const char before = got >= 2 ? bytes[got - 2] : last;
  last = bytes[got - 1];
  if (signal > 0 && before == '\x1b' && last == '[') {
    pollfd rest{fd, POLLIN, 0};
    poll(&rest, 1, 1000);
    raise(signal);
  }
  return got;
}
