// The device's bench test: search, data bus test, two loopback sweeps.
#pragma once

namespace devtest {

// The whole program; ends through ExitProgram.
[[noreturn]] void RunDevTest();

}  // namespace devtest
