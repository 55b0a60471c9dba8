/* ctel.h - client library of the telmux telephony control daemon.
 *
 * Conventions
 * - Results: every function returns a signed 32-bit result; negative is a
 *   failure (a CTEL_ERR_* code below, or a negative result of the msgio
 *   transport passed on unchanged), zero or positive is success. Request
 *   functions (..Req, ..Resp) return the result of sending only: answers
 *   arrive later, through the handler table.
 * - Ownership: strings and records handed to a handler are heap blocks. A
 *   handler that returns non-zero keeps data marked "owned" and frees it
 *   later with the matching ctel_Free* function or free(); a handler that
 *   returns zero leaves it to the library, which frees it when the handler
 *   returns. Data marked "lent" is valid during the call only, whatever the
 *   handler returns. Every ctel_Free* function accepts null.
 * - Threads: the library starts no threads, takes no locks and keeps no
 *   global state. A client is used by one thread at a time; every handler
 *   runs on the thread that runs the caller's socket loop.
 * - Byte order: numbers on the wire are little-endian whatever the host;
 *   strings are NUL-terminated Latin-1 bytes, never converted.
 * - Re-entrancy: a handler may call ctel_Close on its own client; the read
 *   pass stops at once and the client is released after it unwinds.
 */
#ifndef CTEL_H
#define CTEL_H

#include <stddef.h>
#include <stdint.h>

#include <mxml.h>

#include "datastruct.h"
#include "msgio.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CTEL_BUILDING_LIBRARY) && defined(__GNUC__)
#define CTEL_EXPORT __attribute__((visibility("default")))
#else
#define CTEL_EXPORT
#endif

#if defined(__cplusplus)
#define CTEL_NOEXCEPT noexcept
#else
#define CTEL_NOEXCEPT
#endif

/* ---- Error codes ------------------------------------------------------- */

#define CTEL_ERR_FAILED ((int32_t)0x80000002u)   /* store failure */
#define CTEL_ERR_NOMEM ((int32_t)0x80000003u)    /* no memory or buffer */
#define CTEL_ERR_05 ((int32_t)0x80000005u)       /* store result 9 */
#define CTEL_ERR_06 ((int32_t)0x80000006u)       /* store result 3 */
#define CTEL_ERR_INVALID ((int32_t)0x80000007u)  /* does not fit / bad argument */
#define CTEL_ERR_SHORT ((int32_t)0x80000008u)    /* frame below its minimum */
#define CTEL_ERR_TOOBIG ((int32_t)0x80000009u)   /* too many entries / too long */
#define CTEL_ERR_0A ((int32_t)0x8000000au)       /* store result 5 */
#define CTEL_ERR_0C ((int32_t)0x8000000cu)       /* store results 4 and 8 */
#define CTEL_ERR_FORMAT ((int32_t)0x8000000fu)   /* malformed frame or text */
#define CTEL_ERR_NOTFOUND ((int32_t)0x80000010u) /* nothing to act on */

/* ---- Records ----------------------------------------------------------- */

/* The per-connection client record; owned by the library. */
typedef struct ctel_Client ctel_Client;

/* One call of a call event (types 18, 20, 89); owns its two strings.
 * Free with ctel_FreeCallInfo. */
typedef struct ctel_CallInfo {
    uint8_t callId;  /* type 20 only; 0 otherwise */
    int32_t kind;    /* 2 in types 18 and 89 */
    uint8_t tag;
    uint16_t param1;
    uint16_t param2;
    char *shortText; /* null when empty */
    char *longText;  /* null when empty */
} ctel_CallInfo;

/* A date and time (ten bytes); free with free(). */
typedef struct ctel_CallTime {
    uint8_t day;
    uint8_t month;
    uint16_t year;
    uint8_t hour;
    uint8_t minute;
    uint16_t span;
    uint8_t extra1; /* call-list entries */
    uint8_t extra2; /* dated texts (type 99) */
} ctel_CallTime;

/* Flag bits of ctel_CallTimeCmp, in the order the fields are compared. */
#define CTEL_TIME_YEAR 0x01u
#define CTEL_TIME_MONTH 0x02u
#define CTEL_TIME_DAY 0x04u
#define CTEL_TIME_HOUR 0x08u
#define CTEL_TIME_MINUTE 0x10u
#define CTEL_TIME_SPAN 0x20u
#define CTEL_TIME_EXTRA1 0x40u
#define CTEL_TIME_EXTRA2 0x80u

