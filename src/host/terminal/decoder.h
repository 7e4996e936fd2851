#pragma once
// The terminal's input stream, one sequence at a time: UTF-8 text, C0 keys, CSI with
// ';' and ':' parameters, SS3, SGR and X10 mouse reports, the kitty key forms and the
// replies to the queries the host sends. Knows nothing of the PC.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/input_event.h"

namespace host::terminal {

enum class DecodeStatus : uint8_t {
  Event,     // length bytes made the event
  NeedMore,  // a sequence has begun and is not complete
  NotOurs,   // length bytes form nothing the host uses; drop them
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::NeedMore;
  size_t length = 0;
  InputEvent event{};
};

// Sequences longer than this are not a terminal's answer to anything: dropped.
inline constexpr size_t kMaxSequence = 256;

// Decodes the first sequence of bytes (not empty). With timedOut the bytes are all there
// will be for now: a lone Esc is the Esc key and an unfinished sequence is dropped, so
// the answer is never NeedMore.
DecodeResult Decode(std::span<const uint8_t> bytes, bool timedOut);

}  // namespace host::terminal
