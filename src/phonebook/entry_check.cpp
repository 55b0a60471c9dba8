/*
 * Walks the elements of a tree and stops at the first one whose name, attribute name or markup
 * content would not survive being written out unchanged. CheckStorable hands each element name to
 * SafeMarkup first, which knows markup by its leading '!' or '?'. Other element names, attribute
 * names and the target of a processing instruction go through IsXmlName, which decodes them
 * character by character against the range tables. The tree is only read.
 */
#include "entry_check.h"

#include <array>

#include "ctel.h"
#include "utf8.h"

namespace libctel {
namespace {

struct Range {
    uint32_t first, last;
};

// XML 1.0's NameStartChar beyond ASCII, and what NameChar adds to it.
constexpr std::array<Range, 12> kNameStart = {{{0xC0, 0xD6},
                                               {0xD8, 0xF6},
                                               {0xF8, 0x2FF},
                                               {0x370, 0x37D},
                                               {0x37F, 0x1FFF},
                                               {0x200C, 0x200D},
                                               {0x2070, 0x218F},
                                               {0x2C00, 0x2FEF},
                                               {0x3001, 0xD7FF},
                                               {0xF900, 0xFDCF},
                                               {0xFDF0, 0xFFFD},
                                               {0x10000, 0xEFFFF}}};
constexpr std::array<Range, 3> kNameMore = {{{0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}}};

template <std::size_t N>
constexpr bool In(const std::array<Range, N> &ranges, uint32_t c) {
    for (const Range &r : ranges)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

constexpr bool NameStart(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
           In(kNameStart, c);
}

constexpr bool NameChar(uint32_t c) {
    return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || In(kNameMore, c);
}

// A node Mini-XML keeps as an element named "!-- text --", "![CDATA[data",
// "?target ...?" or "!DOCTYPE ...": whether its content is safe to write
// back between its delimiters. False for an element name of any other kind.
bool SafeMarkup(std::string_view name, bool &isMarkup) {
    isMarkup = name.starts_with('!') || name.starts_with('?');
    if (!isMarkup) return false;
    if (name.starts_with("!--")) {
        // "!--" alone also ends with "--", so the size test must come first: without it size - 5
        // would wrap. "!-- a --" has 8 characters and leaves the 3 of " a " as text.
        if (name.size() < 5 || !name.ends_with("--")) return false;
        const std::string_view text = name.substr(3, name.size() - 5);
        return text.find("--") == std::string_view::npos && !text.ends_with('-');
    }
    if (name.starts_with("![CDATA[")) return name.find("]]>") == std::string_view::npos;
    if (name.starts_with('?'))
        return name.size() >= 3 && name.ends_with('?') &&
               name.substr(1, name.size() - 2).find("?>") == std::string_view::npos &&
               IsXmlName(name.substr(1, name.find_first_of(" \t\r\n?", 1) - 1));
    return name.size() >= 2 && name.find_first_of("<>") == std::string_view::npos;
}

}  // namespace

bool IsXmlName(std::string_view name) noexcept {
    if (name.empty()) return false;
    for (std::size_t at = 0; at < name.size();) {
        const Decoded d = DecodeUtf8(name, at);
        // Length 0 means malformed UTF-8; testing it here also keeps the loop from standing still.
        // The position decides the rule: "a1" passes, "1a" does not.
        if (d.length == 0 || !(at == 0 ? NameStart(d.cp) : NameChar(d.cp))) return false;
        at += d.length;
    }
    return true;
}

int32_t CheckStorable(mxml_node_t *tree) noexcept {
    for (mxml_node_t *n = tree; n != nullptr; n = mxmlWalkNext(n, tree, MXML_DESCEND)) {
        if (mxmlGetType(n) != MXML_ELEMENT) continue;
        const char *element = mxmlGetElement(n);
        if (element == nullptr) return CTEL_ERR_FORMAT;
        bool markup = false;
        // False has two meanings, which markup tells apart: bad markup is refused below, while an
        // ordinary name still has to pass IsXmlName.
        if (SafeMarkup(element, markup)) {
            if (mxmlElementGetAttrCount(n) != 0) return CTEL_ERR_FORMAT;
            continue;
        }
        if (markup || !IsXmlName(element)) return CTEL_ERR_FORMAT;
        for (int i = 0; i < mxmlElementGetAttrCount(n); ++i) {
            const char *attr = nullptr;
            mxmlElementGetAttrByIndex(n, i, &attr);
            if (attr == nullptr || !IsXmlName(attr)) return CTEL_ERR_FORMAT;
        }
    }
    return 0;
}

}  // namespace libctel
