/*
 * Runs the bench test as one straight sequence, from the search for the device through the data
 * bus test to the loopback sweeps, and leaves through ExitProgram. Each stage records what it
 * finds in Found as it goes, so the summary has results however early the run ends. Prompts leave
 * their key in the buffer, and the next stage's first TakeKey picks it up.
 */
#include <cstdint>

#include "console/console.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"

namespace devtest {

const char Usage[] =
    "The QJX's bench test on an 80x25 text screen that a 45x24 terminal shows\n"
    "whole (devtest-sim: on a simulated QJX with its loopback cable): finds the\n"
    "device on 0x378, 0x278 or 0x3BC, tests its byte path with all 256 values,\n"
    "and runs two loopback sweeps (cable from the analog output to the analog\n"
    "input), each PASSED or FAILED by its tolerance.\n"
    "\n"
    "Keys: any key goes on to the next stage, ESC during a test ends it, Ctrl-C\n"
    "ends at once, Ctrl-Z stops it (fg brings it back). At the end, one line on\n"
    "standard error for each stage that ran says what it found.\n"
    "\n"
    "Exit codes: 0 at the end or after ESC, whatever the results; 1 when no\n"
    "device answered or the port stopped answering; 2 when standard input and\n"
    "output are not one usable terminal, or for an argument it does not take;\n"
    "255 after Ctrl-C; 128 + n when ended by signal n.\n"
    "\n"
    "It takes no other arguments. See devtest(1).\n";

namespace internal {

// Filled by the stages as they run (the sweeps in loopback.cpp), read by
// the summary.
Results Found;

namespace {

// Wider than a byte so that the loop can end: it stops at 256, which a std::uint8_t would wrap to
// 0.
unsigned StepValue;
std::uint8_t ReadBack;
bool BusFailed;

}  // namespace

int TakeKey() {
  // -1 stays apart from code 0, which a sweep's hold takes as the first half of an extended key.
  if (!console::KeyWaiting()) return -1;
  const std::uint8_t code = console::ReadKeyCode();
  if (code == console::Esc) console::ExitProgram(0);
  return code;
}

void EscapeCheck() { TakeKey(); }

void ContinuePrompt() {
  console::WriteText("Press any key to continue...");
  console::WriteLine();
  console::WaitKey();
}

void DataBusTest() {
  // Begun as its title shows: a Ctrl-C acts at the end of that write.
  Found.busBegun = true;
  console::WriteText("Testing data bus on QJX...");
  console::WriteLine();
  BusFailed = false;
  BusResult& bus = Found.bus;
  for (StepValue = 0; StepValue <= 255; ++StepValue) {
    devlink::WriteDeviceByte(static_cast<std::uint8_t>(StepValue));
    ReadBack = devlink::ReadDeviceByte();
    ++bus.tested;
    if (ReadBack != StepValue) {
      BusFailed = true;
      // Only the first mismatch is kept. With data bit 0 stuck low, value 1 reads back 0:
      // firstWrote is 1, firstRead 0, and wrong ends at 128.
      if (bus.wrong++ == 0) {
        bus.firstWrote = static_cast<std::uint8_t>(StepValue);
        bus.firstRead = ReadBack;
      }
    }
    // The first pass takes the prompt's key, so ESC there ends the run with one value tested.
    EscapeCheck();
  }
  console::WriteText("Data Port ");
  console::WriteText(BusFailed ? "FAILED" : "PASSED");
  console::WriteLine();
}

}  // namespace internal

void RunDevTest() {
  using namespace console;
  using namespace internal;
  Found = Results();
  SetTextMode(Mode80);
  ClearScreen();
  SetTextColor(7);
  WriteText("Searching all ports for QJX...     ");
  WriteLine();
  WriteLine();
  devlink::FindDevice();
  // Found.base is still 0 here, which makes the summary leave out its lines.
  if (devlink::PortBase == 0) {
    WriteText("QJX not found. Exiting...");
    WriteLine();
    ExitProgram(1);
  }
  Found.base = devlink::PortBase;
  WriteText("QJX detected at address ");
  WriteInt(devlink::PortBase, 0);
  WriteLine();
  ContinuePrompt();
  ClearScreen();
  DataBusTest();
  // The first sweep discards this key before it waits for its own.
  ContinuePrompt();
  LoopbackTest();
  ClearScreen();
  ExitProgram(0);
}

}  // namespace devtest
