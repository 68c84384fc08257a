// A pseudo-terminal of a given size, both sides open for as long as it
// lives: the key tests run ncurses on its terminal side, the benchmarks
// their programs.
#pragma once

#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace support {

class PtyPair {
 public:
  PtyPair(int rows, int columns) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) master_ = slave_ = -1;
  }
  ~PtyPair() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0; }
  // The terminal's side: what the program wrote is read here, and keys
  // typed are written here.
  int Master() const { return master_; }
  // The program's side.
  int Slave() const { return slave_; }

 private:
  int master_ = -1, slave_ = -1;
};

}  // namespace support
