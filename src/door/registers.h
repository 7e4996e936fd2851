/*
 * Keeps ten 16-bit registers as plain words and derives the byte halves and two flag bits from
 * them by shifting and masking, so a word and its halves cannot disagree.
 */
#pragma once
// The register block handed to an interrupt service and read back after it.

#include <cstdint>

namespace pc {

inline constexpr uint16_t kCarryFlag = 0x0001;
inline constexpr uint16_t kZeroFlag = 0x0040;

struct RegisterArray {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0, flags = 0, ds = 0, es = 0;

  uint8_t Ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t Al() const { return static_cast<uint8_t>(ax); }
  uint8_t Bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t Bl() const { return static_cast<uint8_t>(bx); }
  uint8_t Ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t Cl() const { return static_cast<uint8_t>(cx); }
  uint8_t Dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t Dl() const { return static_cast<uint8_t>(dx); }
  // Only the named half changes: with ax = 1234h, SetAh(56h) gives 5634h and SetAl(56h) gives
  // 1256h.
  void SetAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void SetAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  bool Carry() const { return (flags & kCarryFlag) != 0; }
  // Changes bit 0 alone, so a zero flag that is already set survives.
  void SetCarry(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kCarryFlag) : (flags & ~kCarryFlag));
  }
  bool Zero() const { return (flags & kZeroFlag) != 0; }
  void SetZero(bool on) {
    flags = static_cast<uint16_t>(on ? (flags | kZeroFlag) : (flags & ~kZeroFlag));
  }
  bool operator==(const RegisterArray&) const = default;
};

}  // namespace pc
