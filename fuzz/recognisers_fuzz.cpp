// Fuzzes the recognisers and the GPT decoder with any sectors: every sector of the input
// is recognised as if it lay at a place the input chooses, within a window of the input;
// what is found must lie where it says, and the fold over them, reading its landmarks and
// entry arrays from the same bytes, must hand back each volume once, in order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/search/findings.h"
#include "app/search/rebuild.h"
#include "app/search/volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 + app::kSectorBytes) return 0;
  // Where the input's first sector lies on a disk of some size: small, so that structures
  // that count back from where they lie reach sector 0.
  const uint64_t base = data[0] % 4 == 0 ? 0 : data[0];
  const uint64_t total =
      base + (size - 8) / app::kSectorBytes + (data[1] % 2 == 0 ? 0 : uint64_t{data[2]} << 8);
  const std::vector<uint8_t> bytes(data + 8,
                                   data + 8 + (size - 8) / app::kSectorBytes * app::kSectorBytes);
  const app::Sectors all{bytes, base};
  const uint64_t count = bytes.size() / app::kSectorBytes;

  std::vector<app::Found> found;
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t lba = base + k;
    // Alone, then with the input around it: what needs more must say so, never guess.
    bool needMore = false;
    const auto alone = app::Recognise(app::Sectors{all.Get(lba), lba}, lba, total, &needMore);
    const auto f = app::Recognise(all, lba, total);
    if (alone && needMore) std::abort();
    if (!f) continue;
    if (f->at != lba || f->first > f->at) std::abort();
    if (f->kind == app::VolumeKind::BootCode && (f->sectors != 0 || f->fromBackup)) std::abort();
    found.push_back(*f);
    if (f->kind == app::VolumeKind::Gpt) {
      // The decoder on the rest of the input as the entry array.
      const auto array = std::span(bytes).subspan(k * app::kSectorBytes);
      if (const auto entries = app::DecodeGptEntries(f->gpt.header, array)) {
        for (const app::GptEntry& e : *entries) {
          if (e.index >= f->gpt.header.entryCount || e.name.size() > 36) std::abort();
        }
      }
    }
  }

  const app::ReadSectors read = [&](uint64_t lba, uint64_t n, std::vector<uint8_t>& out) {
    out.assign(n * app::kSectorBytes, 0);
    for (uint64_t i = 0; i < n; ++i) {
      const auto s = all.Get(lba + i);
      if (!s.empty())
        std::copy(s.begin(), s.end(), out.begin() + static_cast<ptrdiff_t>(i * app::kSectorBytes));
    }
    return true;
  };
  const app::Findings folded = app::Fold(found, total, read);
  size_t listed = folded.bootCode.size();
  for (size_t i = 0; i < folded.volumes.size(); ++i) {
    listed += 1 + folded.volumes[i].copies.size();
    if (i > 0 && folded.volumes[i].what.first < folded.volumes[i - 1].what.first) std::abort();
  }
  // Every structure found is a line, a copy of one, or boot code (listed or folded).
  if (listed > found.size()) std::abort();

  // A table of every volume found, either kind: refused, or written wholly on the disk,
  // never over a volume it holds.
  std::vector<size_t> every;
  for (size_t i = 0; i < folded.volumes.size(); ++i) every.push_back(i);
  for (const app::TableKind kind : {app::TableKind::Mbr, app::TableKind::Gpt}) {
    const app::TablePlan plan = app::PlanTable(folded, every, kind, total, read);
    if (!plan.refusal.empty() && !plan.writes.empty()) std::abort();
    for (const auto& [lba, bytes] : plan.writes) {
      const uint64_t n = bytes.size() / app::kSectorBytes;
      if (bytes.size() % app::kSectorBytes != 0 || lba >= total || n > total - lba) std::abort();
      for (const app::PlannedEntry& e : plan.entries) {
        if (e.kind != app::VolumeKind::BootCode && lba < e.first + e.sectors && e.first < lba + n)
          std::abort();
      }
    }
    (void)app::PlanLines(plan);
  }
  return 0;
}
