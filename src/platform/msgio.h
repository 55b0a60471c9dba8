/* msgio.h - framed message connections over local stream sockets.
 *
 * A connection carries frames that start with their own total length as a
 * 2-byte little-endian number. The library owns the socket: it reads as much
 * as the socket holds into a per-connection buffer and hands frames out of
 * it, and it queues what the socket cannot take now, so no call ever blocks
 * (except msgio_SocketList_Run, for at most the timeout it is given) and no
 * call ever raises SIGPIPE.
 *
 * Callbacks run on the thread that runs msgio_SocketList_Run or
 * msgio_Service. A connection (and a socket list) is used by one thread at a
 * time; different connections may live on different threads. The read callback runs when the
 * connection is readable or when complete frames are already buffered; the close callback runs
 * exactly once per connection that msgio_ConnectLocal opened, whoever ended it. Callbacks may send,
 * and may close their own connection or any other; when the close callback runs, the handle is
 * already closed (every call with it gives MSGIO_ERR_BADHANDLE) and msgio never uses the connection
 * again. Handles are positive; a closed connection's handle stays invalid when a new connection
 * takes its place in the table. The read callback's result is not looked at. When the peer has gone
 * (or the socket failed) and the read callback leaves the connection open with no complete frame
 * left to take, msgio closes it after the callback.
 *
 * Absolute paths are resolved under the directory named by the environment
 * variable TELMUX_ROOT when it is set (TELMUX_ROOT=/tmp/x turns
 * "/var/tmp/telmux" into "/tmp/x/var/tmp/telmux"). A resolved path longer
 * than a local socket takes (107 bytes) gives MSGIO_ERR_INVALID with errno
 * set to ENAMETOOLONG.
 *
 * Results are signed 32-bit numbers; negative values are MSGIO_ERR_* codes.
 */
#ifndef MSGIO_H
#define MSGIO_H

#include <stdint.h>

#include "datastruct.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t msgio_Handle;
typedef struct msgio_SocketList msgio_SocketList;

typedef int32_t (*msgio_ReadCallback)(msgio_Handle handle, void *arg);
/* closeArg1: why the connection ended (MSGIO_CLOSE_*); closeArg2: the errno
 * value behind it, 0 when there is none. */
typedef int32_t (*msgio_CloseCallback)(msgio_Handle handle, void *arg, int32_t closeArg1,
                                       int32_t closeArg2);

/* Framing mode of msgio_ConnectLocal: frames start with their total length,
 * 2 bytes little-endian, the length field included. */
#define MSGIO_MODE_LENGTH16LE 5

/* Why a connection ended (first extra argument of the close callback). A
 * connection that is closed after its peer went or its socket failed (as the
 * caller does after a failed receive) reports that cause, not LOCAL. */
#define MSGIO_CLOSE_LOCAL 0 /* msgio_Close or msgio_SocketList_Free */
#define MSGIO_CLOSE_PEER 1  /* the peer closed its end */
#define MSGIO_CLOSE_ERROR 2 /* the socket failed (closeArg2 holds errno) */

#define MSGIO_ERR_FAILED (-1)      /* any other failure */
#define MSGIO_ERR_NOMEM (-12)      /* no memory */
#define MSGIO_ERR_CONNECT (-111)   /* no listener at the path, or connect failed */
#define MSGIO_ERR_BADHANDLE (-9)   /* not an open connection */
#define MSGIO_ERR_CLOSED (-32)     /* the peer is gone */
#define MSGIO_ERR_QUEUEFULL (-105) /* the send queue is at its bound */
#define MSGIO_ERR_INVALID (-22)    /* bad argument (mode, path, size) */

/* Most bytes a connection queues for sending before sends fail with
 * MSGIO_ERR_QUEUEFULL. */
#define MSGIO_SEND_QUEUE_LIMIT (1024u * 1024u)

/* Connects to the local stream socket at path. mode must be
 * MSGIO_MODE_LENGTH16LE. The new handle is stored through outHandle before
 * the call returns (and before any callback runs); arg is handed back to
 * both callbacks. Returns 0, or a negative value and nothing is opened. */
int32_t msgio_ConnectLocal(const char *path, int32_t mode, msgio_Handle *outHandle, void *arg,
                           msgio_ReadCallback onRead, msgio_CloseCallback onClose);

/* Closes the connection. Queued sends go out as far as the socket takes
 * them at once; the rest is dropped. The close callback runs before this
 * returns. Returns 0, or MSGIO_ERR_BADHANDLE for a handle that is not open. */
