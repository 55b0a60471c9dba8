// The ctel_Book_* functions: the phone-book store called directly, its
// Latin-1 entry texts turned into Mini-XML trees and back.
#include "book.h"

#include <mxml.h>

#include <memory>
#include <string_view>

#include "common/arguments.h"
#include "common/owned.h"
#include "entry_check.h"
#include "latin1.h"
#include "mxml_calls.h"
#include "pbstore.h"

namespace libctel {
namespace {

static_assert(CTEL_NO_ENTRY == PB_NO_ENTRY);
static_assert(CTEL_BOOK_LOCK_READERS == PB_LOCK_READERS);
static_assert(PB_MAX_TEXT == 65536);

struct StoreTextDeleter {
    void operator()(char *text) const noexcept { pb_free_buffer(text); }
};
using StoreText = std::unique_ptr<char, StoreTextDeleter>;

struct TreeDeleter {
    void operator()(mxml_node_t *tree) const noexcept { mxmlDelete(tree); }
};
using Tree = std::unique_ptr<mxml_node_t, TreeDeleter>;

// Mini-XML's text of tree, UTF-8, without wrapping and without the newline
// it puts after the last element.
int32_t SavedText(mxml_node_t *tree, OwnedStr &utf8, std::string_view &text) noexcept {
    // Wrapping would split attribute lists and turn spaces between text
    // nodes into line feeds: MxmlCalls turns it off.
    const MxmlCalls mxml;
    utf8.reset(mxmlSaveAllocString(tree, MXML_NO_CALLBACK));
    if (!utf8) return CTEL_ERR_NOMEM;
    text = utf8.get();
    if (text.ends_with(">\n")) text.remove_suffix(1);
    return 0;
}

}  // namespace

namespace {

// Whether a top-level node is one that Mini-XML, loading without a parent,
// makes the parent of everything after it: a processing instruction or
// declaration (<?xml ...?>, <!DOCTYPE ...>), not a comment or CDATA.
bool AdoptsWhatFollows(mxml_node_t *node) noexcept {
    if (mxmlGetType(node) != MXML_ELEMENT) return false;
    const std::string_view name = mxmlGetElement(node);
    if (name.starts_with("!--") || name.starts_with("![CDATA[")) return false;
    return name.starts_with("?") || name.starts_with("!");
}

// Takes the tree that loading without a parent gives out of holder: a
// leading declaration with every later node as its child, or the one root
// node. Null where loading without a parent fails (a second root node).
mxml_node_t *TakeTree(mxml_node_t *holder) noexcept {
    mxml_node_t *first = mxmlGetFirstChild(holder);
    if (first == nullptr) return nullptr;
    if (AdoptsWhatFollows(first)) {
        for (mxml_node_t *n = mxmlGetNextSibling(first); n != nullptr;
             n = mxmlGetNextSibling(first)) {
            mxmlRemove(n);
            mxmlAdd(first, MXML_ADD_AFTER, MXML_ADD_TO_PARENT, n);
        }
    } else if (mxmlGetNextSibling(first) != nullptr) {
        return nullptr;
    }
    mxmlRemove(first);
    return first;
}

}  // namespace

int32_t LoadEntry(const char *utf8, mxml_node_t *&tree) noexcept {
    // Loaded without a parent, Mini-XML loses what it built when the text
    // fails part way (the root element when its own attributes are wrong,
    // a node after the root): those nodes leak. Loaded under a holder
    // element, every node it makes stays reachable and goes with the
    // holder; the tree is then taken out in the shape loading without a
    // parent gives.
    tree = nullptr;
    const MxmlCalls mxml;
    Tree holder(mxmlNewElement(MXML_NO_PARENT, "entry-holder"));
    if (!holder) return CTEL_ERR_NOMEM;
    if (mxmlLoadString(holder.get(), utf8, MXML_OPAQUE_CALLBACK) != nullptr)
        tree = TakeTree(holder.get());
    if (tree != nullptr) return 0;
    return mxml.OutOfMemory() ? CTEL_ERR_NOMEM : CTEL_ERR_FORMAT;
}

int32_t StoredText(mxml_node_t *tree, OwnedStr &text, std::size_t &length) noexcept {
    const MxmlCalls mxml;
    int32_t r = CheckStorable(tree);
    if (r < 0) return r;
    OwnedStr saved;
    std::string_view savedText;
    r = SavedText(tree, saved, savedText);
    if (r < 0) return r;
    // Each Latin-1 byte costs at most two bytes of UTF-8: this much is too
    // long whatever it holds.
    if (savedText.size() >= 2 * (std::size_t{PB_MAX_TEXT} - 1)) return CTEL_ERR_TOOBIG;
    OwnedStr stored;
    std::size_t n = 0;
    r = Utf8ToLatin1Xml(savedText, stored, n);
    if (r < 0) return r;
    if (n + 1 >= PB_MAX_TEXT) return CTEL_ERR_TOOBIG;

    // Read back as ctel_Book_EntryReq reads it, then saved again. The same
    // UTF-8 text again is the same stored text again: the Latin-1 form is
    // made from it alone.
    OwnedStr utf8;
    std::size_t utf8Length = 0;
    r = Latin1ToUtf8(std::string_view(stored.get(), n), utf8, utf8Length);
    if (r < 0) return r;
    mxml_node_t *loaded = nullptr;
    r = LoadEntry(utf8.get(), loaded);
    const Tree again(loaded);
    if (r < 0) return r;
    utf8.reset();
    OwnedStr resaved;
    std::string_view resavedText;
    r = SavedText(again.get(), resaved, resavedText);
    if (r < 0) return r;
    if (resavedText != savedText) return CTEL_ERR_FORMAT;
    text = std::move(stored);
    length = n;
    return 0;
}

}  // namespace libctel

