/* pbstore.h - the device's phone-book store.
 *
 * A phone book is a set of entries, each a NUL-terminated Latin-1 XML text
 * kept under an entry id unique in its book. Books are named by 16-bit ids
 * (the local lists live in books 0 and 255; a user's book is named by the
 * user id). A book exists as soon as it has an entry.
 *
 * Storage. One SQLite database, PB_DATABASE_PATH, resolved under the
 * directory named by the environment variable TELMUX_ROOT when that is set
 * (TELMUX_ROOT=/tmp/x gives "/tmp/x/var/lib/telmux/phonebook.db"). It is made
 * on first use: missing directories with mode 0700, the file with mode 0600
 * (SQLite's -wal and -shm files beside it get the file's mode). Every change
 * is one transaction that is on disk when the call returns (write-ahead log,
 * full sync): it survives the caller being killed right after, and every
 * process sees it from then on. Processes use the store at once; a change
 * waits up to PB_BUSY_TIMEOUT_MS for the changes of other processes.
 * Stored texts are kept byte for byte; the store never re-encodes them.
 *
 * Entry ids. 0 to 0xfffe; PB_NO_ENTRY (0xffff) names no entry. A new entry
 * gets a free id of its book: the id after the book's last new id when that
 * is free, else the next free id above it, wrapping round to 0, so a deleted
 * id is not handed out again at once. The ids of other entries never change.
 *
 * Entry texts. A text is refused (PB_ERR_TEXT) when it is empty, when it is
 * 65536 bytes or longer with its terminator, or when its root start tag
 * cannot be read: the first element after any leading white space, <?...?>,
 * <!--...--> and <!...> must be a '<', a name and attributes of the form
 * name="value" or name='value' (a value holds no '<'), closed by '>' or "/>".
 * The rest of the text is stored as it is: well-formedness is the writer's
 * concern.
 *
 * Categories. An entry's category is the value of the attribute `category`
 * of its root element, e.g. <entry category="Familie">. In the value the
 * references &amp; &lt; &gt; &quot; &apos; and character references
 * (&#228; &#xE4;) up to 0xFF are decoded; any other reference stays as it
 * is written. category="" is the empty category; an entry without the
 * attribute has no category and no pb_delete_category call removes it.
 * Categories compare byte for byte (case matters).
 *
 * Locks. pb_lock gives the calling process exclusive use of a book until it
 * calls pb_unlock or ends (the kernel drops the lock with the process,
 * however it ends). While another process holds the lock, changes to the
 * book (write, delete, delete all, delete category) fail with
 * PB_ERR_LOCKED at once; so do reads and counts when the lock was taken
 * with PB_LOCK_READERS. The holder's own calls, from any of its threads, go
 * through. Locks are whole books; a process may hold any number of them.
 * A child made with fork() holds none of its parent's locks.
 *
 * Arguments marked reserved are ignored; pass 0 (or null).
 *
 * Threads. Any thread may call; the calls of one process run one at a time.
 *
 * Results are unsigned: PB_OK or one of the PB_ERR_* values below.
 */
#ifndef PBSTORE_H
#define PBSTORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PB_DATABASE_PATH "/var/lib/telmux/phonebook.db"
#define PB_BUSY_TIMEOUT_MS 5000
#define PB_NO_ENTRY 0xffffu
#define PB_MAX_TEXT 65536u /* a text with its terminator must be shorter */

#define PB_OK 0u
/* The database cannot be made, opened, read or written (permissions,
 * I/O error, read-only file system). */
#define PB_ERR_FAILED 1u
/* A bad argument: a null pointer where one is needed, PB_NO_ENTRY or an id
 * above 0xfffe where an entry is named, an unknown lock flag, a negative
 * wait. */
#define PB_ERR_INVALID 2u
/* Another process holds the book's lock (see Locks). */
#define PB_ERR_LOCKED 3u
/* The book has no free entry id left (it holds 65535 entries). */
#define PB_ERR_BOOK_FULL 4u
/* Other processes kept the database busy past PB_BUSY_TIMEOUT_MS. */
#define PB_ERR_BUSY 5u
/* The entry text is refused (see Entry texts). */
#define PB_ERR_TEXT 6u
/* Out of memory. */
#define PB_ERR_NOMEM 7u
/* The file system is full. */
#define PB_ERR_NOSPACE 8u
/* pb_unlock of a book that no process has locked. */
#define PB_ERR_NOT_LOCKED 9u
/* The database file is damaged or is not a phone-book store. */
#define PB_ERR_DAMAGED 10u
/* The book has no entry with that id. */
#define PB_ERR_NOT_FOUND 11u

/* pb_lock flag: keep other processes' reads and counts out as well. */
#define PB_LOCK_READERS 0x1u

/* Locks book for the calling process. waitMs: how long to wait, in
 * milliseconds, while another process holds it (0: do not wait; negative:
 * PB_ERR_INVALID). flags: 0 or PB_LOCK_READERS. Locking a book the process
 * already holds succeeds and sets the flags anew. PB_ERR_LOCKED when the
 * wait ran out. */
uint32_t pb_lock(uint16_t book, int32_t waitMs, uint32_t flags, int32_t reserved);

/* Releases the calling process's lock of book. PB_ERR_LOCKED when another
 * process holds it, PB_ERR_NOT_LOCKED when nobody does. */
uint32_t pb_unlock(uint16_t book, int32_t reserved1, int32_t reserved2, int32_t reserved3);

/* Counts book without reading its entries: counts[1] is the number of
 * entries, counts[0] the low 16 bits of the book's change counter, which
 * goes up by one with every change of the book (a cache of the book is
 * fresh while it stays the same). counts is written on success only; an
 * unknown book counts 0 and 0. */
uint32_t pb_get_num_entries(uint16_t book, uint16_t counts[2], int32_t reserved1,
                            int32_t reserved2);

/* Reads entry entryId. On success *text is a heap copy of the entry text,
 * to be released with pb_free_buffer; on failure *text is null. */
uint32_t pb_read_entry_latin1(uint16_t book, uint16_t entryId, char **text, int32_t reserved);

/* Writes an entry. *entryId -1: a new entry; its id is stored into
 * *entryId on success. *entryId 0 to 0xfffe: replaces the text of that
 * entry, which must exist (PB_ERR_NOT_FOUND otherwise). Any other value:
 * PB_ERR_INVALID. *entryId is changed on success only. */
uint32_t pb_write_entry_latin1(uint16_t book, int32_t *entryId, const char *text);

/* Deletes entry entryId. */
uint32_t pb_delete_entry(uint16_t book, uint16_t entryId, int32_t reserved1, int32_t reserved2);

/* Deletes every entry of book; an empty book is no error. Entry ids go on
 * from where they were. */
uint32_t pb_delete_all_entries(uint16_t book, int32_t reserved1, int32_t reserved2,
                               int32_t reserved3);

/* Deletes every entry of book whose category is category (see Categories);
 * none is no error. */
uint32_t pb_delete_category(uint16_t book, const char *category, const char *reserved1,
                            int32_t reserved2);

/* Releases a text from pb_read_entry_latin1; null is allowed. */
void pb_free_buffer(char *text);

#ifdef __cplusplus
}
#endif

#endif /* PBSTORE_H */
