/* poll_loop.c - the library inside the application's own poll() loop.
 *
 * An application with a loop of its own does not use a socket list: it
 * connects with ctel_Connect2, which hands back the connection's transport
 * handle, watches the handle's descriptor next to its own ones, and lets
 * the transport service the connection when it is ready. Here the
 * application's own descriptor is a timer (a stand-in for whatever else it
 * waits for). The program reads the daemon's call lists: how many entries
 * each has, and the entries of the missed-calls list.
 *
 * msgio_GetFd, msgio_WaitEvents, msgio_Pending and msgio_Service are calls
 * of this repository's stand-in for the device's message-socket library
 * (src/platform/msgio.h); a device build links the device's library, whose
 * way of handing out the descriptor may differ.
 *
 *   poll_loop
 */
#define _POSIX_C_SOURCE 200809L /* timers and poll() under -std=c99 */

#include <poll.h>
#include <stdio.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <ctel.h>
#include <msgio.h>

enum { kMissed = 1, kLists = 3, kTimeoutTicks = 10 };

struct app {
    ctel_Client *client;
    int listsSeen;     /* OnListInfo answers so far */
    int entriesWanted; /* entries of the missed-calls list still to come */
    int done;
    int failed;
};

static int on_register(void *context, uint16_t userId, uint16_t code) {
    struct app *app = context;
    if (code != 0) {
        fprintf(stderr, "telmux refused user %u (code %u)\n", userId, code);
        app->failed = 1;
        return 0;
    }
    for (int list = 0; list < kLists; ++list)
        if (ctel_List_InfoReq(app->client, list, 0, 0) < 0) app->failed = 1;
    return 0;
}

static int on_list_info(void *context, int notice, int listIndex, uint16_t entryCount,
                        uint8_t info) {
    struct app *app = context;
    if (notice) return 0; /* a change announced to every client: not ours */
    printf("list %d: %u entries (%u)\n", listIndex, entryCount, info);
    if (listIndex == kMissed) {
        app->entriesWanted = entryCount;
        for (uint16_t i = 0; i < entryCount; ++i)
            if (ctel_List_EntryReq(app->client, kMissed, i) < 0) app->failed = 1;
    }
    if (++app->listsSeen == kLists && app->entriesWanted == 0) app->done = 1;
    return 0;
}

/* The texts and the time are the library's: this returns 0. */
static int on_list_entry(void *context, int listIndex, uint16_t entryIndex, char *number,
                         char *name, char *ownNumber, ctel_CallTime *time, uint8_t flags,
                         uint32_t value) {
    struct app *app = context;
    (void)listIndex;
    (void)ownNumber;
    (void)value;
    printf("missed %u: %s%s%s, %02u.%02u.%04u %02u:%02u%s\n", entryIndex,
           number != NULL ? number : "?", name != NULL ? " " : "", name != NULL ? name : "",
           time->day, time->month, time->year, time->hour, time->minute,
           flags == 0 ? " (new)" : "");
    if (--app->entriesWanted == 0 && app->listsSeen == kLists) app->done = 1;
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

int main(void) {
    struct app app = {NULL, 0, 0, 0, 0};
    static ctel_Handlers handlers;
    handlers.OnRegister = on_register;
    handlers.OnListInfo = on_list_info;
    handlers.OnListEntry = on_list_entry;
    handlers.OnClosed = on_closed;

    msgio_Handle handle;
    if (ctel_Connect2(&app.client, &handle, /*appId*/ 1, &app, &handlers) < 0) {
        fprintf(stderr, "cannot reach telmux\n");
        return 1;
    }

    /* The application's own descriptor: a timer ticking every 500 ms. */
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const struct itimerspec every = {{0, 500000000}, {0, 500000000}};
    if (timer < 0 || timerfd_settime(timer, 0, &every, NULL) < 0) return 1;
    int ticks = 0;

    if (ctel_RegisterReq(app.client, /*userId*/ 1, /*endpoint*/ 1) < 0) app.failed = 1;
    while (app.client != NULL && !app.done && !app.failed) {
        /* Frames the transport has already read from the socket make the
         * descriptor no more readable: serve them before waiting. (A read
         * pass normally takes them all; one ended by a bad frame leaves the
         * rest for the next.) */
        if (msgio_Pending(handle) > 0) {
            msgio_Service(handle);
            continue;
        }
        /* POLLIN always, POLLOUT while requests wait to be written: ask
         * again each round. With epoll, update the registration the same
         * way (EPOLL_CTL_MOD) when the answer changes. */
        struct pollfd fds[2] = {
            {msgio_GetFd(handle), (short)msgio_WaitEvents(handle), 0},
            {timer, POLLIN, 0},
        };
        if (poll(fds, 2, -1) < 0) continue;             /* EINTR */
        if (fds[0].revents != 0) msgio_Service(handle); /* handlers run inside */
        if (fds[1].revents & POLLIN) {
            uint64_t expired;
            if (read(timer, &expired, sizeof expired) == sizeof expired) ticks += (int)expired;
            if (ticks >= kTimeoutTicks) {
                fprintf(stderr, "no answer from telmux\n");
                app.failed = 1;
            }
        }
    }

    close(timer);
    if (app.client != NULL) ctel_Close(app.client);
    return app.failed ? 1 : 0;
}
