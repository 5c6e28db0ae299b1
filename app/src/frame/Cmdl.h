// The program's command line: every token kept in order, switches ("/x" or "-x") as "/x".
// The framework's own parsing is not called, so the shell command stays "new document".
// Thread rule: filled once on the UI thread before any engine starts; read from any thread after.
#pragma once

#include <afxwin.h>

#include <cstdint>
#include <vector>

class CCmdl : public CCommandLineInfo {
public:
    void ParseParam(const TCHAR* param, BOOL flag, BOOL last) override;

    int Count() const { return static_cast<int>(m_tokens.size()); }
    // The position of the first token equal to name (case ignored) among the first `limit`
    // tokens, or -1.
    int Find(const wchar_t* name, int limit) const;
    bool Has(const wchar_t* name) const { return Find(name, Count()) >= 0; }
    // True when name is a token at a position from 0 to Count() - n; false when n > Count().
    bool HasArg(const wchar_t* name, int n) const;
    // The token `offset` places after the first occurrence of name among the first
    // Count() - offset tokens ("" when there is none there) into buffer, cut to length - 1
    // characters; a negative offset gives the token that many places before it. False when HasArg(name,
    // offset) is false or length < 1 with a buffer.
    bool GetArg(const wchar_t* name, int offset, wchar_t* buffer, int length) const;

    // The wait "/delay" asks for in milliseconds: v, or v seconds with a final "s"; decimal, or
    // hexadecimal after "0x"; 0 when "/delay" is absent, last, or not a number. Capped at
    // kMaxDelayMs.
    std::uint64_t DelayMs() const;
    static constexpr std::uint64_t kMaxDelayMs = 10 * 60 * 1000;
    // A number as the command line writes it: hexadecimal after "0x", else decimal; 0 for text
    // that is not one.
    static std::int64_t ParseNumber(const CString& text, bool allowSuffixS = false, bool* seconds = nullptr);

    // The arguments of a restart: the program's path, "/delay" "3s" unless a token is "/delay",
    // then every token in order.
    std::vector<CString> RespawnArgs(const CString& programPath) const;

    std::vector<CString> m_tokens;
};
