#include "app/search/quick_scan.h"

#include <algorithm>
#include <map>
#include <vector>

#include "hddll/disk_request.h"

namespace app {

namespace {

constexpr uint64_t kMiBSectors = 2048;
// A probe reads the volume's first page, where all but one scheme keeps its mark (an LVM
// label in sector 1, an ext superblock in 2, a swap header's magic in 7), then its first
// chunk where a recogniser reads further (XFS's free-space header, the FAT32 and exFAT
// backup boot sectors in 6 and 12)...
constexpr uint64_t kPageSectors = 8;
constexpr uint64_t kProbeSectors = 16;
// ... and, where they name nothing, the btrfs superblock 64 KiB in.
constexpr uint64_t kBtrfsAt = 128;
constexpr uint64_t kBtrfsSectors = 3;

uint64_t RoundUp(uint64_t lba, uint64_t step) {
  return (lba + step - 1) / step * step;
}

}  // namespace

uint64_t NextProbePlace(uint64_t lba, ProbeGeometry g) {
  uint64_t next = RoundUp(lba, kMiBSectors);
  const uint64_t cylinder = g.heads * g.sectorsPerTrack;
  if (cylinder > 0) {
    next = std::min(next, RoundUp(lba, cylinder));
    if (g.heads > 1) {
      const uint64_t head1 = lba <= g.sectorsPerTrack
                                 ? g.sectorsPerTrack
                                 : RoundUp(lba - g.sectorsPerTrack, cylinder) + g.sectorsPerTrack;
      next = std::min(next, head1);
    }
  }
  return next;
}

SearchResult QuickScan(uint64_t total, ProbeGeometry geometry, WorkProgress& progress) {
  SearchResult result;
  result.signature = true;
  result.quick = true;
  result.diskSectors = total;
  progress.Begin(total);
  // Probes read what they look at: no read-ahead behind them.
  hddll::DiskReadExactly(true);
  std::vector<Found> found;
  // Where the tables met so far say partitions start, and how long they are: more places
  // to probe, and the size of a volume that states none (an encrypted one).
  std::map<uint64_t, uint64_t> entries;
  hddll::SectorBuffer buffer;
  // count sectors at lba into buffer; false (and counted) when they cannot be read.
  const auto read = [&](uint64_t lba, uint64_t count) {
    const auto n = static_cast<int16_t>(std::min(count, total - lba));
    result.sectorsSearched += static_cast<uint64_t>(n);
    if (hddll::DiskRequest(hddll::kReadSectors, static_cast<double>(lba), n, buffer) == 0) {
      return true;
    }
    if (result.unreadableAt.size() < kMaxNamedUnreadable) result.unreadableAt.push_back(lba);
    ++result.unreadableChunks;
    return false;
  };
  // The structures of the sectors read at lba; the end of the furthest volume that starts
  // at lba.
  const auto recognise = [&](uint64_t lba, uint64_t start, bool& needMore) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(buffer.data()),
                                         buffer.size());
    const Sectors here{bytes, lba};
    uint64_t end = 0;
    for (uint64_t k = 0; k < bytes.size() / kSectorBytes; ++k) {
      const uint8_t* sector = bytes.data() + k * kSectorBytes;
      if (sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA) {
        ++result.matchCount;
      }
      if (!MaySpot(sector)) continue;
      bool more = false;
      std::optional<Found> f = Recognise(here, lba + k, total, &more);
      needMore = needMore || more;
      if (!f || f->kind == VolumeKind::BootCode) {
        if (f) found.push_back(std::move(*f));
        continue;
      }
      if (f->kind == VolumeKind::Mbr || f->kind == VolumeKind::Ebr) {
        // An MBR's entries count from sector 0, an EBR's first from the EBR itself.
        const uint64_t base = f->kind == VolumeKind::Ebr ? f->at : 0;
        for (size_t e = 0; e < f->entries.size(); ++e) {
          const PartitionEntry& entry = f->entries[e];
          if (!entry.Used() || IsExtended(entry.type)) continue;
          if (f->kind == VolumeKind::Ebr && e > 0) continue;
          entries.emplace(base + entry.first, entry.sectors);
        }
      }
      uint64_t sectors = f->sectors;
      if (sectors == 0 && entries.count(start) > 0) sectors = entries[start];
      // A volume the probe lies in (from its start, or from a backup further in) is
      // jumped over.
      if (!IsTable(f->kind) && f->first <= start && f->first + sectors > start) {
        end = std::max(end, f->first + sectors);
      }
      found.push_back(std::move(*f));
    }
    return end;
  };

  // A probe at `at`; the end of the volume it lies in, or 0.
  const auto probe = [&](uint64_t at) -> uint64_t {
    const size_t mark = found.size();
    const uint64_t matches = result.matchCount;
    bool more = false;
    if (!read(at, kPageSectors)) return 0;
    uint64_t end = recognise(at, at, more);
    if (more) {
      found.resize(mark);
      result.matchCount = matches;
      if (!read(at, kProbeSectors)) return 0;
      end = recognise(at, at, more);
    }
    if (end == 0 && at + kBtrfsAt + kBtrfsSectors <= total && read(at + kBtrfsAt, kBtrfsSectors)) {
      end = recognise(at + kBtrfsAt, at, more);
    }
    return end;
  };

  uint64_t lba = 0;
  while (lba < total) {
    uint64_t at = NextProbePlace(lba, geometry);
    if (const auto e = entries.lower_bound(lba); e != entries.end()) at = std::min(at, e->first);
    if (at >= total) break;
    lba = std::max(at + 1, probe(at));
    progress.Percent(std::min(
        100.0, static_cast<double>(std::min(lba, total)) * 100.0 / static_cast<double>(total)));
    progress.Moved(result.sectorsSearched);
    if (progress.StopAsked()) {
      result.stopped = true;
      result.stoppedAfter = std::min(lba, total) - 1;
      break;
    }
  }
  // The backup GPT header in the last sector (its entries are read with it when folded).
  bool more = false;
  if (!result.stopped && total > 1 && read(total - 1, 1)) recognise(total - 1, total - 1, more);
  hddll::DiskReadExactly(false);

  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.at < b.at; });
  result.findings = Fold(std::move(found), total, DiskSectors());
  return result;
}

}  // namespace app
