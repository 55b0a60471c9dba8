// Inside the phone-book store (not installed): what it reads out of an
// entry text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pbstore {

// The category of an entry text (see Categories in pbstore.h).
struct Category {
    char *bytes;         // heap block (libctel::Malloc) or null: no category
    std::size_t length;  // bytes in use; bytes holds one more for a NUL
};

// Checks the text's root start tag and takes its category out of it.
// Returns PB_OK, PB_ERR_TEXT or PB_ERR_NOMEM; on success the caller frees
// category->bytes with std::free.
uint32_t ReadEntryCategory(const char *text, std::size_t length, Category *category) noexcept;

}  // namespace pbstore
