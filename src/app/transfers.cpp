// The three transfers: sectors to an image file, sectors to other sectors, an image file
// back to sectors, in chunks of 16 sectors with a progress line on row 14.

#include "app/transfers.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "app/disklayout.h"
#include "app/dos_file.h"
#include "app/labels.h"
#include "hddll/disk_request.h"
#include "hddll/write_announce.h"
#include "pc/disk_device.h"
#include "pc/dos_files.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/numbers.h"
#include "txtmode/screen.h"

namespace app {

namespace {

using hddll::DiskRequest;
using hddll::SectorBuffer;
using txtmode::Precision;

constexpr int kProgressRow = 14;
constexpr int kRateColumn = 31;
constexpr int kRateWidth = 31;  // to the window's last inner column
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
constexpr uint32_t kFirstRateTicks = 9;  // about half a second

namespace dos_code = pc::dos_error;

constexpr char kOldFileKept[] = ": file left as it was";

std::string Num(int64_t v) {
  return std::to_string(v);
}

std::string RangeText(int64_t first, int64_t count) {
  return Num(first) + ".." + Num(first + count - 1);
}

TransferOutcome Refused(std::string message) {
  return {false, 0, std::move(message)};
}

std::string FileErrorText(uint16_t code) {
  switch (code) {
    case dos_code::kFileNotFound:
      return "File not found";
    case dos_code::kPathNotFound:
      return "No such directory";
    case dos_code::kAccessDenied:
      return "Permission denied";
    case dos_code::kInvalidDrive:
      return "Bad drive letter";
    case dos_code::kDiskFull:
      return "Disk full";
    case dos_code::kReadOnlyFileSystem:
      return "Read-only file system";
    case dos_code::kIsDirectory:
      return "Is a directory";
    case dos_code::kFileIsADisk:
      return "That file is a disk";
    case dos_code::kTooManyOpenFiles:
      return "Too many open files";
    case dos_code::kInsufficientMemory:
      return "Out of memory";
    default:
      return "File error " + Num(code);
  }
}

std::optional<uint64_t> DiskSectors() {
  DiskLayoutTable table;
  if (!ReadDiskLayout(table, kGeometryMode)) return std::nullopt;
  return table.exactTotal;
}

// Sectors first .. first + count - 1 all lie on a disk of total sectors.
bool Inside(int64_t first, int64_t count, uint64_t total) {
  return first >= 0 && count >= 0 &&
         pc::InsideDisk(static_cast<uint64_t>(first), static_cast<uint64_t>(count), total);
}

std::string OutsideText(uint64_t total) {
  if (total == 0) return "Outside the disk: it has no sectors";
  return "Outside the disk: valid sectors " + RangeText(0, static_cast<int64_t>(total));
}

uint32_t ReadTicks() {
  pc::RegisterArray r;
  pc::CurrentMachine().Interrupt(0x1A, r);
  return (static_cast<uint32_t>(r.cx) << 16) | r.dx;
}

std::string DurationText(double seconds) {
  const auto s = static_cast<int64_t>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60),
                  static_cast<long long>(s % 60));
  }
  return text;
}

// Row 14: the progress text with its percentage, and beside it the rate and the time left.
class Progress {
 public:
  explicit Progress(uint64_t totalSectors) : total_(totalSectors), startTicks_(ReadTicks()) {
    txtmode::SetConsoleColours(12, 7);
    txtmode::SetTextCursor({.row = kProgressRow, .column = 19});
    txtmode::ConsolePrint(labels::kProgressText, true);
    lastTicks_ = startTicks_;
  }

  // The same whole percentage printed again would change no cell; at thousands of chunks
  // a second, it is printed only when it changes.
  void Percent(double p) {
    const double whole = txtmode::Floor(p);
    if (shownPercent_ && *shownPercent_ == whole) return;
    txtmode::SetTextCursor({.row = kProgressRow, .column = 24});
    txtmode::ConsolePrint(txtmode::NumberText(whole, Precision::Double) + " ", true);
    shownPercent_ = whole;
  }

  void Moved(uint64_t sectorsDone) {
    const uint32_t now = ReadTicks();
    if (now == lastTicks_) return;
    lastTicks_ = now;
    const uint32_t elapsed = now - startTicks_;
    if (elapsed < kFirstRateTicks || sectorsDone == 0) return;
    const double seconds = elapsed / kTicksPerSecond;
    const double bytesPerSecond = static_cast<double>(sectorsDone) * pc::kSectorBytes / seconds;
    const double mb = bytesPerSecond / 1e6;
    char rate[24];
    std::snprintf(rate, sizeof rate, mb < 10 ? "%.1f MB/s" : "%.0f MB/s", mb);
    const double left =
        static_cast<double>(total_ - sectorsDone) * pc::kSectorBytes / bytesPerSecond;
    std::string text = std::string(rate) + "  " + DurationText(left) + " left";
    text.resize(kRateWidth, ' ');
    txtmode::PrintAt(kProgressRow, kRateColumn, text, 0x7C);
  }

