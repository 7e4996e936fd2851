/*
 * Converts doubles to the texts screens show and reads numbers back out of text. NumberText does
 * the decimal formatting and NumberTextNoBlank trims its result, while HexText first rounds
 * through RoundToInt64. TextToNumber reports no errors: text without a number gives 0, and a value
 * too large for a double gives the largest finite one.
 */
#include "txtmode/numbers.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/fpu.h"

namespace txtmode {

namespace {

// Takes the lowest four bits each time and puts their digit in front, so 500 builds 4, F4, 1F4.
// The test comes last so that zero still gives one digit.
std::string Hex(uint64_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), kDigits[v & 0xF]);
    v >>= 4;
  } while (v != 0);
  return out;
}

}  // namespace

int16_t RoundToInt16(double value) {
  return base::RoundToInteger<int16_t>(value);
}
int32_t RoundToInt32(double value) {
  return base::RoundToInteger<int32_t>(value);
}
int64_t RoundToInt64(double value) {
  return base::RoundToInteger<int64_t>(value);
}
double Floor(double value) {
  return std::floor(value);
}

std::string NumberText(double value, Precision precision) {
  const bool single = precision == Precision::Single;
  const int significant = single ? 7 : 16;
  if (std::isnan(value)) value = 0;
  // Never infinity on a screen: the largest finite value of the precision stands in.
  const double largest = single ? FLT_MAX : DBL_MAX;
  if (value > largest) value = largest;
  if (value < -largest) value = -largest;
  // Narrowed only after the clamp, since a double beyond float's range has no defined conversion.
  // A tiny value can become zero here, so the sign is chosen afterwards and -1E-50 shows as a
  // plain 0.
  if (single) value = static_cast<float>(value);

  std::string out = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(value);
  if (magnitude == 0) {
    out.push_back('0');
    return out;
  }

  // The rounded digits and the decimal exponent of the first one.
  char buf[64];
  // Rounding happens here, before the layout is chosen, so a carry is already in the exponent:
  // 9.99999999 in single precision gives 1.000000e+01 and shows as 10.
  std::snprintf(buf, sizeof buf, "%.*e", significant - 1, magnitude);
  std::string digits(1, buf[0]);
  const char* p = buf + 1;
  if (*p == '.') {
    for (++p; *p >= '0' && *p <= '9'; ++p) digits.push_back(*p);
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  // Exponents from -2 up to significant - 1 are written out in full: 0.05 gives .05, but 0.001
  // gives 1E-03.
  if (exponent >= significant || exponent < -2) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    out.append(e);
  } else if (exponent < 0) {
    out.push_back('.');
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits);
  } else {
    // Digits before the point. For 1234.5 the digits 12345 split after four; for 1200 the trimmed
    // digits 12 get two zeros back.
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) {
      out.append(digits);
      out.append(whole - digits.size(), '0');
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole, std::string::npos);
    }
  }
  return out;
}

std::string NumberTextNoBlank(double value, Precision precision) {
  std::string s = NumberText(value, precision);
  if (!s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

std::string HexText(double value) {
  const int64_t v = RoundToInt64(value);
  if (v >= 0) return Hex(static_cast<uint64_t>(v));
  // Casting to 32 bits keeps -1 at FFFFFFFF. Values below the 32-bit range need all sixteen
  // digits.
  if (v >= std::numeric_limits<int32_t>::min()) return Hex(static_cast<uint32_t>(v));
  return Hex(static_cast<uint64_t>(v));
}

double TextToNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
  // Reading past the end gives a zero character, which matches no test below, so looking ahead
  // needs no bounds checks.
  auto at = [&](size_t k) { return k < text.size() ? text[k] : '\0'; };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };

  if (at(i) == '&') {
    int base = 0;
    if (at(i + 1) == 'H' || at(i + 1) == 'h') {
      base = 16;
      i += 2;
    } else if (at(i + 1) == 'O' || at(i + 1) == 'o') {
      base = 8;
      i += 2;
    } else if (isDigit(at(i + 1))) {
      base = 8;
      i += 1;
    } else {
      return 0;
    }
    double v = 0;
    for (;; ++i) {
      const char c = at(i);
      int d = -1;
      if (isDigit(c)) d = c - '0';
      if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (d < 0 || d >= base) break;
      v = v * base + d;
      if (v > DBL_MAX) v = DBL_MAX;  // inf * base stays inf; clamp every step
    }
    return v;
  }

  // The sign is kept apart because from_chars accepts no leading plus.
  bool negative = false;
  if (at(i) == '+' || at(i) == '-') {
    negative = at(i) == '-';
    ++i;
  }
  std::string mantissa;
  bool anyDigit = false;
  int leadingPlaces = 0;  // digits before the point after leading zeros
  bool seenNonZero = false;
  for (; isDigit(at(i)); ++i) {
    anyDigit = true;
    if (at(i) != '0') seenNonZero = true;
    if (seenNonZero) ++leadingPlaces;
    mantissa.push_back(at(i));
  }
  int zerosAfterPoint = 0;
  if (at(i) == '.') {
    mantissa.push_back('.');
    for (++i; isDigit(at(i)); ++i) {
      anyDigit = true;
      if (!seenNonZero && at(i) == '0') ++zerosAfterPoint;
      if (at(i) != '0') seenNonZero = true;
      mantissa.push_back(at(i));
    }
  }
  // Past this point there is a significant digit, which the out-of-range case relies on. Minus
  // zero also comes back as plain 0.
  if (!anyDigit || !seenNonZero) return 0;

  long exponent = 0;
  // E belongs to the number only when a digit follows, with or without a sign; 12E reads as 12.
  if ((at(i) == 'E' || at(i) == 'e') &&
      (isDigit(at(i + 1)) || ((at(i + 1) == '+' || at(i + 1) == '-') && isDigit(at(i + 2))))) {
    ++i;
    bool expNegative = false;
    if (at(i) == '+' || at(i) == '-') {
      expNegative = at(i) == '-';
      ++i;
    }
    for (; isDigit(at(i)); ++i) {
      // Further digits are dropped once the exponent reaches 100000, so it stays below a million
      // and cannot overflow, yet is still far outside a double's range.
      if (exponent < 100000) exponent = exponent * 10 + (at(i) - '0');
    }
    if (expNegative) exponent = -exponent;
  }

  const std::string number = mantissa + "e" + std::to_string(exponent);
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a double: the place of the first significant digit says
    // which.
    const long place = leadingPlaces > 0 ? leadingPlaces + exponent : exponent - zerosAfterPoint;
    // from_chars reports overflow and underflow alike. 123E400 has place 3 + 400 = 403 and gives
    // DBL_MAX; 0.001E-400 has place -400 - 2 = -402 and gives 0.
    v = place > 0 ? DBL_MAX : 0.0;
  } else if (ec != std::errc()) {
    v = 0;
  }
  if (std::isinf(v)) v = DBL_MAX;
  return negative ? -v : v;
}

}  // namespace txtmode
