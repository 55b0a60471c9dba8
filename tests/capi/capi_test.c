/* A C99 program against the public header alone: compiles as C, links the
 * shared library, and checks a few calls that need no daemon. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ctel.h>

/* ctel.h stands on its own: neither Mini-XML nor the platform headers. */
#if defined(_mxml_h_) || defined(MSGIO_H) || defined(DATASTRUCT_H)
#error "ctel.h includes a header it should not need"
#endif

static int failures = 0;
#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) {                                                 \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                \
        }                                                              \
    } while (0)

static int on_closed(void *context, ctel_Client *client, int32_t a, int32_t b) {
    (void)context;
    (void)client;
    (void)a;
    (void)b;
    return 0;
}

int main(void) {
    ctel_Handlers handlers;
    ctel_Client *client = NULL;
    int32_t handle = 0;
    char *name = NULL;
    ctel_CallTime a, b;
    int32_t r;
    static const char version[] = CTEL_VERSION;

    memset(&handlers, 0, sizeof handlers);
    handlers.OnClosed = on_closed;
    CHECK(sizeof handlers == 39 * sizeof(void (*)(void)));
    CHECK(strlen(version) >= 5 && strchr(version, '.') != NULL);

    /* No daemon listens in this root: the transport's error comes back and
     * the outputs stay untouched. */
    r = ctel_Connect2(&client, &handle, 0x105, NULL, &handlers);
    CHECK(r < 0);
    CHECK(client == NULL && handle == 0);

    CHECK(ctel_AllocName(&name, "0123456789012345678901234567890123456789012345678901234567890") ==
          0);
    CHECK(name != NULL && strlen(name) == 50);
    free(name);

    memset(&a, 0, sizeof a);
    memset(&b, 0, sizeof b);
    a.month = 3;
    b.month = 12;
    CHECK(ctel_CallTimeCmp(&a, &b, CTEL_TIME_YEAR | CTEL_TIME_MONTH) == -9);
    CHECK(ctel_CallTimeCmp(&a, &b, 0) == 0);

    ctel_FreeCallInfo(NULL);
    ctel_FreeUserArray(NULL);
    ctel_FreeMSNArray(NULL);
    ctel_FreeMailAccount(NULL);
    ctel_FreeRSSConfig(NULL);

    if (failures == 0) printf("capi: ok\n");
    return failures == 0 ? 0 : 1;
}
