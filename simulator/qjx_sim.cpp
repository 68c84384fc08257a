/*
 * Models the device as state driven by register accesses: Write compares old and new line levels
 * and acts on their edges, Read builds a byte from the state that results. Serial bits enter
 * shift_ on rising Clock edges, and from there the byte is latched to the output or echoed on the
 * status lines, four bits at a time. A falling Convert edge samples the input at once, but the
 * code appears only when a later status read finds the conversion done. Without real time, the
 * access count is also the signal's clock.
 */
#include "simulator/qjx_sim.h"

#include <algorithm>
#include <cmath>

#include "devlink/devlink.h"
#include "devlink/wire.h"

namespace sim {
namespace {

using namespace devlink::wire;
using devlink::FullScale;

constexpr double Pi = 3.14159265358979323846;

double Step(bool wide) { return FullScale(wide) / CodeSteps; }

}  // namespace

// The seed is used only here; changing it later through Settings() does not restart the noise.
Qjx::Qjx(const Options& options) : options_(options), random_(options.seed) {}

double Qjx::Now() const {
  if (options_.realTime)
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  return static_cast<double>(accesses_) * options_.accessMicros * 1e-6;
}

bool Qjx::Present() const {
  // Read and Write count the access before asking, so with vanishAfter 5 the fifth access still
  // works and the sixth finds nothing. A negative value turns this off.
  return options_.faults.vanishAfter < 0 || accesses_ <= options_.faults.vanishAfter;
}

bool Qjx::Powered() const { return (data_ & Power) == Power && Present(); }

// The range line is STROBE, which the port inverts: register bit clear
// drives the pin high, which selects the wide range.
bool Qjx::WideRange() const { return (control_ & Narrow) == 0; }

// The shift register holds the first bit clocked in at its top stage (7),
// the last at stage 0; each stage is wired to the byte's bit that the
// host sends at that place.
std::uint8_t Qjx::ClockedByte() const {
  std::uint8_t value = 0;
  for (int stage = 0; stage < 8; ++stage)
    if (shift_ & (1u << stage)) value |= ShiftOrder[7 - stage];
  return value;
}

// Two's complement: 0x7F is 127, 0x80 is -128 and 0xFF is -1.
int Qjx::OutputCount(std::uint8_t code) { return code < 0x80 ? code : code - 256; }

double Qjx::OutputVolts() const { return OutputCount(outputCode_) * Step(WideRange()); }

// Noise draws advance the random sequence, so an extra call between conversions changes what later
// ones see. A scripted input returns early and gets neither ripple nor noise.
double Qjx::InputVolts() {
  if (options_.scripted) return options_.scripted(conversions_);
  const Signal& s = options_.input;
  const double t = Now();
  double v = s.offset;
  switch (s.kind) {
    case Source::Loopback:
      v += OutputVolts();  // the offset is the cable's error
      break;
    case Source::Dc:
      break;
    case Source::Sine:
      v += s.amplitude * std::sin(2.0 * Pi * s.frequency * t);
      break;
    case Source::Triangle: {
      const double phase = s.frequency * t - std::floor(s.frequency * t);
      // Phase 0 gives -1, 0.25 gives 0, 0.5 gives +1 and 0.75 gives 0 again, so the wave starts at
      // its negative peak.
      v += s.amplitude * (phase < 0.5 ? 4.0 * phase - 1.0 : 3.0 - 4.0 * phase);
      break;
    }
    case Source::Noise:
      v += s.amplitude * gauss_(random_);
      break;
  }
  if (s.ripple != 0.0) v += s.ripple * std::sin(2.0 * Pi * s.rippleFrequency * t);
  if (options_.noise > 0.0) {
    double n = options_.noise * gauss_(random_);
    if (options_.noiseLimit > 0.0) n = std::clamp(n, -options_.noiseLimit, options_.noiseLimit);
    v += n;
  }
  return v;
}

std::uint8_t Qjx::CodeForVolts(double volts, bool wide) {
  // The readings the codes give are the counts -128..-2, 0..125 and 127.
  const double x = volts / Step(wide);
  int count;
  // Written as a negation so that NaN also lands here and never reaches lround.
  if (!(x > -128.0)) {
    count = -128;
  } else if (x >= 127.0) {
    count = 127;
  } else {
    count = static_cast<int>(std::lround(x));
    // No reading exists for -1 or 126, so these go to the nearer neighbour: -0.8 becomes 0 and
    // -1.2 becomes -2. Exact ties go outward, -1.0 to -2 and 126.0 to 127.
    if (count == -1) count = x > -1.0 ? 0 : -2;
    if (count == 126) count = x < 126.0 ? 125 : 127;
  }
  if (count == -128) return 0x80;
  // Codes sit one above the two's complement of their count: -2 gives 0xFF, 0 gives 0x01, 125
  // gives 0x7E. The two end codes are the exceptions.
  if (count < 0) return static_cast<std::uint8_t>(count + 257);
  if (count == 127) return 0x7F;
  return static_cast<std::uint8_t>(count + 1);
}

void Qjx::StartConversion() {
  // Counted before sampling, so a scripted input sees 1 for the first conversion. Input and range
  // are both fixed at this moment; later changes do not touch the pending code.
  ++conversions_;
  pendingCode_ = CodeForVolts(InputVolts(), WideRange());
  converting_ = true;
  readsLeft_ = options_.conversionReads;
  conversionEnd_ = Now() + options_.conversionMicros * 1e-6;
}

bool Qjx::ConversionDone() {
  if (!converting_) return true;
  if (options_.faults.endlessConversion) return false;
  // With conversionReads at 2, two status reads report busy and the third completes; at 0 the
  // first one does.
  const bool done = options_.realTime ? Now() >= conversionEnd_ : readsLeft_-- <= 0;
  if (done) {
    converting_ = false;
    adcCode_ = pendingCode_;
  }
  return done;
}

// The byte on the status lines: the one clocked in while the conversion
// start line is high, the converter's code while it is low.
std::uint8_t Qjx::Presented() {
  if ((data_ & Convert) == 0) return adcCode_;
  const std::uint8_t byte = ClockedByte();
  if (options_.faults.neverEchoes) return static_cast<std::uint8_t>(~byte);
  const Faults& f = options_.faults;
  // The default -1 matches no byte, as a byte compares as 0 to 255.
  if (f.wrongByte == byte || f.alsoWrongByte == byte) return byte ^ 0x01;
  return byte;
}

Qjx::StatusLines Qjx::Presenting(std::uint8_t b, bool second, bool error) {
  const Group& g = second ? Second : First;
  return {(b & g.busy) != 0, (b & g.ack) != 0, (b & g.paperEnd) != 0, (b & g.select) != 0, error};
}

std::uint8_t Qjx::StatusRegister(const StatusLines& l) {
  return static_cast<std::uint8_t>((l.busy ? 0 : Busy) | (l.ack ? Ack : 0) |
                                   (l.paperEnd ? PaperEnd : 0) | (l.select ? Select : 0) |
                                   (l.error ? Converting : 0) | NoLines);
}

std::uint8_t Qjx::Status() {
  // Pin levels; a line nobody drives floats high.
  StatusLines lines{true, true, true, true, true};
  if (Powered()) {
    // Must run before Presented(): it moves the finished code into adcCode_, and the read that
    // ends the conversion already shows that code.
    const bool converting = !ConversionDone();
    lines = Presenting(Presented(), (data_ & Serial) != 0, converting || (data_ & Convert) != 0);
  }
  // Indexed by status register bit; the range check below keeps the null entries from being
  // followed. A stuck line overrides the level even when the device is unpowered.
  bool* byBit[8] = {nullptr,       nullptr,         nullptr,    &lines.error,
                    &lines.select, &lines.paperEnd, &lines.ack, &lines.busy};
  const Faults& f = options_.faults;
  if (f.stuckStatusBit >= 3 && f.stuckStatusBit <= 7) *byBit[f.stuckStatusBit] = f.stuckHigh;
  return StatusRegister(lines);
}

std::uint8_t Qjx::Read(int offset) {
  ++accesses_;
  switch (offset) {
    case Register::Data:
      return data_;
    case Register::Status:
      return Status();
    default:
      return control_;
  }
}

void Qjx::Write(int offset, std::uint8_t value) {
  ++accesses_;
  if (offset == Register::Data) {
    // Taken before data_ changes, since Powered() looks at data_. Edges in the very write that
    // switches power on or off are ignored.
    const bool wasPowered = Powered();
    const std::uint8_t old = data_;
    data_ = value;
    if (!wasPowered || !Powered()) return;
    if (!(old & Latch) && (value & Latch)) {
      outputCode_ = ClockedByte();
      ++latches_;
    }
    // Comes after the latch, so one write that raises Latch and drops Convert converts the new
    // output voltage in loopback.
    if ((old & Convert) && !(value & Convert)) StartConversion();
  } else if (offset == Register::Control) {
    const std::uint8_t old = control_;
    control_ = value;
    // The bit is taken from the data register as it stands, so the host must set Serial before
    // raising Clock. A ninth clock pushes the first bit out.
    if (Powered() && !(old & Clock) && (value & Clock))
      shift_ = static_cast<std::uint8_t>((shift_ << 1) | ((data_ & Serial) ? 1 : 0));
  }
}

}  // namespace sim
