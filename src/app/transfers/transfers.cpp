// The three transfers: sectors to an image file, sectors to other sectors, an image file
// back to sectors, in chunks of 16 sectors with a progress line on row 14.

#include "app/transfers/transfers.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>

#include "app/chunks.h"
#include "app/disk_info/disklayout.h"
#include "app/dos_file.h"
#include "app/stop_latch.h"
#include "app/transfers/transfer_messages.h"
#include "app/undoable_writes.h"
#include "door/disk_tables.h"
#include "door/dos_errors.h"
#include "hddll/disk_request.h"
#include "txtmode/numbers.h"

namespace app {

namespace {

using hddll::DiskRequest;
using hddll::SectorBuffer;

namespace dos_code = pc::dos_error;

constexpr char kOldFileKept[] = ": file left as it was";
// The new file is in place of the old, but a crash may still undo the rename.
constexpr char kSavedNotDurable[] = "File saved: its directory entry may not be durable";

TransferOutcome Refused(std::string message) {
  return {false, 0, std::move(message)};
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

// An empty name would make the temporary file ".$$$" in the working directory.
bool Unnamed(std::string_view fileName) {
  return fileName.find_first_not_of(' ') == std::string_view::npos;
}

// A transfer that stops short once it has written syncs first: how far it got means
// sectors on the disk, so a sync that fails is said in its place.
TransferOutcome StoppedShort(const std::string& why, uint64_t done, int64_t n, bool wrote) {
  if (wrote && hddll::DiskSync() != 0) return Refused(why + ": sync failed: " + SyncFailureText());
  return Refused(why + ": " + DoneText(done, n));
}

// The stderr line of a stopped transfer that wrote, once its writes are synced.
void StopLineAfterSync(std::string line, uint64_t done) {
  if (hddll::DiskSync() != 0 && done > 0) line += " but not synced: " + SyncFailureText();
  DosErrorLine(line);
}

// A failed write wrote nothing only when the disk refused it whole.
bool WroteAny(uint64_t done, uint8_t writeStatus) {
  return done > 0 || writeStatus != pc::disk_status::kWriteProtected;
}

}  // namespace

TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName, WorkProgress& progress) {
  const int64_t n = txtmode::RoundToInt64(sectorCount);
  const int64_t start = txtmode::RoundToInt64(startSector);
  if (Unnamed(fileName)) return Refused("No file name: nothing saved");
  if (n < 1) return Refused("Count below 1: nothing saved");
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, n, *total)) return Refused(OutsideText(*total));
  // A link stays a link: the file it names is replaced, from a temporary file beside it.
  std::string target(fileName);
  if (const uint16_t error = DosTrueName(fileName, target)) {
    return Refused(FileErrorText(error, fileName));
  }
  {
    // The target must be a file we may replace; a disk's own file never is.
    DosFile old;
    const uint16_t error = old.Open(target, DosFile::kReadWrite);
    if (error == dos_code::kFileIsADisk) return Refused("Cannot save into the disk itself");
    if (error != 0 && error != dos_code::kFileNotFound)
      return Refused(FileErrorText(error, target));
    old.Close();
  }
  TemporaryFile temp(target);
  if (const uint16_t error = temp.Create()) return Refused(FileErrorText(error));

  const ChunkPlan plan(sectorCount, n);
  progress.Begin(static_cast<uint64_t>(n));
  StopLatch stop;
  SectorBuffer buffer;
  uint64_t done = 0;
  // Where the disk's next sectors that may hold data lie: the chunks before them read as
  // zeros and stay holes in the file, neither read nor written.
  uint64_t dataFirst = 0, dataEnd = 0;
  bool passedHoles = false;
  for (int64_t j = 0; j < plan.Chunks() && !stop.stopped(); ++j) {
    const int count = plan.Count(j);
    const int64_t lba = start + static_cast<int64_t>(done);
    if (static_cast<uint64_t>(lba) >= dataEnd) {
      uint64_t runCount = 0;
      if (stop.Call([&] {
            return hddll::DiskNextData(static_cast<uint64_t>(lba), dataFirst, runCount);
          }) != 0) {
        dataFirst = static_cast<uint64_t>(lba);
        runCount = *total - dataFirst;
      }
      dataEnd = runCount == 0 ? *total : dataFirst + runCount;
      if (runCount == 0) dataFirst = *total;
    }
    if (static_cast<uint64_t>(lba) + static_cast<uint64_t>(count) <= dataFirst) {
      // Whole chunks of zeros up to the data (or the end of the run) at once.
      const int64_t chunks =
          std::min<int64_t>(std::max<int64_t>(1, static_cast<int64_t>(dataFirst - lba) / 16),
                            plan.full > j ? plan.full - j : 1);
      const uint64_t sectors =
          j < plan.full ? static_cast<uint64_t>(chunks) * 16 : static_cast<uint64_t>(count);
      done += sectors;
      j += j < plan.full ? chunks - 1 : 0;
      passedHoles = true;
      if (j < plan.full) {
        stop.Call([&] { progress.Percent((startSector + 16.0 * j) * 100.0 / endSector); });
      }
      progress.Moved(done);
      if (j + 1 < plan.Chunks() && stop.Call([&] { return progress.StopAsked(); }))
        return Refused("Save stopped" + std::string(kOldFileKept));
      continue;
    }
    // Read in place: the sectors go from the disk module's transfer buffer to the file.
    std::span<const uint8_t> view;
    const uint8_t status = stop.Call([&] {
      return hddll::DiskReadInPlace(static_cast<double>(lba), static_cast<int16_t>(count), view);
    });
    if (status != 0) {
      // The temporary file goes: nothing of the save is kept.
      return Refused(FailedRequestText(status, hddll::kReadSectors, lba, count, buffer) +
                     ": nothing saved, file left as it was");
    }
    const uint16_t error =
        stop.Call([&] { return temp.file.WriteInPlaceAt(done * pc::kSectorBytes, view); });
    if (error != 0) return Refused(FileErrorText(error) + kOldFileKept);
    done += static_cast<uint64_t>(count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((startSector + 16.0 * j) * 100.0 / endSector); });
    }
    progress.Moved(done);
    // The temporary file goes: nothing of the save is kept.
    if (j + 1 < plan.Chunks() && stop.Call([&] { return progress.StopAsked(); }))
      return Refused("Save stopped" + std::string(kOldFileKept));
  }
  if (stop.stopped()) {
    const std::string read =
        done == 0 ? "no sectors" : "sectors " + RangeText(start, static_cast<int64_t>(done));
    DosErrorLine("save stopped: " + read + " of " + RangeText(start, n) + " read; " +
                 std::string(fileName) + " left as it was");
    stop.Resume();
  }
  // A run that ends in zeros still makes a file of all its sectors.
  if (passedHoles && !stop.stopped()) {
    if (const uint16_t error = temp.file.SetLength(done * pc::kSectorBytes)) {
      return Refused(FileErrorText(error) + kOldFileKept);
    }
  }
  if (const uint16_t error = temp.file.Commit()) {
    return Refused(FileErrorText(error) + kOldFileKept);
  }
  if (const uint16_t error = temp.ReplaceTarget(target)) {
    if (error == dos_code::kRenamedNotDurable) return Refused(kSavedNotDurable);
    return Refused(FileErrorText(error) + kOldFileKept);
  }
  return {true, done, {}};
}

TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector, WorkProgress& progress) {
  const int64_t n = txtmode::RoundToInt64(sectorCount);
  const int64_t start = txtmode::RoundToInt64(startSector);
  const int64_t target = txtmode::RoundToInt64(targetSector);
  if (n < 1) return Refused("Count below 1: nothing copied");
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, n, *total) || !Inside(target, n, *total)) return Refused(OutsideText(*total));

  progress.Begin(static_cast<uint64_t>(n));
  StopLatch stop;
  const UndoableWrites undo(target, n, stop, progress);
  if (!undo.refusal().empty()) return Refused(undo.refusal());
  // A target above an overlapping source is copied from the top down, so that no chunk
  // reads a sector already overwritten.
  const bool downward = target > start && target < start + n;
  const ChunkPlan plan(sectorCount, n);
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
      return StoppedShort(
          FailedRequestText(readStatus, hddll::kReadSectors, start + offset, count, buffer), done,
          n, done > 0);
    }
    const uint8_t writeStatus = stop.Call([&] {
      return DiskRequest(hddll::kWriteSectors, static_cast<double>(target + offset), count, buffer);
    });
    if (writeStatus != 0) {
      uint64_t written = 0;
      const std::string why = FailedRequestText(writeStatus, hddll::kWriteSectors, target + offset,
                                                count, buffer, &written);
      return StoppedShort(why, done + written, n, WroteAny(done, writeStatus));
    }
    done += static_cast<uint64_t>(count);
    low = std::min(low, offset);
    high = std::max(high, offset + count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((startSector + 16.0 * fullDone) * 100.0 / endSector); });
      ++fullDone;
    }
    progress.Moved(done);
    if (m + 1 < plan.Chunks() && stop.Call([&] { return progress.StopAsked(); })) {
      return StoppedShort("Copy stopped", done, n, true);
    }
  }
  if (stop.stopped()) {
    const std::string line =
        done == 0 ? "copy stopped: no sectors of " + RangeText(start, n) + " written"
                  : "copy stopped: sectors " + RangeText(start + low, high - low) + " of " +
                        RangeText(start, n) + " written to " + RangeText(target + low, high - low);
    StopLineAfterSync(line, done);
    stop.Resume();
  }
  if (hddll::DiskSync() != 0) return Refused(SyncErrorText());
  return {true, done, {}};
}

TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector,
                                       WorkProgress& progress) {
  const int64_t start = txtmode::RoundToInt64(startSector);
  if (Unnamed(fileName)) return Refused("No file name: nothing written");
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
    if (error == dos_code::kUntrustedLink) return Refused(FileErrorText(error, fileName));
    return Refused(FileErrorText(error) + ": nothing written");
  }
  uint64_t length = 0;
  if (const uint16_t error = file.Length(length)) return Refused(FileErrorText(error));
  if (length % pc::kSectorBytes != 0) {
    return Refused("Not whole sectors: " + std::to_string(static_cast<int64_t>(length)) + " bytes");
  }
  const auto n = static_cast<int64_t>(length / pc::kSectorBytes);
  const std::optional<uint64_t> total = DiskSectors();
  if (!total) return Refused("Cannot read the disk size");
  if (!Inside(start, 0, *total) || start == static_cast<int64_t>(*total)) {
    return Refused(OutsideText(*total));
  }
  if (!Inside(start, n, *total)) {
    return Refused("Image of " + std::to_string(n) + " sectors: room for " +
                   std::to_string(static_cast<int64_t>(*total) - start));
  }

  progress.Begin(static_cast<uint64_t>(n));
  StopLatch stop;
  const UndoableWrites undo(start, n, stop, progress);
  if (!undo.refusal().empty()) return Refused(undo.refusal());
  const ChunkPlan plan(static_cast<double>(n), n);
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
      return StoppedShort(error != 0 ? FileReadErrorText(error) : std::string("File shrank"), done,
                          n, done > 0);
    }
    const int64_t lba = start + static_cast<int64_t>(done);
    const uint8_t status = stop.Call(
        [&] { return DiskRequest(hddll::kWriteSectors, static_cast<double>(lba), count, buffer); });
    if (status != 0) {
      uint64_t written = 0;
      const std::string why =
          FailedRequestText(status, hddll::kWriteSectors, lba, count, buffer, &written);
      return StoppedShort(why, done + written, n, WroteAny(done, status));
    }
    done += static_cast<uint64_t>(count);
    if (j < plan.full) {
      stop.Call([&] { progress.Percent((static_cast<double>(offset) + 1.0) / length * 100.0); });
    }
    progress.Moved(done);
    if (j + 1 < plan.Chunks() && stop.Call([&] { return progress.StopAsked(); })) {
      return StoppedShort("Restore stopped", done, n, true);
    }
  }
  if (stop.stopped()) {
    const std::string line =
        done == 0 ? "restore stopped: no sectors of " + RangeText(start, n) + " written"
                  : "restore stopped: sectors " + RangeText(start, static_cast<int64_t>(done)) +
                        " of " + RangeText(start, n) + " written from " + std::string(fileName);
    StopLineAfterSync(line, done);
    stop.Resume();
  }
  file.Close();
  if (hddll::DiskSync() != 0) return Refused(SyncErrorText());
  return {true, done, {}};
}

}  // namespace app
