#include "pc/devices/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Fields are little-endian, and one that runs past the top of the first megabyte wraps to
// its start, as the 8086's addresses do; the bytes beside a field are left alone.
TEST(Memory, FieldsAreLittleEndianAndWrapAtTheTopOfTheFirstMegabyte) {
  struct Case {
    uint32_t linear;
    int width;
  };
  for (const Case c : {Case{0x2000, 2}, Case{0x2000, 4}, Case{0x2000, 8}, Case{0xFFFFF, 2},
                       Case{0xFFFFD, 4}, Case{0xFFFFB, 8}}) {
    pc::Memory m;
    const uint64_t value = 0x8877665544332211u;
    const uint32_t before = (c.linear + pc::kMemorySize - 1) % pc::kMemorySize;
    const uint32_t after = (c.linear + static_cast<uint32_t>(c.width)) % pc::kMemorySize;
    m.Write8(before, 0xCC);
    m.Write8(after, 0xCC);
    if (c.width == 2) m.Write16(c.linear, static_cast<uint16_t>(value));
    if (c.width == 4) m.Write32(c.linear, static_cast<uint32_t>(value));
    if (c.width == 8) m.Write64(c.linear, value);
    for (int i = 0; i < c.width; ++i) {
      EXPECT_EQ(m.Read8(c.linear + static_cast<uint32_t>(i)), 0x11 * (i + 1))
          << c.linear << " " << i;
    }
    EXPECT_EQ(m.Read8(before), 0xCC) << c.linear;
    EXPECT_EQ(m.Read8(after), 0xCC) << c.linear;
    const uint64_t mask = c.width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * c.width)) - 1;
    const uint64_t read = c.width == 2   ? m.Read16(c.linear)
                          : c.width == 4 ? m.Read32(c.linear)
                                         : m.Read64(c.linear);
    EXPECT_EQ(read, value & mask) << c.linear;
  }
}

}  // namespace
