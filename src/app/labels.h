#pragma once
// The program's labels as byte strings of glyph code pairs (left half first) and plain
// characters. Each is drawn with an attribute that selects the font block holding its
// pairs: bit 3 set for block 0, clear for block 1.

#include <string_view>

namespace app::labels {

// 硬盘扇区工具: 硬盘 and 工具 from block 1, 扇区 from block 0 (its four cells at 0x7C).
inline constexpr std::string_view kTitle = "\xCD\x8D\xCE\x8E\xDE\x9E\xDF\x9F\xCF\x8F\xD0\x90";
// 程序: in block 0.
inline constexpr std::string_view kProgramLabel = "\xC8\x88\xC9\x89:";
// 本小组出品2026 in block 1: fourteen cells.
inline constexpr std::string_view kCreditLine = "\xD1\x91\xD2\x92\xD3\x93\xD4\x94\xD5\x95" "2026";

}  // namespace app::labels
