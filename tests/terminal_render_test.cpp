// The terminal picture of the PC's screen: the bytes the renderer writes, read back
// through a terminal emulator.

#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <string_view>

#include "app/shell/shell.h"
#include "fixture.h"
#include "host/palette.h"
#include "host/terminal/renderer.h"
#include "terminal_output.h"
#include "txthz/font.h"
#include "txthz/glyphs.h"

namespace {

using namespace host::terminal;
using testing_support::MachineTest;

// A terminal of 80x25 fed with what the renderer writes.
class Terminal {
 public:
  Terminal() : vt_(vterm_new(25, 80)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    static const VTermScreenCallbacks callbacks = [] {
      VTermScreenCallbacks c{};
      c.settermprop = &Terminal::OnProp;
      return c;
    }();
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Terminal() { vterm_free(vt_); }
  void Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  VTermScreenCell Cell(int row, int column) const {  // from 1
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
    return c;
  }
  uint32_t Char(int row, int column) const { return Cell(row, column).chars[0]; }
  int Width(int row, int column) const { return Cell(row, column).width; }
  int Fg(int row, int column) const { return Cell(row, column).fg.indexed.idx; }
  int Bg(int row, int column) const { return Cell(row, column).bg.indexed.idx; }
  VTermPos Cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursorVisible = true;
  int cursorShape = 0;

 private:
  static int OnProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<Terminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = val->boolean != 0;
    if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = val->number;
    return 1;
  }
  VTerm* vt_;
  VTermScreen* screen_;
};

class TerminalRender : public MachineTest {
 protected:
  TerminalRender() {
    for (const txthz::GlyphEntry& e : txthz::GlyphTable()) pairs.Add(e.left, e.right, e.character);
  }
  // The program's start-up, stopped at the main screen: font mode, glyphs, title bar.
  void StartUp() {
    host.Check([](pc::Machine&) {});
    Run([] { app::ProgramMain(); });
  }
  void Put(int row, int column, uint8_t code, uint8_t attribute) {  // from 1
    auto page = machine.memory().TextPage();
    const size_t at = static_cast<size_t>((row - 1) * 160 + (column - 1) * 2);
    page[at] = code;
    page[at + 1] = attribute;
  }
  void Fill(uint8_t code, uint8_t attribute) {
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) Put(r, c, code, attribute);
    }
  }
  std::string Present(ColourMode mode = ColourMode::Indexed) {
    const std::string bytes = renderer.Present(BuildFrame(machine, pairs, mode));
    terminal.Feed(bytes);
    return bytes;
  }

  GlyphPairIndex pairs;
  Renderer renderer;
  Terminal terminal;
};

TEST_F(TerminalRender, NoControlCodeForAnyCodeInEitherBlockWithAnyAttribute) {
  StartUp();
  machine.mouseForService().MoveTo(8 * 7, 8 * 3);
  for (int attribute = 0; attribute < 256; ++attribute) {
    // Every code in turn, then every left half of both blocks before each right half.
    for (int layout = 0; layout < 2; ++layout) {
      for (int cell = 0; cell < 2000; ++cell) {
        const int code = layout == 0
                             ? cell % 256
                             : ((cell % 2 == 0) ? 192 + (cell / 2) % 32 : 128 + (cell / 2) % 32);
        const int attr = (layout == 1 && cell % 7 == 3) ? attribute ^ 0x08 : attribute;
        Put(cell / 80 + 1, cell % 80 + 1, static_cast<uint8_t>(code), static_cast<uint8_t>(attr));
      }
      Renderer fresh;
      constexpr ColourMode kModes[] = {ColourMode::TrueColour, ColourMode::Indexed,
                                       ColourMode::None};
      const std::string full = fresh.Present(BuildFrame(machine, pairs, kModes[attribute % 3]));
      ASSERT_TRUE(testing_support::OnlyPrintableAndCsi(full)) << "attribute " << attribute;
      ASSERT_TRUE(testing_support::OnlyPrintableAndCsi(Present())) << "attribute " << attribute;
    }
  }
}

