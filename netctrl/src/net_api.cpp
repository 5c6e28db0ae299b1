// The exported functions: a flat interface over the module handle.
#include "ZTNetModule.h"

#include "shared/fastcopy.h"

#include <algorithm>

#include <cstring>

namespace {

// Turns flat calls on an opaque handle into calls on a CZTNetModule, so callers need no C++ types.
// A handle comes from one of the two connect calls and stays valid until a disconnect without a
// peer deletes the module. Sending calls pass straight through, while reading calls copy the
// latest stored value or image out to the caller. Return codes differ between functions, so check
// each one before relying on zero as success.
CZTNetModule* Module(void* h) {
    return static_cast<CZTNetModule*>(h);
}

// A movable, zero-filled global block holding a copy of the bytes; NULL when it cannot be had.
HGLOBAL CopyToGlobal(const void* bytes, size_t length) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    FastCopy(p, bytes, length);
    GlobalUnlock(block);
    return block;
}

int SetCallback(void* h, NET_CALLBACK which, void* fn, void* user) {
    if (!h) return 1;
    Module(h)->SetCallback(which, fn, user);
    return 0;
}

} // namespace

// The ports matter only when a null handle makes a new module; with an existing handle the call
// just adds a peer.
void* zt_netctrl_Connect(void* h, const char* peer, int termTcpPort, int ctrlTcpPort, int ctrlUdpPort) {
    CZTNetModule* m = Module(h);
    if (!m) m = new CZTNetModule(ctrlTcpPort, ctrlUdpPort, termTcpPort, true);
    if (peer) m->AddPeer(peer);
    return m;
}

void* zt_netctrl_TermConnect(void* h, const char* peer, int termTcpPort, int ctrlTcpPort, int ctrlUdpPort) {
    if (h || !peer) return nullptr;
    auto* m = new CZTNetModule(ctrlTcpPort, ctrlUdpPort, termTcpPort, false);
    m->AddPeer(peer);
    return m;
}

// A null peer destroys the whole module, and the handle must not be used again; otherwise just
// that peer is removed.
int zt_netctrl_Disconnect(void* h, const char* peer) {
    if (!h) return 1;
    if (!peer) {
        delete Module(h);
        return 0;
    }
    return Module(h)->RemovePeer(peer);
}

int zt_netctrl_SetExtVer(void* h, int v) {
    if (!h) return 1;
    Module(h)->SetInstance(v);
    return 0;
}

int zt_netctrl_GetExtVer(void* h) {
    return h ? Module(h)->GetInstance() : 0;
}

int zt_netctrl_AddTag(void* h, int id, const char* tag) {
    if (!h || !tag) return 0;
    Module(h)->AddTag(id, tag);
    return 1;
}

int zt_netctrl_Tag2Id(void* h, const char* tag) {
    return h && tag ? Module(h)->Tag2Id(tag) : -1;
}

const char* zt_netctrl_Id2Tag(void* h, int id) {
    return h ? Module(h)->Id2Tag(id) : nullptr;
}

// Ids without a tag are skipped, and 0 comes back if no record remains. Otherwise the result is -1
// when no peer matches, or the number of failed deliveries: one unreachable peer out of three
// gives 1.
int zt_netctrl_PutVar(void* h, const char* peer, const int* ids, const tagZT_VAR* values, int n) {
    return h ? Module(h)->SendVars(peer, ids, values, n, false) : 1;
}

int zt_netctrl_PutStr(void* h, const char* peer, const int* ids, const char** texts, int n) {
    return h ? Module(h)->SendStrs(peer, ids, texts, n) : 1;
}

int zt_netctrl_RqstTag(void* h, const char* tag, int value) {
    return h ? Module(h)->SendRequest(tag, value) : 0;
}

// On a controller, valid arguments return 0 without anything being sent. Extra data over the size
// limit is left out, but the image still goes.
int zt_netctrl_PutImage(void* h, void* data, int len, void* extra, int extraLen) {
    return h ? Module(h)->SendImage(data, len, extra, extraLen) : 1;
}

int zt_netctrl_Test(void* h) {
    return h ? Module(h)->Test() : 0;
}

int zt_netctrl_GetVar(void* h, const char* peer, int id, tagZT_VAR* out, unsigned long* tick) {
    tagNET_VALUE v;
    if (!h || !Module(h)->ReadValue(peer, id, &v)) return 1;
    if (out) *out = v.value;
    if (tick) *tick = v.tick;
    return 0;
}

