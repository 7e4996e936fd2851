#pragma once
// The recognisers behind the table of schemes, one for each structure, each a plain
// function on whole sectors (see Scheme::recognise).

#include <optional>

#include "app/search/volumes.h"

namespace app::recognise {

std::optional<Found> Gpt(const Sectors& s, uint64_t lba);
std::optional<Found> Ntfs(const Sectors& s, uint64_t lba);
std::optional<Found> ExFat(const Sectors& s, uint64_t lba);
std::optional<Found> Fat(const Sectors& s, uint64_t lba);
std::optional<Found> PartitionTable(const Sectors& s, uint64_t lba);
std::optional<Found> Ext(const Sectors& s, uint64_t lba);
std::optional<Found> Xfs(const Sectors& s, uint64_t lba);
std::optional<Found> Btrfs(const Sectors& s, uint64_t lba);
std::optional<Found> Swap(const Sectors& s, uint64_t lba);
std::optional<Found> Luks(const Sectors& s, uint64_t lba);
std::optional<Found> Luks2Secondary(const Sectors& s, uint64_t lba);
std::optional<Found> Lvm2(const Sectors& s, uint64_t lba);

// Sixteen bytes as 8-4-4-4-12 hex digits in their own order (ext, XFS, btrfs, swap).
std::string RawUuidText(std::span<const uint8_t> b, size_t at);

}  // namespace app::recognise
