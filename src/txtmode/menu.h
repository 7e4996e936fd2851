#pragma once
// The pull-down menu over items the caller has drawn.

#include <span>
#include <string_view>

namespace txtmode {

inline constexpr int kMenuCancelled = -1;
inline constexpr int kMenuLeft = -2;
inline constexpr int kMenuRight = -3;

// The chosen item 1..count, or kMenuCancelled, kMenuLeft, kMenuRight. F1 shows help.
int RunMenu(int row, int column, int width, int count, int initialItem,
            std::span<const std::string_view> help = {});
inline constexpr int kHighlightOff = 0;
inline constexpr int kHighlightOn = 1;
// on: kHighlightOn or kHighlightOff.
void HighlightRow(int row, int column, int width, int on);

}  // namespace txtmode
