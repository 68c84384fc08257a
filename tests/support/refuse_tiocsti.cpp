// Preloaded into a program: the kernel refuses to take bytes back into a
// terminal's input (TIOCSTI), as one with dev.tty.legacy_tiocsti = 0 does
// for a process without CAP_SYS_ADMIN.
#include <dlfcn.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdarg>

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  if (request == TIOCSTI) {
    errno = EIO;
    return -1;
  }
  using Real = int (*)(int, unsigned long, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, argument);
}