TEST_F(TerminalRender, ChinesePairsInTheirBlockAreOneWideCharacter) {
  StartUp();
  Present();
  // The title: 硬盘 and 工具 from block 1, 扇区 from block 0.
  const std::u32string title = U"硬盘扇区工具";
  for (size_t i = 0; i < title.size(); ++i) {
    const int column = 30 + static_cast<int>(i) * 2;
    EXPECT_EQ(terminal.Char(1, column), static_cast<uint32_t>(title[i])) << column;
    EXPECT_EQ(terminal.Width(1, column), 2);
    EXPECT_EQ(terminal.Fg(1, column), 0);  // foreground 12 shows black through the palette
    EXPECT_EQ(terminal.Bg(1, column), 7);
  }

  Fill(' ', 0x17);
  // 是 (192/128) in block 0 with 0x7C; in block 1 (0x70) the same codes are └ and Ç.
  Put(3, 1, 192, 0x7C);
  Put(3, 2, 128, 0x7C);
  Put(4, 1, 192, 0x70);
  Put(4, 2, 128, 0x70);
  // Halves whose attributes select different blocks, a lone left half, a half at the end.
  Put(5, 1, 192, 0x7C);
  Put(5, 2, 128, 0x70);
  Put(6, 1, 192, 0x7C);
  Put(6, 2, 'A', 0x7C);
  Put(7, 80, 192, 0x7C);
  Put(8, 1, 129, 0x7C);  // a right half before its left
  Put(8, 2, 193, 0x7C);
  // Same block, different colours: still one character, in the left cell's colours.
  Put(9, 1, 201, 0x7A);  // block 0: 序, where block 1 would show 要
  Put(9, 2, 137, 0x7C);
  Present();
  EXPECT_EQ(terminal.Char(3, 1), U'是');
  EXPECT_EQ(terminal.Width(3, 1), 2);
  EXPECT_EQ(terminal.Char(4, 1), U'└');
  EXPECT_EQ(terminal.Char(4, 2), U'Ç');
  EXPECT_EQ(terminal.Char(5, 1), U'└');
  EXPECT_EQ(terminal.Char(5, 2), U'Ç');
  EXPECT_EQ(terminal.Char(6, 1), U'└');
  EXPECT_EQ(terminal.Width(6, 1), 1);
  EXPECT_EQ(terminal.Char(7, 80), U'└');
  EXPECT_EQ(terminal.Width(7, 80), 1);
  EXPECT_EQ(terminal.Char(8, 1), U'ü');
  EXPECT_EQ(terminal.Char(8, 2), U'┴');
  EXPECT_EQ(terminal.Char(9, 1), U'序');
  EXPECT_EQ(terminal.Fg(9, 1), 10);  // light green

  // With the standard font back, no code pairs any more.
  txthz::RestoreFonts();
  Present();
  EXPECT_EQ(terminal.Char(3, 1), U'└');
  EXPECT_EQ(terminal.Char(3, 2), U'Ç');
}

TEST_F(TerminalRender, StandardGlyphsOfTheControlAndHighCodes) {
  const std::vector<std::pair<uint8_t, char32_t>> cases = {
      {0x00, U' '}, {0x01, U'☺'}, {0x0D, U'♪'}, {0x1B, U'←'}, {0x1F, U'▼'},     {0x20, U' '},
      {'A', U'A'},  {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'}, {0x9F, U'ƒ'},     {0xB3, U'│'},
      {0xC4, U'─'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}};
  for (size_t i = 0; i < cases.size(); ++i) Put(1, static_cast<int>(i) + 1, cases[i].first, 0x07);
  Present();
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(terminal.Char(1, static_cast<int>(i) + 1), static_cast<uint32_t>(cases[i].second))
        << "code " << int(cases[i].first);
  }
}

