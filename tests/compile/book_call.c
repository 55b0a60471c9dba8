/* A program of the phone book, built once per CASE, as C99 and as C++20
 * (through ctel.hpp). Case 0 uses no phone-book function and compiles
 * everywhere; case 1 calls ctel_Book_EntryReq, which compiles only against
 * a copy with the phone book. */
#if defined(__cplusplus)
#include <ctel.hpp>
#else
#include <ctel.h>
#endif
#include <stddef.h>

#if !CTEL_HAS_PHONEBOOK && defined(_mxml_h_)
#error "mxml.h is included without the phone book"
#endif

int book_call(void);

int book_call(void) {
#if CASE == 0
    return ctel_GetContext(NULL) == NULL ? 0 : 1;
#else
    struct _mxml_node_s *tree = NULL;
    return ctel_Book_EntryReq(0, 0, &tree, 0);
#endif
}
