// Buffer records: embedded records with a malloc data block, stand-alone
// records in one heap block, growth, release, and failing allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "datastruct.h"
#include "testing/alloc_hook.h"

namespace libctel::test {
namespace {

constexpr const char *kFile = "test";

DataStruct Garbage() {
    DataStruct ds;
    std::memset(&ds, 0xa5, sizeof ds);
    return ds;
}

TEST(DataStruct, EmbeddedRecordHasAPlainMallocBlock) {
    for (uint32_t size : {0u, 1u, 50u, 70000u}) {
        DataStruct ds = Garbage();
        ASSERT_EQ(DataStructInitAllocEx(&ds, size, kFile, __LINE__), 0);
        ASSERT_NE(ds.data, nullptr);
        EXPECT_EQ(ds.capacity, size == 0 ? 1u : size);
        EXPECT_EQ(ds.readOffset, 0u);
        EXPECT_EQ(ds.filledLength, 0u);
        EXPECT_EQ(ds.flags, 0u);
        std::memset(ds.data, 0x11, ds.capacity);  // the whole block is usable
        std::free(ds.data);                       // its owner may release it without the library
    }
}

TEST(DataStruct, FailedInitLeavesTheRecordEmpty) {
    DataStruct ds = Garbage();
    AllocFailAt(1);
    EXPECT_EQ(DataStructInitAllocEx(&ds, 50, kFile, __LINE__), DATASTRUCT_ERR_NOMEM);
    AllocReset();
    EXPECT_EQ(ds.data, nullptr);
    EXPECT_EQ(ds.capacity, 0u);
    EXPECT_EQ(ds.readOffset, 0u);
    EXPECT_EQ(ds.filledLength, 0u);
}

TEST(DataStruct, ResizeGrowsKeepsBytesAndNeverShrinks) {
    DataStruct ds{};
    ASSERT_EQ(DataStructInitAllocEx(&ds, 50, kFile, __LINE__), 0);
    for (uint32_t i = 0; i < 50; ++i) ds.data[i] = static_cast<uint8_t>(i);
    ds.readOffset = 3;
    ds.filledLength = 50;

    ASSERT_EQ(DataStructResizeEx(&ds, 600, kFile, __LINE__), 0);
    EXPECT_GE(ds.capacity, 600u);
    EXPECT_EQ(ds.readOffset, 3u);
    EXPECT_EQ(ds.filledLength, 50u);
    for (uint32_t i = 0; i < 50; ++i) ASSERT_EQ(ds.data[i], i);
    ds.data[599] = 1;  // ASan: the new size is really there

    // Smaller or equal sizes change nothing, not even the block.
    uint8_t *const block = ds.data;
    const uint32_t capacity = ds.capacity;
    for (uint32_t size : {0u, 10u, 600u}) {
        AllocFailAt(1);  // would fail if it allocated
        EXPECT_EQ(DataStructResizeEx(&ds, size, kFile, __LINE__), 0);
        AllocReset();
        EXPECT_EQ(ds.data, block);
        EXPECT_EQ(ds.capacity, capacity);
    }
    std::free(ds.data);
}

TEST(DataStruct, FailedResizeLeavesTheRecordUnchanged) {
    DataStruct ds{};
    ASSERT_EQ(DataStructInitAllocEx(&ds, 50, kFile, __LINE__), 0);
    ds.data[0] = 0x42;
    ds.filledLength = 1;
    const DataStruct before = ds;
    AllocFailAt(1);
    EXPECT_EQ(DataStructResizeEx(&ds, 5000, kFile, __LINE__), DATASTRUCT_ERR_NOMEM);
    AllocReset();
    EXPECT_EQ(std::memcmp(&ds, &before, sizeof ds), 0);
    EXPECT_EQ(ds.data[0], 0x42);
    std::free(ds.data);
}

TEST(DataStruct, StandaloneRecordIsOneHeapBlock) {
    AllocReset();
    DataStruct *ds = DataStructAllocEx(100, kFile, __LINE__);
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(AllocCount(), 1);
    EXPECT_EQ(ds->data, reinterpret_cast<uint8_t *>(ds + 1));
    EXPECT_EQ(ds->capacity, 100u);
    EXPECT_EQ(ds->readOffset, 0u);
    EXPECT_EQ(ds->filledLength, 0u);
    EXPECT_EQ(ds->flags, DATASTRUCT_F_STANDALONE | DATASTRUCT_F_INLINE);
    std::memset(ds->data, 0x22, 100);

    // The data block cannot move away from its record.
    EXPECT_EQ(DataStructResizeEx(ds, 100, kFile, __LINE__), 0);
    EXPECT_EQ(DataStructResizeEx(ds, 101, kFile, __LINE__), DATASTRUCT_ERR_INVALID);
    EXPECT_EQ(ds->capacity, 100u);

    DataStructFreeEx(&ds, kFile, __LINE__);  // LSan: both parts released
    EXPECT_EQ(ds, nullptr);

    DataStruct *empty = DataStructAllocEx(0, kFile, __LINE__);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->data, nullptr);
    DataStructFreeEx(&empty, kFile, __LINE__);

    AllocFailAt(1);
    EXPECT_EQ(DataStructAllocEx(100, kFile, __LINE__), nullptr);
    AllocReset();
}

TEST(DataStruct, FreeReleasesEachKind) {
    DataStructFreeEx(nullptr, kFile, __LINE__);
    DataStruct *none = nullptr;
    DataStructFreeEx(&none, kFile, __LINE__);
    EXPECT_EQ(none, nullptr);

    // Embedded: only the data block goes; the record is left empty, so a
    // second release is harmless.
    DataStruct embedded{};
    ASSERT_EQ(DataStructInitAllocEx(&embedded, 50, kFile, __LINE__), 0);
    embedded.filledLength = 7;
    DataStruct *p = &embedded;
    DataStructFreeEx(&p, kFile, __LINE__);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(embedded.data, nullptr);
    EXPECT_EQ(embedded.capacity, 0u);
    EXPECT_EQ(embedded.filledLength, 0u);
    p = &embedded;
    DataStructFreeEx(&p, kFile, __LINE__);

    // A stand-alone record with a separate data block.
    auto *separate = static_cast<DataStruct *>(std::malloc(sizeof(DataStruct)));
    ASSERT_NE(separate, nullptr);
    *separate =
        DataStruct{static_cast<uint8_t *>(std::malloc(10)), 0, 0, 10, DATASTRUCT_F_STANDALONE};
    DataStructFreeEx(&separate, kFile, __LINE__);  // LSan: both released
    EXPECT_EQ(separate, nullptr);
}

}  // namespace
}  // namespace libctel::test