using libctel::CheckGiven;
using libctel::MapStoreResult;

extern "C" {

CTEL_EXPORT int32_t ctel_Book_Lock(uint16_t book, int32_t waitMs, uint32_t flags,
                                   int32_t reserved) noexcept {
    return MapStoreResult(pb_lock(book, waitMs, flags, reserved));
}

CTEL_EXPORT int32_t ctel_Book_Unlock(uint16_t book, int32_t reserved1, int32_t reserved2,
                                     int32_t reserved3) noexcept {
    return MapStoreResult(pb_unlock(book, reserved1, reserved2, reserved3));
}

CTEL_EXPORT int32_t ctel_Book_InfoReq(uint16_t book, int32_t, int32_t reserved1,
                                      int32_t reserved2) noexcept {
    // A failing store need not fill the counts: its failure is the result.
    uint16_t counts[2] = {0, 0};
    int32_t r = MapStoreResult(pb_get_num_entries(book, counts, reserved1, reserved2));
    return r < 0 ? r : counts[1];
}

CTEL_EXPORT int32_t ctel_Book_EntryReq(uint16_t book, uint16_t entryId, mxml_node_t **outTree,
                                       int32_t reserved) noexcept {
    if (const int32_t r = CheckGiven(outTree)) return r;
    *outTree = nullptr;
    char *raw = nullptr;
    uint32_t stored = pb_read_entry_latin1(book, entryId, &raw, reserved);
    libctel::StoreText buffer(raw);
    int32_t r = MapStoreResult(stored);
    if (r < 0) return r;
    if (!buffer) return CTEL_ERR_NOMEM;

    libctel::OwnedStr utf8;
    std::size_t length = 0;
    r = libctel::Latin1ToUtf8(buffer.get(), utf8, length);
    buffer.reset();
    if (r < 0) return r;
    return libctel::LoadEntry(utf8.get(), *outTree);
}

CTEL_EXPORT int32_t ctel_Book_RemoveReq(uint16_t book, uint16_t entryId, int32_t reserved1,
                                        int32_t reserved2) noexcept {
    return MapStoreResult(pb_delete_entry(book, entryId, reserved1, reserved2));
}

CTEL_EXPORT int32_t ctel_Book_WriteReq(uint16_t book, uint16_t *entryId, mxml_node_t *tree,
                                       int32_t reserved) noexcept {
    if (const int32_t r = CheckGiven(entryId)) return r;
    if (tree == nullptr) {
        if (*entryId == CTEL_NO_ENTRY) return CTEL_ERR_INVALID;
        return ctel_Book_RemoveReq(book, *entryId, 0, reserved);
    }
    libctel::OwnedStr text;
    std::size_t length = 0;
    int32_t r = libctel::StoredText(tree, text, length);
    if (r < 0) return r;

    int32_t id = *entryId == CTEL_NO_ENTRY ? -1 : *entryId;
    r = MapStoreResult(pb_write_entry_latin1(book, &id, text.get()));
    *entryId = static_cast<uint16_t>(id & 0xffff);
    return r;
}

CTEL_EXPORT int32_t ctel_Book_DelBook(uint16_t book, int32_t reserved1, int32_t reserved2,
                                      int32_t reserved3) noexcept {
    return MapStoreResult(pb_delete_all_entries(book, reserved1, reserved2, reserved3));
}

CTEL_EXPORT int32_t ctel_Book_DelCategory(uint16_t book, const char *category,
                                          const char *reserved1, int32_t reserved2) noexcept {
    if (const int32_t r = CheckGiven(category)) return r;
    return MapStoreResult(pb_delete_category(book, category, reserved1, reserved2));
}

}  // extern "C"
