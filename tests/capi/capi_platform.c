/* ctel.h next to the headers whose types it names by struct tag only,
 * before and after them, under C99: nothing clashes, and each tag is the
 * type the other header names (an initialisation below would not compile
 * otherwise). Compiled only. */
#include <mxml.h>

#include <ctel.h>
#include "datastruct.h"
#include "msgio.h"

static int on_voice(void *context, DataStruct *data) {
    (void)context;
    (void)data;
    return 0;
}

int32_t (*const capi_connect2)(ctel_Client **, msgio_Handle *, uint32_t, void *,
                               const ctel_Handlers *) = ctel_Connect2;
int32_t (*const capi_connect)(ctel_Client **, msgio_SocketList *, uint32_t, void *,
                              const ctel_Handlers *) = ctel_Connect;
int32_t (*const capi_user_data)(ctel_Client *, const DataStruct *) = ctel_UserUserDataReq;
int32_t (*const capi_entry)(uint16_t, uint16_t, mxml_node_t **, int32_t) = ctel_Book_EntryReq;
int32_t (*const capi_write)(uint16_t, uint16_t *, mxml_node_t *, int32_t) = ctel_Book_WriteReq;
int32_t (*const capi_list_write)(ctel_Client *, int32_t, uint16_t,
                                 mxml_node_t *) = ctel_List_WriteReq;

void capi_set_voice(ctel_Handlers *handlers);
void capi_set_voice(ctel_Handlers *handlers) {
    handlers->OnVoiceData = on_voice;
    handlers->OnUserUserData = on_voice;
}
