// The store's reading of entry texts: the root start tag and its category.
// Only that much of the XML is read; the rest is the writer's concern.
#include <cstring>
#include <string_view>

#include "common/alloc.h"
#include "pbstore.h"
#include "pbstore_internal.h"

namespace pbstore {
namespace {

constexpr std::string_view kCategory = "category";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A reader over the text that never looks past its end.
struct Reader {
    std::string_view s;
    std::size_t at = 0;

    bool AtEnd() const { return at >= s.size(); }
    char Peek() const { return AtEnd() ? '\0' : s[at]; }
    bool StartsWith(std::string_view p) const { return s.substr(at).starts_with(p); }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(s[at])) ++at;
    }
    // Moves past the next `end`; false when there is none.
    bool SkipPast(std::string_view end) {
        std::size_t found = s.find(end, at);
        if (found == std::string_view::npos) return false;
        at = found + end.size();
        return true;
    }
};

// Skips white space, processing instructions, comments and declarations in
// front of the root element. A declaration's internal subset [...] may hold
// '>' of its own.
bool SkipProlog(Reader &r) {
    for (;;) {
        r.SkipSpace();
        if (r.StartsWith("<?")) {
            if (!r.SkipPast("?>")) return false;
        } else if (r.StartsWith("<!--")) {
            if (!r.SkipPast("-->")) return false;
        } else if (r.StartsWith("<!")) {
            int depth = 0;
            for (r.at += 2;; ++r.at) {
                if (r.AtEnd()) return false;
                char c = r.s[r.at];
                if (c == '[') ++depth;
                if (c == ']' && depth > 0) --depth;
                if (c == '>' && depth == 0) break;
            }
            ++r.at;
        } else {
            return true;
        }
    }
}

// The value of one numeric character reference body ("#228", "#xE4"), or
// -1 when it is not one or lies above 0xFF.
int CharReference(std::string_view body) {
    if (body.size() < 2 || body[0] != '#') return -1;
    bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 6) return -1;
    int value = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return -1;
        value = value * (hex ? 16 : 10) + d;
    }
    return value >= 1 && value <= 0xFF ? value : -1;
}

// Decodes an attribute value into out (at least value.size() bytes);
// returns the decoded length.
std::size_t DecodeValue(std::string_view value, char *out) {
    static constexpr struct {
        std::string_view name;
        char c;
    } kEntities[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::size_t n = 0;
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] == '&') {
            std::size_t semi = value.find(';', i + 1);
            if (semi != std::string_view::npos) {
                std::string_view body = value.substr(i + 1, semi - i - 1);
                int c = CharReference(body);
                for (const auto &e : kEntities)
                    if (body == e.name) c = static_cast<unsigned char>(e.c);
                if (c >= 0) {
                    out[n++] = static_cast<char>(c);
                    i = semi + 1;
                    continue;
                }
            }
        }
        out[n++] = value[i++];
    }
    return n;
}

}  // namespace

uint32_t ReadEntryCategory(const char *text, std::size_t length, Category *category) noexcept {
    category->bytes = nullptr;
    category->length = 0;
    Reader r{std::string_view(text, length)};
    if (!SkipProlog(r) || r.Peek() != '<') return PB_ERR_TEXT;
    ++r.at;
    std::size_t nameStart = r.at;
    while (!r.AtEnd() && !IsSpace(r.Peek()) && r.Peek() != '/' && r.Peek() != '>') ++r.at;
    if (r.at == nameStart || r.s[nameStart] == '!' || r.s[nameStart] == '?') return PB_ERR_TEXT;

    bool found = false;
    std::string_view value;
    for (;;) {
        r.SkipSpace();
        if (r.AtEnd()) return PB_ERR_TEXT;
        if (r.Peek() == '>' || r.StartsWith("/>")) break;
        std::size_t attrStart = r.at;
        while (!r.AtEnd() && !IsSpace(r.Peek()) && r.Peek() != '=' && r.Peek() != '/' &&
               r.Peek() != '>')
            ++r.at;
        std::string_view attr = r.s.substr(attrStart, r.at - attrStart);
        if (attr.empty()) return PB_ERR_TEXT;  // a stray '=' or '/'
        r.SkipSpace();
        if (r.Peek() != '=') continue;  // an attribute without a value
        ++r.at;
        r.SkipSpace();
        char quote = r.Peek();
        if (quote != '"' && quote != '\'') return PB_ERR_TEXT;
        std::size_t valueStart = ++r.at;
        std::size_t end = r.s.find(quote, valueStart);
        if (end == std::string_view::npos) return PB_ERR_TEXT;
        std::string_view v = r.s.substr(valueStart, end - valueStart);
        if (v.find('<') != std::string_view::npos) return PB_ERR_TEXT;
        r.at = end + 1;
        if (!found && attr == kCategory) {
            found = true;
            value = v;
        }
    }
    if (!found) return PB_OK;

    auto *bytes = static_cast<char *>(libctel::Malloc(value.size() + 1));
    if (bytes == nullptr) return PB_ERR_NOMEM;
    category->length = DecodeValue(value, bytes);
    bytes[category->length] = '\0';
    category->bytes = bytes;
    return PB_OK;
}

}  // namespace pbstore