int32_t msgio_Close(msgio_Handle handle);

/* A send buffer of at least size bytes (readOffset 0, filledLength 0), in
 * one heap block; null when no memory is left or the handle is not open.
 * Hand it to msgio_SendData, or release it with DataStructFreeEx. */
DataStruct *msgio_AllocData(msgio_Handle handle, uint32_t size);

/* Sends the bytes of buffer from readOffset to filledLength and takes the
 * buffer over in every case. What the socket cannot take now is queued and
 * sent, in order, when it becomes writable. Returns 0; MSGIO_ERR_CLOSED for
 * a dead peer; MSGIO_ERR_QUEUEFULL when queueing would pass
 * MSGIO_SEND_QUEUE_LIMIT (nothing of this buffer is sent then);
 * MSGIO_ERR_BADHANDLE; MSGIO_ERR_INVALID for a null buffer or one whose
 * indexes pass its capacity; MSGIO_ERR_NOMEM when the queue cannot grow
 * (nothing of this buffer is sent then); MSGIO_ERR_FAILED when the socket
 * failed otherwise. */
int32_t msgio_SendData(msgio_Handle handle, DataStruct *buffer);

/* Announces the next frame. lengthBuffer receives its 2-byte length field
 * (the frame stays buffered). *count must be 2 on entry.
 *   *count == 2, result 0: lengthBuffer holds the length field;
 *   *count != 2, result 0: ask again at once;
 *   *count != 2, result > 0: nothing more for now (*count: the bytes of the
 *                            length field that have arrived, 0 or 1);
 *   result < 0: the connection failed (the caller closes it). */
int32_t msgio_RecvEx(msgio_Handle handle, int32_t flags, uint8_t *lengthBuffer, int32_t *count);

/* Copies the frame just announced, from its length field on, into
 * buffer->data (which must hold the announced length) and sets
 * buffer->filledLength to its size and buffer->readOffset to 0; the frame
 * leaves the connection's buffer.
 * Announced lengths below 2 deliver the 2 length bytes alone.
 *   2: a whole frame is in buffer;
 *   0: start again with msgio_RecvEx (the data block is too small: the frame
 *      stays buffered and is announced again);
 *   other positive: nothing more for now (the frame is incomplete);
 *   negative: the connection failed. */
int32_t msgio_RecvExData(msgio_Handle handle, int32_t flags, DataStruct *buffer);

/* The descriptor of a connection, for callers that poll it themselves;
 * negative for a handle that is not open. */
int msgio_GetFd(msgio_Handle handle);

/* Poll events the connection waits for: POLLIN always, POLLOUT while sends
 * are queued. Negative for a handle that is not open. */
int32_t msgio_WaitEvents(msgio_Handle handle);

/* Number of complete frames already buffered (they need no new bytes on the
 * socket to be read), 0 when none; negative for a handle that is not open. */
int32_t msgio_Pending(msgio_Handle handle);

/* Services one connection without waiting: flushes queued sends, then runs
 * the read callback when bytes are readable, frames are buffered or the peer
 * has hung up. Returns 1 when the read callback ran, 0 when nothing was to
 * do, negative for a handle that is not open. */
int32_t msgio_Service(msgio_Handle handle);

/* The caller's socket list: the connections its loop watches. */
msgio_SocketList *msgio_SocketList_New(void);
/* Closes every connection still in the list (their close callbacks run),
 * then releases the list. Accepts null. */
void msgio_SocketList_Free(msgio_SocketList *list);
/* Adds an open connection (again: no change). Returns 0, MSGIO_ERR_NOMEM,
 * MSGIO_ERR_BADHANDLE, or MSGIO_ERR_INVALID for a null list. A closed
 * connection leaves its list by itself. */
int32_t msgio_SocketList_Add(msgio_SocketList *list, msgio_Handle handle);
/* Waits at most timeoutMs (-1: no limit; 0: no wait) for activity, services
 * every ready connection (callbacks run inside), and returns how many were
 * serviced (0 on timeout) or a negative value. Connections with complete
 * frames buffered count as ready at once. EINTR ends the wait early with
 * result 0. An empty list returns 0 at once. Negative: MSGIO_ERR_INVALID
 * for a null list, MSGIO_ERR_NOMEM, MSGIO_ERR_FAILED when the wait failed. */
int32_t msgio_SocketList_Run(msgio_SocketList *list, int32_t timeoutMs);

#ifdef __cplusplus
}
#endif

#endif /* MSGIO_H */
