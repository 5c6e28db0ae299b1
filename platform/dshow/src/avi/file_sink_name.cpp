/*
 * Holds one file name and its media type under a lock; Set replaces both together, while Get and
 * Name hand out copies, so callers never see a half-made change.
 */
#include "file_sink_name.h"

#include "com/task_memory.h"

#include <cstring>

namespace zt::dshow {

HRESULT FileSinkName::Set(LPCOLESTR name, const AM_MEDIA_TYPE* pmt) {
    if (!name) return E_POINTER;
    // Refused because an empty m_name is how Get recognises that none was set.
    if (!*name) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_name = name;
    m_type.InitMediaType();
    // Without a type the reset one stays, not the previous name's.
    if (pmt) m_type.Set(*pmt);
    return S_OK;
}

HRESULT FileSinkName::Get(LPOLESTR* name, AM_MEDIA_TYPE* pmt) {
    if (!name) return E_POINTER;
    *name = nullptr;
    std::lock_guard guard(m_lock);
    if (m_name.empty()) return E_FAIL;
    // Counts the terminator: "a.avi" needs 6 characters, 12 bytes where wchar_t takes 2.
    const size_t bytes = (m_name.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!copy) return E_OUTOFMEMORY;
    std::memcpy(copy, m_name.c_str(), bytes);
    *name = copy;
    if (pmt) {
        std::memset(pmt, 0, sizeof *pmt);
        if (FAILED(CopyMediaType(pmt, &m_type))) return E_OUTOFMEMORY;
    }
    return S_OK;
}

std::wstring FileSinkName::Name() {
    std::lock_guard guard(m_lock);
    return m_name;
}

} // namespace zt::dshow
