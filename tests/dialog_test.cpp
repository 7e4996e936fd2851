/*
 * Drives `InputDialog` on a headless machine with scripted keys and mouse actions, and checks what
 * it draws, returns and leaves behind. A table pairs each dialog mode with a script whose steps
 * mix input and screen checks, so the checks look at the dialog while it is open. The script is
 * queued first, then the dialog runs and consumes it. Afterwards the result, the caller's text,
 * the keyboard queue, the pointer and the text page are compared. A separate test covers a notice
 * wider than the usual window.
 */
#include "txtmode/dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fixture.h"
#include "txtmode/labels.h"

namespace {

using host::headless::HeadlessHost;
using testing_support::AttrAt;
using testing_support::CharAt;
using testing_support::MachineTest;
using testing_support::TextAt;
using namespace txtmode;

// Seven bytes: the field of the number mode lies at row 9, columns 33..42.
const std::string kMessage = "Sector:";
constexpr int kField = 33;
// First column of each four-cell button on row 11, counted from 1. The cell after a button and the
// row below it hold its half-block shadow.
constexpr int kYes = 34, kNo = 42, kNoticeYes = 37;

void ExpectAttrs(const pc::Machine& m, int r, int c, int n, uint8_t a) {
  for (int i = 0; i < n; ++i) EXPECT_EQ(AttrAt(m, r, c + i), a) << r << "," << c + i;
}

using Step = std::function<void(pc::Machine&)>;

// The window, the message and the buttons the mode shows (the yes button of the notice
// in the middle), and the shadow taken from the cell right of the window's top row.
Step ExpectLayout(int mode, uint8_t shadow) {
  return [mode, shadow](pc::Machine& m) {
    EXPECT_EQ(CharAt(m, 8, 25), 0xDA);
    EXPECT_EQ(CharAt(m, 12, 54), 0xD9);
    ExpectAttrs(m, 8, 25, 30, 0x70);
    ExpectAttrs(m, 12, 25, 30, 0x70);
    EXPECT_EQ(TextAt(m, 9, 26, 7), kMessage);
    ExpectAttrs(m, 9, 26, 7, 0x7C);
    // The shadow lies one row down and reaches two columns past the right border: columns 55..56
    // here, 26..54 under the window below.
    for (int r = 9; r <= 13; ++r) ExpectAttrs(m, r, 55, 2, shadow);
    ExpectAttrs(m, 13, 26, 29, shadow);
    const int yes = mode == kDialogNotice ? kNoticeYes : kYes;
    EXPECT_EQ(TextAt(m, 11, yes, 4), labels::kYesButton.chinese());
    EXPECT_EQ(CharAt(m, 11, yes + 4), 0xDC);
    EXPECT_EQ(TextAt(m, 12, yes + 1, 4), "\xDF\xDF\xDF\xDF");
    // Columns 42..45 lie past the notice button and its shadow cell (37..41), so blanks here show
    // that no second button was drawn.
    if (mode == kDialogNotice) {
      EXPECT_EQ(TextAt(m, 11, kNo, 4), "    ");
    } else {
      EXPECT_EQ(TextAt(m, 11, kNo, 4), labels::kNoButton.chinese());
    }
    if (mode == kDialogNumber) {
      EXPECT_EQ(TextAt(m, 9, kField, 10), "0         ");
      ExpectAttrs(m, 9, kField, 10, 0x07);
    }
  };
}

// The focused button in light green with the cursor on it, the other one plain.
Step ExpectFocus(int column) {
  return [column](pc::Machine& m) {
    ExpectAttrs(m, 11, column, 4, 0x3A);
    // A notice has no other button to compare.
    if (column != kNoticeYes) ExpectAttrs(m, 11, column == kYes ? kNo : kYes, 4, 0x3C);
    // The cursor counts from 0 and the cell helpers from 1, so row 11 is 10 here.
    EXPECT_EQ(m.video().cursor.row, 10);
    EXPECT_EQ(m.video().cursor.column, column - 1);
    EXPECT_TRUE(m.video().cursor.visible);
  };
}

// A pressed button moves one cell right over its own shadow, leaving a blank where it began and
// clearing the half blocks below: from 34..37 to 35..38. The view is read when the step runs, so
// its characters must live until then.
Step ExpectPressed(int column, std::string_view text) {
  return [column, text](pc::Machine& m) {
    EXPECT_EQ(CharAt(m, 11, column), ' ');
    EXPECT_EQ(AttrAt(m, 11, column), 0x77);
    EXPECT_EQ(TextAt(m, 11, column + 1, 4), text);
    ExpectAttrs(m, 11, column + 1, 4, 0x3C);
    EXPECT_EQ(TextAt(m, 12, column + 1, 4), "    ");
    ExpectAttrs(m, 12, column + 1, 4, 0x77);
  };
}

// `shown` must be padded to the field's ten cells, because the comparison covers the whole width.
Step ExpectField(std::string shown, int cursorColumn) {
  return [shown, cursorColumn](pc::Machine& m) {
    EXPECT_EQ(TextAt(m, 9, kField, 10), shown);
    ExpectAttrs(m, 9, kField, 10, 0x07);
    EXPECT_EQ(m.video().cursor, (pc::TextCursor{8, cursorColumn - 1, true, 15, 16}));
  };
}

const pc::KeyStroke kEnterKey{13, 0x1C};
// Pressed only: the dialog has ended before the key comes up.
const pc::KeyStroke kEscKey{27, 0x01};

struct DialogCase {
  const char* name;
  int mode;
  // The shadow is passed in because it depends on the page, which is filled after this table is
  // built.
  std::function<void(HeadlessHost&, uint8_t shadow)> script;
  int result;
  std::string text;  // the caller's text afterwards
  DialogFocus focus = DialogFocus::Yes;
};

// Yes gives -1 and No gives 0. Esc on the buttons counts as No, except in a notice, which gives -1
// however it is closed. The text stays `kMessage` unless the field was edited, and an edit left by
// Esc makes it "\x1b".
const DialogCase kDialogCases[] = {
    {"NoticeAnsweredByItsButtonAKeyItDoesNotTakeDropped", kDialogNotice,
     [](auto& h, uint8_t shadow) {
       // Column 35 is left of the notice's button (37..40), so the first click must not answer.
       // The press at column 40 takes the button's last cell, and the release ends the dialog.
       h.Check(ExpectLayout(kDialogNotice, shadow))
           .Check(ExpectFocus(kNoticeYes))
           .Click(11, kYes + 1)
           .Type("x")
           .MoveTo(11, kNoticeYes + 3)
           .Press()
           .Check(ExpectPressed(kNoticeYes, labels::kYesButton.chinese()))
           .Release();
     },
     -1, kMessage},
    {"NoticeClosedByEnter", kDialogNotice, [](auto& h, uint8_t) { h.Enter(); }, -1, kMessage},
    {"NoticeClosedByEsc", kDialogNotice, [](auto& h, uint8_t) { h.KeyDown(kEscKey); }, -1,
     kMessage},
    {"YesNoStartsOnYesEnterIsYes", kDialogYesNo,
     [](auto& h, uint8_t shadow) {
       h.Check(ExpectLayout(kDialogYesNo, shadow)).Check(ExpectFocus(kYes)).Enter();
     },
     -1, kMessage},
    {"YesNoFocusMovesWithRightLeftAndTab", kDialogYesNo,
     [](auto& h, uint8_t) {
       // Codes 77 and 75 are the right and left arrows, 15 is Shift+Tab. With two buttons every
       // move wraps: Yes, No, Yes, No, Yes, No.
       h.Extended(77)
           .Check(ExpectFocus(kNo))
           .Extended(77)
           .Check(ExpectFocus(kYes))
           .Extended(75)
           .Check(ExpectFocus(kNo))
           .Type("\t")
           .Check(ExpectFocus(kYes))
           .Extended(15)
           .Check(ExpectFocus(kNo))
           .Enter();
     },
     0, kMessage},
    {"YesNoEscIsNo", kDialogYesNo, [](auto& h, uint8_t) { h.KeyDown(kEscKey); }, 0, kMessage},
    {"YesNoBeforeAWriteStartsOnNo", kDialogYesNo,
     [](auto& h, uint8_t) { h.Check(ExpectFocus(kNo)).Enter(); }, 0, kMessage, DialogFocus::No},
    {"YesNoBeforeAWriteYesByKeys", kDialogYesNo,
     [](auto& h, uint8_t) { h.Extended(75).Check(ExpectFocus(kYes)).Enter(); }, -1, kMessage,
     DialogFocus::No},
    {"YesNoYes", kDialogYesNo, [](auto& h, uint8_t) { h.Click(11, kYes); }, -1, kMessage},
    {"NumberEnterAtOnceIsYes", kDialogNumber,
     [](auto& h, uint8_t shadow) {
       // Enter is split into down and up so that the pressed look can be checked in between. The
       // field shows 0, but it was not opened, so the caller's text is unchanged.
       h.Check(ExpectLayout(kDialogNumber, shadow))
           .Check(ExpectFocus(kYes))
           .KeyDown(kEnterKey)
           .Check(ExpectPressed(kYes, labels::kYesButton.chinese()))
           .KeyUp(kEnterKey);
     },
     -1, kMessage},
    {"NumberFocusMovesWithLeftAndRight", kDialogNumber,
     [](auto& h, uint8_t) {
       h.Extended(77)
           .Check(ExpectFocus(kNo))
           .Extended(77)
           .Check(ExpectFocus(kYes))
           .Extended(75)
           .Check(ExpectFocus(kNo))
           .KeyDown(kEnterKey)
           .Check(ExpectPressed(kNo, labels::kNoButton.chinese()))
           .KeyUp(kEnterKey);
     },
     0, kMessage},
    {"NumberFieldEditedTheEnterAlsoConfirmsYes", kDialogNumber,
     [](auto& h, uint8_t) {
       // The click lands on the field's third cell, yet the cursor starts at its first, and the
       // first digit replaces the 0.
       h.Click(9, kField + 2)
           .Check(ExpectField("0         ", kField))
           .Type("123")
           .Check(ExpectField("123       ", kField + 3))
           .Enter();
     },
     -1, "123"},
    {"NumberFieldEditedTheEnterConfirmsTheFocusedNo", kDialogNumber,
     [](auto& h, uint8_t) { h.Extended(77).Click(9, kField + 9).Type("5\r"); }, 0, "5"},
    {"NumberFieldEscThenNo", kDialogNumber,
     [](auto& h, uint8_t) { h.Click(9, kField).Type("9").Esc().Click(11, kNo); }, 0, "\x1b"},
    {"NumberFieldEditedTwiceTheLastEditCounts", kDialogNumber,
     [](auto& h, uint8_t) {
       // The second edit starts afresh: the result is "7", neither "127" nor the "\x1b" of the
       // abandoned edit.
       h.Click(9, kField)
           .Type("12")
           .Esc()
           .Click(9, kField)
           .Type("7")
           .Check(ExpectField("7         ", kField + 1))
           .Enter();
     },
     -1, "7"},
    {"NumberTypedDigitsGoIntoTheFieldAtOnceEnterIsYes", kDialogNumber,
     [](auto& h, uint8_t) { h.Type("4").Check(ExpectField("4         ", kField + 1)).Type("2\r"); },
     -1, "42"},
    {"NumberTypedThenEscStaysTheFocusedButtonAnswers", kDialogNumber,
     [](auto& h, uint8_t) {
       // Esc ends the edit but not the dialog, so focus can still move to No and Enter answers 0.
       h.Type("5").Esc().Check(ExpectFocus(kYes)).Extended(77).KeyDown(kEnterKey).KeyUp(kEnterKey);
     },
     0, "\x1b"},
    {"NumberEscIsNo", kDialogNumber, [](auto& h, uint8_t) { h.KeyDown(kEscKey); }, 0, kMessage},
    {"NumberTabReachesTheFieldEnterOpensIt", kDialogNumber,
     [](auto& h, uint8_t) {
       // Tab goes from Yes to No to the field. Though No was the last button focused, the Enter
       // that ends this edit answers Yes.
       h.Type("\t")
           .Check(ExpectFocus(kNo))
           .Type("\t")
           .Enter()
           .Check(ExpectField("0         ", kField))
           .Type("7\r");
     },
     -1, "7"},
    {"UnknownModeReturnsAtOnce", 0, [](auto&, uint8_t) {}, 0, kMessage},
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const DialogCase& c, std::ostream* os) {
  *os << c.name;
}

class DialogTest : public MachineTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(DialogTest, Script) {
  const DialogCase& k = GetParam();
  // Every cell its own character and attribute, so the restored page shows any slip.
  auto page = machine.memory().TextPage();
  // Cell 1 gets 1 and 10, cell 36 gets 36 and 255. Both bytes wrap at 256, so the pair repeats
  // every 256 cells, but neighbours differ.
  for (size_t i = 0; i < page.size(); i += 2) {
    page[i] = static_cast<uint8_t>(i / 2);
    page[i + 1] = static_cast<uint8_t>(i / 2 * 7 + 3);
  }
  // A copy, because the dialog draws into the memory behind `page`.
  const std::vector<uint8_t> before(page.begin(), page.end());
  machine.mouseForService().Show();
  // The high four bits of the attribute right of the window's top row, its background, become the
  // shadow's foreground on black: 0xCD gives 0x0C.
  k.script(host, static_cast<uint8_t>(Attr(8, 55) / 16));

