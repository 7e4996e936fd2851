// The terminal input decoder against arbitrary bytes: every answer stays inside the
// input, and a stream decodes to the same events however it is split into reads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/bios_keys.h"
#include "host/terminal/decoder.h"

namespace {

using namespace host;
using namespace host::terminal;

// Decodes a stream arriving in reads of the given sizes, as the host does: bytes that
// need more wait for the next read; after the last read the wait runs out.
std::vector<InputEvent> DecodeStream(std::span<const uint8_t> data, std::span<const uint8_t> cuts) {
  std::vector<InputEvent> events;
  std::vector<uint8_t> pending;
  size_t at = 0, cut = 0;
  while (at < data.size()) {
    size_t n = cut < cuts.size() ? 1 + cuts[cut++] % 16 : data.size() - at;
    n = std::min(n, data.size() - at);
    pending.insert(pending.end(), data.begin() + static_cast<long>(at),
                   data.begin() + static_cast<long>(at + n));
    at += n;
    const bool last = at == data.size();
    size_t used = 0;
    while (used < pending.size()) {
      const auto rest = std::span<const uint8_t>(pending).subspan(used);
      const DecodeResult r = Decode(rest, last);
      if (r.status == DecodeStatus::NeedMore) {
        if (last) __builtin_trap();  // the wait ran out: never NeedMore
        break;
      }
      if (r.length == 0 || r.length > rest.size()) __builtin_trap();
      if (r.status == DecodeStatus::Event) {
        events.push_back(r.event);
        if (r.event.kind == EventKind::Key) (void)BiosKeyFor(r.event.key);
      }
      used += r.length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<long>(used));
  }
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first bytes choose where the stream is cut into reads.
  const size_t cutBytes = std::min<size_t>(data[0] % 8, size - 1);
  const auto cuts = std::span<const uint8_t>(data + 1, cutBytes);
  const auto stream = std::span<const uint8_t>(data + 1 + cutBytes, size - 1 - cutBytes);
  if (DecodeStream(stream, cuts) != DecodeStream(stream, {})) __builtin_trap();
  return 0;
}
