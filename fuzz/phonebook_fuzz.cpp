// Fuzz target: phone-book entry texts on their way between the store and
// Mini-XML, both directions, through the library's own conversions and
// entry loader, without the store itself.
//
// Byte 0 picks the direction, the rest is the text (up to its first NUL,
// as the store hands texts out):
//   even: a stored Latin-1 text is read: Latin-1 -> UTF-8 -> Mini-XML tree,
//         then the tree is written back (serialised, UTF-8 -> Latin-1);
//   odd:  the bytes are taken as Mini-XML's serialised UTF-8 and converted
//         for the store.
// Beyond the sanitizers, the properties the phone book relies on abort:
// a converted text's length is its string length; Latin-1 read from the
// store converts back to exactly itself; a written text reads back as the
// same tree whenever it reads back at all; a tree the write accepts reads
// back, and is stored again as the same text.
#include <mxml.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pbstore.h"
#include "phonebook/book.h"
#include "phonebook/latin1.h"

namespace {

constexpr int kMxmlDefaultWrap = 72;

void Check(bool ok) {
    if (!ok) std::abort();
}

void Quiet(const char *) {}

// Mini-XML's text of tree as the phone book stores it: no wrapping, no
// newline after the last element.
libctel::OwnedStr Save(mxml_node_t *tree, std::string_view &text) {
    mxmlSetWrapMargin(0);
    libctel::OwnedStr saved(mxmlSaveAllocString(tree, MXML_NO_CALLBACK));
    mxmlSetWrapMargin(kMxmlDefaultWrap);
    if (saved) {
        text = saved.get();
        if (text.ends_with(">\n")) text.remove_suffix(1);
    }
    return saved;
}

// Whether every element and attribute name of tree is a plain name. Mini-XML decodes
// references and keeps white space and quotes in names (and takes
// declarations such as <!DOCTYPE ...> as elements named "!...") but writes
// names as they are, so such trees do not survive its own save and load;
// the round-trip check below holds for plain names only.
bool PlainName(const char *name) {
    return name != nullptr && name[0] != '!' && name[0] != '?' &&
           std::strpbrk(name, "&<>=\"' \t\r\n") == nullptr;
}

bool PlainNames(mxml_node_t *tree) {
    for (mxml_node_t *n = tree; n != nullptr; n = mxmlWalkNext(n, tree, MXML_DESCEND)) {
        if (mxmlGetType(n) != MXML_ELEMENT) continue;
        if (!PlainName(mxmlGetElement(n))) return false;
        for (int i = 0; i < mxmlElementGetAttrCount(n); ++i) {
            const char *attr = nullptr;
            mxmlElementGetAttrByIndex(n, i, &attr);
            if (!PlainName(attr)) return false;
        }
    }
    return true;
}

// A stored Latin-1 text read as ctel_Book_EntryReq reads it: it always
// converts; null when it does not load.
mxml_node_t *ReadBack(std::string_view latin1) {
    libctel::OwnedStr utf8;
    std::size_t n = 0;
    Check(libctel::Latin1ToUtf8(latin1, utf8, n) == 0);
    mxml_node_t *tree = nullptr;
    return libctel::LoadEntry(utf8.get(), tree) == 0 ? tree : nullptr;
}

// What a write accepts reads back as a tree that a write stores as the
// very same text.
void AcceptedTreeReadsBack(mxml_node_t *tree) {
    libctel::OwnedStr stored;
    std::size_t n = 0;
    if (libctel::StoredText(tree, stored, n) != 0) return;
    Check(std::strlen(stored.get()) == n);
    mxml_node_t *again = ReadBack(std::string_view(stored.get(), n));
    Check(again != nullptr);
    libctel::OwnedStr restored;
    std::size_t k = 0;
    Check(libctel::StoredText(again, restored, k) == 0);
    Check(std::string_view(restored.get(), k) == std::string_view(stored.get(), n));
    mxmlDelete(again);
}

// The write path of one tree: its stored form, and that form read back.
void WriteTree(mxml_node_t *tree) {
    AcceptedTreeReadsBack(tree);
    std::string_view saved;
    const libctel::OwnedStr keep = Save(tree, saved);
    if (!keep) return;
    libctel::OwnedStr latin1;
    std::size_t n = 0;
    if (libctel::Utf8ToLatin1Xml(saved, latin1, n) != 0) return;
    Check(std::strlen(latin1.get()) == n);

    // What the store gets reads back as a tree that saves to the same text.
    // Mini-XML decodes references in element names but writes names as
    // they are, so a name that held one ("<a&quot;b/>") does not load
    // again: such a text is refused on reading, which is all we ask.
    mxml_node_t *again = ReadBack(std::string_view(latin1.get(), n));
    if (again != nullptr && PlainNames(tree)) {
        std::string_view resaved;
        const libctel::OwnedStr keep2 = Save(again, resaved);
        Check(keep2 && resaved == saved);
    }
    mxmlDelete(again);
}

void ReadStored(std::string_view stored) {
    libctel::OwnedStr utf8;
    std::size_t n = 0;
    if (libctel::Latin1ToUtf8(stored, utf8, n) != 0) return;
    Check(std::strlen(utf8.get()) == n);
    // Text from Latin-1 holds no character above 0xFF: it converts back
    // byte for byte.
    libctel::OwnedStr back;
    std::size_t m = 0;
    Check(libctel::Utf8ToLatin1Xml(std::string_view(utf8.get(), n), back, m) == 0);
    Check(std::string_view(back.get(), m) == stored);

    mxml_node_t *tree = nullptr;
    if (libctel::LoadEntry(utf8.get(), tree) != 0) return;
    WriteTree(tree);
    mxmlDelete(tree);
}

void WriteSerialised(std::string_view utf8) {
    libctel::OwnedStr latin1;
    std::size_t n = 0;
    if (libctel::Utf8ToLatin1Xml(utf8, latin1, n) != 0) return;
    Check(std::strlen(latin1.get()) == n);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    mxmlSetErrorCallback(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
    text = text.substr(0, text.find('\0'));
    if (text.size() + 1 >= PB_MAX_TEXT) return 0;  // the store keeps none this long
    if ((data[0] & 1) == 0)
        ReadStored(text);
    else
        WriteSerialised(text);
    return 0;
}
