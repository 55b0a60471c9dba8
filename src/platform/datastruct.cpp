// Buffer records: embedded records with a growable malloc data block, and
// stand-alone records that carry their data block in the same heap block.
#include "datastruct.h"

#include <cstddef>
#include <cstdlib>

#include "common/alloc.h"

namespace {

constexpr uint32_t kStandaloneInline = DATASTRUCT_F_STANDALONE | DATASTRUCT_F_INLINE;

void MakeEmpty(DataStruct *ds) noexcept {
    ds->data = nullptr;
    ds->readOffset = 0;
    ds->filledLength = 0;
    ds->capacity = 0;
    ds->flags = 0;
}

}  // namespace

// The exports keep the C declarations of datastruct.h; the library is built
// without exceptions, so nothing can leave them by throwing.
extern "C" {

int32_t DataStructInitAllocEx(DataStruct *ds, uint32_t initialSize, const char *, int32_t) {
    if (ds == nullptr) return DATASTRUCT_ERR_INVALID;
    MakeEmpty(ds);
    const uint32_t size = initialSize == 0 ? 1 : initialSize;
    auto *block = static_cast<uint8_t *>(libctel::Malloc(size));
    if (block == nullptr) return DATASTRUCT_ERR_NOMEM;
    ds->data = block;
    ds->capacity = size;
    return 0;
}

int32_t DataStructResizeEx(DataStruct *ds, uint32_t newSize, const char *, int32_t) {
    if (ds == nullptr) return DATASTRUCT_ERR_INVALID;
    if (newSize <= ds->capacity && ds->data != nullptr) return 0;
    // An inline data block cannot move apart from its record.
    if ((ds->flags & DATASTRUCT_F_INLINE) != 0) return DATASTRUCT_ERR_INVALID;
    const uint32_t size = newSize == 0 ? 1 : newSize;
    auto *block = static_cast<uint8_t *>(libctel::Realloc(ds->data, size));
    if (block == nullptr) return DATASTRUCT_ERR_NOMEM;
    ds->data = block;
    ds->capacity = size;
    return 0;
}

DataStruct *DataStructAllocEx(uint32_t size, const char *, int32_t) {
    // Only a 32-bit size_t can overflow here; the cast keeps 64-bit
    // compilers from calling the check always false.
    if (static_cast<std::size_t>(size) > SIZE_MAX - sizeof(DataStruct)) return nullptr;
    void *block = libctel::Malloc(sizeof(DataStruct) + size);
    if (block == nullptr) return nullptr;
    auto *ds = static_cast<DataStruct *>(block);
    ds->data = reinterpret_cast<uint8_t *>(ds + 1);
    ds->readOffset = 0;
    ds->filledLength = 0;
    ds->capacity = size;
    ds->flags = kStandaloneInline;
    return ds;
}

void DataStructFreeEx(DataStruct **ds, const char *, int32_t) {
    if (ds == nullptr || *ds == nullptr) return;
    DataStruct *record = *ds;
    *ds = nullptr;
    if ((record->flags & DATASTRUCT_F_STANDALONE) != 0) {
        if ((record->flags & DATASTRUCT_F_INLINE) == 0) std::free(record->data);
        std::free(record);
        return;
    }
    // Embedded: the record belongs to its owner; release the data block and
    // leave the record empty, so a second release does nothing.
    std::free(record->data);
    MakeEmpty(record);
}

}  // extern "C"
