// The device's bench test: search, data bus test, two loopback sweeps.
#pragma once

namespace devtest {

// What --help says after the usage line, for both of its programs.
extern const char Usage[];

// The whole program; ends through ExitProgram.
[[noreturn]] void RunDevTest();

}  // namespace devtest
