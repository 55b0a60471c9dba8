/** @mainpage API reference
 *
 * ctel.h is the C API through which an application talks to telmux, the
 * device's telephony control daemon, over the local stream socket
 * "/var/tmp/telmux"; ctel.hpp is a header-only C++ layer over it
 * (ctel::Client, ctel::Handlers), whose requests and callables carry the
 * names of the C functions and slots documented here, and ctel_session.hpp
 * adds ctel::Session, on which every request completes exactly once. The
 * families: @ref client, @ref users, @ref calls, @ref lists,
 * @ref settings, @ref tam, @ref phonebook, with the @ref handlers, the
 * @ref records, the @ref helpers and the @ref errors. The guide
 * (docs/guide.md) walks through each family; examples/ holds small
 * programs that build and run against the simulator.
 *
 * @section conventions Conventions
 * - Results: every function returns a signed 32-bit result; negative is a
 *   failure (a CTEL_ERR_* code below, or a negative result of the msgio
 *   transport passed on unchanged), zero or positive is success. Request
 *   functions (..Req, ..Resp) return the result of sending only: answers
 *   arrive later, through the handler table.
 * - Ownership: strings and records handed to a handler are heap blocks. A
 *   handler that returns non-zero keeps data marked "owned" and frees it
 *   later with the matching ctel_Free* function or free(); a handler that
 *   returns zero leaves it to the library, which frees it when the handler
 *   returns or keeps its blocks for later events of the same client (a
 *   leak checker sees those as reachable until ctel_Close). Data marked
 *   "lent" is valid during the call only, whatever the handler returns.
 *   Every ctel_Free* function accepts null.
 * - Threads: the library starts no threads, takes no locks and keeps no
 *   global state. A client is used by one thread at a time; every handler
 *   runs on the thread that runs the caller's socket loop.
 * - Byte order: numbers on the wire are little-endian whatever the host;
 *   strings are NUL-terminated Latin-1 bytes, never converted.
 * - Re-entrancy: a handler may call ctel_Close on its own client; the read
 *   pass stops at once and the client is released after it unwinds.
 * - Pointers: a function called with a null pointer that it needs returns
 *   CTEL_ERR_INVALID and does nothing else (ctel_GetContext returns null);
 *   a pointer that may be null says so, and every ctel_Free* accepts null.
 *
 * @section flow How a request is answered
 * Every request function builds one frame of a message type and sends it;
 * the daemon answers, usually with a frame of the same type, which the
 * library decodes and hands to one slot of the caller's ctel_Handlers when
 * the connection becomes readable and the caller's loop services it. Each
 * function below names the type it sends and the slot that answers.
 * Errors in incoming frames never come back as results: they go to
 * ctel_Handlers::OnError.
 */
/** @file ctel.h
 * @brief The C API: errors, records, the handler table and every exported
 * function, grouped by family. */
#ifndef CTEL_H
#define CTEL_H

#include <stddef.h>
#include <stdint.h>

#include "ctel_config.h" /* CTEL_HAS_PHONEBOOK: how this copy was built */

/* The platform types below appear by their struct tags only, so this header
 * needs neither datastruct.h, msgio.h nor Mini-XML's mxml.h: an application
 * includes msgio.h for its socket loop and mxml.h where it builds phone-book
 * trees. A transport handle (msgio_Handle) is an int32_t. */
struct DataStruct;       /* DataStruct of datastruct.h */
struct msgio_SocketList; /* msgio_SocketList of msgio.h */
struct _mxml_node_s;     /* mxml_node_t of mxml.h */

