// Taking keys, shared by the test stages.
#pragma once

namespace devtest {

// Takes one waiting key code and returns it, or -1 when none waits; ESC
// ends the program with exit code 0.
int TakeKey();

}  // namespace devtest
