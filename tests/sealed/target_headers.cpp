// Headers a target compile must find among the target's own files.
#include <cstdio>
#ifdef CTEL_PROBE_PHONEBOOK
#include <mxml.h>
#include <sqlite3.h>
#endif
