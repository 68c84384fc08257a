// The live voltmeter: a reading per pass, the extremes with their times,
// average and true RMS over blocks of 251 readings, on a 40-column screen.
#pragma once

namespace voltmeter {

// What --help says after the usage line, for both of its programs.
extern const char Usage[];

// The whole program; ends through ExitProgram.
[[noreturn]] void RunVoltmeter();

}  // namespace voltmeter
