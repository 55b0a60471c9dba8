// Placeholder until the transport lands.
#include "msgio.h"
extern "C" {
// Every call fails at once and leaves its arguments alone: connecting gives MSGIO_ERR_CONNECT, a
// buffer request null, the rest MSGIO_ERR_BADHANDLE. No handle is ever stored and neither callback
// runs.
int32_t msgio_ConnectLocal(const char *, int32_t, msgio_Handle *, void *, msgio_ReadCallback, msgio_CloseCallback) { return MSGIO_ERR_CONNECT; }
int32_t msgio_Close(msgio_Handle) { return MSGIO_ERR_BADHANDLE; }
DataStruct *msgio_AllocData(msgio_Handle, uint32_t) { return nullptr; }
int32_t msgio_SendData(msgio_Handle, DataStruct *) { return MSGIO_ERR_BADHANDLE; }
int32_t msgio_RecvEx(msgio_Handle, int32_t, uint8_t *, int32_t *) { return MSGIO_ERR_BADHANDLE; }
int32_t msgio_RecvExData(msgio_Handle, int32_t, DataStruct *) { return MSGIO_ERR_BADHANDLE; }
int32_t msgio_SocketList_Add(msgio_SocketList *, msgio_Handle) { return MSGIO_ERR_BADHANDLE; }
}