TEST_F(TerminalRender, OnlyChangedCellsAreWrittenWithFewestMoves) {
  Fill(' ', 0x17);
  machine.video().cursor.visible = false;
  Present();
  EXPECT_EQ(Present(), "");  // nothing changed, nothing written

  Put(5, 11, 'X', 0x17);
  EXPECT_EQ(Present(), "\x1b[5;11HX");
  // Adjacent cells need no move between them; a gap on the row moves forward.
  Put(5, 12, 'Y', 0x17);
  Put(5, 13, 'Z', 0x1E);
  Put(5, 20, 'W', 0x1E);
  Put(6, 1, 'V', 0x1E);
  EXPECT_EQ(Present(), "Y\x1b[93mZ\x1b[6CW\x1b[6HV");
  EXPECT_EQ(terminal.Char(5, 20), U'W');
  EXPECT_EQ(terminal.Fg(5, 20), 11);  // yellow: VGA 14 is SGR 93, libvterm's index 11
  // A larger change is framed so that terminals that can show it whole.
  for (int c = 1; c <= 80; ++c) {
    Put(9, c, '=', 0x1F);
    Put(10, c, '=', 0x1F);
  }
  const std::string row = Present();
  EXPECT_EQ(row.rfind("\x1b[?2026h\x1b[9H\x1b[97m====", 0), 0u) << row;
  EXPECT_TRUE(row.ends_with("=\x1b[?2026l"));
}

TEST_F(TerminalRender, EitherHalfOfAWideCharacterRepaintsBoth) {
  StartUp();
  Fill(' ', 0x17);
  Put(3, 10, 192, 0x7C);
  Put(3, 11, 128, 0x7C);
  Present();
  ASSERT_EQ(terminal.Char(3, 10), U'是');
  // The right half becomes a plain character: the left half goes back to its own glyph.
  Put(3, 11, 'x', 0x7C);
  const std::string change = Present();
  EXPECT_NE(change.find("\x1b[3;10H"), std::string::npos) << change;
  EXPECT_EQ(terminal.Char(3, 10), U'└');
  EXPECT_EQ(terminal.Char(3, 11), U'x');
  // And back.
  Put(3, 11, 128, 0x7C);
  Present();
  EXPECT_EQ(terminal.Char(3, 10), U'是');
  // A new pair that overlaps the old one by a cell: all three cells right.
  Put(3, 11, 193, 0x7C);
  Put(3, 12, 129, 0x7C);
  Present();
  EXPECT_EQ(terminal.Char(3, 10), U'└');
  EXPECT_EQ(terminal.Char(3, 11), U'要');
  EXPECT_EQ(terminal.Width(3, 11), 2);
}

TEST_F(TerminalRender, ColoursGoThroughThePaletteRegisters) {
  for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(NearestVgaColour(pc::kDefaultPalette[i]), i);
  EXPECT_EQ(host::PaletteRgb(0x14), 0xAA5500u);
  EXPECT_EQ(host::PaletteRgb(0x3F), 0xFFFFFFu);
  EXPECT_EQ(NearestVgaColour(0x06), 6);  // dark yellow is nearest to brown

  Fill(' ', 0x17);
  Put(2, 1, 'a', 0x1C);
  Put(2, 2, 'b', 0x95);  // blink, magenta on blue
  Put(2, 3, 'c', 0x50);
  machine.video().palette[12] = 0x00;  // 12 shows black
  machine.video().palette[5] = 0x3F;   // 5 shows bright white
  Present();
  EXPECT_EQ(terminal.Fg(2, 1), 0);
  EXPECT_EQ(terminal.Fg(2, 2), 15);
  EXPECT_TRUE(terminal.Cell(2, 2).attrs.blink);
  EXPECT_FALSE(terminal.Cell(2, 1).attrs.blink);
  EXPECT_EQ(terminal.Bg(2, 3), 15);  // a background can show a bright colour too
  EXPECT_EQ(terminal.Fg(2, 3), 0);

  Renderer direct;
  const std::string out = direct.Present(BuildFrame(machine, pairs, ColourMode::TrueColour));
  EXPECT_NE(out.find("38;2;255;255;255"), std::string::npos);
  EXPECT_NE(out.find("48;2;0;0;170"), std::string::npos);
}

