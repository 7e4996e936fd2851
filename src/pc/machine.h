#pragma once
// The PC model: memory, the video adapter, keyboard, mouse driver and disks, reached by
// the program through the door (interrupts, a port read and memory).

#include <cstdint>
#include <memory>
#include <vector>

#include "door/door.h"
#include "pc/call_recorder.h"
#include "pc/devices/clock.h"
#include "pc/devices/keyboard.h"
#include "pc/devices/memory.h"
#include "pc/devices/mouse_driver.h"
#include "pc/devices/video.h"
#include "pc/dos/dos_drives.h"
#include "pc/dos/dos_files.h"
#include "pc/frame_pacer.h"
#include "pc/host.h"
#include "pc/input_activity.h"
#include "storage/disk_device.h"

namespace pc {

class Machine : public Door {
 public:
  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  void Interrupt(int number, RegisterArray& regs) override;
  uint8_t PortRead(uint16_t port) override;
  std::span<uint8_t> ConventionalMemory() override { return memory_.All(); }

  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  VideoAdapter& video() { return video_; }
  const VideoAdapter& video() const { return video_; }
  const Keyboard& keyboard() const { return keyboard_; }
  const MouseDriver& mouse() const { return mouse_; }

  // Disks in BIOS order (80h, 81h, ...); the count is written to the BIOS data area.
  void AttachDisk(std::unique_ptr<storage::DiskDevice> disk);
  storage::DiskDevice* Disk(int index);
  size_t DiskCount() const { return disks_.size(); }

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

  // A program poll: lets the host pump input and tracks polls that found nothing new.
  // Dirty disks are synced first: a program that looks for input has finished what it
  // was doing, and the host may present a frame that shows its result.
  void Poll(PollKind kind);

  // Services call this at the end of a request that belongs to long work (disk requests,
  // console output): when the pacer says a frame is due, dirty disks are synced (outside
  // an announced run of writes) and the host may present a frame (Host::Busy).
  void Busy();

  // Makes every written sector of every disk durable. The first failure's status is
  // returned (and the disk reports it again to its next write).
  uint8_t SyncDisks();

  Clock& clock() { return clock_; }
  FramePacer& pacer() { return pacer_; }
  const FramePacer& pacer() const { return pacer_; }
  InputActivity& activity() { return activity_; }
  const InputActivity& activity() const { return activity_; }
  CallRecorder& recorder() { return recorder_; }
  const CallRecorder& recorder() const { return recorder_; }

  // For services.
  Keyboard& keyboardForService() { return keyboard_; }
  MouseDriver& mouseForService() { return mouse_; }

 private:
  Memory memory_;
  VideoAdapter video_;
  Keyboard keyboard_;
  MouseDriver mouse_;
  std::vector<std::unique_ptr<storage::DiskDevice>> disks_;
  DosDrives dosDrives_;
  DosFiles dosFiles_;
  Clock clock_;
  FramePacer pacer_{clock_};
  InputActivity activity_;
  CallRecorder recorder_;
  Host* host_ = nullptr;
};

}  // namespace pc