int zt_netctrl_GetStr(void* h, const char* peer, int id, char* buf, int bufLen, unsigned long* tick) {
    tagNET_VALUE v;
    if (!h || !Module(h)->ReadValue(peer, id, &v)) return 1;
    if (buf && bufLen > 0) {
        // One byte is kept for the terminator: with bufLen 4, a 10-byte text is cut to 3 bytes and
        // the NUL lands in buf[3].
        const size_t n = std::min(v.text.size(), static_cast<size_t>(bufLen - 1));
        std::memcpy(buf, v.text.data(), n);
        buf[n] = '\0';
    }
    if (tick) *tick = v.tick;
    return 0;
}

int zt_netctrl_GetState(void* h, const char* peer, double* a, double* b, unsigned long* tick) {
    // The state is the variable registered under the empty tag, its first 4 bytes a float.
    auto read = [&](double* target) {
        const int id = h ? Module(h)->Tag2Id("") : -1;
        tagNET_VALUE v;
        if (id < 0 || !Module(h)->ReadValue(peer, id, &v)) return false;
        float f;
        std::memcpy(&f, v.value.bytes, sizeof f);
        if (tick) *tick = v.tick;
        *target = f;
        return true;
    };
    // Both targets get the same variable through separate reads, so a message arriving in between
    // can make them differ. A missing variable gives 1 when b is asked for, but 2 when only a is
    // and no id is registered.
    if (b && !read(b)) return 1;
    if (!a) return 0;
    if (!h || Module(h)->Tag2Id("") < 0) return 2;
    return read(a) ? 0 : 1;
}

void* zt_netctrl_GetImage(void* h, const char* peer, int* width, int* height, int* bpp, unsigned long* tick) {
    CZTNetModule::IMAGE_BYTES bytes;
    DWORD received = 0;
    // Decoded outside the data lock: a large picture must not stall the receivers.
    if (!h || !Module(h)->ReadImage(peer, &bytes, &received)) return nullptr;
    tagNET_DIB dib;
    if (!DecodeImage(bytes->data(), bytes->size(), &dib)) return nullptr;
    // The pixels belong to the decoded image held by dib, so they must be copied before it goes
    // out of scope. The caller owns the returned block and has to free it.
    HGLOBAL block = CopyToGlobal(dib.pixels, dib.bytes);
    if (!block) return nullptr;
    if (width) *width = dib.width;
    if (height) *height = dib.height;
    if (bpp) *bpp = dib.bpp;
    if (tick) *tick = received;
    return block;
}

void* zt_netctrl_GetImagePack(void* h, const char* peer, unsigned long* tick) {
    CZTNetModule::IMAGE_BYTES bytes;
    DWORD received = 0;
    // Size and bytes belong to one stored image, which a newer one replaces without changing it.
    if (!h || !Module(h)->ReadImage(peer, &bytes, &received)) return nullptr;
    HGLOBAL block = CopyToGlobal(bytes->data(), bytes->size());
    if (block && tick) *tick = received;
    return block;
}

int zt_netctrl_GetTimes(void* h, unsigned long* lastReceive, unsigned long* lastSend) {
    if (!h) return 1;
    if (lastReceive) *lastReceive = Module(h)->LastReceive();
    if (lastSend) *lastSend = Module(h)->LastSend();
    return 0;
}

int zt_netctrl_GetVarInfo(int, char*, int, int*, tagZT_VAR*, tagZT_VAR*) {
    return 1;
}

int zt_netctrl_SetCallbackOnVar(void* h, void* fn, void* user) {
    return SetCallback(h, CB_VAR, fn, user);
}
// Requests runs this callback while holding m_dataLock, so a slow handler holds up storing and
// sending.
int zt_netctrl_SetCallbackOnRqst(void* h, void* fn, void* user) {
    return SetCallback(h, CB_RQST, fn, user);
}
int zt_netctrl_SetCallbackOnStr(void* h, void* fn, void* user) {
    return SetCallback(h, CB_STR, fn, user);
}
// The handler's pixel pointer is valid only during the call, because StoreImage drops the decoded
// picture afterwards.
int zt_netctrl_SetCallbackOnImage(void* h, void* fn, void* user) {
    return SetCallback(h, CB_IMAGE, fn, user);
}
int zt_netctrl_SetCallbackOnImagePack(void* h, void* fn, void* user) {
    return SetCallback(h, CB_IMAGEPACK, fn, user);
}
