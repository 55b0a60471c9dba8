// Latin-1 <-> UTF-8 for entry texts. Latin-1 to UTF-8 fills an allocation
// of the longest possible result in one pass; the other way counts first,
// then fills one exact allocation.
#include "latin1.h"

#include <cstdint>
#include <utility>

#include "common/alloc.h"
#include "ctel.h"
#include "utf8.h"

namespace libctel {
namespace {

bool IsAllowedControl(uint32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// Where in Mini-XML's output a character stands: only character data and
// attribute values can take a character reference.
enum class Place { kText, kTag, kValue, kMarkup };

// The end (one past) of the markup that starts at in[at] with "<!" or
// "<?" and is written raw: a comment, CDATA section, processing
// instruction or declaration (whose internal subset [...] may hold '>').
std::size_t RawMarkupEnd(std::string_view in, std::size_t at) {
    auto past = [&](std::string_view end) {
        std::size_t found = in.find(end, at + 2);
        return found == std::string_view::npos ? in.size() : found + end.size();
    };
    std::string_view rest = in.substr(at);
    if (rest.starts_with("<!--")) return past("-->");
    if (rest.starts_with("<![CDATA[")) return past("]]>");
    if (rest.starts_with("<?")) return past("?>");
    int depth = 0;
    for (std::size_t i = at + 2; i < in.size(); ++i) {
        if (in[i] == '[')
            ++depth;
        else if (in[i] == ']' && depth > 0)
            --depth;
        else if (in[i] == '>' && depth == 0)
            return i + 1;
    }
    return in.size();
}

// Walks Mini-XML's output and hands every output byte to sink.
template <class Sink>
int32_t ToLatin1(std::string_view in, Sink &sink) {
    Place place = Place::kText;
    std::size_t markupEnd = 0;
    for (std::size_t at = 0; at < in.size();) {
        if (place == Place::kMarkup && at >= markupEnd) place = Place::kText;
        Decoded d = DecodeUtf8(in, at);
        if (d.length == 0) return CTEL_ERR_FORMAT;
        if (d.cp < 0x20 && !IsAllowedControl(d.cp)) return CTEL_ERR_FORMAT;
        if (place == Place::kText && d.cp == '<') {
            char next = at + 1 < in.size() ? in[at + 1] : '\0';
            if (next == '!' || next == '?') {
                place = Place::kMarkup;
                markupEnd = RawMarkupEnd(in, at);
            } else {
                place = Place::kTag;
            }
        } else if (place == Place::kTag && d.cp == '>') {
            place = Place::kText;
        } else if (place == Place::kTag && d.cp == '"') {
            place = Place::kValue;
        } else if (place == Place::kValue && d.cp == '"') {
            place = Place::kTag;
        }
        if (d.cp <= 0xFF) {
            sink.Put(static_cast<char>(d.cp));
        } else if (place == Place::kText || place == Place::kValue) {
            sink.Reference(d.cp);
        } else {
            return CTEL_ERR_FORMAT;
        }
        at += d.length;
    }
    return 0;
}

struct CountSink {
    std::size_t n = 0;
    void Put(char) { ++n; }
    void Reference(uint32_t cp) {
        std::size_t digits = 1;
        while (cp >>= 4) ++digits;
        n += digits + 4;  // "&#x" and ';'
    }
};

struct WriteSink {
    char *p;
    void Put(char c) { *p++ = c; }
    void Reference(uint32_t cp) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        char digits[8];
        int n = 0;
        do {
            digits[n++] = kHex[cp & 0xF];
            cp >>= 4;
        } while (cp != 0);
        *p++ = '&';
        *p++ = '#';
        *p++ = 'x';
        while (n > 0) *p++ = digits[--n];
        *p++ = ';';
    }
};

}  // namespace

int32_t Latin1ToUtf8(std::string_view latin1, OwnedStr &out, std::size_t &length) noexcept {
    if (latin1.size() > (SIZE_MAX - 1) / 2) return CTEL_ERR_NOMEM;
    // Each byte takes at most two: one allocation of twice the length and
    // one pass, instead of a counting pass first (the text is handed to
    // the parser and freed right after, so the spare room costs nothing).
    OwnedStr text(static_cast<char *>(Malloc(2 * latin1.size() + 1)));
    if (!text) return CTEL_ERR_NOMEM;
    char *p = text.get();
    for (char ch : latin1) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            if (c < 0x20 && !IsAllowedControl(c)) return CTEL_ERR_FORMAT;
            *p++ = static_cast<char>(c);
        } else {
            *p++ = static_cast<char>(0xC0 | c >> 6);
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *p = '\0';
    length = static_cast<std::size_t>(p - text.get());
    out = std::move(text);
    return 0;
}

int32_t Utf8ToLatin1Xml(std::string_view utf8, OwnedStr &out, std::size_t &length) noexcept {
    if (utf8.size() > SIZE_MAX / 4 - 1)
        return CTEL_ERR_NOMEM;  // the output is at most 3.5 times as long
    CountSink count;
    int32_t r = ToLatin1(utf8, count);
    if (r != 0) return r;
    auto *text = static_cast<char *>(Malloc(count.n + 1));
    if (text == nullptr) return CTEL_ERR_NOMEM;
    WriteSink write{text};
    ToLatin1(utf8, write);
    *write.p = '\0';
    out.reset(text);
    length = count.n;
    return 0;
}

}  // namespace libctel
