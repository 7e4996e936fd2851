#include "app/search/scan.h"

#include <algorithm>
#include <functional>
#include <span>

#include "app/search/search_pattern.h"
#include "hddll/disk_request.h"
#include "txtmode/numbers.h"

namespace app {

SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total,
                      WorkProgress& progress) {
  SearchResult result;
  result.signature = pattern == kSignaturePattern;
  PatternScanner scanner(pattern);
  std::span<const uint8_t> chunk;
  uint64_t chunkLba = 0;
  // Made once: a closure this size needs memory of its own each time it is wrapped.
  const std::function<void(uint64_t)> onMatch = [&](uint64_t at) {
    ++result.matchCount;
    const uint64_t lba = at / 512;
    const uint32_t offset = static_cast<uint32_t>(at % 512);
    if (!result.signature) {
      if (result.matches.size() < kMaxListed) {
        result.matches.push_back({lba, offset});
      } else {
        ++result.unlisted;
      }
      return;
    }
    if (offset != kSignatureOffset || lba < chunkLba) return;
    if (result.candidates.size() >= kMaxListed) {
      ++result.unlisted;
      return;
    }
    const uint8_t* sector = chunk.data() + (lba - chunkLba) * 512;
    result.candidates.push_back({lba, ClassifySector(std::span<const uint8_t, 512>(sector, 512))});
  };

  // A range that reaches the disk's last whole chunk runs on to its last sector, so that
  // the default range, whose end is the total less 16, searches every sector.
  const double last = end >= static_cast<double>(total) - kChunkSectors
                          ? std::max(end, static_cast<double>(total) - 1)
                          : end;
  progress.Begin(last >= start ? static_cast<uint64_t>(last - start) + 1 : 0);
  for (double i = start; i <= last; i += kChunkSectors) {
    chunkLba = static_cast<uint64_t>(txtmode::RoundToInt64(i));
    if (chunkLba >= total) break;
    const auto count = static_cast<int16_t>(std::min<uint64_t>(kChunkSectors, total - chunkLba));
    // The chunk is searched where the disk module put it: no copy per chunk.
    if (hddll::DiskReadInPlace(static_cast<double>(chunkLba), count, chunk) != 0) {
      if (result.unreadableAt.size() < kMaxNamedUnreadable) result.unreadableAt.push_back(chunkLba);
      ++result.unreadableChunks;
    } else {
      scanner.Scan(chunkLba * 512, chunk, onMatch);
    }
    result.sectorsSearched += static_cast<uint64_t>(count);
    result.stoppedAfter = chunkLba + static_cast<uint64_t>(count) - 1;
    // An end of 0 or below has no share to show: such a range is done in one chunk.
    progress.Percent(end > 0 ? std::min(txtmode::Floor(i * 100 / end), 100.0) : 100);
    progress.Moved(result.sectorsSearched);
    if (progress.StopAsked()) {
      result.stopped = true;
      break;
    }
  }

  if (result.signature) {
    // The partition table's first two entries say where partitions start.
    std::vector<uint64_t> starts;
    hddll::SectorBuffer mbr;
    if (total > 0 && hddll::DiskRequest(hddll::kReadSectors, 0, 1, mbr) == 0 &&
        static_cast<uint8_t>(mbr[510]) == 0x55 && static_cast<uint8_t>(mbr[511]) == 0xAA) {
      const SectorClass table = ClassifySector(
          std::span<const uint8_t, 512>(reinterpret_cast<const uint8_t*>(mbr.data()), 512));
      if (table.kind == SectorKind::PartitionTable) {
        for (size_t e = 0; e < 2; ++e) {
          if (table.entries[e].Used()) starts.push_back(table.entries[e].first);
        }
      }
    }
    FoldAndMark(result.candidates, starts);
  }
  return result;
}

SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total) {
  WorkProgress silent;
  return ScanDisk(pattern, start, end, total, silent);
}

}  // namespace app
