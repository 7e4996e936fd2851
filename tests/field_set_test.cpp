// The field set: which control a click lands on, what a field's editor takes, and the
// marks of a group of options.

#include "txtmode/field_set.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixture.h"
#include "txtmode/screen.h"

namespace {

using testing_support::AttrAt;
using testing_support::CharAt;
using testing_support::MachineTest;
using testing_support::TextAt;
using namespace txtmode;

enum { kWide = 1, kHidden, kA, kB, kButton };
// A field that takes clicks on one cell more than it edits, shown in one attribute and
// edited in another; a second field switched off; two options of one group; a button.
constexpr Control kControls[] = {
    {.id = kWide,
     .kind = ControlKind::Field,
     .row = 5,
     .column = 10,
     .width = 4,
     .attribute = 0x20,
     .editAttribute = 0x07,
     .clickWidth = 5},
    FieldControl(kHidden, 6, 10, 4, 0x20),
    OptionControl(kA, 8, 10, 0x7C),
    OptionControl(kB, 9, 10, 0x7C),
    ButtonControl(kButton, 11, 10, Label(" OK ")),
};

class FieldSetTest : public MachineTest {
 protected:
  FieldSetTest() { ToolkitInit(); }
  // Polls until the script is used up; the events in the order they came.
  std::vector<FieldEvent> Events(FieldSet& set) {
    std::vector<FieldEvent> events;
    Run([&] {
      for (;;) {
        if (auto e = set.Poll()) events.push_back(*e);
      }
    });
    return events;
  }
};

TEST_F(FieldSetTest, AClickLandsOnItsControlAndAFieldsEditorTakesItsOwnCells) {
  FieldSet set(kControls);
  set.Enable(kHidden, false);
  PrintAt(5, 10, "xxxx", 0x4F);
  set.ShowValue(kWide, "12");
  EXPECT_EQ(TextAt(machine, 5, 10, 4), "12  ");
  EXPECT_EQ(AttrAt(machine, 5, 13), 0x20);
  EXPECT_EQ(AttrAt(machine, 5, 14), 0x17);  // the cell only a click takes is not the field's

  std::vector<uint8_t> editorAttr;
  host.Click(5, 14).Type("7");  // the cell past the edited four still opens the editor
  host.Check([&](pc::Machine& m) { editorAttr.push_back(AttrAt(m, 5, 10)); });
  host.Type("\r");
  host.Click(5, 15);  // beyond the click width
  host.Click(6, 10);  // the field switched off
  host.Click(9, 11).Click(11, 11);
  const std::vector<FieldEvent> events = Events(set);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, kWide);
  EXPECT_TRUE(events[0].edited);
  EXPECT_EQ(events[0].text, "7");
  EXPECT_EQ(editorAttr, std::vector<uint8_t>{0x07});
  EXPECT_EQ(events[1].id, kB);
  EXPECT_FALSE(events[1].edited);
  EXPECT_EQ(events[2].id, kButton);
}

TEST_F(FieldSetTest, ChoosingAnOptionMovesTheMarkAndLeavesTheOtherCellsAsTheyWere) {
  FieldSet set(kControls);
  PrintAt(8, 10, " ", 0x7C);
  PrintAt(9, 10, " ", 0x7C);
  EXPECT_EQ(set.Chosen(), 0);
  set.Choose(kA);
  EXPECT_EQ(CharAt(machine, 8, 10), kOptionMark);
  EXPECT_EQ(AttrAt(machine, 8, 10), 0x70);
  set.Choose(kB);
  EXPECT_EQ(set.Chosen(), kB);
  EXPECT_EQ(CharAt(machine, 8, 10), ' ');
  EXPECT_EQ(AttrAt(machine, 8, 10), 0x7C);
  EXPECT_EQ(CharAt(machine, 9, 10), kOptionMark);
  // Chosen again: the mark stays, in its own attribute.
  set.Choose(kB);
  EXPECT_EQ(CharAt(machine, 9, 10), kOptionMark);
  EXPECT_EQ(AttrAt(machine, 9, 10), 0x70);
  EXPECT_EQ(AttrAt(machine, 8, 10), 0x7C);
}

// Keys over the same table: Tab and Shift+Tab in reading order past the control switched
// off, wrapping round; Left and Right only while a button has the focus; Enter, Space or
// a typed character give the event a click gives; Esc gives the escape control's.
TEST_F(FieldSetTest, KeysMoveTheFocusInReadingOrderAndActAsClicks) {
  using namespace std::string_literals;
  const std::string tab = "\t", back = "\0\x0F"s, right = "\0M"s;
  struct Case {
    const char* name;
    std::string keys;
    int focused;
    std::vector<int> events;
    std::string edited = {};
  } cases[] = {
      {"Tab to the first", tab, kWide, {}},
      {"past the one switched off", tab + tab, kA, {}},
      {"round to the first again", tab + tab + tab + tab + tab, kWide, {}},
      {"Shift+Tab from none to the last", back, kButton, {}},
      {"Shift+Tab back", back + back, kB, {}},
      {"Right with no focus", right, kNoControl, {}},
      {"Right on a field", tab + right, kWide, {}},
      {"Right on the only button stays", back + right, kButton, {}},
      {"Space on an option", tab + tab + " ", kA, {kA}},
      {"Enter on a button", back + "\r", kButton, {kButton}},
      {"Space on a field does nothing", tab + " ", kWide, {}},
      {"a digit opens the field", tab + "7\r", kWide, {kWide}, "7"},
      {"Esc gives the escape control", tab + "\x1b", kWide, {kButton}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::BoundMachine m;
    ToolkitInit();
    FieldSet set(kControls);
    set.Enable(kHidden, false);
    set.SetEscape(kButton);
    testing_support::PressKeys(m.host, c.keys);
    std::vector<int> ids;
    std::string edited;
    m.Run([&] {
      for (;;) {
        if (const auto e = set.PollInput()) {
          ids.push_back(e->id);
          if (e->edited) edited = e->text;
        }
      }
    });
    EXPECT_EQ(set.Focused(), c.focused);
    EXPECT_EQ(ids, c.events);
    EXPECT_EQ(edited, c.edited);
  }
}

}  // namespace
