// CCmdTarget and message maps. A message map is a static table per class, chained to the
// base class's table; the first entry that matches, searching from the most derived class
// towards CCmdTarget, handles the message. Each entry holds a small thunk that unpacks the
// message and calls the handler, so handlers keep their designed signatures.
// Thread rule: a command target is used on the thread that owns it.
#pragma once

#include "afx.h"

class CCmdTarget;
class CCmdUI;
struct NMHDR;

// What OnCmdMsg receives as pExtra for a WM_NOTIFY notification.
struct AFX_NOTIFY {
    LRESULT* pResult;
    NMHDR* pNMHDR;
};

// One message, command or notification on its way to a handler.
struct AFX_MSGCALL {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    UINT id;     // command or control id
    int code;    // command, control or notification code
    void* extra; // CCmdUI* for update passes, NMHDR* for notifications
    LRESULT result;
};

// Calls the handler; FALSE when the handler declined (ON_COMMAND_EX and the like).
using AFX_PMSGTHUNK = BOOL (*)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message, or WM_COMMAND / WM_NOTIFY for commands and notifications
    int nCode;     // control or notification code; CN_COMMAND or CN_UPDATE_COMMAND_UI
    UINT nID;      // first command or control id (0: any)
    UINT nLastID;  // last id of a range
    AFX_PMSGTHUNK thunk;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// What OnCmdMsg found when asked only whether a handler exists.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    const AFX_MSGMAP_ENTRY* pEntry;
};

#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI (-1)

namespace zt::mfc {
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmNotify = 0x004E;
// The code OnCmdMsg receives for a WM_NOTIFY notification: the notification code in the
// low word, WM_NOTIFY in the high word.
constexpr int NotifyCode(int notifyCode) {
    return static_cast<int>((static_cast<UINT>(notifyCode) & 0xFFFFu) | (kWmNotify << 16));
}
// Searches one class's entries; the entry or NULL.
const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP_ENTRY* entries, UINT message, int code, UINT id);
} // namespace zt::mfc

#define afx_msg

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() = default;

    // Commands (CN_COMMAND), update passes (CN_UPDATE_COMMAND_UI, extra = CCmdUI*), control
    // notifications and WM_NOTIFY notifications (zt::mfc::NotifyCode). With handlerInfo set,
    // only says whether a handler exists and fills handlerInfo. TRUE when handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
    // Dispatches through this object's message map only; TRUE when a handler took the call.
    BOOL DispatchCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);
};

#define DECLARE_MESSAGE_MAP()                                                                                \
protected:                                                                                                   \
    static const AFX_MSGMAP* PASCAL GetThisMessageMap();                                                     \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass) BEGIN_MESSAGE_MAP_BODY(theClass, baseClass)

#define BEGIN_MESSAGE_MAP_BODY(theClass, baseClass)                                                          \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                      \
        return GetThisMessageMap();                                                                          \
    }                                                                                                        \
    const AFX_MSGMAP* PASCAL theClass::GetThisMessageMap() {                                                 \
        using ThisClass [[maybe_unused]] = theClass;                                                         \
        using TheBaseClass [[maybe_unused]] = baseClass;                                                     \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                                    \
    { 0, 0, 0, 0, nullptr }                                                                                  \
    }                                                                                                        \
    ;                                                                                                        \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};            \
    return &messageMap;                                                                                      \
    }

// The thunk of an entry: `t` is the target as ThisClass, `m` the call.
#define ZT_MSG_THUNK(body)                                                                                   \
    [](CCmdTarget* target_, AFX_MSGCALL& m) -> BOOL {                                                        \
        ThisClass* t = static_cast<ThisClass*>(target_);                                                     \
        (void)t;                                                                                             \
        (void)m;                                                                                             \
        body;                                                                                                \
    }

#define ON_COMMAND(nID, memberFxn)                                                                           \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, CN_COMMAND, static_cast<UINT>(nID), static_cast<UINT>(nID),                   \
            ZT_MSG_THUNK((t->memberFxn)(); return TRUE)                                                      \
    }                                                                                                        \
    ,
