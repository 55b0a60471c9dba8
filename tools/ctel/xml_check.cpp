#include "xml_check.h"

#include <expat.h>
#include <strings.h>

#include <climits>
#include <memory>

namespace cli {

namespace {

struct ParserFree {
    void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

struct Check {
    XML_Parser parser;
    XmlCheck result;
    unsigned depth = 0;
};

void OnStart(void *data, const XML_Char *, const XML_Char **) {
    auto *c = static_cast<Check *>(data);
    if (c->depth++ == 0)
        c->result.begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(c->parser));
}

void OnEnd(void *data, const XML_Char *) {
    auto *c = static_cast<Check *>(data);
    if (--c->depth == 0)
        c->result.end = static_cast<std::size_t>(XML_GetCurrentByteIndex(c->parser) +
                                                 XML_GetCurrentByteCount(c->parser));
}

// A declared encoding other than UTF-8 would be decoded by expat but then
// stored as if it were UTF-8: refused.
void OnDeclaration(void *data, const XML_Char *, const XML_Char *encoding, int) {
    auto *c = static_cast<Check *>(data);
    if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) {
        c->result.fault = "line " + std::to_string(XML_GetCurrentLineNumber(c->parser)) +
                          ", column " + std::to_string(XML_GetCurrentColumnNumber(c->parser) + 1) +
                          ": the encoding is declared as " + encoding + "; only UTF-8 is taken";
        XML_StopParser(c->parser, XML_FALSE);
    }
}

}  // namespace

XmlCheck CheckXml(std::string_view text) {
    if (text.size() > INT_MAX) return {"too large for an entry"};
    // Told UTF-8, expat reads the bytes as UTF-8 whatever the file declares.
    std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
    if (!parser) return {"out of memory"};
    Check c{parser.get(), {}};
    XML_SetUserData(parser.get(), &c);
    XML_SetXmlDeclHandler(parser.get(), OnDeclaration);
    XML_SetElementHandler(parser.get(), OnStart, OnEnd);
    const XML_Status status =
        XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (!c.result.fault.empty() || status == XML_STATUS_OK) return c.result;
    return {"line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
            std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1) + ": " +
            XML_ErrorString(XML_GetErrorCode(parser.get()))};
}

}  // namespace cli
