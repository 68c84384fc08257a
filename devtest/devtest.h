// The device's bench test: search, data bus test, two loopback sweeps.
#pragma once

#include <string>

namespace devtest {

// What --help says after the usage line, for both of its programs.
extern const char Usage[];

// The whole program; ends through ExitProgram.
[[noreturn]] void RunDevTest();

// For the programs' mains, at the end (after the terminal is put back):
// one line on standard error for each stage that ran, however the run
// ended, so that a result that scrolled away or was cleared is still
// read. where names what serves the device's port.
void PrintSummary(const std::string& where);

}  // namespace devtest
