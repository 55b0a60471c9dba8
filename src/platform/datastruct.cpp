// Placeholder until the buffer records land.
#include "datastruct.h"
#include <cstdlib>
extern "C" int32_t DataStructInitAllocEx(DataStruct *ds, uint32_t n, const char *, int32_t) { ds->data = static_cast<uint8_t*>(std::malloc(n)); ds->capacity = ds->data ? n : 0; ds->readOffset = ds->filledLength = 0; ds->flags = 0; return ds->data ? 0 : -12; }
extern "C" int32_t DataStructResizeEx(DataStruct *ds, uint32_t n, const char *, int32_t) { if (n <= ds->capacity) return 0; auto *p = static_cast<uint8_t*>(std::realloc(ds->data, n)); if (!p) return -12; ds->data = p; ds->capacity = n; return 0; }
extern "C" DataStruct *DataStructAllocEx(uint32_t, const char *, int32_t) { return nullptr; }
extern "C" void DataStructFreeEx(DataStruct **, const char *, int32_t) {}