/* Element of a user array. The array handed to OnUserList is preceded by a
 * header element whose id holds the number of element slots; free the
 * array with ctel_FreeUserArray. */
typedef struct ctel_UserEntry {
    uint16_t id;
    char *name; /* null when empty */
} ctel_UserEntry;

/* Eight bytes of an answering-machine record (type 98); free with free(). */
typedef struct ctel_ByteRecord {
    uint8_t byte0;
    uint8_t byte1;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
    uint8_t byte5;
    uint8_t byte6;
    uint8_t byte7;
} ctel_ByteRecord;

/* A mail account (type 114); free with ctel_FreeMailAccount. */
typedef struct ctel_MailAccount {
    uint8_t lead;
    uint8_t trail1;
    uint8_t trail2;
    uint32_t number;
    uint16_t word;
    uint16_t valueCount;
    uint8_t *values; /* 2 * valueCount bytes as on the wire, or null */
    char *text1;
    char *text2;
    char *text3;
    char *text4;
} ctel_MailAccount;

/* A news-feed entry (type 116); free with ctel_FreeRSSConfig. */
typedef struct ctel_RSSConfig {
    uint8_t lead;
    uint8_t trail1;
    uint32_t number;
    uint16_t valueCount;
    uint8_t *values; /* 2 * valueCount bytes as on the wire, or null */
    char *text1;
    char *text2;
} ctel_RSSConfig;

/* One alarm-clock setting: input of ctel_AlarmClock_WriteReq and the
 * record of OnAlarmClock. */
typedef struct ctel_AlarmClock {
    uint8_t index; /* position 0 to 2 */
    uint8_t setting1;
    uint8_t setting2;
    uint8_t setting3;
    uint8_t setting4;
    char *text; /* at most 20 characters travel; may be null */
    char *name; /* at most 50 characters travel; may be null */
} ctel_AlarmClock;

/* A call diversion (type 128). */
typedef struct ctel_Diversion {
    uint8_t lead;
    uint16_t word;
    uint8_t second;
    uint8_t third;
    char *text1;
    char *text2;
    char *text3;
} ctel_Diversion;

/* ---- Handler table ----------------------------------------------------- */

/* The caller's table of 39 handler slots; any slot may be null. The table
 * stays the caller's and must outlive the connection. Every handler gets
 * the client's context first. A frame whose slot is null is dropped. */
