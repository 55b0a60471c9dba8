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

// "line 1, column 22": where the parser is, for a fault.
std::string Where(XML_Parser p) {
    return "line " + std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
           std::to_string(XML_GetCurrentColumnNumber(p) + 1);
}

// The store keeps the element as it is written, without the DTD: what the
// DTD adds to it would be lost, so the file is refused instead.
void Lost(Check *c, const std::string &what) {
    c->result.fault = Where(c->parser) + ": " + what + ", which the stored entry would not have";
    c->result.lost = true;
    XML_StopParser(c->parser, XML_FALSE);
}

void OnStart(void *data, const XML_Char *name, const XML_Char **atts) {
    auto *c = static_cast<Check *>(data);
    if (c->depth++ == 0)
        c->result.begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(c->parser));
    // The attributes past the specified ones are the DTD's defaults.
    const XML_Char **defaulted = atts + XML_GetSpecifiedAttributeCount(c->parser);
    if (*defaulted != nullptr)
        Lost(c, std::string("the DTD gives <") + name + "> the attribute " + defaulted[0] + "=\"" +
                    defaulted[1] + "\" by default");
}

void OnEntityDecl(void *data, const XML_Char *name, int parameter, const XML_Char *, int,
                  const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
    Lost(static_cast<Check *>(data), std::string("the DTD declares the ") +
                                         (parameter ? "parameter " : "") + "entity '" + name + "'");
}

// A reference to an entity that an external DTD may declare: expat reads
// none, nor does Mini-XML.
void OnSkippedEntity(void *data, const XML_Char *name, int) {
    Lost(static_cast<Check *>(data),
         std::string("the entity '") + name + "' is declared outside the file");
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
        c->result.fault = Where(c->parser) + ": the encoding is declared as " + encoding +
                          "; only UTF-8 is taken";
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
    XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
    XML_SetSkippedEntityHandler(parser.get(), OnSkippedEntity);
    const XML_Status status =
        XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (!c.result.fault.empty() || status == XML_STATUS_OK) return c.result;
    return {Where(parser.get()) + ": " + XML_ErrorString(XML_GetErrorCode(parser.get()))};
}

}  // namespace cli