// Without colour, what colours told apart is told by reverse video and bold: a light
// ground is reversed, bright text on a dark ground is bold.
TEST_F(TerminalRender, WithoutColourReverseAndBoldCarryTheDifference) {
  StartUp();  // the program shows the pointer
  Fill(' ', 0x07);
  const struct {
    uint8_t attribute;
    bool reverse, bold;
  } cases[] = {
      {0x07, false, false},  // grey on black
      {0x0F, false, true},   // white on black
      {0x1F, false, true},   // white on blue
      {0x17, false, false},  // grey on blue
      {0x70, true, false},   // black on grey: the read-only mark, a raised button
      {0x71, true, false},   // blue on grey
      {0x9E, false, true},   // blinking yellow on blue
  };
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    Put(3, i + 1, 'x', cases[i].attribute);
  machine.mouseForService().MoveTo(8 * 20, 8 * 5);  // the pointer shows as reverse video too
  const std::string out = Present(ColourMode::None);
  EXPECT_TRUE(testing_support::NoColourSgr(out));
  EXPECT_TRUE(testing_support::OnlyPrintableAndCsi(out));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    EXPECT_EQ(terminal.Cell(3, i + 1).attrs.reverse != 0, cases[i].reverse) << i;
    EXPECT_EQ(terminal.Cell(3, i + 1).attrs.bold != 0, cases[i].bold) << i;
  }
  EXPECT_TRUE(terminal.Cell(6, 21).attrs.reverse);
  EXPECT_FALSE(terminal.Cell(6, 22).attrs.reverse);
  // A change of one cell from reversed to not says so, and only that.
  Put(3, 5, 'x', 0x07);
  const std::string change = Present(ColourMode::None);
  EXPECT_TRUE(testing_support::NoColourSgr(change));
  EXPECT_FALSE(terminal.Cell(3, 5).attrs.reverse);
}

TEST_F(TerminalRender, CursorPositionVisibilityAndShape) {
  Fill(' ', 0x07);
  pc::TextCursor& cursor = machine.video().cursor;
  cursor = {4, 9, true, 15, 16};
  Present();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.Cursor().row, 4);
  EXPECT_EQ(terminal.Cursor().col, 9);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
  EXPECT_TRUE(renderer.CursorShapeSet());

  cursor.startLine = 1;
  Present();
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);

  // Drawing elsewhere puts the cursor back where the PC has it.
  Put(20, 70, 'q', 0x07);
  Present();
  EXPECT_EQ(terminal.Cursor().row, 4);
  EXPECT_EQ(terminal.Cursor().col, 9);

  cursor.visible = false;
  Present();
  EXPECT_FALSE(terminal.cursorVisible);

  // After the terminal was set up again (a resume), visibility and shape are set anew.
  cursor.visible = true;
  Present();
  terminal.Feed("\x1b[?25l\x1b[0 q");
  renderer.Invalidate();
  Present();
  EXPECT_TRUE(terminal.cursorVisible);
  EXPECT_EQ(terminal.cursorShape, VTERM_PROP_CURSORSHAPE_BLOCK);
}

TEST_F(TerminalRender, PointerIsAnInvertedCellOnlyInThePicture) {
  StartUp();
  const auto before = machine.memory().TextPage();
  const std::vector<uint8_t> saved(before.begin(), before.end());
  machine.mouseForService().MoveTo(8 * 33, 0);  // column 34: the left half of 扇
  ASSERT_TRUE(machine.mouse().Visible());
  Present();
  EXPECT_EQ(terminal.Char(1, 34), U'扇');
  EXPECT_EQ(terminal.Fg(1, 34), 7);
  EXPECT_EQ(terminal.Bg(1, 34), 0);
  EXPECT_EQ(terminal.Bg(1, 36), 7);
  machine.mouseForService().MoveTo(8 * 4, 8 * 6);
  Present();
  EXPECT_EQ(terminal.Bg(1, 34), 7);
  EXPECT_EQ(terminal.Bg(7, 5), 7);
  EXPECT_EQ(terminal.Fg(7, 5), 4);
  const auto after = machine.memory().TextPage();
  EXPECT_TRUE(std::equal(after.begin(), after.end(), saved.begin()));
}

TEST_F(TerminalRender, TooSmallNoticeThenAFullRepaint) {
  Fill('#', 0x17);
  Present();
  const std::string notice = renderer.TooSmall(20, 30);
  EXPECT_TRUE(testing_support::OnlyPrintableAndCsi(notice));
  terminal.Feed(notice);
  EXPECT_EQ(terminal.Char(1, 1), U'h');
  EXPECT_EQ(terminal.Char(3, 1), 0u);
  const std::string repaint = Present();
  EXPECT_NE(repaint.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(terminal.Char(25, 80), U'#');
}

}  // namespace
