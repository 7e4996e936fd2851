#pragma once
// Number texts and the two rounding rules every screen uses.

#include <cstdint>
#include <string>
#include <string_view>

namespace txtmode {

enum class Precision { Single, Double };

// A blank (or the minus sign) and the digits: 7 significant digits in single precision,
// 16 in double; single-precision values from 10^7 on in exponent form.
std::string NumberText(double value, Precision precision);
// NumberText without its leading blank, as most screens show a value.
std::string NumberTextNoBlank(double value, Precision precision);
// Upper-case hexadecimal without leading zeros; negatives as eight two's-complement digits.
std::string HexText(double value);
// The number at the start of a text: decimal, &H hexadecimal, &O or & octal; 0 for none.
double TextToNumber(std::string_view text);

// Nearest, ties to even, saturated to the type's range (NaN gives 0).
int16_t RoundToInt16(double value);
int32_t RoundToInt32(double value);
int64_t RoundToInt64(double value);
// Toward minus infinity.
double Floor(double value);

}  // namespace txtmode