#ifdef __cplusplus
extern "C" {
#endif

#if defined(CTEL_BUILDING_LIBRARY) && defined(__GNUC__)
#define CTEL_EXPORT __attribute__((visibility("default")))
#else
/** Marks an exported function: default visibility while the library is
 * built, nothing for its users. */
#define CTEL_EXPORT
#endif

#if defined(__cplusplus)
#define CTEL_NOEXCEPT noexcept
#else
/** noexcept in C++, nothing in C: no exception ever leaves the library. */
#define CTEL_NOEXCEPT
#endif

#if CTEL_HAS_PHONEBOOK
/** Marks a function of the phone book. A copy of the library built without
 * it (CTEL_HAS_PHONEBOOK 0 in ctel_config.h) has none of them: there a
 * call fails to compile, "built without the phone book". */
#define CTEL_PHONEBOOK_ONLY
#elif defined(__has_attribute)
/* unavailable refuses any use as the code is read; error, the older
 * attribute, a call that is compiled. A C99 compiler would accept a call of
 * an undeclared function with a warning, so the declarations stay. */
#if __has_attribute(unavailable)
#define CTEL_PHONEBOOK_ONLY __attribute__((unavailable("built without the phone book")))
#elif __has_attribute(error)
#define CTEL_PHONEBOOK_ONLY __attribute__((error("built without the phone book")))
#else
#define CTEL_PHONEBOOK_ONLY
#endif
#else
#define CTEL_PHONEBOOK_ONLY
#endif

/** The library's version, "MAJOR.MINOR.PATCH", written here only: the
 * build takes the project's version, and the SONAME's major number, from
 * it. */
#define CTEL_VERSION "1.0.0"

/* ---- Error codes ------------------------------------------------------- */
/** @defgroup errors Error codes
 * The library's negative results. A negative result that is none of
 * these comes from the msgio transport (MSGIO_ERR_* in msgio.h) unchanged.
 * The codes of incoming frames reach ctel_Handlers::OnError instead.
 * @{ */

/** A phone-book store failure without a code of its own. */
#define CTEL_ERR_FAILED ((int32_t)0x80000002u)
/** No memory, no send buffer or no receive buffer. */
#define CTEL_ERR_NOMEM ((int32_t)0x80000003u)
/** Phone book: unlock of a book nobody locked (store result 9). */
#define CTEL_ERR_05 ((int32_t)0x80000005u)
/** Phone book: the book is locked by another process (store result 3). */
#define CTEL_ERR_06 ((int32_t)0x80000006u)
/** A bad argument (a null client or pointer, an index out of range), or,
 * in an incoming frame, a string or record that does not fit. */
#define CTEL_ERR_INVALID ((int32_t)0x80000007u)
/** An incoming frame below its type's minimum length (OnError only). */
#define CTEL_ERR_SHORT ((int32_t)0x80000008u)
/** Too many entries, or a string or phone-book text too long to send. */
#define CTEL_ERR_TOOBIG ((int32_t)0x80000009u)
/** Phone book: the store stayed busy (store result 5). */
#define CTEL_ERR_0A ((int32_t)0x8000000au)
/** Phone book: no room, book or disk full (store results 4 and 8). */
#define CTEL_ERR_0C ((int32_t)0x8000000cu)
/** A malformed frame or entry text, a damaged store, or an
 * answering-machine command outside its table. */
#define CTEL_ERR_FORMAT ((int32_t)0x8000000fu)
/** Nothing to act on: no such call, no such phone-book entry. */
#define CTEL_ERR_NOTFOUND ((int32_t)0x80000010u)
/** @} */

/* ---- Records ----------------------------------------------------------- */
/** @defgroup records Records
 * The plain records that handlers receive (and, for ctel_AlarmClock, that
 * a request takes). Each says how it is freed when a handler keeps it.
 * @{ */

/** The per-connection client record. It is made by ctel_Connect2 or
 * ctel_Connect, belongs to the library and is released after
 * ctel_Handlers::OnClosed has run; the caller never frees it. */
typedef struct ctel_Client ctel_Client;

/** One call of a call event: OnConnectInd (type 18), OnCallInfo (type 20)
 * and OnEvent89 (type 89) receive two each. Owns its two strings; free it
 * with ctel_FreeCallInfo. */
typedef struct ctel_CallInfo {
    uint8_t callId;  /**< The call's id in type 20 (0xff: no call in this
                      *   place); 0 in types 18 and 89. */
    int32_t kind;    /**< The call's state byte in type 20; always 2 in
                      *   types 18 and 89. */
    uint8_t tag;     /**< Tag byte: the common tag of both records in types
                      *   18 and 89; record 2's own in type 20 (record 1's
                      *   is 0 there). */
    uint16_t param1; /**< First 16-bit value of the call. */
    uint16_t param2; /**< Second 16-bit value of the call. */
    char *shortText; /**< Short text (the number); null when empty. */
    char *longText;  /**< Long text (the name); null when empty. */
} ctel_CallInfo;

/** A date and time of ten bytes, in call-list entries (OnListEntry) and
 * dated texts (OnDatedText). A plain heap block: free it with free(). */
typedef struct ctel_CallTime {
    uint8_t day;    /**< Day of the month. */
    uint8_t month;  /**< Month. */
    uint16_t year;  /**< Year. */
    uint8_t hour;   /**< Hour. */
    uint8_t minute; /**< Minute. */
    uint16_t span;  /**< A duration (of the call, of the message). */
    uint8_t extra1; /**< Extra byte of call-list entries (0 elsewhere). */
    uint8_t extra2; /**< Extra byte of dated texts, type 99 (0 elsewhere). */
} ctel_CallTime;

/** @name Flag bits of ctel_CallTimeCmp
 * In the order the fields are compared.
 * @{ */
#define CTEL_TIME_YEAR 0x01u   /**< Compare the year. */
#define CTEL_TIME_MONTH 0x02u  /**< Compare the month. */
#define CTEL_TIME_DAY 0x04u    /**< Compare the day. */
#define CTEL_TIME_HOUR 0x08u   /**< Compare the hour. */
#define CTEL_TIME_MINUTE 0x10u /**< Compare the minute. */
#define CTEL_TIME_SPAN 0x20u   /**< Compare the span. */
#define CTEL_TIME_EXTRA1 0x40u /**< Compare extra1. */
#define CTEL_TIME_EXTRA2 0x80u /**< Compare extra2. */
/** @} */

/** Element of the user array of OnUserList. The array is preceded by a
 * header element (before the pointer handed out) whose id holds the number
 * of element slots, the number of users the daemon announced; free the
 * whole array with ctel_FreeUserArray, never with free(). */
typedef struct ctel_UserEntry {
    uint16_t id; /**< The user's id. */
    char *name;  /**< The user's name; null when empty. */
} ctel_UserEntry;

/** The eight fields of an answering-machine byte record (type 98,
 * OnByteRecord). A plain heap block: free it with free(). */
typedef struct ctel_ByteRecord {
    uint8_t byte0;   /**< Field 0 (a byte); the simulator: 1 when the machine is on. */
    uint8_t byte1;   /**< Field 1 (a byte); the simulator: the number of messages. */
    uint32_t value1; /**< Field 2, a byte widened to 32 bits; the simulator: new messages. */
    uint32_t value2; /**< Field 3, a byte widened to 32 bits; the simulator: heard messages. */
    uint32_t value3; /**< Field 4, a byte widened to 32 bits; the simulator: the active
                          announcement (1 A, 2 R, 3 E). */
    uint8_t byte5;   /**< Field 5 (a byte); the simulator: 1 when announcement A is recorded. */
    uint8_t byte6;   /**< Field 6 (a byte); the simulator: the same for R. */
    uint8_t byte7;   /**< Field 7 (a byte); the simulator: the same for E. */
} ctel_ByteRecord;

/** A mail account (type 114, OnMailAccounts). Owns its value block and
 * its four texts; free it with ctel_FreeMailAccount. */
typedef struct ctel_MailAccount {
    uint8_t lead;        /**< Leading byte. */
    uint8_t trail1;      /**< First trailing byte. */
    uint8_t trail2;      /**< Second trailing byte. */
    uint32_t number;     /**< 32-bit value. */
    uint16_t word;       /**< 16-bit value. */
    uint16_t valueCount; /**< Number of 16-bit values in values. */
    uint8_t *values;     /**< 2 * valueCount bytes as on the wire, or null. */
    char *text1;         /**< First text; null when empty. */
    char *text2;         /**< Second text; null when empty. */
    char *text3;         /**< Third text; null when empty. */
    char *text4;         /**< Fourth text; null when empty. */
} ctel_MailAccount;

/** A news-feed entry (type 116, OnRSSConfig). Owns its value block and
 * its two texts; free it with ctel_FreeRSSConfig. */
typedef struct ctel_RSSConfig {
    uint8_t lead;        /**< Leading byte. */
    uint8_t trail1;      /**< Trailing byte. */
    uint32_t number;     /**< 32-bit value. */
    uint16_t valueCount; /**< Number of 16-bit values in values. */
    uint8_t *values;     /**< 2 * valueCount bytes as on the wire, or null. */
    char *text1;         /**< First text; null when empty. */
    char *text2;         /**< Second text; null when empty. */
} ctel_RSSConfig;

/** One alarm-clock setting: the input of ctel_AlarmClock_WriteReq (which
 * only reads it) and the record of OnAlarmClock (lent there, never freed
 * by the caller). */
typedef struct ctel_AlarmClock {
    uint8_t index;    /**< The alarm's position, 0 to 2. */
    uint8_t setting1; /**< First setting byte. */
    uint8_t setting2; /**< Second setting byte. */
    uint8_t setting3; /**< Third setting byte. */
    uint8_t setting4; /**< Fourth setting byte. */
    char *text;       /**< At most 20 characters travel; may be null. */
    char *name;       /**< At most 50 characters travel; may be null. */
} ctel_AlarmClock;

/** A call diversion (type 128, OnDiversionList); lent to the handler,
 * never freed by the caller. */
typedef struct ctel_Diversion {
    uint8_t lead;   /**< Leading byte. */
    uint16_t word;  /**< 16-bit value. */
    uint8_t second; /**< Second byte. */
    uint8_t third;  /**< Third byte. */
    char *text1;    /**< First text (at most 20 characters); null when empty. */
    char *text2;    /**< Second text; null when empty. */
    char *text3;    /**< Third text; null when empty. */
} ctel_Diversion;
/** @} */

/* ---- Handler table ----------------------------------------------------- */
/** @defgroup handlers Handler table
 * How answers and notices reach the application.
 * @{ */

/** The caller's table of 39 handler slots, in this order; any slot may be
 * null. The table stays the caller's and must outlive the connection; the
 * library only reads it. Every handler gets the client's context first and
 * runs inside the read pass, on the thread of the caller's socket loop.
 *
 * A frame is handed to its slot only when its type is in the message list,
 * its class is 0x80 (or 0x81 for the notice types), its slot is set and it
 * is at least its type's minimum length. A frame whose slot is null is
 * dropped without a report. A handler's result matters only where it is
 * given owned data: non-zero keeps it, zero lets the library free it. */
typedef struct ctel_Handlers {
    /** Slot 0: the connection ended, whoever ended it (ctel_Close, the
     * peer, a failed receive). The client is still whole during the call
     * and released right after; no request may be sent on it afterwards.
     * @param context the client's context
     * @param client the client that ended
     * @param closeArg1 why (MSGIO_CLOSE_LOCAL, _PEER or _ERROR)
     * @param closeArg2 the errno value behind it, 0 when none
     * @return ignored */
    int (*OnClosed)(void *context, ctel_Client *client, int32_t closeArg1, int32_t closeArg2);
    /** Slot 1: type 8, the answer to ctel_UserCreateReq, or a class-0x81
     * notice that another application created a user of this client's
     * application.
     * @param context the client's context
     * @param userId the new user's id; -1 for a notice
     * @param code the daemon's answer code (0: done)
     * @param name the user's name, owned (free()); may be null
     * @return non-zero keeps name */
    int (*OnUserCreate)(void *context, int userId, uint16_t code, char *name);
    /** Slot 2: type 9, the answer to ctel_UserListReq. The daemon lists the
     * users of every application; the library keeps user id 0 and the users
     * whose application byte is the low byte of the client's appId, so count
     * may be below the number the daemon announced (the id of the array's
     * header element, users[-1].id, holds that).
     * @param context the client's context
     * @param count number of entries kept
     * @param users the entries, owned (ctel_FreeUserArray); null when the
     *        daemon's list is empty
     * @return non-zero keeps users */
    int (*OnUserList)(void *context, uint16_t count, ctel_UserEntry *users);
    /** Slot 3: type 10, the answer to ctel_UserRemoveReq, or a notice.
     * @param context the client's context
     * @param userId the user's id; -1 for a notice
     * @param code the daemon's answer code
     * @return ignored */
    int (*OnUserRemove)(void *context, int userId, uint16_t code);
    /** Slot 4: type 11, the answer to ctel_UserRenameReq, or a notice; as
     * OnUserCreate.
     * @param context the client's context
     * @param userId the user's id; -1 for a notice
     * @param code the daemon's answer code
     * @param name the new name, owned (free()); may be null
     * @return non-zero keeps name */
    int (*OnUserRename)(void *context, int userId, uint16_t code, char *name);
    /** Slot 5: type 12, the answer to ctel_UserGetNameReq.
     * @param context the client's context
     * @param userId the user's id
     * @param code the daemon's answer code
     * @param name the name, owned (free()); may be null
     * @return non-zero keeps name */
    int (*OnUserGetName)(void *context, uint16_t userId, uint16_t code, char *name);
    /** Slot 6: type 0, the answer to ctel_RegisterReq.
     * @param context the client's context
     * @param userId the registered user
     * @param code the daemon's answer code (0: registered)
     * @return ignored */
    int (*OnRegister)(void *context, uint16_t userId, uint16_t code);
    /** Slot 7: type 1, the answer to ctel_GetProfileReq.
     * @param context the client's context
     * @param profile0 first profile byte
     * @param profile1 second profile byte
     * @param code the daemon's answer code
     * @return ignored */
    int (*OnGetProfile)(void *context, uint8_t profile0, uint8_t profile1, uint16_t code);
    /** Slot 8: type 3, the phone preferences (answer to
     * ctel_PhonePreferencesReq).
     * @param context the client's context
     * @param count number of entries
     * @param msns the entries' numbers, owned (ctel_FreeMSNArray); null when
     *        count is 0
     * @param msnTexts the entries' texts, owned (ctel_FreeMSNArray); null when
     *        count is 0
     * @param byte0 trailer byte 0; the simulator: pref1 of the last request
     * @param text trailer string, owned (free()); may be null
     * @param value22 trailer value 22; the simulator: pref2
     * @param byte24 trailer byte 24; the simulator: pref3
     * @param byte25 trailer byte 25; the simulator: pref5
     * @param value26 trailer value 26; the simulator: pref4
     * @param byte28 trailer byte 28; the simulator: pref6
     * @return non-zero keeps msns, msnTexts and text */
    int (*OnPhonePreferences)(void *context, uint8_t count, char **msns, char **msnTexts,
                              uint8_t byte0, char *text, uint16_t value22, uint8_t byte24,
                              uint8_t byte25, uint16_t value26, uint8_t byte28);
    /** Slot 9: type 16, the answer to a dial request (ctel_DialReq,
     * ctel_DialReqList, ctel_DialReqBook, ctel_TAM_DialReq).
     * @param context the client's context
     * @param byte0 first byte; the simulator uses it as the new call's id
     *        (0xff when no call was made)
     * @param byte1 second byte; the simulator: the endpoint of the request
     * @param code the daemon's answer code (0: dialling)
     * @param byte2 third byte; the simulator: the request's number source (0
     *        a number, 1 to 3 call list 0 to 2, 4 a phone-book entry)
     * @return ignored */
    int (*OnDial)(void *context, uint8_t byte0, uint8_t byte1, uint16_t code, uint8_t byte2);
    /** Slot 10: type 18, the connect indication: a call for the
     * application, answered with ctel_ConnectResp.
     * @param context the client's context
     * @param text the event text, owned (free()); may be null
     * @param call1 record 1, owned (ctel_FreeCallInfo)
     * @param call2 record 2, owned (ctel_FreeCallInfo)
     * @param tail1 tail byte 1; the simulator: the connection's endpoint
     * @param tail2 tail value 2; the simulator: the ringing call's id
     * @param tail3 tail byte 3; the simulator sends 0
     * @return non-zero keeps text and both records */
    int (*OnConnectInd)(void *context, char *text, ctel_CallInfo *call1, ctel_CallInfo *call2,
                        uint8_t tail1, uint16_t tail2, uint8_t tail3);
    /** Slot 11: type 19, a call notice.
     * @param context the client's context
     * @param value its 16-bit value
     * @param byte0 its byte
     * @return ignored */
    int (*OnEvent19)(void *context, uint16_t value, uint8_t byte0);
    /** Slot 12: type 20, the state of the client's two calls, sent after a
     * dial and after every call control request. The call ids are also
     * stored in the client for ctel_DisconnectReq, whatever the handler
     * returns.
     * @param context the client's context
     * @param byte0 first byte
     * @param byte1 second byte
     * @param code the daemon's code
     * @param call1 the first call, owned (ctel_FreeCallInfo)
     * @param call2 the second call, owned (ctel_FreeCallInfo)
     * @param text the final text, owned (free()); null when empty or when
     *        it does not fit in the frame
     * @return non-zero keeps both records and text */
    int (*OnCallInfo)(void *context, uint8_t byte0, uint8_t byte1, uint16_t code,
                      ctel_CallInfo *call1, ctel_CallInfo *call2, char *text);
    /** Slot 13: type 21, call progress (answer to ctel_CallProgressReq, and
     * the daemon's progress reports after call requests).
     * @param context the client's context
     * @param progress the progress byte
     * @return ignored */
    int (*OnCallProgress)(void *context, uint8_t progress);
    /** Slot 14: a call list's information: types 36, 39 and 64 (answers to
     * ctel_List_InfoReq on lists 0 to 2, also as class-0x81 notices after a
     * list changed), and the count of a local list, called by
     * ctel_List_InfoReq before it returns.
     * @param context the client's context
     * @param notice -1 for a class-0x81 notice, 0 otherwise
     * @param listIndex the list (0, 1, 2, 16, 17)
     * @param entryCount number of entries
     * @param info the information byte (0 for a local list)
     * @return ignored */
    int (*OnListInfo)(void *context, int notice, int listIndex, uint16_t entryCount, uint8_t info);
    /** Slot 15: types 80, 81, 82, an entry was removed (answer to
     * ctel_List_RemoveReq).
     * @param context the client's context
     * @param listIndex the list (0 to 2)
     * @param entryIndex the entry removed
     * @return ignored */
    int (*OnListRemove)(void *context, int listIndex, uint16_t entryIndex);
    /** Slot 16: types 37, 40, 65, one entry of a call list (answer to
     * ctel_List_EntryReq).
     * @param context the client's context
     * @param listIndex the list (0 to 2)
     * @param entryIndex the entry
     * @param text1 first text, owned (free()); may be null
     * @param text2 second text, owned (free()); may be null
     * @param text3 third text, owned (free()); may be null
     * @param time date, time and duration, owned (free())
     * @param entryByte the entry's flags byte
     * @param entryValue the entry's value (list 2 only, 0 otherwise)
     * @return non-zero keeps the three texts and time */
    int (*OnListEntry)(void *context, int listIndex, uint16_t entryIndex, char *text1, char *text2,
                       char *text3, ctel_CallTime *time, uint8_t entryByte, uint32_t entryValue);
    /** Slot 17: reserved; never called.
     * @param context the client's context
     * @return ignored */
    int (*Reserved17)(void *context);
    /** Slot 18: a local list write succeeded; called by ctel_List_WriteReq
     * before it returns.
     * @param context the client's context
     * @param zero always 0
     * @param listIndex the list written (16, 17)
     * @param entryId the entry's id (the new id for a new entry)
     * @return ignored */
    int (*OnListWrite)(void *context, int zero, int listIndex, uint16_t entryId);
    /** Slot 19: type 51, a call notice.
     * @param context the client's context
     * @param byte0 its byte
     * @return ignored */
    int (*OnEvent51)(void *context, uint8_t byte0);
    /** Slot 20: type 96, an answering-machine menu (after ctel_TAM_DialReq
     * and after commands of ctel_TAM_SendReq).
     * @param context the client's context
     * @param title the menu's title, owned (free())
     * @param text the menu's text, owned (free()); may be null
     * @param x first position byte
     * @param y second position byte
     * @return non-zero keeps title and text */
    int (*OnMenu)(void *context, char *title, char *text, uint8_t x, uint8_t y);
    /** Slot 21: type 112, a user's no-ring times (answer to
     * ctel_NoRingtimeReadReq; also a class-0x81 notice after a write).
     * @param context the client's context
     * @param a first value
     * @param b second value
     * @param c first byte
     * @param d third value
     * @param e fourth value
     * @param f second byte
     * @return ignored */
    int (*OnNoRingtime)(void *context, uint16_t a, uint16_t b, uint8_t c, uint16_t d, uint16_t e,
                        uint8_t f);
    /** Slot 22: type 113, the answer to ctel_NoRingtimeWriteReq.
     * @param context the client's context
     * @param value its 16-bit value
     * @return ignored */
    int (*OnNoRingtimeWrite)(void *context, uint16_t value);
    /** Slot 23: type 97, a pair of answering-machine texts.
     * @param context the client's context
     * @param byte0 its byte
     * @param text1 first text, owned (free())
     * @param text2 second text, owned (free())
     * @return non-zero keeps both texts */
    int (*OnTextPair)(void *context, uint8_t byte0, char *text1, char *text2);
    /** Slot 24: type 98, an answering-machine byte record (the answer to
     * ctel_TamGetGlobalStatusReq).
     * @param context the client's context
     * @param byte0 its leading byte
     * @param record the eight fields, owned (free())
     * @return non-zero keeps record */
    int (*OnByteRecord)(void *context, uint8_t byte0, ctel_ByteRecord *record);
    /** Slot 25: type 99, a dated text: one message of the answering
     * machine (after the *MA# and *MR# commands of ctel_TAM_SendReq).
     * @param context the client's context
     * @param a first value
     * @param b a byte
     * @param c second value
     * @param time date, time and length, owned (free())
     * @param text the text, owned (free()); may be null
     * @return non-zero keeps time and text */
    int (*OnDatedText)(void *context, uint16_t a, uint8_t b, uint16_t c, ctel_CallTime *time,
                       char *text);
    /** Slot 26: type 100, voice data (a message being played).
     * @param context the client's context
     * @param data the bytes in a buffer record, owned (DataStructFreeEx);
     *        null when the frame carries none
     * @return non-zero keeps data */
    int (*OnVoiceData)(void *context, struct DataStruct *data);
    /** Slot 27: type 101, user-to-user data from the daemon; as OnVoiceData.
     * @param context the client's context
     * @param data the bytes in a buffer record, owned (DataStructFreeEx);
     *        null when the frame carries none
     * @return non-zero keeps data */
    int (*OnUserUserData)(void *context, struct DataStruct *data);
    /** Slot 28: type 102, an answering-machine notice.
     * @param context the client's context
     * @param value its byte
     * @return ignored */
    int (*OnEvent102)(void *context, uint8_t value);
    /** Slot 29: type 114, the mail accounts (answer to
     * ctel_Mail_AccountsReq and to the account changes).
     * @param context the client's context
     * @param count number of accounts
     * @param accounts the accounts: each record owned
     *        (ctel_FreeMailAccount), the array itself lent
     * @return non-zero keeps every record (copy the pointers out) */
    int (*OnMailAccounts)(void *context, uint16_t count, ctel_MailAccount **accounts);
    /** Slot 30: type 116, the news feeds (answer to ctel_RSS_ConfigReq).
     * @param context the client's context
     * @param count number of entries
     * @param entries the entries: each record owned (ctel_FreeRSSConfig),
     *        the array itself lent
     * @return non-zero keeps every record (copy the pointers out) */
    int (*OnRSSConfig)(void *context, uint16_t count, ctel_RSSConfig **entries);
    /** Slot 31: type 119, the three alarm clocks (answer to
     * ctel_AlarmClock_ReadReq; a class-0x81 notice after a write).
     * @param context the client's context
     * @param count always 3
     * @param alarms the alarms; records and array lent
     * @return ignored */
    int (*OnAlarmClock)(void *context, int count, ctel_AlarmClock **alarms);
    /** Slot 32: type 23, the answer to ctel_SnoopReq.
     * @param context the client's context
     * @param value its 16-bit value
     * @return ignored */
    int (*OnSnoop)(void *context, uint16_t value);
    /** Slot 33: type 121, the answering machine's monitor value (answer to
     * ctel_TamSetMonitorReq; also a class-0x81 notice).
     * @param context the client's context
     * @param value the monitor value
     * @return ignored */
    int (*OnTamMonitor)(void *context, uint32_t value);
    /** Slot 34: type 128, the call diversions (answer to
     * ctel_DiversionListReq; a class-0x81 notice after ctel_DiversionSetReq).
     * @param context the client's context
     * @param count number of diversions
     * @param diversions the diversions; records and array lent
     * @return ignored */
    int (*OnDiversionList)(void *context, uint16_t count, ctel_Diversion **diversions);
    /** Slot 35: type 105, a text block (before a message is played).
     * @param context the client's context
     * @param text the text, lent
     * @return ignored */
    int (*OnText)(void *context, const char *text);
    /** Slot 36: type 89, a call event shaped like the connect indication.
     * Note the order: tail byte 2 before tail byte 1.
     * @param context the client's context
     * @param tail2 tail byte 2 (the later one on the wire)
     * @param tail1 tail byte 1
     * @param text the event text, owned (free()); may be null
     * @param call1 record 1, owned (ctel_FreeCallInfo)
     * @param call2 record 2, owned (ctel_FreeCallInfo)
     * @return non-zero keeps text and both records */
    int (*OnEvent89)(void *context, uint8_t tail2, uint8_t tail1, char *text, ctel_CallInfo *call1,
                     ctel_CallInfo *call2);
    /** Slot 37: an error in an incoming frame. CTEL_ERR_FORMAT (the length
     * field disagrees with the bytes received, or a malformed entry) and
     * CTEL_ERR_SHORT (below the type's minimum) end the read pass; so do
     * CTEL_ERR_INVALID (a string or record does not fit) and CTEL_ERR_NOMEM
     * from most decoders. Frames not yet read wait for the next pass. No
     * handler of the frame runs and nothing of it is handed out.
     * @param context the client's context
     * @param code the CTEL_ERR_* code
     * @param frame the frame, lent (as much as was received)
     * @return ignored */
    int (*OnError)(void *context, int32_t code, const uint8_t *frame);
    /** Slot 38: type 131, a bare notice.
     * @param context the client's context
     * @return ignored */
    int (*OnEvent131)(void *context);
} ctel_Handlers;
/** @} */

/* ---- Client ------------------------------------------------------------ */
/** @defgroup client Client
 * Opening and closing the connection.
 * @{ */

/** Opens a connection to the daemon at "/var/tmp/telmux" and returns the
 * client and its transport handle, for callers that watch the handle in a
 * loop of their own (msgio_GetFd, msgio_WaitEvents, msgio_Pending,
 * msgio_Service). Nothing is sent; answers reach handlers once the
 * handle is serviced.
 * @param outClient receives the client; written only on success; not null
 * @param outHandle receives the transport handle; written only on success;
 *        may be null
 * @param appId the application id; its low byte goes out with
 *        ctel_RegisterReq and ctel_UserCreateReq
 * @param context handed to every handler, never looked into
 * @param handlers the handler table; stays the caller's and must outlive
 *        the connection
 * @return the transport's non-negative connect result; CTEL_ERR_NOMEM;
 *         CTEL_ERR_INVALID for a null outClient, before anything is opened;
 *         or the transport's negative result (MSGIO_ERR_CONNECT: no daemon) */
CTEL_EXPORT int32_t ctel_Connect2(ctel_Client **outClient, int32_t *outHandle, uint32_t appId,
                                  void *context, const ctel_Handlers *handlers) CTEL_NOEXCEPT;
/** As ctel_Connect2, but adds the connection to the caller's socket list,
 * whose msgio_SocketList_Run then services it. If it cannot be added the
 * connection is closed again (OnClosed runs) and the list's error is
 * returned; *outClient is then not written.
 * @param outClient receives the client; written only on success; not null
 * @param socketList the caller's socket list; not null
 * @param appId the application id
 * @param context handed to every handler
 * @param handlers the handler table; must outlive the connection
 * @return as ctel_Connect2, or the negative result of msgio_SocketList_Add */
CTEL_EXPORT int32_t ctel_Connect(ctel_Client **outClient, struct msgio_SocketList *socketList,
                                 uint32_t appId, void *context,
                                 const ctel_Handlers *handlers) CTEL_NOEXCEPT;
/** Closes the connection; OnClosed (slot 0) runs before this returns and
 * the client is released (inside a handler: after the read pass unwinds).
 * Treat the client as gone once this is called.
 * @param client the client
 * @return the transport's result of msgio_Close; CTEL_ERR_INVALID for a
 *         null client */
CTEL_EXPORT int32_t ctel_Close(ctel_Client *client) CTEL_NOEXCEPT;
/** The context given at connect.
 * @param client the client
 * @return the context; null for a null client */
CTEL_EXPORT void *ctel_GetContext(const ctel_Client *client) CTEL_NOEXCEPT;
/** @} */

/* ---- Users and registration -------------------------------------------- */
/** @defgroup users Users and registration
 * Every request function (from here to the answering machine) builds one
 * frame and returns the result of sending it (0 or the transport's
 * negative result, e.g. MSGIO_ERR_QUEUEFULL), or CTEL_ERR_NOMEM when no
 * send buffer can be had. A null client, or a null argument that must not
 * be null, gives CTEL_ERR_INVALID; a refused request sends nothing.
 * @{ */

/** Registers the application's user and endpoint: sends type 0, answered
 * by OnRegister (slot 6). Stores userId and endpoint in the client first
 * (even when the send fails): later requests take them as defaults.
 * @param client the client
 * @param userId the user
 * @param endpoint the endpoint byte
 * @return the send result */
CTEL_EXPORT int32_t ctel_RegisterReq(ctel_Client *client, uint16_t userId,
                                     uint8_t endpoint) CTEL_NOEXCEPT;
/** Asks for the profile: sends type 1, answered by OnGetProfile (slot 7).
 * @param client the client
 * @param value sent as it is (32 bits)
 * @return the send result */
CTEL_EXPORT int32_t ctel_GetProfileReq(ctel_Client *client, uint32_t value) CTEL_NOEXCEPT;
/** Sends the phone preferences: type 3, answered by OnPhonePreferences
 * (slot 8).
 * @param client the client
 * @param count number of entries; 0 with non-null entries counts the array
 *        up to its first null; 0 with null entries sends none
 * @param entries elements of a leading byte and a NUL-terminated number (an
 *        MSN array made with ctel_AllocMSArray, firstByteFixed set)
 * @param pref1 preference byte 1 (the simulator answers it as byte0)
 * @param pref2 preference value 2, 16 bits (answered as value22)
 * @param pref3 preference byte 3 (answered as byte24)
 * @param pref4 preference value 4, 16 bits (answered as value26)
 * @param pref5 preference byte 5 (answered as byte25)
 * @param pref6 preference byte 6 (answered as byte28)
 * @return the send result; CTEL_ERR_TOOBIG for more than 11 entries;
 *         CTEL_ERR_INVALID for a null entries with a count, or a null
 *         among the entries sent */
CTEL_EXPORT int32_t ctel_PhonePreferencesReq(ctel_Client *client, uint32_t count,
                                             char *const *entries, uint8_t pref1, uint16_t pref2,
                                             uint8_t pref3, uint16_t pref4, uint8_t pref5,
                                             uint8_t pref6) CTEL_NOEXCEPT;
/** Creates a user of this application: sends type 8, answered by
 * OnUserCreate (slot 1); other clients of the same application id may
 * get a class-0x81 notice there.
 * @param client the client
 * @param name the user's name; may be null
 * @return the send result; CTEL_ERR_TOOBIG for 256 characters or more */
CTEL_EXPORT int32_t ctel_UserCreateReq(ctel_Client *client, const char *name) CTEL_NOEXCEPT;
/** Lists the users: sends type 9, answered by OnUserList (slot 2).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_UserListReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Removes a user: sends type 10, answered by OnUserRemove (slot 3).
 * @param client the client
 * @param userId the user
 * @return the send result */
CTEL_EXPORT int32_t ctel_UserRemoveReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;
/** Renames a user: sends type 11, answered by OnUserRename (slot 4).
 * @param client the client
 * @param userId the user
 * @param name the new name; may be null
 * @return the send result; CTEL_ERR_TOOBIG for 256 characters or more */
CTEL_EXPORT int32_t ctel_UserRenameReq(ctel_Client *client, uint16_t userId,
                                       const char *name) CTEL_NOEXCEPT;
/** Asks for a user's name: sends type 12, answered by OnUserGetName
 * (slot 5).
 * @param client the client
 * @param userId the user
 * @return the send result */
CTEL_EXPORT int32_t ctel_UserGetNameReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;
/** @} */

/* ---- Calls ------------------------------------------------------------- */
/** @defgroup calls Calls
 * Placing and controlling calls. An endpoint argument of 0 means the
 * client's endpoint (set by ctel_RegisterReq). The daemon reports what
 * happens to the client's calls through OnCallInfo (type 20: both calls,
 * their ids and states) and OnCallProgress (type 21).
 * @{ */

/** Dials a number: sends type 16, answered by OnDial (slot 9), then
 * OnCallInfo and OnCallProgress as the call proceeds.
 * @param client the client
 * @param own the own number (MSN) to call from; at most 20 characters,
 *        may be null
 * @param b3 sent as it is; the simulator only logs it
 * @param endpoint the endpoint; 0 for the client's
 * @param dialNumber the number; not null, below 256 characters. A dial
 *        string holds 0-9 * # +; the library sends any bytes as they are
 * @param b6 sent as it is; the simulator ignores it
 * @return the send result; CTEL_ERR_TOOBIG for a number of 256 characters
 *         or more */
CTEL_EXPORT int32_t ctel_DialReq(ctel_Client *client, const char *own, uint8_t b3, uint8_t endpoint,
                                 const char *dialNumber, uint8_t b6) CTEL_NOEXCEPT;
/** Dials an entry of a daemon call list: type 16, answered as ctel_DialReq.
 * @param client the client
 * @param own the own number; at most 20 characters, may be null
 * @param b3 sent as it is
 * @param endpoint the endpoint; 0 for the client's
 * @param listIndex the list, 0 to 2
 * @param entryIndex the entry
 * @return the send result; CTEL_ERR_INVALID for another list */
CTEL_EXPORT int32_t ctel_DialReqList(ctel_Client *client, const char *own, uint8_t b3,
                                     uint8_t endpoint, uint8_t listIndex,
                                     uint16_t entryIndex) CTEL_NOEXCEPT;
/** Dials a number of a phone-book entry: type 16, answered as ctel_DialReq.
 * @param client the client
 * @param own the own number; at most 20 characters, may be null
 * @param b3 sent as it is
 * @param endpoint the endpoint; 0 for the client's
 * @param book the phone book; its low 4 bits are sent
 * @param entryId the entry
 * @param numberIndex which of the entry's numbers
 * @return the send result */
CTEL_EXPORT int32_t ctel_DialReqBook(ctel_Client *client, const char *own, uint8_t b3,
                                     uint8_t endpoint, uint8_t book, uint16_t entryId,
                                     uint16_t numberIndex) CTEL_NOEXCEPT;
/** Ends a call: mode 0 sends type 17 (the daemon's choice: the simulator
 * ends the active call, both in a conference, else the held one, else
 * turns a ringing call away); 1 and 2 send
 * type 103 with the id of the first or the second call, as the last
 * OnCallInfo gave them. Answered by OnCallInfo and OnCallProgress.
 * @param client the client
 * @param mode 0, 1 or 2
 * @return the send result; CTEL_ERR_NOTFOUND for no such call or another
 *         mode (nothing sent) */
CTEL_EXPORT int32_t ctel_DisconnectReq(ctel_Client *client, int32_t mode) CTEL_NOEXCEPT;
/** Answers the connect indication (OnConnectInd, type 18): sends type 18.
 * No answer of its own; the call's state follows through OnCallInfo (the
 * simulator also sends OnCallProgress: 3 connected, 255 when nothing rings).
 * @param client the client
 * @param w sent as it is (16 bits); the simulator only logs it
 * @param endpoint the endpoint; 0 for the client's
 * @param b sent as it is; the simulator only logs it
 * @return the send result */
CTEL_EXPORT int32_t ctel_ConnectResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                     uint8_t b) CTEL_NOEXCEPT;
/** Sends a call progress value: type 21, answered by OnCallProgress
 * (slot 13).
 * @param client the client
 * @param value the progress byte
 * @return the send result */
