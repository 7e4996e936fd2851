/*
 * Joins the program's calls to the modelled devices and to the host that presents them. Interrupts
 * go to the dispatcher, while Poll and Busy hand control to the host. Host input comes back
 * through PushKey, SetPort60, MovePointer and SetMouseButton, which mark activity only when the
 * device state changed; the next count of a poll turns that mark into a fresh idle streak.
 */
#include "pc/machine.h"

#include <algorithm>

#include "pc/bios/services.h"

namespace pc {

Machine::Machine() {
  for (int b = 0; b < 2; ++b) video_.LoadRomFont(b);
  // The text page after the BIOS set mode 3: blanks in grey on black.
  auto page = memory_.TextPage();
  for (size_t i = 0; i < page.size(); i += 2) {
    page[i] = 0x20;
    page[i + 1] = 0x07;
  }
  memory_.SetHardDiskCount(0);
}

Machine::~Machine() {
  // Whatever way the run ended, written sectors reach the medium.
  SyncDisks();
}

void Machine::Interrupt(int number, RegisterArray& regs) {
  if (recorder_.on()) recorder_.Record(number, regs, memory_);
  DispatchInterrupt(*this, number, regs);
}

uint8_t Machine::PortRead(uint16_t port) {
  if (port == 0x60) {
    // The host may set a new scan code during this poll, so the port is read after it.
    Poll(PollKind::Port60);
    return keyboard_.Port60();
  }
  return 0xFF;  // an unconnected port floats high
}

void Machine::AttachDisk(std::unique_ptr<storage::DiskDevice> disk) {
  disks_.push_back(std::move(disk));
  memory_.SetHardDiskCount(static_cast<uint8_t>(disks_.size()));
}

storage::DiskDevice* Machine::Disk(int index) {
  if (index < 0 || static_cast<size_t>(index) >= disks_.size()) return nullptr;
  return disks_[static_cast<size_t>(index)].get();
}

bool Machine::PushKey(KeyStroke k) {
  if (!keyboard_.Push(k)) return false;
  activity_.Changed();
  return true;
}

void Machine::SetPort60(uint8_t scan) {
  if (keyboard_.Port60() != scan) activity_.Changed();
  keyboard_.SetPort60(scan);
}

void Machine::MovePointer(int16_t x, int16_t y) {
  const int16_t oldX = mouse_.X(), oldY = mouse_.Y();
  mouse_.MoveTo(x, y);
  if (mouse_.X() != oldX || mouse_.Y() != oldY) activity_.Changed();
}

void Machine::SetMouseButton(int button, bool down) {
  const uint16_t old = mouse_.ButtonWord();
  mouse_.SetButton(button, down);
  if (mouse_.ButtonWord() != old) activity_.Changed();
}

uint8_t Machine::SyncDisks() {
  uint8_t first = disk_status::kOk;
  for (auto& disk : disks_) {
    if (!disk->Dirty()) continue;
    const uint8_t status = disk->Sync();
    // A failure does not end the loop: later disks are still synced, and the first bad status is
    // kept.
    if (first == disk_status::kOk) first = status;
  }
  return first;
}

void Machine::Busy() {
  const auto dirty = [this] {
    return std::any_of(disks_.begin(), disks_.end(), [](const auto& d) { return d->Dirty(); });
  };
  if (!pacer_.FrameDue(dirty)) return;
  const uint32_t frames = (kBiosDataSegment << 4) + kBdaBusyFrames;
  // Run::BusyFrames reads this count, which wraps from FFFFh to 0, so only a change in it has
  // meaning.
  memory_.Write16(frames, static_cast<uint16_t>(memory_.Read16(frames) + 1));
  if (pacer_.SyncBeforeFrame()) SyncDisks();
  if (host_ != nullptr) host_->Busy(*this);
  pacer_.FrameShown();
}

void Machine::Poll(PollKind kind) {
  SyncDisks();
  pacer_.Polled();
  if (host_ != nullptr) host_->Poll(*this, kind, activity_.IdleStreak());
  // Counted after the host ran, so input it pushed just now resets the streak at once.
  activity_.Polled();
}

}  // namespace pc
