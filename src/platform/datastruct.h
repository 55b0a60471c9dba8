/* datastruct.h - byte buffer records shared by the telephony platform libraries.
 *
 * A DataStruct is a data block plus two indexes: the valid bytes are those
 * from readOffset up to filledLength. A record is either embedded in another
 * structure (set up with DataStructInitAllocEx) or allocated on its own
 * (DataStructAllocEx). Every operation takes the caller's source-file name
 * and line last, for allocation diagnostics.
 *
 * The data block of an embedded record is an ordinary malloc block: its
 * owner may release it with free() without calling any function here.
 */
#ifndef DATASTRUCT_H
#define DATASTRUCT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DataStruct {
    uint8_t *data;         /* the data block */
    uint32_t readOffset;   /* index of the first valid byte */
    uint32_t filledLength; /* index one past the last valid byte */
    uint32_t capacity;     /* bytes the data block holds */
    uint32_t flags;        /* DATASTRUCT_F_* below */
} DataStruct;

/* The record is a heap block of its own (DataStructAllocEx, msgio_AllocData). */
#define DATASTRUCT_F_STANDALONE 0x1u
/* The data block lives in the record's own heap block, right behind it. */
#define DATASTRUCT_F_INLINE 0x2u

/* Sets up an embedded record with a data block of initialSize bytes
 * (at least 1). Returns 0, or a negative value when no memory is left;
 * on failure the record is left empty (data null, capacity 0). */
int32_t DataStructInitAllocEx(DataStruct *ds, uint32_t initialSize, const char *file, int32_t line);

/* Grows the data block of a record set up by DataStructInitAllocEx so that
 * it holds at least newSize bytes; never shrinks it. The valid bytes are
 * kept. Returns 0, or a negative value (the record is then unchanged). */
int32_t DataStructResizeEx(DataStruct *ds, uint32_t newSize, const char *file, int32_t line);

/* A new stand-alone record whose data block holds size bytes, with
 * readOffset and filledLength 0; null when no memory is left. */
DataStruct *DataStructAllocEx(uint32_t size, const char *file, int32_t line);

/* Releases the record *ds points to and its data block, then sets *ds to
 * null. Accepts a null ds and a null *ds. For an embedded record only the
 * data block is released. */
void DataStructFreeEx(DataStruct **ds, const char *file, int32_t line);

#define DATASTRUCT_ERR_NOMEM (-12)
/* A null record, or growth of a record whose data block cannot move. */
#define DATASTRUCT_ERR_INVALID (-22)

#ifdef __cplusplus
}
#endif

#endif /* DATASTRUCT_H */