CTEL_EXPORT int32_t ctel_CallProgressReq(ctel_Client *client, uint8_t value) CTEL_NOEXCEPT;
/** Sends the voice-data answer: type 22, the layout of ctel_ConnectResp.
 * No answer event.
 * @param client the client
 * @param w sent as it is (16 bits); the simulator only logs it
 * @param endpoint the endpoint; 0 for the client's
 * @param b sent as it is; the simulator only logs it
 * @return the send result */
CTEL_EXPORT int32_t ctel_VoiceDataResp(ctel_Client *client, uint16_t w, uint8_t endpoint,
                                       uint8_t b) CTEL_NOEXCEPT;
/** Monitors a call: sends type 23, answered by OnSnoop (slot 32).
 * @param client the client
 * @param s1 first string; at most 20 characters, may be null
 * @param s2 second string; at most 20 characters, may be null
 * @param b sent as it is
 * @return the send result */
CTEL_EXPORT int32_t ctel_SnoopReq(ctel_Client *client, const char *s1, const char *s2,
                                  uint8_t b) CTEL_NOEXCEPT;
/** Holds the active call: sends type 32; answered by OnCallInfo and
 * OnCallProgress.
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_HoldReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Retrieves the held call: sends type 33; answered by OnCallInfo and
 * OnCallProgress.
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_RetrieveReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Joins the two calls: sends type 34; answered by OnCallInfo and
 * OnCallProgress.
 * @param client the client
 * @param value sent as it is
 * @return the send result */