#define ON_COMMAND_EX(nID, memberFxn)                                                                        \
    {::zt::mfc::kWmCommand, CN_COMMAND, static_cast<UINT>(nID), static_cast<UINT>(nID),                      \
     ZT_MSG_THUNK(return (t->memberFxn)(m.id))},
#define ON_COMMAND_RANGE(nID, nIDLast, memberFxn)                                                            \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, CN_COMMAND, static_cast<UINT>(nID), static_cast<UINT>(nIDLast),               \
            ZT_MSG_THUNK((t->memberFxn)(m.id); return TRUE)                                                  \
    }                                                                                                        \
    ,
#define ON_UPDATE_COMMAND_UI(nID, memberFxn)                                                                 \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, CN_UPDATE_COMMAND_UI, static_cast<UINT>(nID), static_cast<UINT>(nID),         \
            ZT_MSG_THUNK((t->memberFxn)(static_cast<CCmdUI*>(m.extra)); return TRUE)                         \
    }                                                                                                        \
    ,
#define ON_UPDATE_COMMAND_UI_RANGE(nID, nIDLast, memberFxn)                                                  \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, CN_UPDATE_COMMAND_UI, static_cast<UINT>(nID), static_cast<UINT>(nIDLast),     \
            ZT_MSG_THUNK((t->memberFxn)(static_cast<CCmdUI*>(m.extra)); return TRUE)                         \
    }                                                                                                        \
    ,
// A control's notification through WM_COMMAND: handler().
#define ON_CONTROL(wNotifyCode, nID, memberFxn)                                                              \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, static_cast<int>(wNotifyCode), static_cast<UINT>(nID),                        \
            static_cast<UINT>(nID), ZT_MSG_THUNK((t->memberFxn)(); return TRUE)                              \
    }                                                                                                        \
    ,
#define ON_CONTROL_RANGE(wNotifyCode, nID, nIDLast, memberFxn)                                               \
    {                                                                                                        \
        ::zt::mfc::kWmCommand, static_cast<int>(wNotifyCode), static_cast<UINT>(nID),                        \
            static_cast<UINT>(nIDLast), ZT_MSG_THUNK((t->memberFxn)(m.id); return TRUE)                      \
    }                                                                                                        \
    ,
// A WM_NOTIFY notification: handler(NMHDR*, LRESULT*).
#define ON_NOTIFY(wNotifyCode, nID, memberFxn)                                                               \
    {                                                                                                        \
        ::zt::mfc::kWmNotify, static_cast<int>(wNotifyCode), static_cast<UINT>(nID), static_cast<UINT>(nID), \
            ZT_MSG_THUNK((t->memberFxn)(static_cast<NMHDR*>(m.extra), &m.result); return TRUE)               \
    }                                                                                                        \
    ,
#define ON_NOTIFY_RANGE(wNotifyCode, nID, nIDLast, memberFxn)                                                \
    {                                                                                                        \
        ::zt::mfc::kWmNotify, static_cast<int>(wNotifyCode), static_cast<UINT>(nID),                         \
            static_cast<UINT>(nIDLast),                                                                      \
            ZT_MSG_THUNK((t->memberFxn)(m.id, static_cast<NMHDR*>(m.extra), &m.result); return TRUE)         \
    }                                                                                                        \
    ,
// Any message: LRESULT handler(WPARAM, LPARAM).
#define ON_MESSAGE(message, memberFxn)                                                                       \
    {                                                                                                        \
        static_cast<UINT>(message), 0, 0, 0,                                                                 \
            ZT_MSG_THUNK(m.result = (t->memberFxn)(m.wParam, m.lParam); return TRUE)                         \
    }                                                                                                        \
    ,
// A message whose number RegisterWindowMessage gave; nMessageVariable is a UINT variable.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn)                                                   \
    {0xC000u, 0, 0, 0, [](CCmdTarget* target_, AFX_MSGCALL& m) -> BOOL {                                     \
         if (m.message != (nMessageVariable)) return FALSE;                                                  \
         m.result = (static_cast<ThisClass*>(target_)->memberFxn)(m.wParam, m.lParam);                       \
         return TRUE;                                                                                        \
     }},
