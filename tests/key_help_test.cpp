// F1 on every screen: a window listing the screen's keys over it, and a key that closes
// it puts every cell back as it was.

#include "txtmode/key_help.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/disk_info/disk_info.h"
#include "app/search/search.h"
#include "app/shell/main_menu.h"
#include "app/transfers/rescue_screen.h"
#include "app/transfers/save_dialog.h"
#include "disk_fixture.h"
#include "fixture.h"
#include "sparse_disk.h"
#include "txtmode/dialog.h"
#include "txtmode/screen.h"

namespace {

using testing_support::Contains;

// One screen and how to get to it. run shows the screen, before holds the keys typed ahead of F1,
// and listed holds texts the help window must contain. sectors sizes the disk, which the rescue
// case makes small.
struct Case {
  const char* screen;
  std::function<void()> run;
  std::string before;  // keys that reach the screen
  std::vector<const char*> listed;
  uint64_t sectors = 65536;
};

// The dialog edits a string it is given, so it gets a local one; the outcome doesn't matter here.
void Dialog(int mode) {
  std::string text = "Sector:";
  txtmode::InputDialog(text, mode);
}

TEST(KeyHelp, F1ListsTheKeysOfEveryScreenAndAKeyPutsItBack) {
  disk_testing::ScratchDir dir;
  // The menu and the result list reuse the function of the screen before them, with Enter as the
  // key that leads on.
  const Case cases[] = {
      {"notice", [] { Dialog(txtmode::kDialogNotice); }, "", {"Enter", "Esc"}},
      {"yes/no", [] { Dialog(txtmode::kDialogYesNo); }, "", {"Enter", "Left, Right", "Esc"}},
      {"number", [] { Dialog(txtmode::kDialogNumber); }, "", {"0-9", "Enter", "Esc", "Tab"}},
      {"start screen", app::MainMenu, "", {"Enter, F10"}},
      {"menu", app::MainMenu, "\r", {"Up, Down", "Enter", "Esc"}},
      {"disk information", app::ShowDiskInfo, "", {"Enter, Esc"}},
      {"save dialog", app::SectorSaveDialog, "", {"Tab", "Space", "Enter", "Esc"}},
      {"search", [] { app::PartitionSearch(); }, "", {"Tab", "Space", "title", "Esc"}},
      {"result list", [] { app::PartitionSearch(); }, "\r", {"Enter", "Space", "W", "Esc"}},
      {"rescue, ended",
       [&dir] { app::RescueScreen({.image = dir.File("r.img"), .map = dir.File("r.map")}); },
       "",
       {"Esc", "Enter"},
       2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.screen);
    testing_support::BoundMachine m;
    m.AttachDisk(std::make_unique<testing_support::SparseDisk>(
        c.sectors, storage::DiskGeometry{522, 255, 63}));
    txtmode::ToolkitInit();
    testing_support::PressKeys(m.host, c.before);
    std::vector<uint8_t> before, after;
    std::string help;
    // Returns a copy of the text page, so the earlier state survives while the screen changes.
    const auto page = [&m] {
      const auto p = m.memory().TextPage();
      return std::vector<uint8_t>(p.begin(), p.end());
    };
    // The order is the test: keep the page, press F1 (scan code 59), collect all 25 rows with the
    // window open, close it with a key, keep the page again.
    m.host.Check([&](pc::Machine&) { before = page(); })
        .Extended(59)
        .Check([&](pc::Machine&) {
          for (int r = 1; r <= 25; ++r) help += m.Text(r, 1, 80) + "\n";
        })
        .Type("x")
        .Check([&](pc::Machine&) { after = page(); });
    EXPECT_FALSE(m.Run(c.run));
    for (const char* key : c.listed) EXPECT_TRUE(Contains(help, key)) << key << "\n" << help;
    // Compares the raw bytes of the page, so a cell that differs in anything stored there fails.
    EXPECT_TRUE(after == before);
  }
}

}  // namespace
