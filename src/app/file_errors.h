#pragma once
// DOS error codes in words: the one table every screen's file messages come from.

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

std::string FileErrorText(uint16_t code);
// The same for a call on the file name: a link of another user that was not followed is
// named with its owner.
std::string FileErrorText(uint16_t code, std::string_view name);
// A read of a file that failed (code), in the host's words for its error when it gave one.
std::string FileReadErrorText(uint16_t code);

}  // namespace app
