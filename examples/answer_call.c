/* answer_call.c - watch the calls and answer an incoming call.
 *
 * Registers, then prints what the daemon reports about calls: the state
 * of the client's two calls (OnCallInfo), progress (OnCallProgress), and
 * connect indications (OnConnectInd), the daemon's way of offering a call
 * to the application. The first call offered is answered with
 * ctel_ConnectResp; once the daemon has reported the call's progress
 * after that, the program ends (a real application would go on watching).
 *
 *   answer_call [USER-ID]
 *
 * With the simulator, ring once this prints "waiting for calls":
 *   telmuxd-sim ctl ring 5550142 Carla
 */
#include <stdio.h>
#include <stdlib.h>

#include <ctel.h>
#include <msgio.h>

struct app {
    ctel_Client *client;
    int answered; /* the connect response has gone out */
    int done;     /* and progress was reported after it */
    int failed;
};

static const char *text_or(const char *text, const char *none) {
    return text != NULL ? text : none;
}

static int on_register(void *context, uint16_t userId, uint16_t code) {
    struct app *app = context;
    if (code != 0) {
        fprintf(stderr, "telmux refused user %u (code %u)\n", userId, code);
        app->failed = 1;
        return 0;
    }
    printf("registered as user %u, waiting for calls\n", userId);
    fflush(stdout); /* tells whoever watches the output that we are ready */
    return 0;
}

/* The records and text are the library's unless this returns non-zero;
 * nothing here is kept, so it returns 0 and the library frees them. */
static int on_connect_ind(void *context, char *text, ctel_CallInfo *call1, ctel_CallInfo *call2,
                          uint8_t tail1, uint16_t tail2, uint8_t tail3) {
    struct app *app = context;
    (void)text;
    (void)call2;
    (void)tail1;
    (void)tail2;
    (void)tail3;
    printf("incoming call from %s (%s)\n", text_or(call1->shortText, "unknown number"),
           text_or(call1->longText, "no name"));
    if (app->answered) return 0; /* one call is enough for this program */
    /* Endpoint 0: the endpoint given at register. */
    if (ctel_ConnectResp(app->client, 0, 0, 0) < 0) {
        app->failed = 1;
        return 0;
    }
    printf("answered\n");
    app->answered = 1;
    return 0;
}

static int on_call_info(void *context, uint8_t byte0, uint8_t byte1, uint16_t code,
                        ctel_CallInfo *call1, ctel_CallInfo *call2, char *text) {
    const ctel_CallInfo *calls[2] = {call1, call2};
    (void)context;
    (void)byte0;
    (void)byte1;
    (void)code;
    for (int i = 0; i < 2; ++i) {
        if (calls[i]->callId == 0xff) continue; /* no call in this place */
        printf("call %u: state %d, %s\n", calls[i]->callId, (int)calls[i]->kind,
               text_or(calls[i]->shortText, "-"));
    }
    if (text != NULL) printf("calls: %s\n", text);
    return 0;
}

static int on_call_progress(void *context, uint8_t progress) {
    struct app *app = context;
    printf("progress %u\n", progress);
    if (app->answered) app->done = 1;
    return 0;
}

static int on_closed(void *context, ctel_Client *client, int32_t why, int32_t err) {
    struct app *app = context;
    (void)client;
    (void)err;
    if (!app->done) {
        fprintf(stderr, "telmux closed the connection (reason %d)\n", (int)why);
        app->failed = 1;
    }
    app->client = NULL;
    return 0;
}

int main(int argc, char **argv) {
    const uint16_t userId = (uint16_t)(argc > 1 ? atoi(argv[1]) : 1);
    struct app app = {NULL, 0, 0, 0};
    static ctel_Handlers handlers;
    handlers.OnRegister = on_register;
    handlers.OnConnectInd = on_connect_ind;
    handlers.OnCallInfo = on_call_info;
    handlers.OnCallProgress = on_call_progress;
    handlers.OnClosed = on_closed;

    msgio_SocketList *loop = msgio_SocketList_New();
    if (loop == NULL) return 1;
    if (ctel_Connect(&app.client, loop, /*appId*/ 1, &app, &handlers) < 0 ||
        ctel_RegisterReq(app.client, userId, /*endpoint*/ 1) < 0) {
        fprintf(stderr, "cannot reach telmux\n");
        msgio_SocketList_Free(loop); /* closes a connection still open */
        return 1;
    }

    /* Wait for as long as it takes: -1 is no timeout. */
    while (app.client != NULL && !app.done && !app.failed)
        if (msgio_SocketList_Run(loop, -1) < 0) app.failed = 1;

    if (app.client != NULL) ctel_Close(app.client);
    msgio_SocketList_Free(loop);
    return app.failed ? 1 : 0;
}
