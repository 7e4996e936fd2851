#pragma once
// A partition table rebuilt from what the search found: the volumes a person chose laid
// out as an MBR (up to four primaries, or three and an extended chain for the rest) or a
// GPT (restored from one found, or new), checked, shown entry by entry, and written
// sector by sector through the disk module, so that the undo journal keeps every byte it
// replaces. Draws nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/search/findings.h"

namespace app {

struct PlannedEntry {
  uint32_t number = 0;  // MBR: 1..4 primaries, 5.. logical ones; GPT: from 1 in its array
  uint64_t first = 0;
  uint64_t sectors = 0;
  VolumeKind kind = VolumeKind::BootCode;  // BootCode: the extended partition
  std::string label;
  uint8_t mbrType = 0;
  bool boot = false;
  uint64_t ebrAt = 0;  // a logical volume's EBR
  Guid gptType{};
  Guid unique{};
  std::string name;
  uint64_t attributes = 0;
};

struct TablePlan {
  TableKind kind = TableKind::None;
  std::vector<PlannedEntry> entries;  // in the table's order
  bool restored = false;              // a GPT found on the disk, its GUIDs kept
  Guid diskGuid{};
  // Why it cannot be written, short enough for a notice; empty when it can.
  std::string refusal;
  // What the write puts where: whole sectors.
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
};

// GPT for a disk over 2 TiB or one where a GPT was found; MBR otherwise.
TableKind ProposedKind(const Findings& f, uint64_t total);
// The volumes a new table starts with: those the current table holds.
std::vector<bool> InitialMarks(const Findings& f);
// Whether f.volumes[i] can go into a table (not a table, not bare boot code).
bool Markable(const Volume& v);

// chosen: indexes into f.volumes. read: to keep sector 0's boot code and signature.
TablePlan PlanTable(const Findings& f, std::vector<size_t> chosen, TableKind kind, uint64_t total,
                    const ReadSectors& read);

// The plan entry by entry, for a person to check before saying yes: a heading, then one
// line for each entry (start, end, sectors, type, label).
std::vector<std::string> PlanLines(const TablePlan& plan);

// Writes the plan and makes it durable: empty, or a short text saying what failed.
std::string WritePlan(const TablePlan& plan);

}  // namespace app