typedef struct ctel_Handlers {
    /* 0: the connection ended; client is still whole during the call and
     * released right after. closeArg1/2: the transport's close reason. */
    int (*OnClosed)(void *context, ctel_Client *client, int32_t closeArg1, int32_t closeArg2);
    /* 1: type 8; userId -1 for a notice; name owned (may be null). */
    int (*OnUserCreate)(void *context, int userId, uint16_t code, char *name);
    /* 2: type 9; users owned (free with ctel_FreeUserArray), null when empty. */
    int (*OnUserList)(void *context, uint16_t count, ctel_UserEntry *users);
    /* 3: type 10; userId -1 for a notice. */
    int (*OnUserRemove)(void *context, int userId, uint16_t code);
    /* 4: type 11; as OnUserCreate. */
    int (*OnUserRename)(void *context, int userId, uint16_t code, char *name);
    /* 5: type 12; name owned (may be null). */
    int (*OnUserGetName)(void *context, uint16_t userId, uint16_t code, char *name);
    /* 6: type 0. */
    int (*OnRegister)(void *context, uint16_t userId, uint16_t code);
    /* 7: type 1. */
    int (*OnGetProfile)(void *context, uint8_t profile0, uint8_t profile1, uint16_t code);
    /* 8: type 3; msns, msnTexts (ctel_FreeMSNArray, null when count is 0)
     * and text owned. */
    int (*OnPhonePreferences)(void *context, uint8_t count, char **msns, char **msnTexts,
                              uint8_t byte0, char *text, uint16_t value22, uint8_t byte24,
                              uint8_t byte25, uint16_t value26, uint8_t byte28);
    /* 9: type 16. */
    int (*OnDial)(void *context, uint8_t byte0, uint8_t byte1, uint16_t code, uint8_t byte2);
    /* 10: type 18; text and both records owned. */
    int (*OnConnectInd)(void *context, char *text, ctel_CallInfo *call1, ctel_CallInfo *call2,
                        uint8_t tail1, uint16_t tail2, uint8_t tail3);
    /* 11: type 19. */
    int (*OnEvent19)(void *context, uint16_t value, uint8_t byte0);
    /* 12: type 20; both records and text owned. */
    int (*OnCallInfo)(void *context, uint8_t byte0, uint8_t byte1, uint16_t code,
                      ctel_CallInfo *call1, ctel_CallInfo *call2, char *text);
    /* 13: type 21. */
    int (*OnCallProgress)(void *context, uint8_t progress);
    /* 14: types 36, 39, 64 (notice -1 for class 0x81) and local list counts. */
    int (*OnListInfo)(void *context, int notice, int listIndex, uint16_t entryCount,
                      uint8_t info);
    /* 15: types 80, 81, 82. */
    int (*OnListRemove)(void *context, int listIndex, uint16_t entryIndex);
    /* 16: types 37, 40, 65; the three texts and time owned (free()). */
    int (*OnListEntry)(void *context, int listIndex, uint16_t entryIndex, char *text1,
                       char *text2, char *text3, ctel_CallTime *time, uint8_t entryByte,
                       uint32_t entryValue);
    /* 17: reserved; never called. */
    int (*Reserved17)(void *context);
    /* 18: a local list write succeeded; zero is always 0. */
    int (*OnListWrite)(void *context, int zero, int listIndex, uint16_t entryId);
    /* 19: type 51. */
    int (*OnEvent51)(void *context, uint8_t byte0);
    /* 20: type 96; title and text owned (text may be null). */
    int (*OnMenu)(void *context, char *title, char *text, uint8_t x, uint8_t y);
    /* 21: type 112. */
    int (*OnNoRingtime)(void *context, uint16_t a, uint16_t b, uint8_t c, uint16_t d,
                        uint16_t e, uint8_t f);
    /* 22: type 113. */
    int (*OnNoRingtimeWrite)(void *context, uint16_t value);
    /* 23: type 97; both texts owned. */
    int (*OnTextPair)(void *context, uint8_t byte0, char *text1, char *text2);
    /* 24: type 98; record owned (free()). */
    int (*OnByteRecord)(void *context, uint8_t byte0, ctel_ByteRecord *record);
    /* 25: type 99; time and text owned (text may be null). */
    int (*OnDatedText)(void *context, uint16_t a, uint8_t b, uint16_t c, ctel_CallTime *time,
                       char *text);
    /* 26: type 100; data owned (DataStructFreeEx), null when empty. */
    int (*OnVoiceData)(void *context, DataStruct *data);
    /* 27: type 101; as OnVoiceData. */
    int (*OnUserUserData)(void *context, DataStruct *data);
    /* 28: type 102. */
    int (*OnEvent102)(void *context, uint8_t value);
    /* 29: type 114; records owned (ctel_FreeMailAccount), array lent. */
    int (*OnMailAccounts)(void *context, uint16_t count, ctel_MailAccount **accounts);
    /* 30: type 116; records owned (ctel_FreeRSSConfig), array lent. */
    int (*OnRSSConfig)(void *context, uint16_t count, ctel_RSSConfig **entries);
    /* 31: type 119; count is 3; records and array lent. */
    int (*OnAlarmClock)(void *context, int count, ctel_AlarmClock **alarms);
    /* 32: type 23. */
    int (*OnSnoop)(void *context, uint16_t value);
    /* 33: type 121. */
    int (*OnTamMonitor)(void *context, uint32_t value);
    /* 34: type 128; records and array lent. */
    int (*OnDiversionList)(void *context, uint16_t count, ctel_Diversion **diversions);
    /* 35: type 105; text lent. */
    int (*OnText)(void *context, const char *text);
    /* 36: type 89; note the order: tail byte 2 before tail byte 1. Text and
     * both records owned. */
    int (*OnEvent89)(void *context, uint8_t tail2, uint8_t tail1, char *text,
                     ctel_CallInfo *call1, ctel_CallInfo *call2);
    /* 37: an error in an incoming frame; frame lent (as much as was received). */
    int (*OnError)(void *context, int32_t code, const uint8_t *frame);
    /* 38: type 131. */
    int (*OnEvent131)(void *context);
} ctel_Handlers;

/* ---- Client ------------------------------------------------------------ */

