// The open calls of a library preloaded into a program, every spelling of
// them, and ioctl, led to functions of the library's own:
//   int interpose::Open(int dirfd, const char* path, int flags, mode_t mode)
//   int interpose::Ioctl(int fd, unsigned long request, void* arg)
// and the calls they stand in front of, for the library's own use.
// Included by exactly one file of each such library.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#include <cstdarg>

namespace interpose {

// The C library's own function of that name, behind the preloaded one.
template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
inline int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  static const auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  return real(dirfd, path, flags, mode);
}
inline int RealIoctl(int fd, unsigned long request, void* arg) {
  static const auto real = Real<int (*)(int, unsigned long, ...)>("ioctl");
  return real(fd, request, arg);
}
inline int RealClose(int fd) {
  static const auto real = Real<int (*)(int)>("close");
  return real(fd);
}

int Open(int dirfd, const char* path, int flags, mode_t mode);
int Ioctl(int fd, unsigned long request, void* arg);

inline mode_t ModeArgument(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, unsigned)) : 0;
}

}  // namespace interpose

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = interpose::ModeArgument(flags, ap);
  va_end(ap);
  return interpose::Open(AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = interpose::ModeArgument(flags, ap);
  va_end(ap);
  return interpose::Open(dirfd, path, flags, mode);
}

// On a 64-bit system the *64 calls are the same calls.
int open64(const char* path, int flags, ...) __attribute__((alias("open")));
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

// What fortified callers reach instead of open.
int __open_2(const char* path, int flags) { return interpose::Open(AT_FDCWD, path, flags, 0); }
int __open64_2(const char* path, int flags) __attribute__((alias("__open_2")));

int ioctl(int fd, unsigned long request, ...) __THROW {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return interpose::Ioctl(fd, request, arg);
}

}  // extern "C"
