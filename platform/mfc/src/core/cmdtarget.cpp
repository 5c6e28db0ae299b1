// Message-map search and command dispatch of CCmdTarget.
#include "afx/cmdtarget.h"

// Routes a command or notification to a handler by searching the target's message map, then the
// map of each base class, until a handler accepts it. OnCmdMsg is the entry point and hands over
// to DispatchCmdMsg, which can also just report which handler would run.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

const AFX_MSGMAP* PASCAL CCmdTarget::GetThisMessageMap() {
    // The lone entry has a null thunk, which is the end mark FindMessageEntry stops at; the null
    // base pointer ends the walk through the maps.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

namespace zt::mfc {
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP_ENTRY* entries, UINT message, int code, UINT id) {
    for (const AFX_MSGMAP_ENTRY* e = entries; e->thunk != nullptr; ++e) {
        // The id range includes both ends: an entry for 100 to 110 matches 100 and 110.
        if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID) return e;
    }
    return nullptr;
}
} // namespace zt::mfc

BOOL CCmdTarget::DispatchCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    UINT message = zt::mfc::kWmCommand;
    int code = nCode;
    if ((static_cast<UINT>(nCode) >> 16) == zt::mfc::kWmNotify) {
        message = zt::mfc::kWmNotify;
        // The low word is a signed code, so 0xFFFE becomes -2 and compares equal to the negative
        // code in the map.
        code = static_cast<int>(static_cast<std::int16_t>(nCode & 0xFFFF));
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // A handler that returns FALSE does not end the search: it resumes at the following entry,
        // then in the base maps.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries;
             (e = zt::mfc::FindMessageEntry(e, message, code, nID)); ++e) {
            // With pHandlerInfo set this is only a query: the first match is reported and its
            // handler is not called.
            if (pHandlerInfo != nullptr) {
                pHandlerInfo->pTarget = this;
                pHandlerInfo->pEntry = e;
                return TRUE;
            }
            AFX_MSGCALL call{message, 0, 0, nID, code, pExtra, 0};
            if (message == zt::mfc::kWmNotify) {
                // The caller passes the notification and its result slot together.
                auto* notify = static_cast<AFX_NOTIFY*>(pExtra);
                call.extra = notify->pNMHDR;
                const BOOL handled = e->thunk(this, call);
                if (handled && notify->pResult != nullptr) *notify->pResult = call.result;
                if (handled) return TRUE;
            } else if (e->thunk(this, call)) {
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    return DispatchCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}