/* Opens a connection to the daemon and returns the client and its transport
 * handle, for callers that watch the handle in a loop of their own
 * (msgio_GetFd, msgio_WaitEvents, msgio_Pending, msgio_Service). Result:
 * the transport's non-negative connect result, CTEL_ERR_NOMEM, or the
 * transport's negative result. Outputs are written only on success. */
CTEL_EXPORT int32_t ctel_Connect2(ctel_Client **outClient, msgio_Handle *outHandle, uint32_t appId,
                                  void *context, const ctel_Handlers *handlers) CTEL_NOEXCEPT;
/* As ctel_Connect2, but adds the connection to the caller's socket list. If
 * it cannot be added the connection is closed again (OnClosed runs) and the
 * list's error is returned; *outClient is then not written. */
CTEL_EXPORT int32_t ctel_Connect(ctel_Client **outClient, msgio_SocketList *socketList,
                                 uint32_t appId, void *context,
                                 const ctel_Handlers *handlers) CTEL_NOEXCEPT;
/* Closes the connection; OnClosed follows and the client is released. Treat
 * the client as gone once this is called. Returns the transport's result. */
CTEL_EXPORT int32_t ctel_Close(ctel_Client *client) CTEL_NOEXCEPT;
/* The context given at connect. */
CTEL_EXPORT void *ctel_GetContext(const ctel_Client *client) CTEL_NOEXCEPT;

/* ---- Users and registration -------------------------------------------- */
/* Every request function (from here to the answering machine) builds one
 * frame and returns the result of sending it, or CTEL_ERR_NOMEM when no
 * send buffer can be had. A null client, or a null argument that must not
 * be null, gives CTEL_ERR_INVALID; a refused request sends nothing. */

/* Stores userId and endpoint in the client first, then sends type 0. */
CTEL_EXPORT int32_t ctel_RegisterReq(ctel_Client *client, uint16_t userId,
                                     uint8_t endpoint) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_GetProfileReq(ctel_Client *client, uint32_t value) CTEL_NOEXCEPT;
/* entries: elements of a leading byte and a NUL-terminated number (an MSN
 * array made with firstByteFixed set). count 0 with non-null entries counts
 * the array up to its first null; count 0 with null entries sends none.
 * More than 11 entries: CTEL_ERR_TOOBIG. A null entries with a count, or a
 * null among the entries sent: CTEL_ERR_INVALID. */
CTEL_EXPORT int32_t ctel_PhonePreferencesReq(ctel_Client *client, uint32_t count,
                                             char *const *entries, uint8_t pref1, uint16_t pref2,
                                             uint8_t pref3, uint16_t pref4, uint8_t pref5,
                                             uint8_t pref6) CTEL_NOEXCEPT;
/* Names of 256 characters or more: CTEL_ERR_TOOBIG. name may be null. */
CTEL_EXPORT int32_t ctel_UserCreateReq(ctel_Client *client, const char *name) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_UserListReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_UserRemoveReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;
/* As ctel_UserCreateReq for the name. */
CTEL_EXPORT int32_t ctel_UserRenameReq(ctel_Client *client, uint16_t userId,
                                       const char *name) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_UserGetNameReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;

/* ---- Calls ------------------------------------------------------------- */
/* An endpoint argument of 0 means the client's endpoint (set at register). */

/* own: at most 20 characters, may be null. dialNumber: not null, below 256
 * characters (else CTEL_ERR_TOOBIG). */
CTEL_EXPORT int32_t ctel_DialReq(ctel_Client *client, const char *own, uint8_t b3,
                                 uint8_t endpoint, const char *dialNumber,
                                 uint8_t b6) CTEL_NOEXCEPT;
/* Dials entry entryIndex of daemon call list listIndex (0 to 2, else
 * CTEL_ERR_INVALID). */
CTEL_EXPORT int32_t ctel_DialReqList(ctel_Client *client, const char *own, uint8_t b3,
                                     uint8_t endpoint, uint8_t listIndex,
                                     uint16_t entryIndex) CTEL_NOEXCEPT;
/* Dials number numberIndex of entry entryId of phone book book (its low 4
 * bits are sent). */
CTEL_EXPORT int32_t ctel_DialReqBook(ctel_Client *client, const char *own, uint8_t b3,
                                     uint8_t endpoint, uint8_t book, uint16_t entryId,
                                     uint16_t numberIndex) CTEL_NOEXCEPT;
