#include "console/format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace console::format {
namespace {

std::size_t Digits(std::uint64_t v, char* out) {
  char tmp[20];
  std::size_t n = 0;
  do {
    tmp[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (std::size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  return n;
}

constexpr double Pow10[] = {1, 10, 100, 1000, 10000};

// Rounding half away from zero on the exact value of x * 10^d, with
// double alone: fma gives the product's exact error, and below 2^52 the
// distance of the rounded product from the tie is a multiple of its ulp,
// so only an exact tie lets the error decide. This is the path every
// reading of the programs takes.
bool FastReal(double magnitude, int decimals, char* out, std::size_t& n) {
  if (decimals > 4) return false;
  const double scale = Pow10[decimals];
  const double product = magnitude * scale;
  if (!(product < 4503599627370496.0)) return false;  // 2^52
  const double error = std::fma(magnitude, scale, -product);
  const double whole = std::floor(product);
  const double aboveTie = (product - whole) - 0.5;
  const auto scaled = static_cast<std::uint64_t>(whole) +
                      (aboveTie > 0.0 || (aboveTie == 0.0 && error >= 0.0) ? 1u : 0u);
  const auto unit = static_cast<std::uint64_t>(scale);
  n += Digits(scaled / unit, out + n);
  if (decimals > 0) {
    out[n++] = '.';
    std::uint64_t frac = scaled % unit;
    for (int i = decimals - 1; i >= 0; --i) {
      out[n + static_cast<std::size_t>(i)] = static_cast<char>('0' + frac % 10);
      frac /= 10;
    }
    n += static_cast<std::size_t>(decimals);
  }
  return true;
}

}  // namespace

// Any other value: glibc prints a double's exact decimal expansion (at most
// 1074 fraction digits), and half away from zero then only needs the first
// dropped digit.
void ExactReal(double magnitude, int decimals, char* out, std::size_t& n) {
  char exact[1 + 309 + 1 + 1074 + 8];
  const int len = std::snprintf(exact, sizeof exact, "%.1074f", magnitude);
  // The point is whatever the C locale's is; it ends the digits.
  std::size_t intLen = 0;
  while (exact[intLen] >= '0' && exact[intLen] <= '9') ++intLen;
  const char* point = exact + intLen;
  const char* frac = point + 1;
  const std::size_t fracLen = static_cast<std::size_t>(len) - intLen - 1;

  // digits = integer part followed by the kept decimals, with one spare
  // place in front for a carry.
  char digits[1 + 309 + MaxField];
  std::size_t d = 0;
  digits[d++] = '0';
  std::memcpy(digits + d, exact, intLen);
  d += intLen;
  for (int i = 0; i < decimals; ++i)
    digits[d++] = static_cast<std::size_t>(i) < fracLen ? frac[i] : '0';
  const bool up = static_cast<std::size_t>(decimals) < fracLen && frac[decimals] >= '5';
  if (up) {
    std::size_t i = d;
    while (i-- > 0) {
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
    }
  }
  std::size_t intDigits = intLen + 1;
  std::size_t first = 0;
  while (first + 1 < intDigits && digits[first] == '0') ++first;
  intDigits -= first;
  std::memcpy(out + n, digits + first, intDigits);
  n += intDigits;
  if (decimals > 0) {
    out[n++] = '.';
    std::memcpy(out + n, digits + first + intDigits, static_cast<std::size_t>(decimals));
    n += static_cast<std::size_t>(decimals);
  }
}

std::size_t Int(long value, char* out) {
  std::size_t n = 0;
  auto magnitude = static_cast<std::uint64_t>(value);
  if (value < 0) {
    out[n++] = '-';
    magnitude = 0 - magnitude;
  }
  return n + Digits(magnitude, out + n);
}

std::size_t Real(double value, int decimals, char* out) {
  if (decimals < 0) decimals = 0;
  if (decimals > MaxField) decimals = MaxField;
  std::size_t n = 0;
  if (value < 0) out[n++] = '-';
  if (std::isnan(value)) {
    std::memcpy(out + n, "NaN", 3);
    return n + 3;
  }
  const double magnitude = std::fabs(value);
  if (std::isinf(magnitude)) {
    std::memcpy(out + n, "Inf", 3);
    return n + 3;
  }
  if (!FastReal(magnitude, decimals, out, n)) ExactReal(magnitude, decimals, out, n);
  return n;
}

}  // namespace console::format
