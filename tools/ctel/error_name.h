// The names of the result codes of ctel and its transport, for the CLI's
// output and the tests' handler lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "ctel.h"
#include "msgio.h"

namespace cli {

// "CTEL_ERR_FORMAT", "MSGIO_ERR_CONNECT", or the number in hex.
inline std::string ErrorName(int32_t code) {
    switch (code) {
        case CTEL_ERR_FAILED: return "CTEL_ERR_FAILED";
        case CTEL_ERR_NOMEM: return "CTEL_ERR_NOMEM";
        case CTEL_ERR_05: return "CTEL_ERR_05";
        case CTEL_ERR_06: return "CTEL_ERR_06";
        case CTEL_ERR_INVALID: return "CTEL_ERR_INVALID";
        case CTEL_ERR_SHORT: return "CTEL_ERR_SHORT";
        case CTEL_ERR_TOOBIG: return "CTEL_ERR_TOOBIG";
        case CTEL_ERR_0A: return "CTEL_ERR_0A";
        case CTEL_ERR_0C: return "CTEL_ERR_0C";
        case CTEL_ERR_FORMAT: return "CTEL_ERR_FORMAT";
        case CTEL_ERR_NOTFOUND: return "CTEL_ERR_NOTFOUND";
        case MSGIO_ERR_FAILED: return "MSGIO_ERR_FAILED";
        case MSGIO_ERR_NOMEM: return "MSGIO_ERR_NOMEM";
        case MSGIO_ERR_CONNECT: return "MSGIO_ERR_CONNECT";
        case MSGIO_ERR_BADHANDLE: return "MSGIO_ERR_BADHANDLE";
        case MSGIO_ERR_CLOSED: return "MSGIO_ERR_CLOSED";
        case MSGIO_ERR_QUEUEFULL: return "MSGIO_ERR_QUEUEFULL";
        case MSGIO_ERR_INVALID: return "MSGIO_ERR_INVALID";
        default: break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(code));
    return buf;
}

}  // namespace cli