CTEL_EXPORT int32_t ctel_ConferenceReq(ctel_Client *client, uint8_t value) CTEL_NOEXCEPT;
/** Connects the two calls with each other: sends type 35; answered by
 * OnCallInfo and OnCallProgress.
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_TransferReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Sends user-to-user data: type 101 (also the answering machine's
 * commands). No answer of its own; the daemon's own user-to-user data
 * reaches OnUserUserData (slot 27).
 * @param client the client
 * @param length number of bytes
 * @param data the bytes; may be null only when length is 0
 * @return the send result; CTEL_ERR_INVALID for null data with a length */
CTEL_EXPORT int32_t ctel_UserUserReq(ctel_Client *client, uint16_t length,
                                     const void *data) CTEL_NOEXCEPT;
/** Sends the valid bytes of a buffer record (readOffset to filledLength)
 * with ctel_UserUserReq (type 101); the buffer stays the caller's,
 * unchanged.
 * @param client the client
 * @param buffer the buffer record; not null
 * @return the send result; CTEL_ERR_INVALID for readOffset above
 *         filledLength; CTEL_ERR_TOOBIG for more than 65535 valid bytes */
CTEL_EXPORT int32_t ctel_UserUserDataReq(ctel_Client *client,
                                         const struct DataStruct *buffer) CTEL_NOEXCEPT;
