#pragma once
// The partition search: the dialog behind main-menu item 4, which runs the scan, and the
// list of what it found.

#include <cstdint>
#include <optional>

#include "app/search/scan.h"
#include "app/work_progress.h"

namespace app {

// The search's line on row 15: "查找..." before the first chunk, then the percentage after
// each, and a click on " 结束查找 " stops the scan.
class SearchProgressLine : public WorkProgress {
 public:
  void Begin(uint64_t sectors) override;
  void Percent(double p) override;
  bool StopAsked() override;

 private:
  double shownPercent_ = -1;
};

// Returns the sector chosen in the result list to be opened in the sector viewer.
std::optional<double> PartitionSearch();

}  // namespace app
