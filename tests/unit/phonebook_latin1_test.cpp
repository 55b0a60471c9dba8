// Entry texts between Latin-1 (the store) and UTF-8 (Mini-XML).
#include <cstring>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "ctel.h"
#include "phonebook/latin1.h"
#include "testing/alloc_hook.h"

namespace {

using libctel::OwnedStr;

// The outcome of one conversion in a form the tables can compare. On failure the text is always
// empty, so a refused row expects "" beside its error code.
struct Converted {
    int32_t result;
    std::string text;
};

Converted ToUtf8(std::string_view in) {
    OwnedStr out;
    // A marker value: when the conversion fails, the length must still be 12345 and the pointer
    // still null, which shows that outputs are set only on success.
    std::size_t length = 12345;
    int32_t r = libctel::Latin1ToUtf8(in, out, length);
    if (r != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 12345u);
        return {r, ""};
    }
    // strlen stops at the first null byte, so equality shows both that the terminator sits right
    // behind the text and that no null byte is inside it.
    EXPECT_EQ(std::strlen(out.get()), length);
    return {r, std::string(out.get(), length)};
}

Converted ToLatin1(std::string_view in) {
    OwnedStr out;
    std::size_t length = 12345;
    int32_t r = libctel::Utf8ToLatin1Xml(in, out, length);
    if (r != 0) {
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(length, 12345u);
        return {r, ""};
    }
    EXPECT_EQ(out.get()[length], '\0');
    return {r, std::string(out.get(), length)};
}

// Bytes from 0x80 up become two: 0xFC gives 0xC0 | (0xFC >> 6) = 0xC3 and 0x80 | (0xFC & 0x3F) =
// 0xBC. Below 0x20 just tab, line feed and carriage return pass; the other control bytes tried are
// a format error.
TEST(PhoneBookLatin1, ToUtf8) {
    struct Case {
        // A std::string rather than a char pointer, so that the row with a null byte in the middle
        // keeps all 8 of its bytes.
        std::string in;
        int32_t result;
        std::string out;
    } cases[] = {
        {"", 0, ""},
        {"<entry>Meier</entry>", 0, "<entry>Meier</entry>"},
        {"<entry>M\xFCller</entry>", 0, "<entry>M\xC3\xBCller</entry>"},
        {"<e a=\"\xC4\xD6\xDC\xDF\"/>", 0, "<e a=\"\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F\"/>"},
        {"\x80\x9F\xA0\xFF", 0, "\xC2\x80\xC2\x9F\xC2\xA0\xC3\xBF"},
        {"\t\n\r\x7F", 0, "\t\n\r\x7F"},
        {"<e>\x01</e>", CTEL_ERR_FORMAT, ""},
        {"<e>\x1F</e>", CTEL_ERR_FORMAT, ""},
        {std::string("<e>\0</e>", 8), CTEL_ERR_FORMAT, ""},
    };
    for (const Case &c : cases) {
        Converted got = ToUtf8(c.in);
        EXPECT_EQ(got.result, c.result) << c.in;
        EXPECT_EQ(got.text, c.out) << c.in;
    }
}