/** Sends a signalling request: type 132. No answer event.
 * @param client the client
 * @param s1 first string; not null, below 256 characters
 * @param s2 second string; not null, below 256 characters
 * @param s3 third string; not null, below 256 characters
 * @param b5 sent as it is
 * @param b6 sent as it is
 * @param b7 sent as it is
 * @return the send result; CTEL_ERR_TOOBIG for a longer string */
CTEL_EXPORT int32_t ctel_SignalReq(ctel_Client *client, const char *s1, const char *s2,
                                   const char *s3, uint8_t b5, uint8_t b6,
                                   uint8_t b7) CTEL_NOEXCEPT;
/** @} */

/* ---- Call lists ---------------------------------------------------------- */
/** @defgroup lists Call lists
 * listIndex 0, 1, 2: the daemon's call lists (dialled, missed, received);
 * 16, 17: the local phone-book lists (see @ref phonebook). Other indexes:
 * CTEL_ERR_INVALID, nothing sent. Message types by list:
 *
 * | List | info | entry | clear | remove | set flags |
 * |---|---|---|---|---|---|
 * | 0 | 36 | 37 | 38 | 80 | none |
 * | 1 | 39 | 40 | 41 | 81 | 84 |
 * | 2 | 64 | 65 | 66 | 82 | 85 |
 * @{ */

