// The byte order and word size this binary runs with. On the host they are
// only recorded; a device build (CTEL_EXPECT_BIG_ENDIAN) insists on
// 32-bit big-endian, so a cross build that runs natively or as the wrong
// image fails here instead of passing the wire tests by accident.
#include <gtest/gtest.h>

#include <elf.h>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "client/byte_order.h"

namespace libctel::test {
namespace {

#ifdef CTEL_EXPECT_BIG_ENDIAN
static_assert(std::endian::native == std::endian::big, "the device is big-endian");
static_assert(sizeof(void *) == 4 && sizeof(std::size_t) == 4, "the device is 32-bit");
#endif

// Byte order as the processor stores a number in memory.
bool StoresBigEndian() {
    const uint32_t value = 0x01020304;
    unsigned char bytes[4];
    std::memcpy(bytes, &value, sizeof bytes);
    return bytes[0] == 0x01;
}

// The identification bytes and machine of the running image.
struct Image {
    unsigned char elfClass = 0;
    unsigned char elfData = 0;
    uint16_t machine = 0;
};

bool ReadOwnImage(Image &out) {
    std::FILE *f = std::fopen("/proc/self/exe", "rb");
    if (f == nullptr) return false;
    unsigned char head[EI_NIDENT + 4];
    const bool ok = std::fread(head, 1, sizeof head, f) == sizeof head &&
                    std::memcmp(head, ELFMAG, SELFMAG) == 0;
    std::fclose(f);
    if (!ok) return false;
    out.elfClass = head[EI_CLASS];
    out.elfData = head[EI_DATA];
    // e_machine follows e_type, in the image's own byte order.
    const unsigned char *m = head + EI_NIDENT + 2;
    out.machine = out.elfData == ELFDATA2MSB ? static_cast<uint16_t>(m[0] << 8 | m[1])
                                             : static_cast<uint16_t>(m[1] << 8 | m[0]);
    return true;
}

TEST(Platform, ByteOrderAndWordSize) {
    const bool big = StoresBigEndian();
    const unsigned bits = static_cast<unsigned>(sizeof(void *) * 8);
    std::printf("running %s-endian, %u-bit pointers, %u-bit size_t\n", big ? "big" : "little", bits,
                static_cast<unsigned>(sizeof(std::size_t) * 8));
    ::testing::Test::RecordProperty("byte_order", big ? "big" : "little");
    ::testing::Test::RecordProperty("pointer_bits", static_cast<int>(bits));

    // What the compiler assumed is what the processor does.
    EXPECT_EQ(big, std::endian::native == std::endian::big);

    // The wire is little-endian on either host: a number stored in memory
    // matches its wire bytes only on a little-endian processor.
    uint8_t wire[4];
    StoreU32LE(wire, 0x01020304);
    const uint32_t value = 0x01020304;
    EXPECT_EQ(std::memcmp(wire, &value, sizeof wire) == 0, !big);

    Image image;
    ASSERT_TRUE(ReadOwnImage(image));
    EXPECT_EQ(image.elfClass, sizeof(void *) == 4 ? ELFCLASS32 : ELFCLASS64);
    EXPECT_EQ(image.elfData, big ? ELFDATA2MSB : ELFDATA2LSB);

#ifdef CTEL_EXPECT_BIG_ENDIAN
    EXPECT_TRUE(big);
    EXPECT_EQ(sizeof(void *), 4u);
    EXPECT_EQ(sizeof(std::size_t), 4u);
    EXPECT_EQ(sizeof(long), 4u);
    EXPECT_EQ(image.elfClass, ELFCLASS32);
    EXPECT_EQ(image.elfData, ELFDATA2MSB);
    EXPECT_EQ(image.machine, EM_PPC);
#endif
}

}  // namespace
}  // namespace libctel::test
