// A simulated QJX at the level of the parallel port's lines: what the
// device does with the data and control lines it sees and what it puts on
// the status lines. A stand-in where no device is at hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>

namespace sim {

// What drives the analog input.
enum class Source { Loopback, Dc, Sine, Triangle, Noise };

struct Signal {
  Source kind = Source::Loopback;  // the cable from the output to the input
  double amplitude = 0.0;          // volts (peak); for Noise the standard deviation
  double offset = 0.0;             // volts; with Loopback an error of the cable
  double frequency = 0.0;          // hertz
  double ripple = 0.0;             // volts (peak) of a sine added on top
  double rippleFrequency = 50.0;   // hertz
};

struct Faults {
  bool neverEchoes = false;  // presents the complement of the byte clocked in
  int wrongByte = -1;        // this byte value is presented with bit 0 flipped
  int alsoWrongByte = -1;    // and this one too
  int stuckStatusBit = -1;   // status register bit 3..7 whose line is stuck
  bool stuckHigh = false;    // the stuck line's pin level
  bool endlessConversion = false;
  long vanishAfter = -1;  // accesses after which the device is unplugged
};

struct Options {
  Signal input;
  // Where set, the input of each conversion (numbered from 1) instead.
  std::function<double(long conversion)> scripted;
  double noise = 0.0;  // volts, standard deviation, added to the input
  // Where set, volts beyond which no noise sample goes (clipped there), as
  // an input stage of bounded bandwidth keeps it.
  double noiseLimit = 0.0;
  std::uint32_t seed = 1;
  // Conversion time: the number of status reads that still show it busy,
  // or, with realTime, conversionMicros of wall-clock time.
  int conversionReads = 0;
  bool realTime = false;
  double conversionMicros = 20.0;
  // Without realTime the signal's clock advances this much per access.
  double accessMicros = 1.0;
  Faults faults;
};

class Qjx {
 public:
  explicit Qjx(const Options& options = {});

  // Register accesses at offsets 0 (data), 1 (status), 2 (control).
  std::uint8_t Read(int offset);
  void Write(int offset, std::uint8_t value);

  bool Powered() const;
  bool WideRange() const;            // follows the range line
  std::uint8_t ClockedByte() const;  // the byte in the shift register
  std::uint8_t OutputCode() const { return outputCode_; }
  double OutputVolts() const;
  double InputVolts();
  long Accesses() const { return accesses_; }
  long Conversions() const { return conversions_; }
  long Latches() const { return latches_; }
  Options& Settings() { return options_; }

  // The code the converter gives for an input: the one whose reading is
  // nearest, clipped at the ends of the range.
  static std::uint8_t CodeForVolts(double volts, bool wide);
  // The signed count of an output code: -128..127 steps.
  static int OutputCount(std::uint8_t code);

  // The status lines at pin level, and the status register as the PC
  // reads them (the port inverts BUSY; bits 0-2 read high).
  struct StatusLines {
    bool busy, ack, paperEnd, select, error;
  };
  // The lines of a device presenting byte: the group that data bit 2
  // selects (the second when set) on BUSY, ACK, PAPER END and SELECT.
  static StatusLines Presenting(std::uint8_t byte, bool secondGroup, bool error);
  static std::uint8_t StatusRegister(const StatusLines& lines);

 private:
  double Now() const;
  bool Present() const;
  std::uint8_t Presented();
  std::uint8_t Status();
  void StartConversion();
  bool ConversionDone();

  Options options_;
  std::mt19937 random_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::uint8_t data_ = 0, control_ = 0;
  std::uint8_t shift_ = 0;
  std::uint8_t outputCode_ = 0;
  std::uint8_t adcCode_ = 0xFF, pendingCode_ = 0xFF;
  bool converting_ = false;
  int readsLeft_ = 0;
  double conversionEnd_ = 0.0;
  long accesses_ = 0, conversions_ = 0, latches_ = 0;
};

}  // namespace sim
