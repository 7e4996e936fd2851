#pragma once
// One run of the program on one PC: the door it reaches the machine through, the records
// its parts keep for the whole run and the conventional memory they hold, as the original
// kept its records and buffers in its data segment. main or a test makes one around its
// machine; the program's layers reach it through Current(), so every run (and every test)
// starts from fresh records.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "door/door.h"

namespace program {

class Run {
 public:
  explicit Run(pc::Door& door);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  pc::Door& door() { return door_; }
  std::span<uint8_t> memory() { return memory_; }
  std::span<uint8_t, pc::kTextPageBytes> TextPage() {
    return memory_.subspan<pc::kTextSegment * 16, pc::kTextPageBytes>();
  }

  // The frames long work has been shown (a count that wraps): work that sees it move
  // polls and draws.
  uint16_t BusyFrames() const {
    const uint32_t at = (pc::kBiosDataSegment << 4) + pc::kBdaBusyFrames;
    return static_cast<uint16_t>(memory_[at] | memory_[at + 1] << 8);
  }

  // One per type, value-initialised on first use.
  template <typename T>
  T& Record() {
    std::shared_ptr<void>& slot = records_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Conventional memory that a part of the program keeps for the run: one block per tag,
  // taken from DOS on first use (and again, larger, when more is asked) and given back
  // with the run. nullopt when DOS has no room. align: the segment a multiple of it (in
  // paragraphs; 256 starts a host page).
  std::optional<pc::FarPointer> ResidentBlock(const void* tag, size_t bytes, uint16_t align = 1);

 private:
  struct Resident {
    const void* tag;
    uint16_t block;    // as DOS gave it
    uint16_t segment;  // aligned within it
    size_t bytes;
  };
  void Free(uint16_t block);

  pc::Door& door_;
  std::span<uint8_t> memory_;
  Run* previous_;
  std::vector<Resident> resident_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

// The run in progress; aborts when there is none.
Run& Current();
bool Running();
inline pc::Door& Door() {
  return Current().door();
}

}  // namespace program
