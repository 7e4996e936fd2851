#pragma once
// The three transfers of the sector save dialog: sectors to an image file, sectors to
// other sectors, an image file back to sectors.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/chunks.h"
#include "app/work_progress.h"

namespace app {

// What a transfer did, for the dialog's last line: the sectors moved, or a plain ASCII
// line saying why it stopped (nothing outside the range was touched).
struct TransferOutcome {
  bool ok = false;
  uint64_t sectorsMoved = 0;
  std::string message;
};

// Each tells progress how far it got after every chunk and draws nothing itself; when the
// progress asks to stop, it ends after the chunk in hand with the disk synced (a save
// leaves the old file). Ending keys and signals during a transfer finish the chunk in
// hand, make the disk and file durable, write how far it got to the standard error
// handle, and then stop the program.
TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName, WorkProgress& progress);
TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector, WorkProgress& progress);
TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector,
                                       WorkProgress& progress);

// The same with the dialog's progress line on row 14 (TransferProgress).
TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName);
TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector);
TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector);

}  // namespace app
