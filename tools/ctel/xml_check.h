// The strict check of a phone-book file before it is stored: Mini-XML,
// which the store uses, takes broken XML without a word (an unclosed
// element is closed, a second root kept), so the file is first read by
// expat, which takes well-formed XML only.
#pragma once

#include <string>
#include <string_view>

namespace cli {

struct XmlCheck {
    // Empty when the text is exactly one well-formed XML element in UTF-8,
    // with an optional prolog (declaration, comments, doctype) and comments
    // and whitespace after it, whose DTD declares no entity and supplies no
    // attribute; otherwise what is wrong and where ("line 1, column 22:
    // junk after document element").
    std::string fault;
    // The fault is a declaration of the DTD that the stored element would
    // lose (an entity, a default attribute): well-formed, but not stored
    // as written.
    bool lost = false;
    // Where the element is in the text: [begin, end).
    std::size_t begin = 0, end = 0;
};

XmlCheck CheckXml(std::string_view text);

}  // namespace cli
