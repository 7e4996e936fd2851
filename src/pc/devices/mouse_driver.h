#pragma once
// The DOS mouse driver: pointer position in driver units (8 per text cell), the button
// word, the visibility counter, and per-button press and release counters.

#include <array>
#include <cstdint>

namespace pc {

struct ButtonEdges {
  uint16_t count = 0;
  int16_t x = 0;
  int16_t y = 0;
};

class MouseDriver {
 public:
  static constexpr int kButtons = 3;  // 0 left, 1 right, 2 middle

  // Driver function 0: reset. Pointer hidden, centred, counters cleared.
  void Reset();
  void Show() {
    if (visibility_ < 0) ++visibility_;
  }
  void Hide() { --visibility_; }
  bool Visible() const { return visibility_ >= 0; }
  int Visibility() const { return visibility_; }

  int16_t X() const { return x_; }
  int16_t Y() const { return y_; }
  uint16_t ButtonWord() const { return buttons_; }

  // Functions 5 and 6: the counters of one button, reset by the reading.
  ButtonEdges TakePresses(int button);
  ButtonEdges TakeReleases(int button);

  // What the pointer device does.
  void MoveTo(int16_t x, int16_t y);
  void SetButton(int button, bool down);

 private:
  int visibility_ = -1;
  int16_t x_ = 320;
  int16_t y_ = 96;
  uint16_t buttons_ = 0;
  std::array<ButtonEdges, kButtons> presses_{};
  std::array<ButtonEdges, kButtons> releases_{};
};

}  // namespace pc