 private:
  uint64_t total_;
  std::optional<double> shownPercent_;
  uint32_t startTicks_;
  uint32_t lastTicks_;
};

// An ending key or signal reaches the transfer as ProgramStopped out of a service call.
// The chunk in hand is still finished: the call is made once more (each call names its
// sector or file offset, so repeating it is harmless), and the transfer ends after it.
class StopLatch {
 public:
  template <typename F>
  auto Call(F&& f) {
    try {
      return f();
    } catch (const pc::ProgramStopped& e) {
      if (!stop_) stop_.emplace(e);
      return f();
    }
  }
  bool stopped() const { return stop_.has_value(); }
  [[noreturn]] void Resume() { throw *stop_; }

 private:
  std::optional<pc::ProgramStopped> stop_;
};

// The run a transfer is about to overwrite, announced to the undo journal, which takes
// all of its old sectors before the first write; a run past the journal's limit goes on
// without undo only after a yes. The announcement ends with the transfer, however it ends.
class UndoableWrites {
 public:
  UndoableWrites(int64_t first, int64_t count) {
    bool withoutUndo = false;
    if (hddll::UndoCover(static_cast<double>(first), static_cast<double>(count)) ==
        hddll::kUndoTooLarge) {
      std::string question = "Too big to undo. Go on?";
      if (txtmode::InputDialog(question, txtmode::kDialogYesNo) == 0) {
        refusal_ = "Nothing written: too big to undo";
        return;
      }
      withoutUndo = true;
    }
    if (hddll::BeginWrites(static_cast<double>(first), static_cast<double>(count), withoutUndo) !=
        0) {
      refusal_ = "No undo journal: nothing written";
    }
  }
  ~UndoableWrites() { hddll::EndWrites(); }
  UndoableWrites(const UndoableWrites&) = delete;
  UndoableWrites& operator=(const UndoableWrites&) = delete;
  // Why nothing may be written; empty when the transfer may go ahead.
  const std::string& refusal() const { return refusal_; }

 private:
  std::string refusal_;
};

// The run in chunks as the original moved it: runs of more than 16 sectors in whole
// chunks with a percentage after each, then the rest in one request.
struct ChunkPlan {
  ChunkPlan(double sectorCount, int64_t n) {
    if (sectorCount > kChunkSectors) {
      full = n / kChunkSectors;
      rest = static_cast<int>(n % kChunkSectors);
    } else {
      rest = static_cast<int>(n);
    }
  }
  int64_t Chunks() const { return full + (rest > 0 ? 1 : 0); }
  int Count(int64_t j) const { return j < full ? kChunkSectors : rest; }
  int64_t full = 0;
  int rest = 0;
};

// The first sector of a failed request that fails on its own; the request's own first
// sector when none does (the fault passed).
int64_t FirstFailingSector(int16_t operation, int64_t lba, int count, const SectorBuffer& data) {
  for (int k = 0; k < count; ++k) {
    SectorBuffer one =
        operation == hddll::kWriteSectors
            ? data.substr(static_cast<size_t>(k) * pc::kSectorBytes, pc::kSectorBytes)
            : SectorBuffer();
    if (DiskRequest(operation, static_cast<double>(lba + k), 1, one) != 0) return lba + k;
  }
  return lba;
}

std::string DiskErrorText(uint8_t status, int16_t operation, int64_t lba, int count,
                          const SectorBuffer& data, uint64_t done, int64_t n) {
  const std::string tail = ": " + Num(static_cast<int64_t>(done)) + " of " + Num(n) + " done";
  if (operation == hddll::kWriteSectors && status == pc::disk_status::kWriteProtected) {
    return "Disk is read-only" + tail;
  }
  const int64_t bad = FirstFailingSector(operation, lba, count, data);
  return std::string(operation == hddll::kReadSectors ? "Read" : "Write") + " error at sector " +
         Num(bad) + tail;
}

// The written sectors did not all reach the disk: success is not shown.
std::string SyncErrorText() {
  return "Sync failed: " + hddll::DiskErrorText(hddll::LastDiskError());
}

