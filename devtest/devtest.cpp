#include <cstdint>

#include "console/console.h"
#include "devlink/devlink.h"
#include "devtest/internal.h"

namespace devtest {
namespace {

unsigned StepValue;
std::uint8_t ReadBack;
bool BusFailed;

}  // namespace

int TakeKey() {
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
  console::WriteText("Testing data bus on QJX...");
  console::WriteLine();
  BusFailed = false;
  for (StepValue = 0; StepValue <= 255; ++StepValue) {
    devlink::WriteDeviceByte(static_cast<std::uint8_t>(StepValue));
    ReadBack = devlink::ReadDeviceByte();
    if (ReadBack != StepValue) BusFailed = true;
    EscapeCheck();
  }
  console::WriteText("Data Port ");
  console::WriteText(BusFailed ? "FAILED" : "PASSED");
  console::WriteLine();
}

void RunDevTest() {
  using namespace console;
  SetTextMode(Mode80);
  ClearScreen();
  SetTextColor(7);
  WriteText("Searching all ports for QJX...     ");
  WriteLine();
  WriteLine();
  devlink::FindDevice();
  if (devlink::PortBase == 0) {
    WriteText("QJX not found. Exiting...");
    WriteLine();
    ExitProgram(1);
  }
  WriteText("QJX detected at address ");
  WriteInt(devlink::PortBase, 0);
  WriteLine();
  ContinuePrompt();
  ClearScreen();
  DataBusTest();
  ContinuePrompt();
  LoopbackTest();
  ClearScreen();
  ExitProgram(0);
}

}  // namespace devtest
