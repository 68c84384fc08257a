#!/usr/bin/env bash
# Holds an object file to what a signal handler may call: every function it
# references from outside must be on POSIX's list of async-signal-safe
# functions (POSIX.1-2017, 2.4.3) or on the short list below of the C
# library's spellings and the console's own plain data and pure functions.
# Arguments: OBJECT-NAME (the object's file name, e.g. restore.cpp.o: each
# generator has its own folders for it) and the target's object files to
# pick it from.
set -u
want=$1; shift
object=
for o in "$@"; do [ "${o##*/}" = "$want" ] && object=$o; done
[ -n "$object" ] || { echo "no object $want among: $*"; exit 1; }

safe=" _Exit _exit abort accept access aio_error aio_return aio_suspend alarm bind cfgetispeed
cfgetospeed cfsetispeed cfsetospeed chdir chmod chown clock_gettime close connect creat dup dup2
execl execle execv execve faccessat fchdir fchmod fchmodat fchown fchownat fcntl fdatasync
fexecve ffs fork fstat fstatat fsync ftruncate futimens getegid geteuid getgid getgroups
getpeername getpgrp getpid getppid getsockname getsockopt getuid htonl htons kill link linkat
listen longjmp lseek lstat memccpy memchr memcmp memcpy memmove memset mkdir mkdirat mkfifo
mkfifoat mknod mknodat ntohl ntohs open openat pause pipe poll posix_trace_event pselect
pthread_kill pthread_self pthread_sigmask raise read readlink readlinkat recv recvfrom recvmsg
rename renameat rmdir select sem_post send sendmsg sendto setgid setpgid setsid setsockopt
setuid shutdown sigaction sigaddset sigdelset sigemptyset sigfillset sigismember siglongjmp
signal sigpause sigpending sigprocmask sigqueue sigset sigsuspend sleep sockatmark socket
socketpair stat stpcpy stpncpy strcat strchr strcmp strcpy strcspn strlen strncat strncmp
strncpy strnlen strpbrk strrchr strspn strstr strtok_r symlink symlinkat tcdrain tcflow tcflush
tcgetattr tcgetpgrp tcsendbreak tcsetattr tcsetpgrp time timer_getoverrun timer_gettime
timer_settime times umask uname unlink unlinkat utime utimensat utimes wait waitpid wcpcpy
wcpncpy wcscat wcschr wcscmp wcscpy wcscspn wcslen wcsncat wcsncmp wcsncpy wcsnlen wcspbrk
wcsrchr wcsspn wcsstr wcstok wmemchr wmemcmp wmemcpy wmemmove wmemset write "
# How the C library spells what the code writes: errno, SIGRTMIN and
# SIGRTMAX (read while the handlers are installed), the stack protector's
# end of a hardened build; and ioctl, the system call itself, which the
# list leaves out only as it is no POSIX interface (tcflush and tcsetattr
# are ioctl calls too): the handlers push keys typed back with TIOCSTI.
spelled=" __errno_location __libc_current_sigrtmin __libc_current_sigrtmax __stack_chk_fail ioctl
program_invocation_short_name "
# The console's own (below): the screen model and the attention flags
# (plain data and lock-free atomics), the CP437 table and its pure lookup,
# and what the terminal owes (the pacing's plain data) and how long an
# answer may take (arithmetic on that data, clamped); the milliseconds'
# clock (clock_gettime and arithmetic); the replies' parser and the final
# screen's formatting (pure functions on memory, whose own object a test
# holds to this list too).

# One line a name, to be matched whole.
allowed=$(printf '%s\n' $safe $spelled console::internal::Screen console::internal::Attention \
  console::cp437::ToUnicode "console::cp437::Ascii(unsigned char)" \
  console::tty::pacing::Flight "console::tty::pacing::Now()" "console::tty::ClockMs()" "console::tty::MsLater(int)" \
  "console::tty::MsUntil(int)")

bad=0
while IFS= read -r name; do
  [ -n "$name" ] || continue
  grep -qxF -- "$name" <<<"$allowed" && continue
  # The parser of the terminal's replies: pure functions on bytes.
  [[ "$name" == "console::tty::reply::"* || "$name" == "console::tty::final::"* ]] && continue
  # A sanitizer build's own instrumentation.
  [[ "$name" == __asan_* || "$name" == __ubsan_* ]] && continue
  echo "not async-signal-safe: $name"
  bad=1
done < <(nm -u "$object" | awk '{ print $NF }' | c++filt)
[ "$bad" -eq 0 ] && echo "$want: every call async-signal-safe"
exit "$bad"
