// The phone-book store seen from the library: its results and book ids.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <mxml.h>

#include "client/client.h"
#include "common/owned.h"
#include "ctel.h"

namespace libctel {

// Store result -> library result, for results 0 to 11; 12 and above are
// CTEL_ERR_FAILED.
inline constexpr std::array<int32_t, 12> StoreResultMap = {
    0,                  // 0 success
    CTEL_ERR_FAILED,    // 1
    CTEL_ERR_INVALID,   // 2
    CTEL_ERR_06,        // 3
    CTEL_ERR_0C,        // 4
    CTEL_ERR_0A,        // 5
    CTEL_ERR_FORMAT,    // 6
    CTEL_ERR_NOMEM,     // 7
    CTEL_ERR_0C,        // 8
    CTEL_ERR_05,        // 9
    CTEL_ERR_FORMAT,    // 10
    CTEL_ERR_NOTFOUND,  // 11
};

constexpr int32_t MapStoreResult(uint32_t storeResult) noexcept {
    return storeResult < StoreResultMap.size() ? StoreResultMap[storeResult] : CTEL_ERR_FAILED;
}

inline constexpr int32_t kListBook0 = 16;    // local list kept in book 0
inline constexpr int32_t kListBook255 = 17;  // local list kept in book 255

// The book of a list: 0 for list 16, 255 for list 17, else the client's user.
constexpr uint16_t BookIdOf(const ctel_Client &client, int32_t listIndex) noexcept {
    return listIndex == kListBook0 ? 0 : listIndex == kListBook255 ? 255 : client.userId;
}

// Loads an entry text (UTF-8) into a Mini-XML tree as mxmlLoadString with
// no parent does, but without leaking when the text cannot be loaded.
// 0 (tree set), CTEL_ERR_FORMAT for a text that cannot be loaded or
// CTEL_ERR_NOMEM (tree null).
int32_t LoadEntry(const char *utf8, mxml_node_t *&tree) noexcept;

// The stored form of tree (Latin-1, length bytes), made only when it reads
// back as the same text: loaded as ctel_Book_EntryReq loads it and saved
// again, it gives the same text. 0; CTEL_ERR_FORMAT for a tree that cannot
// be stored faithfully; CTEL_ERR_TOOBIG; CTEL_ERR_NOMEM.
int32_t StoredText(mxml_node_t *tree, OwnedStr &text, std::size_t &length) noexcept;

}  // namespace libctel