// The temporary file a save writes beside its target; removed unless it was renamed over
// the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string_view target) : name_(std::string(target) + ".$$$") {}
  ~TemporaryFile() {
    if (!created_ || !pc::HasCurrentMachine()) return;
    try {
      file.Close();
      DosDelete(name_);
    } catch (const pc::ProgramStopped&) {
      // A second ending request while cleaning up: the file stays, the program ends.
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  uint16_t Create() {
    const uint16_t error = file.Create(name_);
    created_ = error == 0;
    return error;
  }
  uint16_t ReplaceTarget(std::string_view target) {
    if (const uint16_t error = file.Close()) return error;
    const uint16_t error = DosRename(name_, target);
    if (error == 0) created_ = false;
    return error;
  }
  DosFile file;

 private:
  std::string name_;
  bool created_ = false;
};

}  // namespace

TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName) {
  const int64_t n = txtmode::RoundToInt64(sectorCount);
  const int64_t start = txtmode::RoundToInt64(startSector);
  if (n < 1) return Refused("Count below 1: nothing saved");
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, n, *total)) return Refused(OutsideText(*total));
  {
    // The target must be a file we may replace; a disk's own file never is.
    DosFile target;
    const uint16_t error = target.Open(fileName, DosFile::kReadWrite);
    if (error == dos_code::kFileIsADisk) return Refused("Cannot save into the disk itself");
    if (error != 0 && error != dos_code::kFileNotFound) return Refused(FileErrorText(error));
    target.Close();
  }
  TemporaryFile temp(fileName);
  if (const uint16_t error = temp.Create()) return Refused(FileErrorText(error));

  const ChunkPlan plan(sectorCount, n);
  Progress progress(static_cast<uint64_t>(n));
  StopLatch stop;
  SectorBuffer buffer;
  uint64_t done = 0;
  for (int64_t j = 0; j < plan.Chunks() && !stop.stopped(); ++j) {
    const int count = plan.Count(j);
    const int64_t lba = start + static_cast<int64_t>(done);
    // Read in place: the sectors go from the disk module's transfer buffer to the file.
    std::span<const uint8_t> view;
    const uint8_t status = stop.Call([&] {
      return hddll::DiskReadInPlace(static_cast<double>(lba), static_cast<int16_t>(count), view);
    });
    if (status != 0) {
      return Refused(DiskErrorText(status, hddll::kReadSectors, lba, count, buffer, done, n));
    }
    const uint16_t error =
        stop.Call([&] { return temp.file.WriteInPlaceAt(done * pc::kSectorBytes, view); });
    if (error != 0) return Refused(FileErrorText(error) + kOldFileKept);
    done += static_cast<uint64_t>(count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((startSector + 16.0 * j) * 100.0 / endSector); });
    }
    progress.Moved(done);
  }
  if (stop.stopped()) {
    const std::string read =
        done == 0 ? "no sectors" : "sectors " + RangeText(start, static_cast<int64_t>(done));
    DosErrorLine("save stopped: " + read + " of " + RangeText(start, n) + " read; " +
                 std::string(fileName) + " left as it was");
    stop.Resume();
  }
  if (const uint16_t error = temp.file.Commit()) {
    return Refused(FileErrorText(error) + kOldFileKept);
  }
  if (const uint16_t error = temp.ReplaceTarget(fileName)) {
    return Refused(FileErrorText(error) + kOldFileKept);
  }
  return {true, done, {}};
}

TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector) {
  const int64_t n = txtmode::RoundToInt64(sectorCount);
  const int64_t start = txtmode::RoundToInt64(startSector);
  const int64_t target = txtmode::RoundToInt64(targetSector);
  if (n < 1) return Refused("Count below 1: nothing copied");
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, n, *total) || !Inside(target, n, *total)) return Refused(OutsideText(*total));

  const UndoableWrites undo(target, n);
  if (!undo.refusal().empty()) return Refused(undo.refusal());
  // A target above an overlapping source is copied from the top down, so that no chunk
  // reads a sector already overwritten.
  const bool downward = target > start && target < start + n;
  const ChunkPlan plan(sectorCount, n);
  Progress progress(static_cast<uint64_t>(n));
  StopLatch stop;
  SectorBuffer buffer;
  uint64_t done = 0;
  int64_t fullDone = 0;
  // The lowest and highest copied offsets so far, for the stop line.
  int64_t low = n, high = 0;
  for (int64_t m = 0; m < plan.Chunks() && !stop.stopped(); ++m) {
    const int64_t j = downward ? plan.Chunks() - 1 - m : m;
    const int count = plan.Count(j);
    const int64_t offset = j * kChunkSectors;
    const uint8_t readStatus = stop.Call([&] {
      return DiskRequest(hddll::kReadSectors, static_cast<double>(start + offset), count, buffer);
    });
    if (readStatus != 0) {
      return Refused(
          DiskErrorText(readStatus, hddll::kReadSectors, start + offset, count, buffer, done, n));
    }
    const uint8_t writeStatus = stop.Call([&] {
      return DiskRequest(hddll::kWriteSectors, static_cast<double>(target + offset), count, buffer);
    });
    if (writeStatus != 0) {
      return Refused(DiskErrorText(writeStatus, hddll::kWriteSectors, target + offset, count,
                                   buffer, done, n));
    }
    done += static_cast<uint64_t>(count);
    low = std::min(low, offset);
    high = std::max(high, offset + count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((startSector + 16.0 * fullDone) * 100.0 / endSector); });
      ++fullDone;
    }
    progress.Moved(done);
  }
  if (stop.stopped()) {
    const std::string line =
        done == 0 ? "copy stopped: no sectors of " + RangeText(start, n) + " written"
                  : "copy stopped: sectors " + RangeText(start + low, high - low) + " of " +
                        RangeText(start, n) + " written to " + RangeText(target + low, high - low);
    hddll::DiskSync();
    DosErrorLine(line);
    stop.Resume();
  }
  if (hddll::DiskSync() != 0) return Refused(SyncErrorText());
  return {true, done, {}};
}

TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector) {
  const int64_t start = txtmode::RoundToInt64(startSector);
  {
    // Restoring a disk's own file onto it would read sectors while overwriting them.
    DosFile probe;
    const uint16_t error = probe.Open(fileName, DosFile::kReadWrite);
    if (error == dos_code::kFileNotFound || error == dos_code::kFileIsADisk) {
      return Refused(FileErrorText(error) + ": nothing written");
    }
    probe.Close();
  }
  DosFile file;
  if (const uint16_t error = file.Open(fileName, DosFile::kReadOnly)) {
    return Refused(FileErrorText(error) + ": nothing written");
  }
  uint64_t length = 0;
  if (const uint16_t error = file.Length(length)) return Refused(FileErrorText(error));
  if (length % pc::kSectorBytes != 0) {
    return Refused("Not whole sectors: " + Num(static_cast<int64_t>(length)) + " bytes");
  }
  const auto n = static_cast<int64_t>(length / pc::kSectorBytes);
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, 0, *total) || start == static_cast<int64_t>(*total)) {
    return Refused(OutsideText(*total));
  }
  if (!Inside(start, n, *total)) {
    return Refused("Image of " + Num(n) + " sectors: room for " +
                   Num(static_cast<int64_t>(*total) - start));
  }

  const UndoableWrites undo(start, n);
  if (!undo.refusal().empty()) return Refused(undo.refusal());
  const ChunkPlan plan(static_cast<double>(n), n);
  Progress progress(static_cast<uint64_t>(n));
  StopLatch stop;
  SectorBuffer buffer;
  uint64_t done = 0;
  for (int64_t j = 0; j < plan.Chunks() && !stop.stopped(); ++j) {
    const int count = plan.Count(j);
    const uint64_t offset = done * pc::kSectorBytes;
    buffer.resize(static_cast<size_t>(count) * pc::kSectorBytes);
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
    size_t got = 0;
    const uint16_t error = stop.Call([&] { return file.ReadAt(offset, bytes, got); });
    if (error != 0 || got != bytes.size()) {
      return Refused((error != 0 ? FileErrorText(error) : std::string("File shrank")) + ": " +
                     Num(static_cast<int64_t>(done)) + " of " + Num(n) + " done");
    }
    const int64_t lba = start + static_cast<int64_t>(done);
    const uint8_t status = stop.Call(
        [&] { return DiskRequest(hddll::kWriteSectors, static_cast<double>(lba), count, buffer); });
    if (status != 0) {
      return Refused(DiskErrorText(status, hddll::kWriteSectors, lba, count, buffer, done, n));
    }
    done += static_cast<uint64_t>(count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((static_cast<double>(offset) + 1.0) / length * 100.0); });
    }
    progress.Moved(done);
  }
  if (stop.stopped()) {
    const std::string line =
        done == 0 ? "restore stopped: no sectors of " + RangeText(start, n) + " written"
                  : "restore stopped: sectors " + RangeText(start, static_cast<int64_t>(done)) +
                        " of " + RangeText(start, n) + " written from " + std::string(fileName);
    hddll::DiskSync();
    DosErrorLine(line);
    stop.Resume();
  }
  file.Close();
  if (hddll::DiskSync() != 0) return Refused(SyncErrorText());
  return {true, done, {}};
}

}  // namespace app
