#include "app/search/findings.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "app/search/recognisers.h"

namespace app {

bool IsExtended(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

namespace {

constexpr uint32_t kMaxChain = 256;  // EBRs followed before a loop is assumed

std::optional<Found> ReadAndRecognise(uint64_t lba, uint64_t total, const ReadSectors& read,
                                      std::optional<Found> (*recognise)(const Sectors&, uint64_t)) {
  std::vector<uint8_t> bytes;
  if (lba >= total || !read(lba, 1, bytes) || bytes.size() < kSectorBytes) return std::nullopt;
  return recognise(Sectors{bytes, lba}, lba);
}

}  // namespace

std::string_view TableKey(TableKind kind) {
  switch (kind) {
    case TableKind::Mbr:
      return "mbr";
    case TableKind::Gpt:
      return "gpt";
    case TableKind::None:
      break;
  }
  return "none";
}

bool ReadGptEntries(Found& f, uint64_t total, const ReadSectors& read) {
  if (f.kind != VolumeKind::Gpt) return false;
  const GptHeader& h = f.gpt.header;
  const uint64_t lba = f.first + h.entryLba;
  const uint64_t count = h.EntrySectors();
  std::vector<uint8_t> bytes;
  if (lba >= total || count > total - lba || !read(lba, count, bytes)) return false;
  auto entries = DecodeGptEntries(h, bytes);
  if (!entries) return false;
  f.gpt.entries = std::move(*entries);
  return true;
}

CurrentTable ReadCurrentTable(uint64_t total, const ReadSectors& read) {
  CurrentTable t;
  // A boot sector of a volume that fills the disk is no table: Recognise tries those first.
  t.mbr = ReadAndRecognise(0, total, read, [](const Sectors& s, uint64_t lba) {
    auto f = Recognise(s, lba);
    return f && f->kind == VolumeKind::Mbr ? f : std::nullopt;
  });
  const auto gptAt = [&](uint64_t lba) -> std::optional<Found> {
    auto f = ReadAndRecognise(lba, total, read, recognise::Gpt);
    if (!f || f->kind != VolumeKind::Gpt || f->first != 0 || !ReadGptEntries(*f, total, read))
      return std::nullopt;
    return f;
  };
  if (total > 1) t.gpt = gptAt(1);
  if (!t.gpt && total > 2) {
    t.gpt = gptAt(total - 1);
    t.fromBackup = t.gpt.has_value();
  }
  if (t.gpt) {
    t.kind = TableKind::Gpt;
    for (const GptEntry& e : t.gpt->gpt.entries) t.starts.push_back(e.first);
  } else if (t.mbr &&
             std::any_of(t.mbr->entries.begin(), t.mbr->entries.end(),
                         [](const PartitionEntry& e) { return e.Used() && e.type != 0xEE; })) {
    // A protective MBR whose GPT is gone holds no partition.
    t.kind = TableKind::Mbr;
  }
  if (t.kind == TableKind::Mbr) {
    for (const PartitionEntry& e : t.mbr->entries) {
      if (!e.Used()) continue;
      t.starts.push_back(e.first);
      if (!IsExtended(e.type)) continue;
      // The chain: each EBR's first entry a logical volume from the EBR, its second the
      // next EBR from the extended partition's start.
      std::set<uint64_t> seen;
      uint64_t ebr = e.first;
      while (seen.size() < kMaxChain && seen.insert(ebr).second) {
        const auto link = ReadAndRecognise(ebr, total, read, recognise::PartitionTable);
        if (!link) break;
        t.starts.push_back(ebr);
        const PartitionEntry& logical = link->entries[0];
        if (logical.Used()) t.starts.push_back(ebr + logical.first);
        const PartitionEntry& next = link->entries[1];
        if (!next.Used() || !IsExtended(next.type)) break;
        ebr = e.first + next.first;
      }
    }
  }
  std::sort(t.starts.begin(), t.starts.end());
  return t;
}

namespace {

void MarkWith(Findings& out, const CurrentTable& current) {
  for (Volume& v : out.volumes) {
    const Found& f = v.what;
    if (f.kind == VolumeKind::Mbr) {
      v.inTable = current.kind == TableKind::Mbr && f.at == 0;
    } else if (f.kind == VolumeKind::Gpt) {
      // Either header of the current GPT: after a table is written from a backup found,
      // the backup listed is the new table's own.
      const auto same = [&](const GptHeader& a) {
        const GptHeader& b = f.gpt.header;
        return a.diskGuid == b.diskGuid && a.entryCrc == b.entryCrc && a.entryCount == b.entryCount;
      };
      v.inTable = current.gpt &&
                  (current.gpt->at == f.at ||
                   (current.gpt->gpt.header.alternateLba == f.at && same(current.gpt->gpt.header)));
    } else {
      v.inTable = std::binary_search(current.starts.begin(), current.starts.end(), f.first);
    }
  }
  out.table = current.kind;
  out.tableFromBackup = current.fromBackup;
}

}  // namespace

void MarkCurrentTable(Findings& f, uint64_t total, const ReadSectors& read) {
  MarkWith(f, ReadCurrentTable(total, read));
}

Findings Fold(std::vector<Found> found, uint64_t total, const ReadSectors& read) {
  Findings out;
  // A GPT is listed only with an entry array that matches its header.
  std::erase_if(found, [&](Found& f) {
    return f.kind == VolumeKind::Gpt && !ReadGptEntries(f, total, read);
  });

  // FAT32, exFAT and NTFS keep a copy that reads the same as the boot sector: a pair
  // found settles which is which, else the volume's landmark does.
  std::map<uint64_t, size_t> byAt;
  for (size_t i = 0; i < found.size(); ++i) byAt.emplace(found[i].at, i);
  const auto same = [&](uint64_t at, const Found& f) {
    const auto it = byAt.find(at);
    if (it == byAt.end()) return false;
    const Found& g = found[it->second];
    return g.kind == f.kind && g.sectors == f.sectors && g.uuid == f.uuid && g.label == f.label;
  };
  const auto landmark = [&](const Found& f, uint64_t first) {
    std::vector<uint8_t> bytes;
    const uint64_t lba = first + f.landmarkAt;
    return lba < total && read(lba, 1, bytes) && LandmarkHolds(f, bytes);
  };
  for (Found& f : found) {
    if (!f.copyUndecided) continue;
    f.copyUndecided = false;
    const bool mayBeCopy = f.at >= f.copyAt;
    if (same(f.at + f.copyAt, f)) continue;
    if (mayBeCopy && same(f.at - f.copyAt, f)) {
      f.first = f.at - f.copyAt;
      f.fromBackup = true;
      continue;
    }
    if (landmark(f, f.at)) continue;
    if (mayBeCopy && landmark(f, f.at - f.copyAt)) {
      f.first = f.at - f.copyAt;
      f.fromBackup = true;
    }
  }

  // Each volume once: its primary structure where one was found, else its first copy.
  using Key = std::tuple<uint64_t, VolumeKind, uint64_t, std::string, std::string>;
  std::map<Key, size_t> byKey;
  std::vector<Found> codes;
  for (Found& f : found) {
    if (f.kind == VolumeKind::BootCode) {
      codes.push_back(std::move(f));
      continue;
    }
    // Tables are told apart by where they lie; volumes by what they say.
    const Key key = IsTable(f.kind) && f.kind != VolumeKind::Gpt
                        ? Key{f.first, f.kind, f.at, {}, {}}
                        : Key{f.first, f.kind, f.sectors, f.uuid, f.label};
    const auto [it, added] = byKey.emplace(key, out.volumes.size());
    if (added) {
      Volume v;
      v.what = std::move(f);
      out.volumes.push_back(std::move(v));
      continue;
    }
    Volume& v = out.volumes[it->second];
    if (v.what.fromBackup && !f.fromBackup) {
      v.copies.push_back(v.what.at);
      v.what = std::move(f);
    } else {
      v.copies.push_back(f.at);
    }
  }
  const CurrentTable current = ReadCurrentTable(total, read);
  // A LUKS header states no size: its volume runs to the next structure found, or to
  // the end of the disk (of the usable space, on a GPT disk).
  const uint64_t end = current.gpt ? current.gpt->gpt.header.lastUsable + 1 : total;
  for (Volume& v : out.volumes) {
    if (v.what.kind != VolumeKind::Luks) continue;
    uint64_t next = end;
    for (const Volume& w : out.volumes) {
      if (w.what.first > v.what.first && w.what.first < next && w.what.kind != VolumeKind::Gpt)
        next = w.what.first;
    }
    v.what.sectors = next > v.what.first ? next - v.what.first : 0;
    v.sizeToNext = true;
    // What it holds is ciphertext: a 55h AAh in it is chance.
    v.what.bootRegion = v.what.sectors;
  }

  // Boot code inside a volume's boot region is part of it (FSInfo, exFAT's extended boot
  // sectors, NTFS's loader); where the current table starts a partition it is listed;
  // the rest is counted apart.
  for (Found& c : codes) {
    const bool folded = std::any_of(out.volumes.begin(), out.volumes.end(), [&](const Volume& v) {
      return c.at >= v.what.first && c.at - v.what.first < v.what.bootRegion;
    });
    if (folded) continue;
    if (std::binary_search(current.starts.begin(), current.starts.end(), c.at)) {
      Volume v;
      v.what = std::move(c);
      out.volumes.push_back(std::move(v));
    } else {
      out.bootCode.push_back(c.at);
    }
  }
  std::sort(out.volumes.begin(), out.volumes.end(), [](const Volume& a, const Volume& b) {
    return std::tie(a.what.first, a.what.at) < std::tie(b.what.first, b.what.at);
  });

  // The tables shown whole, in absolute sectors.
  uint64_t extendedStart = 0;
  if (current.mbr) {
    for (const PartitionEntry& e : current.mbr->entries) {
      if (e.Used() && IsExtended(e.type)) extendedStart = e.first;
    }
  }
  if (extendedStart == 0) {
    // Without the MBR's word, the chain starts at the first EBR found.
    for (const Volume& v : out.volumes) {
      if (v.what.kind == VolumeKind::Ebr) {
        extendedStart = v.what.at;
        break;
      }
    }
  }
  for (Volume& v : out.volumes) {
    const Found& f = v.what;
    if (f.kind == VolumeKind::Mbr || f.kind == VolumeKind::Ebr) {
      for (uint32_t i = 0; i < 4; ++i) {
        const PartitionEntry& e = f.entries[i];
        if (!e.Used()) continue;
        TableRow row;
        row.index = i + 1;
        row.type = e.type;
        row.first = e.first;
        row.sectors = e.sectors;
        if (f.kind == VolumeKind::Ebr) {
          row.link = IsExtended(e.type);
          row.first += row.link ? extendedStart : f.at;
        }
        v.rows.push_back(row);
      }
    } else if (f.kind == VolumeKind::Gpt) {
      for (const GptEntry& e : f.gpt.entries) {
        const std::string_view name = GptTypeName(e.type);
        TableRow row;
        row.index = e.index + 1;
        row.typeName = name.empty() ? GuidText(e.type) : std::string(name);
        row.first = e.first;
        row.sectors = e.last >= e.first ? e.last - e.first + 1 : 0;
        row.name = e.name;
        v.rows.push_back(std::move(row));
      }
    }
  }
  MarkWith(out, current);
  return out;
}

}  // namespace app
