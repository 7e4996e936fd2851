#include "app/search/scan.h"

#include <algorithm>
#include <functional>
#include <span>

#include "app/search/search_pattern.h"
#include "hddll/disk_request.h"
#include "program/program.h"
#include "txtmode/numbers.h"

namespace app {

namespace {

constexpr int kPollChunks = 64;

}  // namespace

ReadSectors DiskSectors() {
  return [](uint64_t lba, uint64_t count, std::vector<uint8_t>& out) {
    out.clear();
    hddll::SectorBuffer buffer;
    for (uint64_t done = 0; done < count; done += kChunkSectors) {
      const auto n = static_cast<int16_t>(std::min<uint64_t>(kChunkSectors, count - done));
      if (hddll::DiskRequest(hddll::kReadSectors, static_cast<double>(lba + done), n, buffer) != 0)
        return false;
      out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return true;
  };
}

SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total,
                      WorkProgress& progress) {
  SearchResult result;
  result.diskSectors = total;
  result.signature = pattern == kSignaturePattern;
  PatternScanner scanner(pattern);
  std::span<const uint8_t> chunk;
  uint64_t chunkLba = 0;
  // Made once: a closure this size needs memory of its own each time it is wrapped.
  const std::function<void(uint64_t)> onMatch = [&](uint64_t at) {
    ++result.matchCount;
    if (result.matches.size() < kMaxListed) {
      result.matches.push_back({at / kSectorBytes, static_cast<uint32_t>(at % kSectorBytes)});
    } else {
      ++result.unlisted;
    }
  };
  std::vector<Found> found;
  std::vector<uint64_t> reread;  // marks whose recogniser needs sectors past their chunk
  const auto keep = [&](Found f) {
    if (found.size() >= kMaxListed) {
      ++result.unlisted;
      return;
    }
    found.push_back(std::move(f));
  };
  // Every sector of the chunk at the fixed offsets of every scheme's mark: a few loads
  // each, and the recogniser only where a mark is.
  const auto recognise = [&] {
    const Sectors here{chunk, chunkLba};
    for (size_t k = 0; k < chunk.size() / kSectorBytes; ++k) {
      const uint8_t* sector = chunk.data() + k * kSectorBytes;
      if (sector[kSignatureOffset] == 0x55 && sector[kSignatureOffset + 1] == 0xAA) {
        ++result.matchCount;
      }
      if (!MaySpot(sector)) continue;
      bool needMore = false;
      if (auto f = Recognise(here, chunkLba + k, total, &needMore)) {
        keep(std::move(*f));
      } else if (needMore) {
        reread.push_back(chunkLba + k);
      }
    }
  };

  // A range that reaches the disk's last whole chunk runs on to its last sector, so that
  // the default range, whose end is the total less 16, searches every sector.
  const double last = end >= static_cast<double>(total) - kChunkSectors
                          ? std::max(end, static_cast<double>(total) - 1)
                          : end;
  progress.Begin(last >= start ? static_cast<uint64_t>(last - start) + 1 : 0);
  // The percentage is drawn and the stop button polled once a frame the machine shows
  // (and at least every kPollChunks chunks, on a machine whose clock shows none), not once
  // a chunk: at the read limit a poll per chunk costs more than the chunk's checks.
  program::Run& run = program::Current();
  uint16_t polledFrame = run.BusyFrames();
  int sincePoll = kPollChunks - 1;  // the first chunk polls
  for (double i = start; i <= last; i += kChunkSectors) {
    chunkLba = static_cast<uint64_t>(txtmode::RoundToInt64(i));
    if (chunkLba >= total) break;
    const auto count = static_cast<int16_t>(std::min<uint64_t>(kChunkSectors, total - chunkLba));
    // The chunk is searched where the disk module put it: no copy per chunk.
    if (hddll::DiskReadInPlace(static_cast<double>(chunkLba), count, chunk) != 0) {
      if (result.unreadableAt.size() < kMaxNamedUnreadable) result.unreadableAt.push_back(chunkLba);
      ++result.unreadableChunks;
    } else if (result.signature) {
      // Its candidates lie at byte 510 of a sector, which the checks look at anyway.
      recognise();
    } else {
      scanner.Scan(chunkLba * kSectorBytes, chunk, onMatch);
    }
    result.sectorsSearched += static_cast<uint64_t>(count);
    result.stoppedAfter = chunkLba + static_cast<uint64_t>(count) - 1;
    const bool lastChunk =
        i + kChunkSectors > last || chunkLba + static_cast<uint64_t>(count) >= total;
    const uint16_t frame = run.BusyFrames();
    if (frame == polledFrame && ++sincePoll < kPollChunks && !lastChunk) continue;
    polledFrame = frame;
    sincePoll = 0;
    // An end of 0 or below has no share to show: such a range is done in one chunk.
    progress.Percent(end > 0 ? std::min(txtmode::Floor(i * 100 / end), 100.0) : 100);
    progress.Moved(result.sectorsSearched);
    if (progress.StopAsked()) {
      result.stopped = true;
      break;
    }
  }

  if (result.signature) {
    const ReadSectors read = DiskSectors();
    // The few marks near a chunk's edge: their windows read whole, then recognised.
    std::vector<uint8_t> window;
    for (const uint64_t lba : reread) {
      const uint64_t from = lba >= MaxBefore() ? lba - MaxBefore() : 0;
      const uint64_t to = std::min(total, lba + MaxAfter());
      if (!read(from, to - from, window)) continue;
      if (auto f = Recognise(Sectors{window, from}, lba, total)) keep(std::move(*f));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.at < b.at; });
    result.findings = Fold(std::move(found), total, read);
  }
  return result;
}

SearchResult ScanDisk(const std::string& pattern, double start, double end, uint64_t total) {
  WorkProgress silent;
  return ScanDisk(pattern, start, end, total, silent);
}

}  // namespace app