// Characters up to U+00FF become one byte; higher ones become a hexadecimal reference, which XML
// reads only in character data and attribute values. E2 82 AC decodes to 0x2000 + 0x80 + 0x2C =
// 0x20AC and so gives &#x20AC;. The converter therefore has to follow where markup begins and
// ends, including a '>' inside a comment, a CDATA section or a quoted entity value.
TEST(PhoneBookLatin1, ToLatin1) {
    struct Case {
        std::string in;
        int32_t result;
        std::string out;
    } cases[] = {
        {"", 0, ""},
        {"<entry>M\xC3\xBCller</entry>", 0, "<entry>M\xFCller</entry>"},
        {"<e>\xE2\x82\xAC</e>", 0, "<e>&#x20AC;</e>"},
        {"<e a=\"x\xE2\x82\xAC\" b=\"\xC4\x80\"/>", 0, "<e a=\"x&#x20AC;\" b=\"&#x100;\"/>"},
        {"<e>\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF</e>", 0,
         "<e>&#x1F600; &#x10FFFF; &#xFFFF;</e>"},
        {"<\xC3\xBC \xC3\xA4=\"1\"/>", 0, "<\xFC \xE4=\"1\"/>"},  // Latin-1 names are fine
        // No reference can stand in markup.
        {"<\xE2\x82\xAC/>", CTEL_ERR_FORMAT, ""},
        {"<e \xE2\x82\xAC=\"1\"/>", CTEL_ERR_FORMAT, ""},
        {"</\xE2\x82\xAC>", CTEL_ERR_FORMAT, ""},
        {"<e><!-- \xE2\x82\xAC --></e>", CTEL_ERR_FORMAT, ""},
        {"<e><![CDATA[\xE2\x82\xAC]]></e>", CTEL_ERR_FORMAT, ""},
        {"<?pi \xE2\x82\xAC?><e/>", CTEL_ERR_FORMAT, ""},
        {"<!DOCTYPE \xE2\x82\xAC><e/>", CTEL_ERR_FORMAT, ""},
        {"<!DOCTYPE e [<!ENTITY x '>'> \xE2\x82\xAC]><e/>", CTEL_ERR_FORMAT, ""},
        // After the markup, character data again.
        {"<e><!-- a > b -->\xE2\x82\xAC</e>", 0, "<e><!-- a > b -->&#x20AC;</e>"},
        {"<e><![CDATA[<x>]]>\xE2\x82\xAC</e>", 0, "<e><![CDATA[<x>]]>&#x20AC;</e>"},
        {"<!DOCTYPE e [<!ENTITY x '>'>]><e>\xE2\x82\xAC</e>", 0,
         "<!DOCTYPE e [<!ENTITY x '>'>]><e>&#x20AC;</e>"},
        {"<e a=\"&quot;\xE2\x82\xAC\"/>\xE2\x82\xAC", 0, "<e a=\"&quot;&#x20AC;\"/>&#x20AC;"},
        // Not UTF-8.
        {"<e>M\xFCller</e>", CTEL_ERR_FORMAT, ""},
        {"<e>\x80</e>", CTEL_ERR_FORMAT, ""},
        {"<e>\xC0\x80</e>", CTEL_ERR_FORMAT, ""},          // overlong
        {"<e>\xE0\x80\x80</e>", CTEL_ERR_FORMAT, ""},      // overlong
        {"<e>\xED\xA0\x80</e>", CTEL_ERR_FORMAT, ""},      // surrogate
        {"<e>\xF4\x90\x80\x80</e>", CTEL_ERR_FORMAT, ""},  // above U+10FFFF
        {"<e>\xE2\x82", CTEL_ERR_FORMAT, ""},              // cut short
        {"<e>\x01</e>", CTEL_ERR_FORMAT, ""},
        {"<e>\t\n\r</e>", 0, "<e>\t\n\r</e>"},
    };
    for (const Case &c : cases) {
        Converted got = ToLatin1(c.in);
        EXPECT_EQ(got.result, c.result) << c.in;
        EXPECT_EQ(got.text, c.out) << c.in;
    }
}

TEST(PhoneBookLatin1, EveryCharacterSurvivesBothWays) {
    std::string text = "<e a=\"";
    // The attribute value leaves out its own delimiter '"' as well as '<' and '&', which would
    // start markup or a reference. The element text below may hold the quote.
    for (int c = 0x20; c < 0x100; ++c)
        if (c != '"' && c != '<' && c != '&') text += static_cast<char>(c);
    text += "\">\t\n\r";
    for (int c = 0x20; c < 0x100; ++c)
        if (c != '<' && c != '&') text += static_cast<char>(c);
    text += "</e>";
    Converted utf8 = ToUtf8(text);
    // Stops here on failure, since the text would be empty and converting it back would say
    // nothing about the characters.
    ASSERT_EQ(utf8.result, 0);
    Converted back = ToLatin1(utf8.text);
    ASSERT_EQ(back.result, 0);
    EXPECT_EQ(back.text, text);
}

TEST(PhoneBookLatin1, NoMemory) {
    for (bool toUtf8 : {true, false}) {
        // The first allocation of the conversion fails. The helpers then also check that pointer
        // and length were left alone.
        libctel::test::AllocFailAt(1);
        Converted got = toUtf8 ? ToUtf8("<e>\xFC</e>") : ToLatin1("<e>\xC3\xBC</e>");
        libctel::test::AllocReset();
        EXPECT_EQ(got.result, CTEL_ERR_NOMEM);
    }
}

}  // namespace