/* mode 0: disconnect (type 17); 1: the first call, 2: the second call
 * (type 103). No such call, or another mode: CTEL_ERR_NOTFOUND. */
CTEL_EXPORT int32_t ctel_DisconnectReq(ctel_Client *client, int32_t mode) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_ConnectResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                     uint8_t b) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_CallProgressReq(ctel_Client *client, uint8_t value) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_VoiceDataResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                       uint8_t b) CTEL_NOEXCEPT;
/* s1, s2: at most 20 characters each, may be null. */
CTEL_EXPORT int32_t ctel_SnoopReq(ctel_Client *client, const char *s1, const char *s2,
                                  uint8_t b) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_HoldReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_RetrieveReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_ConferenceReq(ctel_Client *client, uint8_t value) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_TransferReq(ctel_Client *client) CTEL_NOEXCEPT;
/* data may be null only when length is 0 (else CTEL_ERR_INVALID). */
CTEL_EXPORT int32_t ctel_UserUserReq(ctel_Client *client, uint16_t length,
                                     const void *data) CTEL_NOEXCEPT;
/* Sends the valid bytes of buffer (readOffset to filledLength) with
 * ctel_UserUserReq; the buffer stays the caller's, unchanged. readOffset
 * above filledLength: CTEL_ERR_INVALID; more than 65535 valid bytes:
 * CTEL_ERR_TOOBIG. */
CTEL_EXPORT int32_t ctel_UserUserDataReq(ctel_Client *client,
                                         const DataStruct *buffer) CTEL_NOEXCEPT;
/* s1, s2, s3: not null, each below 256 characters (else CTEL_ERR_TOOBIG). */
CTEL_EXPORT int32_t ctel_SignalReq(ctel_Client *client, const char *s1, const char *s2,
                                   const char *s3, uint8_t b5, uint8_t b6,
                                   uint8_t b7) CTEL_NOEXCEPT;

/* ---- Call lists ---------------------------------------------------------- */
/* listIndex 0, 1, 2: the daemon's call lists; 16, 17: the local phone-book
 * lists. Other indexes: CTEL_ERR_INVALID, nothing sent. */

#define CTEL_LIST_LOCAL 0x10

/* Daemon list: sends its info request. Local list (bit 0x10): counts the
 * list in the store, calls OnListInfo at once and returns 0; when the store
 * fails, its error is returned and OnListInfo is not called. */
CTEL_EXPORT int32_t ctel_List_InfoReq(ctel_Client *client, int32_t listIndex, int32_t storeArg1,
                                      int32_t storeArg2) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_List_EntryReq(ctel_Client *client, int32_t listIndex,
                                       uint16_t entryIndex) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_List_ClearReq(ctel_Client *client, int32_t listIndex) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_List_RemoveReq(ctel_Client *client, int32_t listIndex,
                                        uint16_t entryIndex) CTEL_NOEXCEPT;
/* Lists 1 and 2 only; list 0 has no flags: CTEL_ERR_INVALID. */
CTEL_EXPORT int32_t ctel_List_SetFlagsReq(ctel_Client *client, int32_t listIndex,
                                          uint16_t entryIndex, uint8_t flags) CTEL_NOEXCEPT;

/* ---- Service settings ---------------------------------------------------- */
/* A userId of 0xffff means the client's own user. */

CTEL_EXPORT int32_t ctel_TamGetGlobalStatusReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_NoRingtimeReadReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_NoRingtimeWriteReq(ctel_Client *client, uint16_t userId, uint8_t b,
                                            uint16_t w1, uint16_t w2) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_Mail_AccountsReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_RSS_ConfigReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_Mail_AddAccountReq(ctel_Client *client, uint8_t account) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_Mail_DelAccountReq(ctel_Client *client, uint8_t account) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_AlarmClock_ReadReq(ctel_Client *client) CTEL_NOEXCEPT;
/* alarm: not null; stays the caller's. */
CTEL_EXPORT int32_t ctel_AlarmClock_WriteReq(ctel_Client *client,
                                             const ctel_AlarmClock *alarm) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_TamSetMonitorReq(ctel_Client *client, uint32_t value) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_DiversionListReq(ctel_Client *client) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_DiversionSetReq(ctel_Client *client, uint8_t b1, uint16_t w2,
                                         uint8_t b3, const char *s1, const char *s2,
                                         const char *s3, uint8_t b4) CTEL_NOEXCEPT;

