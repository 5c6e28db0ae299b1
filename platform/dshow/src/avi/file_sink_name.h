// The file a writer makes next, as IFileSinkFilter sets and reports it. Thread-safe.
#pragma once

#include <streams.h>

#include <mutex>
#include <string>

namespace zt::dshow {

class FileSinkName {
public:
    // IFileSinkFilter::SetFileName: the name and (optionally) the type; a new name applies to the
    // next file.
    HRESULT Set(LPCOLESTR name, const AM_MEDIA_TYPE* pmt);
    // IFileSinkFilter::GetCurFile: a copy the caller frees with CoTaskMemFree; E_FAIL before a
    // name was set.
    HRESULT Get(LPOLESTR* name, AM_MEDIA_TYPE* pmt);
    // Empty before a name was set.
    std::wstring Name();

private:
    std::mutex m_lock; // guards the two below
    std::wstring m_name;
    CMediaType m_type;
};

} // namespace zt::dshow
