/*
 * Turns volumes chosen from a search's findings into a new partition table, in two stages: a plan
 * held in memory, then the write. PlanTable checks the choice and hands the sorted volumes to
 * PlanMbr or PlanGpt, which fill the plan with entries to show and finished sector images to
 * write. Both reuse what found tables say about a volume (type, boot flag, EBR place, GUIDs)
 * before falling back to defaults. A failed check sets the plan's refusal text, and a plan with a
 * refusal has no writes. Planning only reads sector 0; the disk changes in WritePlan alone.
 */
#include "app/search/rebuild.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "app/chunks.h"
#include "base/crc32.h"
#include "base/little_endian.h"
#include "hddll/disk_request.h"

namespace app {

namespace {

using base::StoreLe;

constexpr uint64_t kMbrLimit = 0xFFFFFFFFull;  // an MBR entry's fields are 32 bits
// Counted in sectors, not bytes: 2^32 sectors of 512 bytes.
constexpr uint64_t kTwoTiB = uint64_t{1} << 32;
// Four 16-byte entries from here end at 510, where the 55h AAh signature starts.
constexpr size_t kTableAt = 446;
constexpr uint32_t kGptEntries = 128, kGptEntrySize = 128;
// 128 entries of 128 bytes are 16384 bytes, so 32 sectors of 512.
constexpr uint64_t kGptArraySectors = kGptEntries * kGptEntrySize / kSectorBytes;
constexpr uint8_t kExtendedType = 0x05;

std::string Sector(uint64_t lba) {
  return std::to_string(lba);
}

// The fallback when no found MBR or EBR row gives the volume a type; kinds without a case of their
// own become 83h, Linux.
uint8_t MbrTypeOf(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::Fat12:
      return 0x01;
    case VolumeKind::Fat16:
      return 0x06;
    case VolumeKind::Fat32:
      return 0x0C;
    case VolumeKind::Ntfs:
    case VolumeKind::ExFat:
      return 0x07;
    case VolumeKind::Swap:
      return 0x82;
    case VolumeKind::Lvm2:
      return 0x8E;
    default:
      return 0x83;
  }
}

// PlanGpt dereferences the parsed GUID without testing it, so each text here has to stay well
// formed.
const char* GptTypeTextOf(VolumeKind kind) {
  switch (kind) {
    case VolumeKind::Fat12:
    case VolumeKind::Fat16:
    case VolumeKind::Fat32:
    case VolumeKind::Ntfs:
    case VolumeKind::ExFat:
      return "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
    case VolumeKind::Swap:
      return "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";
    case VolumeKind::Lvm2:
      return "E6D6D379-F507-44C2-A23C-238F2A3DF928";
    default:
      return "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
  }
}

Guid RandomGuid() {
  static std::random_device device;
  // Static, so it is seeded once, from two 32-bit draws, and later calls continue the same
  // sequence instead of starting over.
  static std::mt19937_64 bits(static_cast<uint64_t>(device()) << 32 ^ device());
  Guid g{};
  for (size_t i = 0; i < 16; i += 8) {
    const uint64_t v = bits();
    for (size_t k = 0; k < 8; ++k) g[i + k] = static_cast<uint8_t>(v >> (8 * k));
  }
  g[7] = static_cast<uint8_t>((g[7] & 0x0F) | 0x40);  // version 4, in the mixed-endian field
  g[8] = static_cast<uint8_t>((g[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return g;
}

// The CHS form of an LBA on the usual 255-head, 63-sector geometry; past cylinder 1023
// the largest value, as every tool writes it.
void PutChs(std::span<uint8_t> s, size_t at, uint64_t lba) {
  // LBA 2048 gives cylinder 0, head 2048 / 63 = 32 and sector 2048 % 63 + 1 = 33, stored as 20h
  // 21h 00h.
  const uint64_t cylinder = lba / (255 * 63);
  if (cylinder > 1023) {
    s[at] = 0xFE;
    s[at + 1] = 0xFF;
    s[at + 2] = 0xFF;
    return;
  }
  s[at] = static_cast<uint8_t>(lba / 63 % 255);
  // CHS sectors count from 1 and take the low six bits; the top two bits hold bits 8 and 9 of the
  // cylinder, whose low eight bits fill the next byte.
  s[at + 1] = static_cast<uint8_t>((lba % 63 + 1) | ((cylinder >> 2) & 0xC0));
  s[at + 2] = static_cast<uint8_t>(cylinder);
}

// The start field gets relative, whose base depends on the table the entry sits in, while the CHS
// fields come from the absolute sector. sectors must not be 0, since the end is absolute + sectors
// - 1, and both stored numbers must fit 32 bits.
void PutEntry(std::span<uint8_t> s, size_t index, bool boot, uint8_t type, uint64_t relative,
              uint64_t sectors, uint64_t absolute) {
  const size_t at = kTableAt + 16 * index;
  s[at] = boot ? 0x80 : 0x00;
  PutChs(s, at + 1, absolute);
  s[at + 4] = type;
  PutChs(s, at + 5, absolute + sectors - 1);
  StoreLe(s, at + 8, 4, relative);
  StoreLe(s, at + 12, 4, sectors);
}

void Sign(std::span<uint8_t> s) {
  s[510] = 0x55;
  s[511] = 0xAA;
}

// Sector 0 as it is, for its boot code and disk signature; zeros when unreadable.
std::vector<uint8_t> CurrentSector0(const ReadSectors& read) {
  std::vector<uint8_t> s;
  if (!read(0, 1, s) || s.size() < kSectorBytes) s.assign(kSectorBytes, 0);
  s.resize(kSectorBytes);
  // Clears the old entries and the signature too, so a caller must put in its entries and call
  // Sign before the sector is a valid MBR.
  std::fill(s.begin() + kTableAt, s.end(), 0);
  return s;
}

// The type and boot flag a found table gave the volume at first, if one did.
const TableRow* FoundRow(const Findings& f, uint64_t first) {
  for (const Volume& v : f.volumes) {
    if (v.what.kind != VolumeKind::Mbr && v.what.kind != VolumeKind::Ebr) continue;
    for (const TableRow& r : v.rows) {
      // Links, extended partitions (05h, 0Fh) and the protective EEh entry describe containers,
      // not a volume, so their type must not be passed on to one that starts at the same sector.
      if (!r.link && r.first == first && r.type != kExtendedType && r.type != 0x0F &&
          r.type != 0xEE)
        return &r;
    }
  }
  return nullptr;
}

// Looks at MBRs only, whose entries count from sector 0 and so compare directly with first. The
// first used entry that matches decides, even when its flag is clear.
bool FoundBoot(const Findings& f, uint64_t first) {
  for (const Volume& v : f.volumes) {
    if (v.what.kind != VolumeKind::Mbr) continue;
    for (const PartitionEntry& e : v.what.entries) {
      if (e.Used() && e.first == first) return e.boot == 0x80;
    }
  }
  return false;
}

// An EBR found whose first entry holds the volume at first.
std::optional<uint64_t> FoundEbr(const Findings& f, uint64_t first) {
  for (const Volume& v : f.volumes) {
    if (v.what.kind != VolumeKind::Ebr) continue;
    for (const TableRow& r : v.rows) {
      if (!r.link && r.first == first) return v.what.at;
    }
  }
  return std::nullopt;
}

// Expects vols sorted by first sector, without overlaps or empty sizes, as PlanTable leaves them.
// Up to four volumes become primaries; with more, the first three do, slot 4 is the extended
// partition and the rest are logical volumes chained through EBRs.
void PlanMbr(const Findings& f, const std::vector<const Volume*>& vols, uint64_t total,
             const ReadSectors& read, TablePlan& plan) {
  for (const Volume* v : vols) {
    // The sum is one past the last sector, so it may equal 2^32. As no volume starts at sector 0,
    // the length then fits 32 bits as well.
    if (v->what.first + v->what.sectors > kMbrLimit + 1 || v->what.first > kMbrLimit) {
      plan.refusal = "Past the MBR's reach: " + Sector(v->what.first);
      return;
    }
  }
  const size_t primaries = vols.size() <= 4 ? vols.size() : 3;
  std::vector<uint8_t> mbr = CurrentSector0(read);
  for (size_t i = 0; i < vols.size(); ++i) {
    const Found& v = vols[i]->what;
    PlannedEntry e;
    e.first = v.first;
    e.sectors = v.sectors;
    e.kind = v.kind;
    e.label = v.label;
    const TableRow* row = FoundRow(f, v.first);
    e.mbrType = row != nullptr ? row->type : MbrTypeOf(v.kind);
    e.boot = FoundBoot(f, v.first);
    // Logical volumes count from 5 whatever the number of primaries: of six volumes, those at i =
    // 3, 4 and 5 get 5, 6 and 7.
    e.number =
        i < primaries ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(i - primaries + 5);
    plan.entries.push_back(e);
  }
  if (vols.size() > 4) {
    // Each logical volume's EBR: where one was found for it, else the sector before it.
    for (size_t i = primaries; i < plan.entries.size(); ++i) {
      PlannedEntry& e = plan.entries[i];
      const PlannedEntry& before = plan.entries[i - 1];
      const uint64_t free = before.first + before.sectors;
      const std::optional<uint64_t> found = FoundEbr(f, e.first);
      // A found EBR is reused only if it lies in the gap before the volume. With the previous
      // volume ending at 4095 and this one at 6144, an EBR at 4096 is kept; one at 3000 is passed
      // over for 6143.
      e.ebrAt = found && *found >= free && *found < e.first ? *found : e.first - 1;
      // Volumes that touch leave no sector between them: first - 1 then belongs to the previous
      // one, and an EBR there would overwrite its data.
      if (e.ebrAt < free) {
        plan.refusal = "No room for an EBR: " + Sector(e.first);
        return;
      }
    }
    // The extended partition: from the first EBR to the disk's end.
    PlannedEntry ext;
    ext.number = 4;
    ext.first = plan.entries[primaries].ebrAt;
    ext.sectors = std::min(total, kMbrLimit + 1) - ext.first;
    ext.mbrType = kExtendedType;
    ext.label = "extended";
    // Inserted only after the EBR loop, whose indices assume no extra entry. From here on index
    // primaries is the extended partition and the logical volumes start one later.
    plan.entries.insert(plan.entries.begin() + static_cast<ptrdiff_t>(primaries), ext);
  }
  for (size_t i = 0; i < plan.entries.size() && i < 4; ++i) {
    const PlannedEntry& e = plan.entries[i];
    PutEntry(mbr, i, e.boot, e.mbrType, e.first, e.sectors, e.first);
  }
  Sign(mbr);
  plan.writes.emplace_back(0, std::move(mbr));
  if (vols.size() <= 4) return;
  const uint64_t extFirst = plan.entries[primaries].first;
  for (size_t i = primaries + 1; i < plan.entries.size(); ++i) {
    const PlannedEntry& e = plan.entries[i];
    std::vector<uint8_t> ebr(kSectorBytes, 0);
    // The two entries of an EBR have different bases: the volume counts from this EBR, the link
    // from the start of the extended partition. With that start at 6143 and the next EBR at 8191
    // for a volume at 8192 of 2048 sectors, the link says 2048, length 2049.
    PutEntry(ebr, 0, e.boot, e.mbrType, e.first - e.ebrAt, e.sectors, e.first);
    // The last EBR gets no link entry, which ends the chain.
    if (i + 1 < plan.entries.size()) {
      const PlannedEntry& next = plan.entries[i + 1];
      PutEntry(ebr, 1, false, kExtendedType, next.ebrAt - extFirst,
               next.first + next.sectors - next.ebrAt, next.ebrAt);
    }
    Sign(ebr);
    plan.writes.emplace_back(e.ebrAt, std::move(ebr));
  }
}

// The GPT found to restore from: one made for this disk (the current one first), else one
// of a disk that has since grown, whose backup lies before the end: its entries keep their
// types and GUIDs, and the table then reaches the new end.
const Volume* FoundGpt(const Findings& f, uint64_t total) {
  const Volume* best = nullptr;
  int bestRank = 0;
  for (const Volume& v : f.volumes) {
    if (v.what.kind != VolumeKind::Gpt || v.what.first != 0) continue;
    const GptHeader& h = v.what.gpt.header;
    // The larger of the two is the backup's place whichever copy was found, since the backup
    // header has its own and the other address swapped.
    const uint64_t end = std::max(h.myLba, h.alternateLba);
    if (end >= total) continue;
    // Ranks run 5 (ends at the last sector, current), 4 (ends there, not current), 3 (ends
    // earlier, current), 2 (ends earlier, not current). On a tie the first found stays.
    const int rank = (end == total - 1 ? 4 : 2) + (v.inTable ? 1 : 0);
    if (rank > bestRank) {
      best = &v;
      bestRank = rank;
    }
  }
  return best;
}

std::vector<uint8_t> GptHeaderSector(const GptHeader& h, uint64_t my, uint64_t alternate,
                                     uint64_t entryLba) {
  std::vector<uint8_t> s(kSectorBytes, 0);
  std::copy_n("EFI PART", 8, s.begin());
  StoreLe(s, 8, 4, 0x00010000);  // revision 1.0
  StoreLe(s, 12, 4, 92);
  StoreLe(s, 24, 8, my);
  StoreLe(s, 32, 8, alternate);
  StoreLe(s, 40, 8, h.firstUsable);
  StoreLe(s, 48, 8, h.lastUsable);
  std::copy(h.diskGuid.begin(), h.diskGuid.end(), s.begin() + 56);
  StoreLe(s, 72, 8, entryLba);
  StoreLe(s, 80, 4, h.entryCount);
  StoreLe(s, 84, 4, h.entrySize);
  StoreLe(s, 88, 4, h.entryCrc);
  // Must come last: the checksum covers all 92 header bytes, with its own field at 16 still zero.
  // The two copies differ in their addresses, so each needs its own.
  StoreLe(s, 16, 4, base::Crc32(std::span(s).first(92)));
  return s;
}

void PlanGpt(const Findings& f, const std::vector<const Volume*>& vols, uint64_t total,
             const ReadSectors& read, TablePlan& plan) {
  GptHeader h;
  std::vector<GptEntry> kept;
  if (const Volume* found = FoundGpt(f, total)) {
    h = found->what.gpt.header;
    kept = found->what.gpt.entries;
    plan.restored = true;
    // Made for a smaller disk: its usable space grows to the new end, as sgdisk -e does.
    if (std::max(h.myLba, h.alternateLba) != total - 1 && total > 2 + h.EntrySectors()) {
      h.lastUsable = total - 2 - h.EntrySectors();
    }
  } else {
    h.firstUsable = 2 + kGptArraySectors;
    // For 1000000 sectors this is 999966: the backup array takes 999967 to 999998 and the backup
    // header 999999.
    h.lastUsable = total - 2 - kGptArraySectors;
    h.diskGuid = RandomGuid();
    h.entryCount = kGptEntries;
    h.entrySize = kGptEntrySize;
  }
  plan.diskGuid = h.diskGuid;
  const uint64_t arraySectors = h.EntrySectors();
  // Sector 0, two headers and two arrays need 2 * arraySectors + 3 sectors, 67 for a new table.
  // That test also stops a disk so small that the subtraction for lastUsable wrapped; the second
  // keeps usable space off the backup array.
  if (total < 2 * arraySectors + 3 || h.lastUsable >= total - 1 - arraySectors) {
    plan.refusal = "Too small for a GPT";
    return;
  }
  std::vector<bool> used(h.entryCount, false);
  for (const Volume* v : vols) {
    const Found& w = v->what;
    if (w.first < h.firstUsable || w.first + w.sectors - 1 > h.lastUsable) {
      plan.refusal = "Outside the GPT: " + Sector(w.first);
      return;
    }
    PlannedEntry e;
    e.first = w.first;
    e.sectors = w.sectors;
    e.kind = w.kind;
    e.label = w.label;
    // The entry the found GPT had for it keeps its place, GUIDs, name and attributes.
    const auto old = std::find_if(kept.begin(), kept.end(),
                                  [&](const GptEntry& g) { return g.first == w.first; });
    // A slot goes to one volume only; a second match on a used slot is treated as new. Numbers are
    // index + 1, and 0 means no slot yet.
    if (old != kept.end() && old->index < h.entryCount && !used[old->index]) {
      e.number = old->index + 1;
      e.gptType = old->type;
      e.unique = old->unique;
      e.name = old->name;
      e.attributes = old->attributes;
      e.sectors = old->last - old->first + 1;
    } else {
      e.gptType = *GuidFromText(GptTypeTextOf(w.kind));
      e.unique = RandomGuid();
      e.name = w.label;
    }
    if (e.number != 0) used[e.number - 1] = true;
    plan.entries.push_back(e);
  }
  // A second pass, after every kept entry has claimed its slot; otherwise a new volume could take
  // the place of a restored one that comes later.
  for (PlannedEntry& e : plan.entries) {
    if (e.number != 0) continue;
    const auto free = std::find(used.begin(), used.end(), false);
    if (free == used.end()) {
      plan.refusal = "Too many for the GPT";
      return;
    }
    *free = true;
    e.number = static_cast<uint32_t>(free - used.begin()) + 1;
  }
  std::sort(plan.entries.begin(), plan.entries.end(),
            [](const PlannedEntry& a, const PlannedEntry& b) { return a.number < b.number; });

  // The entry array, then both headers around it, each with its CRC32.
  std::vector<uint8_t> array(arraySectors * kSectorBytes, 0);
  for (const PlannedEntry& e : plan.entries) {
    // The slot follows from the number, not from the order in the plan, so gaps stay zero, which
    // marks an unused entry: number 3 with 128-byte entries starts at byte 256.
    const auto at = std::span(array).subspan(size_t{e.number - 1} * h.entrySize, h.entrySize);
    std::copy(e.gptType.begin(), e.gptType.end(), at.begin());
    std::copy(e.unique.begin(), e.unique.end(), at.begin() + 16);
    StoreLe(at, 32, 8, e.first);
    StoreLe(at, 40, 8, e.first + e.sectors - 1);
    StoreLe(at, 48, 8, e.attributes);
    for (size_t k = 0; k < e.name.size() && k < 36; ++k)
      StoreLe(at, 56 + 2 * k, 2, static_cast<uint8_t>(e.name[k]));
  }
  // Covers exactly entryCount * entrySize bytes, without any padding to a whole sector, and must
  // be set before the headers are built, as both store it.
  h.entryCrc = base::Crc32(std::span(array).first(uint64_t{h.entryCount} * h.entrySize));
  const uint64_t last = total - 1;
  std::vector<uint8_t> mbr = CurrentSector0(read);
  // The protective entry covers the disk from sector 1, capped at what 32 bits hold, so tools that
  // know only MBR see it as occupied.
  PutEntry(mbr, 0, false, 0xEE, 1, std::min(last, kMbrLimit), 1);
  Sign(mbr);
  plan.writes.emplace_back(0, std::move(mbr));
  plan.writes.emplace_back(1, GptHeaderSector(h, 1, last, 2));
  plan.writes.emplace_back(2, array);
  plan.writes.emplace_back(last - arraySectors, array);
  plan.writes.emplace_back(last, GptHeaderSector(h, last, 1, last - arraySectors));
}

std::string TypeText(const PlannedEntry& e, TableKind kind) {
  if (kind == TableKind::Gpt) {
    const std::string_view name = GptTypeName(e.gptType);
    return name.empty() ? GuidText(e.gptType) : std::string(name);
  }
  char type[8];
  std::snprintf(type, sizeof type, "%02Xh", e.mbrType);
  return type;
}

}  // namespace

bool Markable(const Volume& v) {
  return !IsTable(v.what.kind) && v.what.kind != VolumeKind::BootCode;
}

// Exactly 2^32 sectors still proposes an MBR. Any GPT among the findings tips the choice to GPT,
// whatever the disk's size.
TableKind ProposedKind(const Findings& f, uint64_t total) {
  const bool gptFound = std::any_of(f.volumes.begin(), f.volumes.end(),
                                    [](const Volume& v) { return v.what.kind == VolumeKind::Gpt; });
  return total > kTwoTiB || gptFound ? TableKind::Gpt : TableKind::Mbr;
}

std::vector<bool> InitialMarks(const Findings& f) {
  std::vector<bool> marks;
  // Unmarkable volumes get a false instead of being skipped, so that marks and f.volumes share
  // their indices.
  for (const Volume& v : f.volumes) marks.push_back(Markable(v) && v.inTable);
  return marks;
}

// Indices out of range and volumes that are not Markable are dropped silently. An index given
// twice ends in the overlap refusal, as both copies start at the same sector.
TablePlan PlanTable(const Findings& f, std::vector<size_t> chosen, TableKind kind, uint64_t total,
                    const ReadSectors& read) {
  TablePlan plan;
  plan.kind = kind;
  std::vector<const Volume*> vols;
  for (const size_t i : chosen) {
    if (i < f.volumes.size() && Markable(f.volumes[i])) vols.push_back(&f.volumes[i]);
  }
  std::sort(vols.begin(), vols.end(),
            [](const Volume* a, const Volume* b) { return a->what.first < b->what.first; });
  if (vols.empty()) {
    plan.refusal = "No volume is marked";
    return plan;
  }
  for (size_t i = 0; i < vols.size(); ++i) {
    const Found& v = vols[i]->what;
    if (v.sectors == 0) {
      plan.refusal = "No size known: " + Sector(v.first);
      return plan;
    }
    if (v.first == 0) {
      plan.refusal = "Sector 0 holds the table";
      return plan;
    }
    // Compared by subtraction, so a huge size cannot wrap the sum; the first test keeps total -
    // v.first from wrapping.
    if (v.first >= total || v.sectors > total - v.first) {
      plan.refusal = "Past the disk end: " + Sector(v.first);
      return plan;
    }
    // Sorted order makes checking neighbours enough. Volumes may touch: one ending at 4095 and one
    // starting at 4096 pass.
    if (i > 0 && vols[i - 1]->what.first + vols[i - 1]->what.sectors > v.first) {
      plan.refusal = "Overlap: " + Sector(vols[i - 1]->what.first) + " and " + Sector(v.first);
      return plan;
    }
  }
  if (kind == TableKind::Gpt) {
    PlanGpt(f, vols, total, read, plan);
  } else {
    PlanMbr(f, vols, total, read, plan);
  }
  // Entries planned before the refusal may remain; only the writes are dropped.
  if (!plan.refusal.empty()) plan.writes.clear();
  return plan;
}

std::vector<std::string> PlanLines(const TablePlan& plan) {
  std::vector<std::string> lines;
  char line[160];
  std::snprintf(line, sizeof line, "%3s %12s %12s %12s  %-20s %s", "#", "Start", "End", "Sectors",
                "Type", "Label");
  lines.emplace_back(line);
  for (const PlannedEntry& e : plan.entries) {
    const std::string type = TypeText(e, plan.kind);
    const std::string label = plan.kind == TableKind::Gpt && !e.name.empty() ? e.name : e.label;
    // The end shown is the last sector inside the partition, and a line longer than the buffer is
    // cut, not overrun.
    std::snprintf(line, sizeof line, "%3u %12llu %12llu %12llu  %-20s %s%s", e.number,
                  static_cast<unsigned long long>(e.first),
                  static_cast<unsigned long long>(e.first + e.sectors - 1),
                  static_cast<unsigned long long>(e.sectors), type.c_str(), label.c_str(),
                  e.boot ? " (boot)" : "");
    lines.emplace_back(line);
  }
  return lines;
}

// Returns the message to show, or an empty text on success. Writes go out in plan order and stop
// at the first failure; sectors already written are not put back.
std::string WritePlan(const TablePlan& plan) {
  if (!plan.refusal.empty()) return plan.refusal;
  if (hddll::DiskWriteProtected()) return "Read-only disk: not written";
  for (const auto& [lba, bytes] : plan.writes) {
    const uint64_t count = bytes.size() / kSectorBytes;
    for (uint64_t done = 0; done < count; done += kChunkSectors) {
      const uint64_t n = std::min<uint64_t>(kChunkSectors, count - done);
      hddll::SectorBuffer buffer(reinterpret_cast<const char*>(bytes.data() + done * kSectorBytes),
                                 n * kSectorBytes);
      if (hddll::DiskRequest(hddll::kWriteSectors, static_cast<double>(lba + done),
                             static_cast<int16_t>(n), buffer) != 0) {
        // Names the first sector of the failed request, which need not be the one that failed.
        return "Write error: sector " + Sector(lba + done);
      }
    }
  }
  if (hddll::DiskSync() != 0) return "Sync failed: check the table";
  return {};
}

}  // namespace app
