// Preloaded into a program: it gets the signal SIGNAL_NUMBER (raised) at
// one of the moments where a handler cannot know what the terminal owes
// it, as SIGNAL_AT says:
//   request:N  just after the write that sent the program's N-th status
//              request (ESC [ 5 n at the end of the write) returned,
//              before the program saw the write's result;
//   answer     as a read that took an answer's start (ESC [) returns,
//              once its rest waits in the terminal;
//   read:N     just before the program's first read of its terminal after
//              its N-th request (ncurses reads the answer);
//   full       just before the program blocks its signals to send a frame
//              (SIGINT and SIGTSTP among those it blocks), the first time
//              its terminal takes nothing more.
// SIGNAL_THEN, a second signal number, is raised at once after the first.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

int Number(const char* text) { return text != nullptr ? std::atoi(text) : 0; }

struct Moment {
  int signal = Number(std::getenv("SIGNAL_NUMBER"));
  int then = Number(std::getenv("SIGNAL_THEN"));
  int request = 0;  // request:N
  int read = 0;     // read:N
  bool answer = false;
  bool full = false;
};

const Moment& Setting() {
  static const Moment moment = [] {
    Moment m;
    const char* at = std::getenv("SIGNAL_AT");
    if (at == nullptr) return m;
    if (std::strncmp(at, "request:", 8) == 0) m.request = Number(at + 8);
    if (std::strncmp(at, "read:", 5) == 0) m.read = Number(at + 5);
    m.answer = std::strcmp(at, "answer") == 0;
    m.full = std::strcmp(at, "full") == 0;
    return m;
  }();
  return moment;
}

int Requests = 0;  // sent whole so far

void RaiseNow() {
  raise(Setting().signal);
  if (Setting().then > 0) raise(Setting().then);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, size_t length) {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, const void*, size_t)>(dlsym(RTLD_NEXT, "write"));
  const ssize_t written = real(fd, data, length);
  constexpr char Request[] = "\x1b[5n";
  constexpr size_t RequestLength = sizeof Request - 1;
  if (written == static_cast<ssize_t>(length) && length >= RequestLength &&
      std::memcmp(static_cast<const char*>(data) + length - RequestLength, Request,
                  RequestLength) == 0 &&
      ++Requests == Setting().request && Setting().signal > 0)
    RaiseNow();
  return written;
}

extern "C" ssize_t read(int fd, void* data, size_t length) {
  static const auto real =
      reinterpret_cast<ssize_t (*)(int, void*, size_t)>(dlsym(RTLD_NEXT, "read"));
  static bool readAfter = false;
  const Moment& at = Setting();
  if (at.signal > 0 && at.read > 0 && Requests >= at.read && !readAfter && isatty(fd) != 0) {
    readAfter = true;
    RaiseNow();
  }
  static char last = 0;  // ncurses reads a byte at a time
  const ssize_t got = real(fd, data, length);
  if (!at.answer || at.signal <= 0 || got <= 0) return got;
  const char* bytes = static_cast<const char*>(data);
  const char before = got >= 2 ? bytes[got - 2] : last;
  last = bytes[got - 1];
  if (before == '\x1b' && last == '[') {
    pollfd rest{fd, POLLIN, 0};
    poll(&rest, 1, 1000);
    RaiseNow();
  }
  return got;
}

extern "C" int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  static const auto real =
      reinterpret_cast<int (*)(int, const sigset_t*, sigset_t*)>(dlsym(RTLD_NEXT, "sigprocmask"));
  static bool raised = false;
  if (Setting().full && Setting().signal > 0 && !raised && how == SIG_BLOCK && set != nullptr &&
      sigismember(set, SIGINT) == 1 && sigismember(set, SIGTSTP) == 1) {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 0) == 0) {
      raised = true;
      RaiseNow();
    }
  }
  return real(how, set, old);
}
