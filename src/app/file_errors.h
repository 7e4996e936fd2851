#pragma once
// DOS error codes in words: the one table every screen's file messages come from.

#include <cstdint>
#include <string>

namespace app {

std::string FileErrorText(uint16_t code);
// A read of a file that failed (code), in the host's words for its error when it gave one.
std::string FileReadErrorText(uint16_t code);

}  // namespace app
