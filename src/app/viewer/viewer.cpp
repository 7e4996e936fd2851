// The sector viewer's cycle: read the sector, run the grid over it, carry out what the
// grid asks for. Sector numbers are whole 64-bit values here, checked against the exact
// size of the disk before anything is read or written.

#include "app/viewer/viewer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "app/disk_info/disklayout.h"
#include "app/labels.h"
#include "app/viewer/sector_grid.h"
#include "door/disk_tables.h"
#include "hddll/disk_request.h"
#include "txtmode/console.h"
#include "txtmode/dialog.h"
#include "txtmode/line_edit.h"
#include "txtmode/menu.h"
#include "txtmode/numbers.h"
#include "txtmode/screen.h"

namespace app {

namespace {

using namespace txtmode;

constexpr int kGridTop = 4, kGridLeft = 6, kGridRows = 19;

// Far beyond any disk, and small enough that a step of a whole cylinder never overflows.
constexpr int64_t kLargestDisk = int64_t{1} << 62;

struct Geometry {
  double cylinders = 0;  // as the table holds it: with a fraction when no heads were reported
  int64_t heads = 1;
  int64_t sectorsPerTrack = 1;
  int64_t total = 0;  // exact
};

// A geometry of 0 heads or 0 sectors per track counts as 1 of each for the CHS numbers,
// so no number divides by zero.
Geometry ReadGeometry() {
  Geometry g;
  DiskLayoutTable table;
  if (!ReadDiskLayout(table, kGeometryMode)) return g;
  g.cylinders = table.geometry.cylinders;
  g.heads = std::max<int64_t>(1, RoundToInt64(table.geometry.heads));
  g.sectorsPerTrack = std::max<int64_t>(1, RoundToInt64(table.geometry.sectorsPerTrack));
  g.total = static_cast<int64_t>(std::min<uint64_t>(table.exactTotal, kLargestDisk));
  return g;
}

struct Chs {
  int64_t cylinder, head, sector;
};

Chs ChsOf(int64_t lba, const Geometry& g) {
  return {lba / (g.sectorsPerTrack * g.heads), (lba / g.sectorsPerTrack) % g.heads,
          lba % g.sectorsPerTrack + 1};
}

bool OnDisk(int64_t lba, const Geometry& g) {
  return lba >= 0 && lba < g.total;
}

// base + x to the nearest whole sector, ties to even, as the disk layer rounds a real
// sector number; saturated far outside the disk rather than overflowing.
int64_t Offset(int64_t base, double x) {
  const double whole = std::floor(x);
  const double fraction = x - whole;
  int64_t sum = 0;
  if (__builtin_add_overflow(base, RoundToInt64(whole), &sum)) {
    return x < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if ((fraction > 0.5 || (fraction == 0.5 && sum % 2 != 0)) &&
      sum < std::numeric_limits<int64_t>::max()) {
    ++sum;
  }
  return sum;
}

void Notice(std::string text) {
  InputDialog(text, kDialogNotice);
}

// A typed number as the notice names it: whole numbers digit for digit.
std::string TypedText(double v) {
  if (v == std::floor(v) && std::fabs(v) < 9.0e18) return std::to_string(RoundToInt64(v));
  return NumberTextNoBlank(v, Precision::Double);
}

void OutsideNotice(const std::string& sector, const Geometry& g) {
  if (g.total == 0) {
    Notice("Sector " + sector + ": the disk has no sectors");
  } else {
    Notice("Sector " + sector + " is outside the disk (0.." + std::to_string(g.total - 1) + ")");
  }
}

// Moves to target when it lies on the disk; otherwise says so and stays.
void MoveTo(int64_t& lba, int64_t target, const Geometry& g, const std::string& typed = {}) {
  if (OnDisk(target, g)) {
    lba = target;
  } else {
    OutsideNotice(typed.empty() ? std::to_string(target) : typed, g);
  }
}

// The sector within the track after s, or before it, cycling through 1..S. A last track
// that the disk's end cuts short cycles through the sectors it has: never past the end.
int64_t TrackStep(int64_t lba, const Geometry& g, bool forward) {
  const Chs chs = ChsOf(lba, g);
  const int64_t trackStart = lba - (chs.sector - 1);
  const int64_t inTrack = std::min<int64_t>(g.sectorsPerTrack, g.total - trackStart);
  int64_t s = chs.sector + (forward ? 1 : -1);
  if (s > inTrack) s = 1;
  if (s < 1) s = inTrack;
  return trackStart + s - 1;
}

int64_t UnitSectors(const ViewerState& s, const Geometry& g) {
  return s.stepUnit == kStepHead ? g.sectorsPerTrack : g.sectorsPerTrack * g.heads;
}

// Next: in LBA mode the last sector wraps to 0; in CHS mode a step stops at the last.
int64_t Next(int64_t lba, const ViewerState& s, const Geometry& g) {
  if (s.addressMode == kAddressLba) return lba + 1 > g.total - 1 ? 0 : lba + 1;
  const int64_t to = s.stepUnit == kStepHead || s.stepUnit == kStepCylinder
                         ? lba + UnitSectors(s, g)
                         : TrackStep(lba, g, true);
  return to >= g.total ? g.total - 1 : to;
}

// Previous: stops at sector 0 in both modes.
int64_t Previous(int64_t lba, const ViewerState& s, const Geometry& g) {
  if (s.addressMode == kAddressLba) return lba - 1 < 0 ? 0 : lba - 1;
  const int64_t to = s.stepUnit == kStepHead || s.stepUnit == kStepCylinder
                         ? lba - UnitSectors(s, g)
                         : TrackStep(lba, g, false);
  return to <= 0 ? 0 : to;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A typed sector, head or cylinder. In LBA mode every field takes an LBA; in CHS mode
// the field replaces its own part of the current address, the rest kept.
void FieldEntry(int16_t action, int64_t& lba, const ViewerState& s, const Geometry& g) {
  const Chs chs = ChsOf(lba, g);
  const int64_t trackStart = lba - (chs.sector - 1);
  const int64_t headBase = lba - chs.head * g.sectorsPerTrack;
  const int64_t cylinderBase = lba - chs.cylinder * g.sectorsPerTrack * g.heads;
  std::string text = FieldSet(kAddressFields).Edit(action, CurrentViewerState().fieldKey);
  CurrentViewerState().fieldKey.clear();
  if (LineEditCancelled(text)) return;
  if (action == grid_action::kSectorField) text = Trim(text);
  if (s.radix == kRadixHex) text = "&H" + text;
  double v = TextToNumber(text);

  if (s.addressMode == kAddressLba) {
    MoveTo(lba, RoundToInt64(v), g, TypedText(v));
    return;
  }
  const auto perTrack = static_cast<double>(g.sectorsPerTrack);
  const auto heads = static_cast<double>(g.heads);
  if (action == grid_action::kSectorField) {
    v = std::min(v, perTrack);
    MoveTo(lba, Offset(trackStart, v - 1), g);
  } else if (action == grid_action::kHeadField) {
    v = std::min(v, heads - 1);
    MoveTo(lba, Offset(headBase, v * perTrack), g);
  } else {
    // The count leaves out a last cylinder the disk only partly fills; its sectors are
    // there all the same.
    const double lastCylinder =
        g.total > 0 ? std::max(g.cylinders - 1, static_cast<double>(ChsOf(g.total - 1, g).cylinder))
                    : g.cylinders - 1;
    v = std::min(v, lastCylinder);
    MoveTo(lba, Offset(cylinderBase, v * perTrack * heads), g);
  }
}

// readFailed: the buffer holds the zeros of a failed read, which are not the sector; only
// what the person typed over them is worth a write.
void Save(int64_t lba, hddll::SectorBuffer& buffer, bool readFailed) {
  if (readFailed && !CurrentViewerState().typedSinceRead) {
    Notice("Sector " + std::to_string(lba) + " was not read: nothing written");
    return;
  }
  std::string question(labels::kSaveQuestion.Text());
  if (InputDialog(question, kDialogYesNo, DialogFocus::No) == 0) return;
  uint8_t status = hddll::DiskRequest(hddll::kWriteSectors, static_cast<double>(lba), 1, buffer);
  // Durable before the next screen shows the sector as written.
  if (status == pc::disk_status::kOk) status = hddll::DiskSync();
  const std::string sector = std::to_string(lba);
  if (status == pc::disk_status::kWriteProtected) {
    Notice("Read-only disk: sector " + sector + " not written");
  } else if (status == pc::disk_status::kJournalFailed) {
    Notice("No undo journal: sector " + sector + " not written");
  } else if (status != pc::disk_status::kOk) {
    Notice("Write error: sector " + sector + " (status " + hddll::StatusCode(status) + ")");
  }
}

// The main menu over the viewer: another program item leaves the viewer with it; the
// viewer's own item, Esc, Left and Right put the screen back and stay.
std::optional<MenuChoice> ViewerMenu() {
  const SavedScreen saved = OpenMainMenu();
  const MenuChoice choice = RunMainMenu();
  if (choice == kEndProgram) return choice;  // the program ends: nothing to put back
  saved.Restore();
  if (choice == kShowInfo || choice == kSaveSectors || choice == kSearch) return choice;
  return std::nullopt;
}

std::string ViewerNumber(int64_t v, const ViewerState& s) {
  const auto x = static_cast<double>(v);
  return s.radix == kRadixHex ? HexText(x)
                              : NumberTextNoBlank(static_cast<float>(x), Precision::Single);
}

void ShowChsFields(int64_t lba, const ViewerState& s, const Geometry& g) {
  const FieldSet fields(kAddressFields);
  const Chs chs = ChsOf(lba, g);
  fields.ShowValue(grid_action::kHeadField, ViewerNumber(chs.head, s));
  fields.ShowValue(grid_action::kCylinderField, ViewerNumber(chs.cylinder, s));
  fields.ShowValue(grid_action::kSectorField, ViewerNumber(chs.sector, s));
}

}  // namespace

MenuChoice SectorViewer(double& sector) {
  ViewerState& s = CurrentViewerState();
  s.radix = kRadixDecimal;
  s.addressMode = kAddressLba;
  s.focus = kNoControl;  // a viewer opens on its grid
  const Geometry g = ReadGeometry();
  int64_t lba = RoundToInt64(sector);
  if (!OnDisk(lba, g)) {
    OutsideNotice(TypedText(sector), g);
    return kMenuCancelled;
  }

  // Every read refills it, with zeros where nothing came.
  hddll::SectorBuffer buffer;
  for (;;) {
    s.currentLba = lba;
    const uint8_t status =
        hddll::DiskRequest(hddll::kReadSectors, static_cast<double>(lba), 1, buffer);
    s.typedSinceRead = false;
    if (status != pc::disk_status::kOk) {
      // The grid then shows the zeros the failed read left; a rescued image's holes are
      // named for what they are, not taken for the disk's bytes.
      const std::string at = "Sector " + std::to_string(lba);
      if (status == pc::disk_status::kMappedBad) {
        Notice(at + ": bad in the rescue map, no data");
      } else if (status == pc::disk_status::kMappedNotRescued) {
        Notice(at + ": not rescued yet, no data");
      } else {
        Notice("Read error: sector " + std::to_string(lba) + " (status " +
               hddll::StatusCode(status) + ")");
      }
    }
    const int16_t action = SectorGrid(kGridTop, kGridLeft, kGridRows, buffer);
    switch (action) {
      case grid_action::kMenu:
        if (const auto choice = ViewerMenu()) return *choice;
        break;
      case grid_action::kNext:
        lba = Next(lba, s, g);
        break;
      case grid_action::kPrevious:
      case grid_action::kPreviousFromTop:  // PgUp at the top steps back as PgDn steps on
        lba = Previous(lba, s, g);
        break;
      case grid_action::kToggleAddressMode:
        s.addressMode = static_cast<int16_t>(1 - s.addressMode);
        break;
      case grid_action::kToggleRadix:
        s.radix = static_cast<int16_t>(1 - s.radix);
        break;
      case grid_action::kSave:
        Save(lba, buffer, status != pc::disk_status::kOk);
        break;
      case grid_action::kSectorField:
      case grid_action::kHeadField:
      case grid_action::kCylinderField:
        FieldEntry(action, lba, s, g);
        break;
      default:
        break;
    }
    if (s.addressMode == kAddressChs) ShowChsFields(lba, s, g);
  }
}

}  // namespace app