/** List index bit of the local phone-book lists (16 and 17). */
#define CTEL_LIST_LOCAL 0x10

/** A list's information. Daemon list: sends its info type (36, 39, 64),
 * answered by OnListInfo (slot 14). Local list (bit 0x10): counts the list
 * in the store and calls OnListInfo (notice 0, the list, the count, 0) at
 * once, when set, before it returns; nothing is sent.
 * @param client the client
 * @param listIndex 0, 1, 2, 16 or 17
 * @param storeArg1 local lists: passed to the store's count
 * @param storeArg2 local lists: passed to the store's count
 * @return the send result; 0 for a local list, or the store's failure
 *         (OnListInfo is then not called) */
CTEL_EXPORT int32_t ctel_List_InfoReq(ctel_Client *client, int32_t listIndex, int32_t storeArg1,
                                      int32_t storeArg2) CTEL_NOEXCEPT;
/** Reads one entry: sends the list's entry type (37, 40, 65), answered by
 * OnListEntry (slot 16).
 * @param client the client
 * @param listIndex 0 to 2
 * @param entryIndex the entry
 * @return the send result */
CTEL_EXPORT int32_t ctel_List_EntryReq(ctel_Client *client, int32_t listIndex,
                                       uint16_t entryIndex) CTEL_NOEXCEPT;
/** Clears a list: sends its clear type (38, 41, 66). No answer of its own;
 * the daemon may send the list's information as a notice (OnListInfo).
 * @param client the client
 * @param listIndex 0 to 2
 * @return the send result */
CTEL_EXPORT int32_t ctel_List_ClearReq(ctel_Client *client, int32_t listIndex) CTEL_NOEXCEPT;
/** Removes one entry: sends the list's remove type (80, 81, 82), answered
 * by OnListRemove (slot 15).
 * @param client the client
 * @param listIndex 0 to 2
 * @param entryIndex the entry
 * @return the send result */
CTEL_EXPORT int32_t ctel_List_RemoveReq(ctel_Client *client, int32_t listIndex,
                                        uint16_t entryIndex) CTEL_NOEXCEPT;
/** Sets an entry's flags (e.g. marks it seen): sends type 84 or 85. No
 * answer of its own.
 * @param client the client
 * @param listIndex 1 or 2; list 0 has no flags
 * @param entryIndex the entry
 * @param flags the flags byte
 * @return the send result; CTEL_ERR_INVALID for list 0 */
CTEL_EXPORT int32_t ctel_List_SetFlagsReq(ctel_Client *client, int32_t listIndex,
                                          uint16_t entryIndex, uint8_t flags) CTEL_NOEXCEPT;
/** @} */

/* ---- Service settings ---------------------------------------------------- */
/** @defgroup settings Service settings
 * No-ring times, mail accounts, news feeds, the alarm clock, the answering
 * machine's monitor and status, call diversions. A userId of 0xffff means
 * the client's own user (set by ctel_RegisterReq). The numeric arguments
 * are sent as they are.
 * @{ */

/** Asks for the answering machine's status: sends type 104; the daemon
 * answers with a byte record (type 98, OnByteRecord, slot 24).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_TamGetGlobalStatusReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Reads a user's no-ring times: sends type 112, answered by OnNoRingtime
 * (slot 21).
 * @param client the client
 * @param userId the user; 0xffff for the client's own
 * @return the send result */
CTEL_EXPORT int32_t ctel_NoRingtimeReadReq(ctel_Client *client, uint16_t userId) CTEL_NOEXCEPT;
/** Writes a user's no-ring times: sends type 113, answered by
 * OnNoRingtimeWrite (slot 22); other clients get the new times as an
 * OnNoRingtime notice.
 * @param client the client
 * @param userId the user; 0xffff for the client's own
 * @param b sent as it is
 * @param w1 sent as it is
 * @param w2 sent as it is
 * @return the send result */