  std::string text = kMessage;
  // No case expects 1, so a result that was not assigned shows up as a failure.
  int result = 1;
  ASSERT_TRUE(Run([&] { result = InputDialog(text, k.mode, k.focus); }));
  // A dialog that ended early would leave later checks unrun, and they could not fail by
  // themselves.
  EXPECT_TRUE(host.ScriptDone());
  EXPECT_EQ(result, k.result);
  EXPECT_EQ(text, k.text);
  // Whatever the dialog did not take is gone with it.
  EXPECT_EQ(machine.keyboard().Size(), 0u);
  EXPECT_TRUE(machine.mouse().Visible());
  const auto after = machine.memory().TextPage();
  for (size_t i = 0; i < before.size(); ++i) {
    // Stops at the first wrong byte. A row is 160 bytes, two per cell: byte 1230 is reported as
    // cell 8,56.
    ASSERT_EQ(after[i], before[i]) << "cell " << i / 160 + 1 << "," << i % 160 / 2 + 1;
  }
}

// A notice too long for the window's inside widens it about the page's middle: the text
// stays between the borders, the button in the middle, and the page comes back whole.
TEST_F(MachineTest, ALongNoticeWidensItsWindow) {
  auto page = machine.memory().TextPage();
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 13 + 1);
  const std::vector<uint8_t> before(page.begin(), page.end());
  std::string text = "Sector 4294967296 is outside the disk (0..4294967295)";  // 53 cells
  // Starts false, so the test also fails if the layout check does not run.
  bool laidOut = false;
  host.Check([&](pc::Machine& m) {
    // 56 wide (the text and a cell each side, made even) from column 12.
    laidOut = CharAt(m, 8, 12) == 0xDA && CharAt(m, 8, 67) == 0xBF &&
              TextAt(m, 9, 13, 53) == text && CharAt(m, 9, 67) == 0xB3 &&
              TextAt(m, 11, kNoticeYes, 4) == labels::kYesButton.chinese();
  });
  // Columns 12..67 have the same middle as the usual 25..54, so the button is still at column 37.
  host.Click(11, kNoticeYes + 1);
  ASSERT_TRUE(Run([&] { InputDialog(text, kDialogNotice); }));
  EXPECT_TRUE(laidOut);
  const auto after = machine.memory().TextPage();
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
}

// The names become part of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, DialogTest, ::testing::ValuesIn(kDialogCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
