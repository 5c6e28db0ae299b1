// The elevation question: membership of the calling user in the administrators alias.
#include "win/process.h"

#include "win/error.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unistd.h>

namespace {

// Answers whether the calling user is an administrator, in the form of the Win32 SID calls. A
// caller allocates a SID, passes it to CheckTokenMembership and releases it with FreeSid. The PSID
// is the address of a Sid held in a table, and it is looked up there before anything is read
// through it. The override and the SID table have separate mutexes.
struct Sid {
    SID_IDENTIFIER_AUTHORITY authority;
    std::vector<DWORD> subAuthorities;
};

std::mutex g_adminMutex; // guards g_adminOverride
std::optional<bool> g_adminOverride;

std::mutex g_sidMutex;                                        // guards g_sids
std::unordered_map<const void*, std::unique_ptr<Sid>> g_sids; // SIDs handed out and not yet freed

// Copies the SID out under the lock, so the caller can go on using it even if another thread frees
// the original.
bool FindSid(PSID sid, Sid& out) {
    std::lock_guard lock(g_sidMutex);
    auto it = g_sids.find(sid);
    if (it == g_sids.end()) return false;
    out = *it->second;
    return true;
}

} // namespace

namespace zt::win {

void SetAdministratorOverride(std::optional<bool> administrator) {
    std::lock_guard lock(g_adminMutex);
    g_adminOverride = administrator;
}

bool IsAdministrator() {
    std::lock_guard lock(g_adminMutex);
    // Without an override, an effective user id of 0 counts as administrator.
    return g_adminOverride ? *g_adminOverride : geteuid() == 0;
}

} // namespace zt::win

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1,
                              DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                              PSID* sid) {
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7};
    // Only the first count values are kept, so later comparisons see the exact length.
    auto made = std::make_unique<Sid>(Sid{*authority, std::vector<DWORD>(subs, subs + count)});
    *sid = made.get();
    std::lock_guard lock(g_sidMutex);
    g_sids.emplace(made.get(), std::move(made));
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    // Declared before the lock, so it is destroyed after the lock is released and the memory is
    // freed outside the mutex.
    std::unique_ptr<Sid> freed;
    std::lock_guard lock(g_sidMutex);
    auto it = g_sids.find(sid);
    if (it == g_sids.end()) return sid; // not ours: the designed answer for a failure
    freed = std::move(it->second);
    g_sids.erase(it);
    return nullptr;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL isMember) {
    // Only the calling thread's own token (null) is offered.
    if (token || !sid || !isMember) {
        SetLastError(token ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Sid group;
    // A pointer that did not come from AllocateAndInitializeSid, or was already freed, is rejected
    // here without being dereferenced.
    if (!FindSid(sid, group)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    static constexpr BYTE kNtAuthority[6] = {0, 0, 0, 0, 0, 5};
    // Authority and both sub-authorities must match exactly. Another valid SID is no error: the
    // call succeeds and reports no membership.
    bool administrators =
        std::equal(group.authority.Value, group.authority.Value + 6, kNtAuthority) &&
        group.subAuthorities == std::vector<DWORD>{SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    *isMember = administrators && zt::win::IsAdministrator();
    return TRUE;
}
