// ZtNetCtrl: variables, tag requests and images between a controller and its terminals.
// Every function may be called from any thread, also from inside a callback of the same module,
// except zt_netctrl_Disconnect with a NULL peer. A handle is the module made by zt_netctrl_Connect
// or zt_netctrl_TermConnect; a NULL handle gets each function's fixed result and no effect.
#pragma once

#if defined(_WIN32)
#define ZT_NETCTRL_API __declspec(dllexport)
#else
#define ZT_NETCTRL_API __attribute__((visibility("default")))
#endif

// The engine's variable value: 16 bytes that travel and are stored unchanged.
#ifndef ZT_VAR_DEFINED
#define ZT_VAR_DEFINED
typedef struct tagZT_VAR {
    unsigned char bytes[16];
} ZT_VAR;
static_assert(sizeof(tagZT_VAR) == 16);
#endif

// Callbacks. The first argument is the user pointer registered with the function, h the module and
// peer the sender ("a.b.c.d" or "a.b.c.d/N"). Pointers are valid during the call only.
typedef void (*ZT_NETCTRL_ONVAR)(void* user, void* h, const char* peer, const int* ids,
                                 const tagZT_VAR* values, int count);
// record: the 80-byte request record, its NUL-terminated tag first; value: the record's number.
// Runs with the module's data lock held: it must not wait for another thread of the module.
typedef void (*ZT_NETCTRL_ONRQST)(void* user, void* h, const char* peer, const char* record, int value);
// Registered and kept; no received message calls it.
typedef void (*ZT_NETCTRL_ONSTR)(void* user, void* h, const char* peer, int id, const char* text);
// The decoded picture as a bottom-up DIB: pixels is the lowest-addressed (last) row, each row padded
// to a multiple of 4 bytes.
typedef void (*ZT_NETCTRL_ONIMAGE)(void* user, void* h, const char* peer, void* pixels, int width, int height,
                                   int bpp);
typedef void (*ZT_NETCTRL_ONIMAGEPACK)(void* user, void* h, const char* peer, const void* bytes, int length,
                                       const void* extra, int extraLength);

// Modules and peers. A peer is a dotted IPv4 address, optionally followed by "/N", the peer's
// instance number.
ZT_NETCTRL_API void* zt_netctrl_Connect(void* h, const char* peer, int termTcpPort, int ctrlTcpPort,
                                        int ctrlUdpPort);
ZT_NETCTRL_API void* zt_netctrl_TermConnect(void* h, const char* peer, int termTcpPort, int ctrlTcpPort,
                                            int ctrlUdpPort);
ZT_NETCTRL_API int zt_netctrl_Disconnect(void* h, const char* peer);
ZT_NETCTRL_API int zt_netctrl_SetExtVer(void* h, int v);
ZT_NETCTRL_API int zt_netctrl_GetExtVer(void* h);

// Tags: a leading "zt_var_" and then a leading "ZT_VAR_" are dropped before use.
ZT_NETCTRL_API int zt_netctrl_AddTag(void* h, int id, const char* tag);
ZT_NETCTRL_API int zt_netctrl_Tag2Id(void* h, const char* tag);
// The text stays the module's, valid until the id is registered again or the module goes.
ZT_NETCTRL_API const char* zt_netctrl_Id2Tag(void* h, int id);

// Sending: the number of failed sends; -1 when no registered peer was selected.
ZT_NETCTRL_API int zt_netctrl_PutVar(void* h, const char* peer, const int* ids, const tagZT_VAR* values,
                                     int n);
ZT_NETCTRL_API int zt_netctrl_PutStr(void* h, const char* peer, const int* ids, const char** texts, int n);
ZT_NETCTRL_API int zt_netctrl_RqstTag(void* h, const char* tag, int value);
ZT_NETCTRL_API int zt_netctrl_PutImage(void* h, void* data, int len, void* extra, int extraLen);
ZT_NETCTRL_API int zt_netctrl_Test(void* h);

// Reading: peer NULL reads the last value or image from any peer. Ticks are GetTickCount values.
ZT_NETCTRL_API int zt_netctrl_GetVar(void* h, const char* peer, int id, tagZT_VAR* out, unsigned long* tick);
ZT_NETCTRL_API int zt_netctrl_GetStr(void* h, const char* peer, int id, char* buf, int bufLen,
                                     unsigned long* tick);
ZT_NETCTRL_API int zt_netctrl_GetState(void* h, const char* peer, double* a, double* b, unsigned long* tick);
// Movable global blocks that the caller frees with GlobalFree.
ZT_NETCTRL_API void* zt_netctrl_GetImage(void* h, const char* peer, int* width, int* height, int* bpp,
                                         unsigned long* tick);
ZT_NETCTRL_API void* zt_netctrl_GetImagePack(void* h, const char* peer, unsigned long* tick);
ZT_NETCTRL_API int zt_netctrl_GetTimes(void* h, unsigned long* lastReceive, unsigned long* lastSend);
ZT_NETCTRL_API int zt_netctrl_GetVarInfo(int, char*, int, int*, tagZT_VAR*, tagZT_VAR*);

// Callbacks: fn NULL switches the callback off.
ZT_NETCTRL_API int zt_netctrl_SetCallbackOnVar(void* h, void* fn, void* user);
ZT_NETCTRL_API int zt_netctrl_SetCallbackOnRqst(void* h, void* fn, void* user);
ZT_NETCTRL_API int zt_netctrl_SetCallbackOnStr(void* h, void* fn, void* user);
ZT_NETCTRL_API int zt_netctrl_SetCallbackOnImage(void* h, void* fn, void* user);
ZT_NETCTRL_API int zt_netctrl_SetCallbackOnImagePack(void* h, void* fn, void* user);
