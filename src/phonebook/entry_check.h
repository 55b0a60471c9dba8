// What makes a tree storable as it is: Mini-XML writes names and the
// content of comments, CDATA sections and declarations unchanged, so a
// tree that holds markup there saves to a text that reads back as another
// tree, or not at all.
#pragma once

#include <mxml.h>

#include <cstdint>
#include <string_view>

namespace libctel {

// Whether name (UTF-8) is an XML name: a name-start character, then name
// characters.
bool IsXmlName(std::string_view name) noexcept;

// 0 when every element and attribute name of tree is an XML name, and the
// nodes Mini-XML keeps as elements named after their content hold nothing
// that ends them early: a comment no "--", a CDATA section no "]]>", a
// processing instruction or XML declaration no "?>", another declaration
// (<!DOCTYPE ...>) no '<' or '>'; those have no attributes. Else
// CTEL_ERR_FORMAT.
int32_t CheckStorable(mxml_node_t *tree) noexcept;

}  // namespace libctel
