#pragma once
// The PC model: memory, the video adapter, keyboard, mouse driver, console colours and
// disks, reached by the program through interrupts, a port read and video memory.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "pc/devices/keyboard.h"
#include "pc/devices/memory.h"
#include "pc/devices/mouse_driver.h"
#include "pc/devices/video.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/dos_files.h"
#include "pc/host.h"
#include "pc/registers.h"
#include "storage/disk_device.h"

namespace pc {

// One interrupt as the program issued it, for tests that compare calls with the register
// values an operation must pass. payload holds the bytes a call points at (ES:BP of a
// font load).
struct InterruptCall {
  int number = 0;
  RegisterArray in;
  std::vector<uint8_t> payload;
};

struct ConsoleColours {
  uint8_t foreground = 7;
  uint8_t background = 0;
};

class Machine {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void Interrupt(int number, RegisterArray& regs);
  uint8_t PortRead(uint16_t port);

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  VideoAdapter& video() { return video_; }
  const VideoAdapter& video() const { return video_; }
  const Keyboard& keyboard() const { return keyboard_; }
  const MouseDriver& mouse() const { return mouse_; }
  ConsoleColours& console() { return console_; }
  const ConsoleColours& console() const { return console_; }

  // Disks in BIOS order (80h, 81h, ...); the count is written to the BIOS data area.
  void AttachDisk(std::unique_ptr<storage::DiskDevice> disk);
  storage::DiskDevice* Disk(int index);
  size_t DiskCount() const { return disks_.size(); }

  // Conventional memory that a part of the program keeps for the whole run, as the
  // original kept its buffers in its data segment: one block per tag, taken from the DOS
  // arena on first use and held as long as the machine. nullopt when memory is short.
  // align: the segment a multiple of it (in paragraphs; 256 starts a page).
  std::optional<FarPointer> ResidentBlock(const void* tag, size_t bytes, uint16_t align = 1);
  // A record that a part of the program keeps for the whole run, as the original kept its
  // records in its data segment: one per type, value-initialised on first use, gone with
  // the machine, so every run (and every test) starts from a fresh one.
  template <typename T>
  T& ProgramRecord() {
    std::shared_ptr<void>& slot = records_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Drive letters of DOS file names (--drive-c), for the DOS file services.
  DosDrives& dosDrives() { return dosDrives_; }
  const DosDrives& dosDrives() const { return dosDrives_; }
  // The open files of INT 21h, and what the program wrote to stderr.
  DosFiles& dosFiles() { return dosFiles_; }
  const DosFiles& dosFiles() const { return dosFiles_; }

  void SetHost(Host* host) { host_ = host; }
  Host* host() const { return host_; }

  // Input from the host. Each change counts as something new for the idle streak.
  bool PushKey(KeyStroke k);
  void SetPort60(uint8_t scan);
  void MovePointer(int16_t x, int16_t y);
  void SetMouseButton(int button, bool down);

  // Recording of interrupt calls, off by default.
  void StartRecording() {
    recording_ = true;
    calls_.clear();
  }
  void StopRecording() { recording_ = false; }
  const std::vector<InterruptCall>& RecordedCalls() const { return calls_; }

  // A program poll: lets the host pump input and tracks polls that found nothing new.
  // Dirty disks are synced first: a program that looks for input has finished what it
  // was doing, and the host may present a frame that shows its result.
  void Poll(PollKind kind);

  // Services call this at the end of a request that belongs to long work (disk requests,
  // console output): at most once a kBusyIntervalMs (kBusyAfterWritesIntervalMs when
  // there are writes to sync) it syncs dirty disks, then lets the host present a frame
  // (Host::Busy). Inside an announced run of writes (INT 13h D0h begin .. end) the frames
  // show its progress, never its success: they come without a sync, and the transfer
  // syncs once, before it reports how it ended.
  static constexpr uint64_t kBusyIntervalMs = 16;
  static constexpr uint64_t kBusyAfterWritesIntervalMs = 100;
  static constexpr uint32_t kBusyMinimumRun = 8;  // busy points since the last poll
  void Busy();
  uint64_t BusyCalls() const { return busyCalls_; }
  void SetWritesAnnounced(bool announced) { writesAnnounced_ = announced; }

  // Milliseconds since the machine started, the clock of the busy throttle and of the BIOS
  // tick count (INT 1Ah); a test may put a clock of its own in.
  uint64_t Milliseconds() const { return clock_(); }
  void SetClock(std::function<uint64_t()> clock) { clock_ = std::move(clock); }

  // Makes every written sector of every disk durable. The first failure's status is
  // returned (and the disk reports it again to its next write).
  uint8_t SyncDisks();
  uint32_t IdleStreak() const { return idleStreak_; }
  // Polls in a row since the program last saw its input change. Unlike the idle streak,
  // work between polls (a scan's disk requests) does not reset it: it tells the host when
  // the program has seen a press, so that the release may follow.
  uint32_t PollsSinceInput() const { return pollsSinceInput_; }

  // For services.
  Keyboard& keyboardForService() { return keyboard_; }
  MouseDriver& mouseForService() { return mouse_; }

 private:
  void Record(int number, const RegisterArray& regs);

  Memory memory_;
  VideoAdapter video_;
  Keyboard keyboard_;
  MouseDriver mouse_;
  ConsoleColours console_;
  std::vector<std::unique_ptr<storage::DiskDevice>> disks_;
  DosDrives dosDrives_;
  DosFiles dosFiles_;
  struct Resident {
    const void* tag;
    uint16_t segment;
    size_t bytes;
  };
  std::vector<Resident> resident_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
  Host* host_ = nullptr;
  bool recording_ = false;
  std::vector<InterruptCall> calls_;
  std::function<uint64_t()> clock_;
  uint64_t lastBusyMs_ = 0;     // the end of the last frame, or the start of the run
  uint32_t busyRunPoints_ = 0;  // busy points since the last poll
  uint64_t busyCalls_ = 0;
  bool writesAnnounced_ = false;
  uint64_t inputEpoch_ = 0;
  uint64_t lastSeenEpoch_ = 0;
  uint32_t idleStreak_ = 0;
  uint32_t pollsSinceInput_ = 0;
};

// The one machine of this run. main or a test fixture binds it; every layer above the
// model reaches it through CurrentMachine().
Machine& CurrentMachine();
bool HasCurrentMachine();

class MachineBinding {
 public:
  explicit MachineBinding(Machine& m);
  ~MachineBinding();
  MachineBinding(const MachineBinding&) = delete;
  MachineBinding& operator=(const MachineBinding&) = delete;

 private:
  Machine* previous_;
};

}  // namespace pc