CTEL_EXPORT int32_t ctel_NoRingtimeWriteReq(ctel_Client *client, uint16_t userId, uint8_t b,
                                            uint16_t w1, uint16_t w2) CTEL_NOEXCEPT;
/** Reads the mail accounts: sends type 115, answered by OnMailAccounts
 * (type 114, slot 29).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_Mail_AccountsReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Reads the news-feed configuration: sends type 117, answered by
 * OnRSSConfig (type 116, slot 30).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_RSS_ConfigReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Adds the client's user to a mail account: sends type 118 (last byte 1);
 * the new account list follows through OnMailAccounts (slot 29).
 * @param client the client
 * @param account the account's number
 * @return the send result */
CTEL_EXPORT int32_t ctel_Mail_AddAccountReq(ctel_Client *client, uint8_t account) CTEL_NOEXCEPT;
/** Removes the client's user from a mail account: sends type 118 (last
 * byte 0); the new account list follows through OnMailAccounts.
 * @param client the client
 * @param account the account's number
 * @return the send result */
CTEL_EXPORT int32_t ctel_Mail_DelAccountReq(ctel_Client *client, uint8_t account) CTEL_NOEXCEPT;
/** Reads the three alarm clocks: sends type 119, answered by OnAlarmClock
 * (slot 31).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_AlarmClock_ReadReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Writes one alarm clock: sends type 120; the three alarms follow as an
 * OnAlarmClock notice (type 119, class 0x81).
 * @param client the client
 * @param alarm the setting; not null; stays the caller's. Null strings in
 *        it send all-zero fields.
 * @return the send result */
CTEL_EXPORT int32_t ctel_AlarmClock_WriteReq(ctel_Client *client,
                                             const ctel_AlarmClock *alarm) CTEL_NOEXCEPT;
/** Sets the answering machine's monitor value: sends type 121, answered by
 * OnTamMonitor (slot 33).
 * @param client the client
 * @param value the value (32 bits)
 * @return the send result */
CTEL_EXPORT int32_t ctel_TamSetMonitorReq(ctel_Client *client, uint32_t value) CTEL_NOEXCEPT;
/** Reads the call diversions: sends type 128, answered by OnDiversionList
 * (slot 34).
 * @param client the client
 * @return the send result */
CTEL_EXPORT int32_t ctel_DiversionListReq(ctel_Client *client) CTEL_NOEXCEPT;
/** Sets a call diversion: sends type 129; the diversions follow as an
 * OnDiversionList notice (type 128, class 0x81).
 * @param client the client
 * @param b1 leading byte
 * @param w2 16-bit value
 * @param b3 third byte
 * @param s1 first string; at most 20 characters travel; may be null
 * @param s2 second string; as s1
 * @param s3 third string; as s1
 * @param b4 trailing byte
 * @return the send result */
CTEL_EXPORT int32_t ctel_DiversionSetReq(ctel_Client *client, uint8_t b1, uint16_t w2, uint8_t b3,
                                         const char *s1, const char *s2, const char *s3,
                                         uint8_t b4) CTEL_NOEXCEPT;
/** @} */

/* ---- Answering machine --------------------------------------------------- */
/** @defgroup tam Answering machine
 * The built-in answering machine is driven like one reached by phone:
 * dial it, then send keypad-style commands as user-to-user data. Its
 * answers arrive as OnMenu, OnDatedText, OnText, OnVoiceData,
 * OnTextPair and OnByteRecord.
 * @{ */

/** Dials the answering machine: the number `**6`, then number in decimal
 * with two digits at least, then `ZEBTAMMINI`, cut after 19 characters;
 * always with the client's endpoint. Sends type 16 through ctel_DialReq:
 * OnDial answers, then OnCallInfo and the machine's main menu (OnMenu).
 * @param client the client
 * @param number the machine's number
 * @return the result of ctel_DialReq */
CTEL_EXPORT int32_t ctel_TAM_DialReq(ctel_Client *client, int32_t number) CTEL_NOEXCEPT;
/** Sends command string 0 to 12, made with arg, as user-to-user data (type
 * 101, no terminator) with ctel_UserUserReq. The answers listed are those
 * the machine sends while its call is up:
 *
 * | command | string | what it does | answered by |
 * |---|---|---|---|
 * | 0 | `*PM<arg>#` | play message arg | OnText, then OnVoiceData |
 * | 1 | `*EP#` | back to the main menu | OnMenu |
 * | 2 | `*DM<arg>#` | delete message arg | |
 * | 3 | `*DMO#` | delete the heard messages | |
 * | 4, 5 | `*ET#`, `*DT#` | machine on, off | |
 * | 6, 7 | `*MA#`, `*MR#` | list all, or only new, messages | OnDatedText each, then OnMenu |
 * | 8, 9 | `*VP<L><n>#`, `*PVP<L><n>#` | select, play announcement L | |
 * | 10 | `*DVP<L>#` | delete announcement L | |
 * | 11, 12 | `*RVP<L>#`, `*ER#` | record announcement L, end recording | |
 *
 * L is 'A', 'R' or 'E' for a low byte of arg of 1, 2 or 3 ('?' otherwise);
 * n is arg >> 8 in decimal.
 * @param client the client
 * @param command 0 to 12
 * @param arg the command's argument
 * @return the result of ctel_UserUserReq; CTEL_ERR_FORMAT for a command of
 *         13 or more (nothing sent) */
CTEL_EXPORT int32_t ctel_TAM_SendReq(ctel_Client *client, uint32_t command,
                                     uint32_t arg) CTEL_NOEXCEPT;
/** @} */

/* ---- Record helpers ------------------------------------------------------ */
/** @defgroup helpers Record helpers
 * Making and freeing the records handed to handlers. Every free function
 * accepts null.
 * @{ */

/** A heap copy of at most the first 50 characters of source.
 * @param out receives the copy (free()); null after a failure
 * @param source the string
 * @return 0 or CTEL_ERR_NOMEM */
CTEL_EXPORT int32_t ctel_AllocName(char **out, const char *source) CTEL_NOEXCEPT;
/** A null-terminated array of count strings taken from fields width + gap
 * bytes apart (at most width bytes each), as ctel_PhonePreferencesReq
 * takes them. Free it with ctel_FreeMSNArray.
 * @param out receives the array; null for count 0 or after a failure
 * @param count number of fields; 0 gives a null array
 * @param src the first field; not null when count is above 0
 * @param width most bytes of a string
 * @param gap bytes between one field's end and the next field
 * @param firstByteFixed non-zero: the first byte of a field always belongs
 *        to its string (a leading byte that may be 0)
 * @return 0, CTEL_ERR_NOMEM, or CTEL_ERR_INVALID for a null out or src */
CTEL_EXPORT int32_t ctel_AllocMSArray(char ***out, int32_t count, const uint8_t *src,
                                      uint32_t width, uint8_t gap,
                                      int32_t firstByteFixed) CTEL_NOEXCEPT;
/** Frees an MSN array (OnPhonePreferences, ctel_AllocMSArray) and its
 * strings.
 * @param array the array; may be null */
CTEL_EXPORT void ctel_FreeMSNArray(char **array) CTEL_NOEXCEPT;
/** Frees the user array of OnUserList (its header element included) and
 * its names.
 * @param users the pointer OnUserList received; may be null */
CTEL_EXPORT void ctel_FreeUserArray(ctel_UserEntry *users) CTEL_NOEXCEPT;
/** Frees a ctel_CallInfo and its two strings.
 * @param call the record; may be null */
CTEL_EXPORT void ctel_FreeCallInfo(ctel_CallInfo *call) CTEL_NOEXCEPT;
/** Compares the fields selected by flags (CTEL_TIME_*) in significance
 * order.
 * @param a first time
 * @param b second time
 * @param flags CTEL_TIME_* bits
 * @return the first difference (a - b), 0 when none; CTEL_ERR_INVALID for
 *         a null time */
CTEL_EXPORT int32_t ctel_CallTimeCmp(const ctel_CallTime *a, const ctel_CallTime *b,
                                     uint32_t flags) CTEL_NOEXCEPT;
/** Frees a ctel_MailAccount, its values and its texts.
 * @param account the record; may be null */
