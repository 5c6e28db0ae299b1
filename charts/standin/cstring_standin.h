// Temporary stand-in until the platform's CString lands on main; removed then.
#pragma once

#include <string>

class CString {
public:
    CString() = default;
    CString(const wchar_t* s) : m_s(s ? s : L"") {}
    CString& operator=(const wchar_t* s) {
        m_s = s ? s : L"";
        return *this;
    }
    bool IsEmpty() const { return m_s.empty(); }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    operator const wchar_t*() const { return m_s.c_str(); }
    bool operator==(const wchar_t* s) const { return m_s == s; }

private:
    std::wstring m_s;
};
