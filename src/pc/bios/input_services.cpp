// INT 16h (keyboard) and INT 33h (mouse driver). Every query is a poll that lets the
// host pump input first.

#include "pc/bios/services.h"
#include "pc/machine.h"

namespace pc {

namespace {
uint16_t KeyWord(const KeyStroke& k) {
  return static_cast<uint16_t>((k.scan << 8) | k.ascii);
}
}  // namespace

void KeyboardService(Machine& m, RegisterArray& r) {
  Keyboard& kb = m.keyboardForService();
  switch (r.Ah()) {
    case 0x00:
    case 0x10:  // read, waiting for a key
      while (kb.Empty()) m.Poll(PollKind::Keyboard);
      r.ax = KeyWord(kb.Pop());
      // At work on its input, not waiting for more, however many polls of the mouse it
      // makes before it takes the next (else a host would wait for input before each key
      // of a burst still in the buffer).
      m.activity().Worked();
      break;
    case 0x01:
    case 0x11:  // peek: ZF set when the buffer is empty
      m.Poll(PollKind::Keyboard);
      r.SetZero(kb.Empty());
      if (!kb.Empty()) r.ax = KeyWord(kb.Front());
      break;
    default:
      break;
  }
}

void MouseService(Machine& m, RegisterArray& r) {
  MouseDriver& d = m.mouseForService();
  switch (r.ax) {
    case 0x0000:
      d.Reset();
      r.ax = 0xFFFF;
      r.bx = 2;
      break;
    case 0x0001:
      d.Show();
      break;
    case 0x0002:
      d.Hide();
      break;
    case 0x0003:
      m.Poll(PollKind::Mouse);
      r.bx = d.ButtonWord();
      r.cx = static_cast<uint16_t>(d.X());
      r.dx = static_cast<uint16_t>(d.Y());
      break;
    case 0x0004:
      m.MovePointer(static_cast<int16_t>(r.cx), static_cast<int16_t>(r.dx));
      break;
    case 0x0005:
    case 0x0006: {
      m.Poll(PollKind::Mouse);
      const ButtonEdges e = (r.ax == 5) ? d.TakePresses(r.bx) : d.TakeReleases(r.bx);
      r.ax = d.ButtonWord();
      r.bx = e.count;
      r.cx = static_cast<uint16_t>(e.x);
      r.dx = static_cast<uint16_t>(e.y);
      break;
    }
    default:
      break;
  }
}

}  // namespace pc
