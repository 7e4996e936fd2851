#pragma once
// The BIOS keyboard buffer and the keyboard controller's data port 60h.

#include <cstddef>
#include <cstdint>
#include <deque>

namespace pc {

inline constexpr uint8_t kScanEnter = 0x1C;
inline constexpr uint8_t kScanEnterReleased = 0x9C;
inline constexpr uint8_t kScanEsc = 0x01;
inline constexpr uint8_t kScanBackspace = 0x0E;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanPgUp = 73;
inline constexpr uint8_t kScanPgDn = 81;
inline constexpr uint8_t kScanDel = 83;

struct KeyStroke {
  uint8_t ascii = 0;  // 0 for an extended key
  uint8_t scan = 0;
  bool operator==(const KeyStroke&) const = default;
};

class Keyboard {
 public:
  // The BIOS buffer holds 15 keystrokes; a key typed into a full buffer is refused, and a
  // host keeps it until the program has made room.
  static constexpr size_t kCapacity = 15;

  bool Push(KeyStroke k);
  bool Empty() const { return buffer_.empty(); }
  bool Full() const { return buffer_.size() >= kCapacity; }
  size_t Size() const { return buffer_.size(); }
  const KeyStroke& Front() const { return buffer_.front(); }
  KeyStroke Pop();

  uint8_t Port60() const { return port60_; }
  void SetPort60(uint8_t scan) { port60_ = scan; }

 private:
  std::deque<KeyStroke> buffer_;
  uint8_t port60_ = kScanEnterReleased;
};

}  // namespace pc
