#pragma once
// From the structures a search found to the volumes it lists: backups and auxiliary
// sectors folded into their volume, each volume once at its computed start, the disk's
// current table read and its partitions marked.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/search/volumes.h"

namespace app {

// One row of a table shown whole: an MBR or EBR entry in absolute sectors, or a GPT entry.
struct TableRow {
  uint32_t index = 0;    // 1..4 for an MBR or EBR, from 1 in a GPT's array
  uint8_t type = 0;      // MBR and EBR
  std::string typeName;  // GPT: its name, or its GUID when not a common type
  uint64_t first = 0;
  uint64_t sectors = 0;
  std::string name;
  bool link = false;  // an EBR's entry that points to the next EBR
};

struct Volume {
  Found what;
  std::vector<uint64_t> copies;  // the other sectors found holding the same structure
  bool inTable = false;          // the disk's current table holds it
  bool sizeToNext = false;       // states no size: runs to the next structure or the end
  std::vector<TableRow> rows;    // MBR, EBR and GPT
};

enum class TableKind { None, Mbr, Gpt };
std::string_view TableKey(TableKind kind);  // "none", "mbr", "gpt"

struct Findings {
  std::vector<Volume> volumes;     // by first sector
  std::vector<uint64_t> bootCode;  // sectors with 55h AAh that are none of them
  TableKind table = TableKind::None;
  bool tableFromBackup = false;  // the current GPT was read from its backup
};

// Reads count sectors from lba into out; false when they could not be read.
using ReadSectors = std::function<bool(uint64_t lba, uint64_t count, std::vector<uint8_t>& out)>;

// The current table of a disk of total sectors: its MBR (entries and extended chain) and
// its GPT, primary or else backup; every sector its partitions and EBRs start at.
struct CurrentTable {
  TableKind kind = TableKind::None;
  bool fromBackup = false;
  std::optional<Found> mbr;
  std::optional<Found> gpt;  // with its entries
  std::vector<uint64_t> starts;
};
CurrentTable ReadCurrentTable(uint64_t total, const ReadSectors& read);

// The GPT header in f with its entry array read and checked; false when it fails.
bool ReadGptEntries(Found& f, uint64_t total, const ReadSectors& read);

// Reads the disk's current table again and marks the volumes it holds (after a write).
void MarkCurrentTable(Findings& f, uint64_t total, const ReadSectors& read);

// An MBR or EBR entry's type that names an extended partition (the chain of EBRs).
bool IsExtended(uint8_t type);

// found: in sector order, as the scan met them.
Findings Fold(std::vector<Found> found, uint64_t total, const ReadSectors& read);

}  // namespace app