/* ---- Answering machine --------------------------------------------------- */

/* Dials the answering machine: the number "**6", then number in decimal
 * with two digits at least, then "ZEBTAMMINI", cut after 19 characters;
 * always with the client's endpoint. */
CTEL_EXPORT int32_t ctel_TAM_DialReq(ctel_Client *client, int32_t number) CTEL_NOEXCEPT;
/* Sends command string 0 to 12, made with arg, as user-to-user data (no
 * terminator); command 13 or more: CTEL_ERR_FORMAT. */
CTEL_EXPORT int32_t ctel_TAM_SendReq(ctel_Client *client, uint32_t command,
                                     uint32_t arg) CTEL_NOEXCEPT;

/* ---- Record helpers ------------------------------------------------------ */

/* A heap copy of at most the first 50 characters of source. 0 or
 * CTEL_ERR_NOMEM (*out null). */
CTEL_EXPORT int32_t ctel_AllocName(char **out, const char *source) CTEL_NOEXCEPT;
/* A null-terminated array of count strings taken from fields width + gap
 * bytes apart (at most width bytes each); firstByteFixed: the first byte
 * of a field always belongs to its string. count 0 gives a null array. */
CTEL_EXPORT int32_t ctel_AllocMSArray(char ***out, int32_t count, const uint8_t *src,
                                      uint32_t width, uint8_t gap,
                                      int32_t firstByteFixed) CTEL_NOEXCEPT;
CTEL_EXPORT void ctel_FreeMSNArray(char **array) CTEL_NOEXCEPT;
CTEL_EXPORT void ctel_FreeUserArray(ctel_UserEntry *users) CTEL_NOEXCEPT;
CTEL_EXPORT void ctel_FreeCallInfo(ctel_CallInfo *call) CTEL_NOEXCEPT;
/* Compares the fields selected by flags (CTEL_TIME_*) in significance
 * order; the first difference (a - b) is returned, 0 when none. */
CTEL_EXPORT int32_t ctel_CallTimeCmp(const ctel_CallTime *a, const ctel_CallTime *b,
                                     uint32_t flags) CTEL_NOEXCEPT;
CTEL_EXPORT void ctel_FreeMailAccount(ctel_MailAccount *account) CTEL_NOEXCEPT;
CTEL_EXPORT void ctel_FreeRSSConfig(ctel_RSSConfig *entry) CTEL_NOEXCEPT;

/* ---- Local phone book ---------------------------------------------------- */
/* These functions work on the device's phone-book store directly: nothing
 * is sent, and each returns the store's answer at once, translated into
 * the codes above: CTEL_ERR_06 the book is locked by another process,
 * CTEL_ERR_0C no room (book or disk full), CTEL_ERR_0A the store stayed
 * busy, CTEL_ERR_05 unlock of a book nobody locked, CTEL_ERR_FORMAT a bad
 * or unreadable entry text or a damaged store, CTEL_ERR_NOTFOUND no such
 * entry, CTEL_ERR_INVALID a bad argument, CTEL_ERR_NOMEM, CTEL_ERR_FAILED
 * anything else. pbstore.h describes the store: book ids (0 to 0xffff),
 * entry ids (0 to 0xfffe, CTEL_NO_ENTRY for none), categories, locks.
 *
 * Entries are Mini-XML trees holding UTF-8 text, as Mini-XML reads and
 * writes it; the store keeps Latin-1. A character outside Latin-1 in text
 * or an attribute value is stored as a character reference (&#x20AC;) and
 * reads back as the same character. Stored form: Mini-XML's serialisation
 * without line wrapping and without its final newline, e.g.
 * <entry category="Familie"><name>M\xFCller</name></entry> in Latin-1.
 *
 * Mini-XML keeps some settings per thread: ctel_Book_WriteReq sets the
 * calling thread's wrap margin to 0 while it saves and back to Mini-XML's
 * default (72) afterwards. Mini-XML reports parse errors to its own error
 * callback (mxmlSetErrorCallback; stderr unless the application sets one). */

#define CTEL_NO_ENTRY 0xffffu
/* ctel_Book_Lock flag: keep other processes' reads and counts out too. */
#define CTEL_BOOK_LOCK_READERS 0x1u