CTEL_EXPORT void ctel_FreeMailAccount(ctel_MailAccount *account) CTEL_NOEXCEPT;
/** Frees a ctel_RSSConfig, its values and its texts.
 * @param entry the record; may be null */
CTEL_EXPORT void ctel_FreeRSSConfig(ctel_RSSConfig *entry) CTEL_NOEXCEPT;
/** @} */

/* ---- Local phone book ---------------------------------------------------- */
/** @defgroup phonebook Local phone book
 * These functions work on the device's phone-book store directly: nothing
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
 * or an attribute value is stored as a character reference (`&#x20AC;`)
 * and reads back as the same character. Stored form: Mini-XML's
 * serialisation without line wrapping and without its final newline, e.g.
 * `<entry category="Familie"><name>M\xFCller</name></entry>` in Latin-1.
 *
 * A tree is written only when it reads back as written: element and
 * attribute names are XML names; a comment holds no "--", a CDATA section
 * no "]]>", a processing instruction no "?>", a declaration no '<' or '>';
 * and the stored text, read and saved again, gives the same text.
 *
 * Mini-XML keeps some settings per thread: while the library calls it, the
 * calling thread's wrap margin is 0 and its error messages are caught (the
 * library writes nothing to stderr); afterwards both are back at Mini-XML's
 * defaults (wrap margin 72, messages on stderr). Mini-XML cannot report
 * them, so an application's own wrap margin or error callback is not kept
 * across these calls: set it again after them.
 *
 * The local lists: list 16 is book 0, list 17 book 255, any other index
 * the book of the client's user id. No frame is sent.
 * ctel_List_InfoReq on a local list (bit 0x10) counts the book and calls
 * OnListInfo (notice 0, the list, the count, 0) when set; if the store
 * fails, OnListInfo is not called and the failure is returned.
 * @{ */

/** No entry: a new entry for ctel_Book_WriteReq and ctel_List_WriteReq. */
#define CTEL_NO_ENTRY 0xffffu
/** ctel_Book_Lock flag: keep other processes' reads and counts out too. */
#define CTEL_BOOK_LOCK_READERS 0x1u

/** Locks book for the calling process until ctel_Book_Unlock or its end;
 * other processes cannot change it meanwhile. Locking a book again sets
 * the flags anew.
 * @param book the book
 * @param waitMs how long to wait while another process holds it (0: not
 *        at all)
 * @param flags 0 or CTEL_BOOK_LOCK_READERS
 * @param reserved passed to the store
 * @return 0 or the store's failure (CTEL_ERR_06: still locked by another
 *         process) */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_Lock(uint16_t book, int32_t waitMs,
                                                       uint32_t flags,
                                                       int32_t reserved) CTEL_NOEXCEPT;
/** Unlocks book.
 * @param book the book
 * @param reserved1 passed to the store
 * @param reserved2 passed to the store
 * @param reserved3 passed to the store
 * @return 0 or the store's failure (CTEL_ERR_05: nobody locked it) */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_Unlock(uint16_t book, int32_t reserved1,
                                                         int32_t reserved2,
                                                         int32_t reserved3) CTEL_NOEXCEPT;
/** Counts the entries of book; the entries are not read.
 * @param book the book
 * @param ignored ignored
 * @param reserved1 passed to the store
 * @param reserved2 passed to the store
 * @return the number of entries (0 to 65535), or the store's failure;
 *         never a count the store did not give */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_InfoReq(uint16_t book, int32_t ignored,
                                                          int32_t reserved1,
                                                          int32_t reserved2) CTEL_NOEXCEPT;
/** Reads entry entryId.
 * @param book the book
 * @param entryId the entry
 * @param outTree receives the tree, which the caller then owns (delete it
 *        with mxmlDelete); null after any failure
 * @param reserved passed to the store
 * @return 0; CTEL_ERR_NOTFOUND; CTEL_ERR_FORMAT for a text that cannot be
 *         parsed; or another store failure */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_EntryReq(uint16_t book, uint16_t entryId,
                                                           struct _mxml_node_s **outTree,
                                                           int32_t reserved) CTEL_NOEXCEPT;
/** Deletes entry entryId.
 * @param book the book
 * @param entryId the entry
 * @param reserved1 passed to the store
 * @param reserved2 passed to the store
 * @return 0, CTEL_ERR_NOTFOUND, or another store failure */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_RemoveReq(uint16_t book, uint16_t entryId,
                                                            int32_t reserved1,
                                                            int32_t reserved2) CTEL_NOEXCEPT;
/** Writes tree as entry *entryId; CTEL_NO_ENTRY makes a new entry and
 * stores its id into *entryId. A null tree deletes entry *entryId instead,
 * and only then is reserved passed on, to the store's delete. Nothing is
 * written when the result is negative.
 * @param book the book
 * @param entryId in: the entry or CTEL_NO_ENTRY; out: the new entry's id
 * @param tree the entry; stays the caller's; null to delete
 * @param reserved passed to the store's delete
 * @return 0; CTEL_ERR_INVALID for a delete of CTEL_NO_ENTRY;
 *         CTEL_ERR_TOOBIG for a text of 65536 bytes or more with its
 *         terminator; CTEL_ERR_FORMAT for a tree that cannot be stored
 *         faithfully (a name that is not an XML name, a comment, CDATA
 *         section or declaration holding its own end, a text that would read
 *         back differently) or as Latin-1 text (a character outside Latin-1
 *         in a name, a comment, a CDATA section or a processing
 *         instruction; text that is not UTF-8; control characters other
 *         than tab, line feed and carriage return); or another store
 *         failure */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_WriteReq(uint16_t book, uint16_t *entryId,
                                                           struct _mxml_node_s *tree,
                                                           int32_t reserved) CTEL_NOEXCEPT;
/** Deletes every entry of book.
 * @param book the book
 * @param reserved1 passed to the store
 * @param reserved2 passed to the store
 * @param reserved3 passed to the store
 * @return 0 or the store's failure */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_DelBook(uint16_t book, int32_t reserved1,
                                                          int32_t reserved2,
                                                          int32_t reserved3) CTEL_NOEXCEPT;
/** Deletes the entries of book whose category (the root element's
 * category attribute) is category.
 * @param book the book
 * @param category a Latin-1 string; not null
 * @param reserved1 ignored (the list functions pass the category again)
 * @param reserved2 passed to the store
 * @return 0 or the store's failure */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_Book_DelCategory(uint16_t book, const char *category,
                                                              const char *reserved1,
                                                              int32_t reserved2) CTEL_NOEXCEPT;

/** Writes tree as entry entryId of the list's book, as ctel_Book_WriteReq.
 * On success OnListWrite (slot 18), when set, gets (0, listIndex, the
 * entry's id) before this returns.
 * @param client the client (its user id names the book of other lists)
 * @param listIndex 16 or 17
 * @param entryId the entry; CTEL_NO_ENTRY for a new one
 * @param tree the entry; stays the caller's; null deletes the entry
 * @return as ctel_Book_WriteReq; CTEL_ERR_INVALID for a null client */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_List_WriteReq(ctel_Client *client, int32_t listIndex,
                                                           uint16_t entryId,
                                                           struct _mxml_node_s *tree) CTEL_NOEXCEPT;
/** Deletes every entry of the list's book.
 * @param client the client
 * @param listIndex 16 or 17
 * @param reserved1 passed to the store
 * @param reserved2 passed to the store
 * @return as ctel_Book_DelBook; CTEL_ERR_INVALID for a null client */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_List_DelBook(ctel_Client *client, int32_t listIndex,
                                                          int32_t reserved1,
                                                          int32_t reserved2) CTEL_NOEXCEPT;
/** Deletes the entries of category from the list's book.
 * @param client the client
 * @param listIndex 16 or 17
 * @param category a Latin-1 string; not null
 * @param reserved passed to the store
 * @return as ctel_Book_DelCategory; CTEL_ERR_INVALID for a null client */
CTEL_EXPORT CTEL_PHONEBOOK_ONLY int32_t ctel_List_DelCategory(ctel_Client *client,
                                                              int32_t listIndex,
                                                              const char *category,
                                                              int32_t reserved) CTEL_NOEXCEPT;
/** @} */

#ifdef __cplusplus
}
#endif

#endif /* CTEL_H */
