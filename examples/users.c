/* users.c - register with telmux and list its users.
 *
 * The smallest complete ctel program: fill a handler table, connect to the
 * daemon through a socket list, send a request, and run the list's loop
 * until the answer has come. Every answer arrives in a handler; nothing
 * blocks except msgio_SocketList_Run, for at most its timeout.
 *
 *   users [USER-ID]      (default 1; run with TELMUX_ROOT set to reach the
 *                         simulator: see tools/telmuxd-sim/README.md)
 */
#include <stdio.h>
#include <stdlib.h>

#include <ctel.h>
#include <msgio.h>

/* The application's own state, reached from every handler through the
 * context pointer given at connect. */
struct app {
    ctel_Client *client; /* null once the connection has ended */
    int done;
    int status; /* exit status */
};

static int on_register(void *context, uint16_t userId, uint16_t code) {
    struct app *app = context;
    if (code != 0) {
        fprintf(stderr, "telmux refused user %u (code %u)\n", userId, code);
        app->status = 1;
        app->done = 1;
        return 0;
    }
    printf("registered as user %u\n", userId);
    /* A request sent from a handler goes out at once; its answer comes in a
     * later round of the loop. */
    if (ctel_UserListReq(app->client) < 0) {
        app->status = 1;
        app->done = 1;
    }
    return 0;
}

/* users belongs to the library unless this returns non-zero: returning 0
 * here lets the library free the array (and its names) after the call. */
static int on_user_list(void *context, uint16_t count, ctel_UserEntry *users) {
    struct app *app = context;
    printf("%u users\n", count);
    for (uint16_t i = 0; i < count; ++i)
        printf("  %u %s\n", users[i].id, users[i].name != NULL ? users[i].name : "(no name)");
    app->done = 1;
    return 0;
}

/* Errors in frames the daemon sent are reported here, never as results. */
static int on_error(void *context, int32_t code, const uint8_t *frame) {
    (void)frame;
    fprintf(stderr, "bad frame from telmux (error 0x%08x)\n", (unsigned)code);
    ((struct app *)context)->status = 1;
    return 0;
}

/* Runs once, whoever ends the connection; the client is gone afterwards. */
static int on_closed(void *context, ctel_Client *client, int32_t why, int32_t err) {
    struct app *app = context;
    (void)client;
    (void)err;
    if (!app->done) {
        fprintf(stderr, "telmux closed the connection (reason %d)\n", (int)why);
        app->status = 1;
    }
    app->client = NULL;
    app->done = 1;
    return 0;
}

int main(int argc, char **argv) {
    const uint16_t userId = (uint16_t)(argc > 1 ? atoi(argv[1]) : 1);
    struct app app = {NULL, 0, 0};

    /* Slots left null are not called; their frames are dropped. The table
     * must live as long as the connection. */
    static ctel_Handlers handlers;
    handlers.OnRegister = on_register;
    handlers.OnUserList = on_user_list;
    handlers.OnError = on_error;
    handlers.OnClosed = on_closed;

    msgio_SocketList *loop = msgio_SocketList_New();
    if (loop == NULL) return 1;
    int32_t r = ctel_Connect(&app.client, loop, /*appId*/ 1, &app, &handlers);
    if (r < 0) {
        fprintf(stderr, "cannot reach telmux (error %d)\n", (int)r);
        msgio_SocketList_Free(loop);
        return 1;
    }

    /* Registering also tells the client its user and endpoint, which later
     * requests take as defaults. */
    r = ctel_RegisterReq(app.client, userId, /*endpoint*/ 1);
    while (r >= 0 && !app.done) {
        r = msgio_SocketList_Run(loop, 5000); /* handlers run inside */
        if (r == 0) {
            fprintf(stderr, "no answer from telmux\n");
            app.status = 1;
            break;
        }
    }
    if (r < 0) app.status = 1;

    if (app.client != NULL) ctel_Close(app.client); /* on_closed runs inside */
    msgio_SocketList_Free(loop);
    return app.status;
}