/* Locks book for the calling process until ctel_Book_Unlock or its end;
 * other processes cannot change it meanwhile. waitMs: how long to wait
 * while another process holds it (0: not at all). flags: 0 or
 * CTEL_BOOK_LOCK_READERS. Locking a book again sets the flags anew. */
CTEL_EXPORT int32_t ctel_Book_Lock(uint16_t book, int32_t waitMs, uint32_t flags,
                                   int32_t reserved) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_Book_Unlock(uint16_t book, int32_t reserved1, int32_t reserved2,
                                     int32_t reserved3) CTEL_NOEXCEPT;
/* The number of entries in book (0 to 65535), or the store's failure;
 * never a count the store did not give. The entries are not read. */
CTEL_EXPORT int32_t ctel_Book_InfoReq(uint16_t book, int32_t ignored, int32_t reserved1,
                                      int32_t reserved2) CTEL_NOEXCEPT;
/* Reads entry entryId into *outTree, which the caller then owns (delete
 * it with mxmlDelete). *outTree is null after any failure; a text that
 * cannot be parsed gives CTEL_ERR_FORMAT. */
CTEL_EXPORT int32_t ctel_Book_EntryReq(uint16_t book, uint16_t entryId, mxml_node_t **outTree,
                                       int32_t reserved) CTEL_NOEXCEPT;
CTEL_EXPORT int32_t ctel_Book_RemoveReq(uint16_t book, uint16_t entryId, int32_t reserved1,
                                        int32_t reserved2) CTEL_NOEXCEPT;
/* Writes tree as entry *entryId; CTEL_NO_ENTRY makes a new entry and
 * stores its id into *entryId. The tree stays the caller's. A null tree
 * deletes entry *entryId instead (CTEL_NO_ENTRY: CTEL_ERR_INVALID), and
 * only then is reserved passed on, to the store's delete. A text of 65536
 * bytes or more with its terminator: CTEL_ERR_TOOBIG. A tree that cannot
 * be stored as Latin-1 text (a character outside Latin-1 in a name, a
 * comment, a CDATA section or a processing instruction; text that is not
 * UTF-8; control characters other than tab, line feed and carriage
 * return): CTEL_ERR_FORMAT. Nothing is written when the result is
 * negative. */
CTEL_EXPORT int32_t ctel_Book_WriteReq(uint16_t book, uint16_t *entryId, mxml_node_t *tree,
                                       int32_t reserved) CTEL_NOEXCEPT;
/* Deletes every entry of book. */
CTEL_EXPORT int32_t ctel_Book_DelBook(uint16_t book, int32_t reserved1, int32_t reserved2,
                                      int32_t reserved3) CTEL_NOEXCEPT;
/* Deletes the entries of book whose category (the root element's
 * category attribute) is category, a Latin-1 string. reserved1 is
 * ignored (the list functions pass the category again). */
CTEL_EXPORT int32_t ctel_Book_DelCategory(uint16_t book, const char *category,
                                          const char *reserved1, int32_t reserved2) CTEL_NOEXCEPT;

/* The local lists: list 16 is book 0, list 17 book 255, any other index
 * the book of the client's user id. No frame is sent.
 * ctel_List_InfoReq on a local list (bit 0x10) counts the book and calls
 * OnListInfo (notice 0, the list, the count, 0) when set; if the store
 * fails, OnListInfo is not called and the failure is returned. */

/* Writes tree as entry entryId of the list's book (CTEL_NO_ENTRY: a new
 * entry; a null tree deletes the entry), as ctel_Book_WriteReq. On success
 * OnListWrite, when set, gets (0, listIndex, the entry's id). */
CTEL_EXPORT int32_t ctel_List_WriteReq(ctel_Client *client, int32_t listIndex, uint16_t entryId,
                                       mxml_node_t *tree) CTEL_NOEXCEPT;
/* Deletes every entry of the list's book. */
CTEL_EXPORT int32_t ctel_List_DelBook(ctel_Client *client, int32_t listIndex, int32_t reserved1,
                                      int32_t reserved2) CTEL_NOEXCEPT;
/* Deletes the entries of category from the list's book. */
CTEL_EXPORT int32_t ctel_List_DelCategory(ctel_Client *client, int32_t listIndex,
                                          const char *category, int32_t reserved) CTEL_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* CTEL_H */
