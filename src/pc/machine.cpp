#include "pc/machine.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/bios/services.h"

namespace pc {

namespace {
Machine* gCurrent = nullptr;

uint64_t CoarseMilliseconds() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_nsec) / 1000000;
}
}  // namespace

Machine& CurrentMachine() {
  if (gCurrent == nullptr) {
    std::fputs("hdsector: no machine bound\n", stderr);
    std::abort();
  }
  return *gCurrent;
}

bool HasCurrentMachine() {
  return gCurrent != nullptr;
}

MachineBinding::MachineBinding(Machine& m) : previous_(gCurrent) {
  gCurrent = &m;
}
MachineBinding::~MachineBinding() {
  gCurrent = previous_;
}

Machine::Machine() {
  // Every disk request looks at it: the coarse clock costs a memory read where the
  // precise one reads the processor's counter, and a few milliseconds are all the frame
  // throttle and the 55 ms BIOS tick need.
  clock_ = [start = CoarseMilliseconds()] { return CoarseMilliseconds() - start; };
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

void Machine::Record(int number, const RegisterArray& regs) {
  InterruptCall call{number, regs, {}};
  if (number == 0x10 && regs.ax == 0x1110) {
    const size_t n = static_cast<size_t>(regs.cx) * regs.Bh();
    if (auto block = memory_.Block({regs.es, regs.bp}, n)) {
      call.payload.assign(block->begin(), block->end());
    }
  }
  calls_.push_back(std::move(call));
}

void Machine::Interrupt(int number, RegisterArray& regs) {
  if (recording_) Record(number, regs);
  const uint8_t function = regs.Ah();
  switch (number) {
    case 0x10:
      VideoService(*this, regs);
      // Teletype and character output are console output, the long work's progress.
      if (function == 0x09 || function == 0x0E) Busy();
      break;
    case 0x13:
      DiskService(*this, regs);
      if (function != 0x01) Busy();
      // A program that reads the disk between polls is working, not waiting for input.
      idleStreak_ = 0;
      break;
    case 0x16:
      KeyboardService(*this, regs);
      break;
    case 0x1A:
      ClockService(*this, regs);
      break;
    case 0x21:
      DosService(*this, regs);
      // File reads and writes (the console's handles among them) are long work's steps.
      if (function == 0x3F || function == 0x40) Busy();
      break;
    case 0x33:
      MouseService(*this, regs);
      break;
    default:
      regs.SetCarry(true);
      break;  // no such service in this PC
  }
}

uint8_t Machine::PortRead(uint16_t port) {
  if (port == 0x60) {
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

std::optional<FarPointer> Machine::ResidentBlock(const void* tag, size_t bytes, uint16_t align) {
  for (Resident& r : resident_) {
    if (r.tag != tag) continue;
    if (r.bytes >= bytes) return FarPointer{r.segment, 0};
    memory_.FreeSegment(r.segment);
    r = resident_.back();
    resident_.pop_back();
    break;
  }
  if (bytes > (kArenaEndSegment - kArenaFirstSegment) * size_t{16}) return std::nullopt;
  const auto segment = memory_.AllocateParagraphs(static_cast<uint16_t>((bytes + 15) / 16), align);
  if (!segment) return std::nullopt;
  resident_.push_back({tag, *segment, bytes});
  return FarPointer{*segment, 0};
}

bool Machine::PushKey(KeyStroke k) {
  if (!keyboard_.Push(k)) return false;
  ++inputEpoch_;
  return true;
}

void Machine::SetPort60(uint8_t scan) {
  if (keyboard_.Port60() != scan) ++inputEpoch_;
  keyboard_.SetPort60(scan);
}

void Machine::MovePointer(int16_t x, int16_t y) {
  const int16_t oldX = mouse_.X(), oldY = mouse_.Y();
  mouse_.MoveTo(x, y);
  if (mouse_.X() != oldX || mouse_.Y() != oldY) ++inputEpoch_;
}

void Machine::SetMouseButton(int button, bool down) {
  const uint16_t old = mouse_.ButtonWord();
  mouse_.SetButton(button, down);
  if (mouse_.ButtonWord() != old) ++inputEpoch_;
}

uint8_t Machine::SyncDisks() {
  uint8_t first = storage::disk_status::kOk;
  for (auto& disk : disks_) {
    if (!disk->Dirty()) continue;
    const uint8_t status = disk->Sync();
    if (first == storage::disk_status::kOk) first = status;
  }
  return first;
}

void Machine::Busy() {
  const uint64_t now = clock_();
  // Long work is a run of many requests without a poll that lasts longer than a frame:
  // the first request after a poll starts the clock, and a screen that makes a few
  // requests while it is drawn is never shown half-done, however slow the machine.
  if (busyRunPoints_ == 0) lastBusyMs_ = now;
  if (busyRunPoints_ < kBusyMinimumRun) ++busyRunPoints_;
  if (busyRunPoints_ < kBusyMinimumRun || now < lastBusyMs_ + kBusyIntervalMs) return;
  // A frame after writes needs a sync first, which waits for the medium: those frames
  // come less often, so that long writes keep their speed.
  if (!writesAnnounced_) {
    const bool dirty =
        std::any_of(disks_.begin(), disks_.end(), [](const auto& d) { return d->Dirty(); });
    if (dirty && now < lastBusyMs_ + kBusyAfterWritesIntervalMs) return;
    SyncDisks();
  }
  ++busyCalls_;
  if (host_ != nullptr) host_->Busy(*this);
  // The interval runs from the end of this call, so that slow frames or syncs never take
  // more than their share of the work's time.
  lastBusyMs_ = clock_();
}

void Machine::Poll(PollKind kind) {
  SyncDisks();
  // Work that polls presents its frames here; Busy is for work that does not.
  busyRunPoints_ = 0;
  if (host_ != nullptr) host_->Poll(*this, kind, idleStreak_);
  if (inputEpoch_ != lastSeenEpoch_) {
    lastSeenEpoch_ = inputEpoch_;
    idleStreak_ = 0;
    pollsSinceInput_ = 0;
  } else {
    if (idleStreak_ < UINT32_MAX) ++idleStreak_;
    if (pollsSinceInput_ < UINT32_MAX) ++pollsSinceInput_;
  }
}

}  // namespace pc
