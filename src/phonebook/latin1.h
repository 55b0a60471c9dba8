// Entry texts between the store's Latin-1 and Mini-XML's UTF-8.
//
// Mini-XML reads every text as UTF-8 and writes UTF-8; the store keeps
// Latin-1. These two conversions sit between them on every read and write
// of an entry. Both are total over their input (any bytes, any length):
// they either convert or refuse, and never read outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/owned.h"

namespace libctel {

// A Latin-1 XML text in UTF-8, for mxmlLoadString. Control characters
// other than tab, line feed and carriage return (NUL included) are refused:
// Mini-XML would stop at them and hand back a part of the tree.
// Results: 0 (out holds the text, NUL-terminated, length bytes without the
// terminator), CTEL_ERR_FORMAT or CTEL_ERR_NOMEM (out untouched).
int32_t Latin1ToUtf8(std::string_view latin1, OwnedStr &out, std::size_t &length) noexcept;

// Mini-XML's serialised UTF-8 in Latin-1, for the store. A character above
// 0xFF in character data or an attribute value is written as a character
// reference (U+20AC as "&#x20AC;"), which reads back as the same
// character. Refused with CTEL_ERR_FORMAT: such a character in markup,
// where no reference can stand (element and attribute names, comments,
// CDATA sections, processing instructions, declarations); malformed UTF-8;
// control characters other than tab, line feed and carriage return.
// Results as Latin1ToUtf8.
int32_t Utf8ToLatin1Xml(std::string_view utf8, OwnedStr &out, std::size_t &length) noexcept;

}  // namespace libctel
