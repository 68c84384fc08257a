// The lines devtest leaves on standard error: what each stage found, in
// the numbers its screen showed.
#include <unistd.h>

#include <cstdio>

#include "console/arguments.h"
#include "console/format.h"
#include "devtest/internal.h"

namespace devtest::internal {
namespace {

// As the rows show it.
std::string Volts(double value) {
  char text[console::format::RealChars];
  return std::string(text, console::format::Real(value, 4, text)) + " V";
}

std::string Hex(unsigned value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string Count(int count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string BusLine(const BusResult& bus) {
  const std::string first =
      " (first: wrote " + Hex(bus.firstWrote, 2) + ", read " + Hex(bus.firstRead, 2) + ")";
  if (bus.tested == 0) return "data port: ended before its first value";
  if (bus.tested < 256) {
    return "data port: ended after " + std::to_string(bus.tested) + " of 256 values, " +
           std::to_string(bus.wrong) + " read back wrong" + (bus.wrong > 0 ? first : "");
  }
  if (bus.wrong == 0) return "data port PASSED: all 256 values read back";
  return "data port FAILED: " + std::to_string(bus.wrong) + " of 256 values read back wrong" +
         first;
}

// A verdict, as the data port's, for a sweep that ran to its end:
// FAILED when any row was beyond the tolerance.
std::string SweepLine(const SweepResult& result) {
  char tolerance[16];
  std::snprintf(tolerance, sizeof tolerance, "%g V", result.sweep->tolerance);
  std::string line = std::string("sweep ") + result.sweep->name;
  if (result.rows == 0) return line + ": ended before its first row";
  if (result.rows == 256)
    line += result.beyond == 0
                ? " PASSED: all 256 rows within "
                : " FAILED: " + std::to_string(result.beyond) + " of 256 rows beyond ";
  else
    line += ": ended after " + std::to_string(result.rows) + " of 256 rows, " +
            (result.beyond == 0 ? std::string("all within ")
                                : Count(result.beyond, "row") + " beyond ");
  return line + tolerance + " (largest error " + Volts(result.largestError) + " at " +
         Volts(result.largestSet) + ", read " + Volts(result.largestRead) + ")";
}

}  // namespace

std::vector<std::string> SummaryLines(const Results& results, const std::string& where) {
  std::vector<std::string> lines;
  if (results.base == 0) return lines;  // the port's hint says why
  lines.push_back("QJX at " + Hex(results.base, 3) + " (" + std::to_string(results.base) + ") on " +
                  where);
  if (results.busBegun) lines.push_back(BusLine(results.bus));
  for (const SweepResult& sweep : results.sweeps)
    if (sweep.sweep != nullptr) lines.push_back(SweepLine(sweep));
  return lines;
}

}  // namespace devtest::internal

namespace devtest {

void PrintSummary(const std::string& where) {
  std::string text;
  for (const std::string& line : internal::SummaryLines(internal::Found, where))
    text += std::string(program_invocation_short_name) + ": " + line + "\n";
  // Whole: a signal that comes while standard error is slow must not cost a line.
  console::Say(STDERR_FILENO, text);
}

}  // namespace devtest
