#pragma once
// Before a transfer overwrites a run of sectors of drive 80h it announces the run, so the
// undo journal takes all of the run's old sectors at once, with one sync, instead of one
// chunk at a time; the dialog first asks whether the run fits the journal's limit.

#include <cstdint>

namespace hddll {

inline constexpr int16_t kUndoCovered = 0;   // the journal will take the run
inline constexpr int16_t kUndoTooLarge = 1;  // larger than the journal's limit: ask first
inline constexpr int16_t kUndoNone = 2;      // no journal for this disk

// Sector numbers and counts are rounded to whole sectors as DiskRequest rounds them.
int16_t UndoCover(double lba, double count);
// Returns the BIOS status; on a failure nothing may be written (the journal could not
// take the old sectors). withoutUndo: the user chose to go on without undo.
uint8_t BeginWrites(double lba, double count, bool withoutUndo);
// The same a step at a time: journaled counts the old sectors the journal has so far, and
// the writes may begin once it reaches count.
uint8_t BeginWritesStep(double lba, double count, bool withoutUndo, uint64_t& journaled);
void EndWrites();

}  // namespace hddll
