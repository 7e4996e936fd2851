#pragma once
// The three transfers of the sector save dialog: sectors to an image file, sectors to
// other sectors, an image file back to sectors.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/chunks.h"

namespace app {

// What a transfer did, for the dialog's last line: the sectors moved, or a plain ASCII
// line saying why it stopped (nothing outside the range was touched).
struct TransferOutcome {
  bool ok = false;
  uint64_t sectorsMoved = 0;
  std::string message;
};

// Each draws its progress on row 14. Ending keys and signals during a transfer finish the
// chunk in hand, make the disk and file durable, write how far it got to the standard
// error handle, and then stop the program.
TransferOutcome SaveSectorsToFile(double startSector, double sectorCount, double endSector,
                                  std::string_view fileName);
TransferOutcome CopySectors(double startSector, double sectorCount, double endSector,
                            double targetSector);
TransferOutcome RestoreSectorsFromFile(std::string_view fileName, double startSector);

}  // namespace app
