// The settings callback of one core: the engine's settings store over the application profile,
// with the write gate of start-up, and the layout reload after settings were loaded.
// Thread rule: the engine calls it on any thread; the profile is thread-safe as the registry is.
// The paths are built once under m_pathLock.
#pragma once

#include <ZtEngineEx.h>
#include <afxmt.h>
#include <afxwin.h>

class CZtEngineExProcReg : public CZtEngineExNS::CZtEngineExRegInterface {
public:
    CZtEngineExProcReg() = default;
    ~CZtEngineExProcReg() override = default;

    const wchar_t* GetCoreRegPath(bool withApp) override;
    int ReadInt(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    bool WriteInt(const wchar_t* section, const wchar_t* entry, int value) override;
    int ReadString(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int length,
                   const wchar_t* defaultValue) override;
    bool WriteString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    int ReadBinary(const wchar_t* section, const wchar_t* entry, void* buffer, int length) override;
    bool WriteBinary(const wchar_t* section, const wchar_t* entry, const void* data, int length) override;
    void ReloadLayout() override;

    int m_nCore = 0;

private:
    CCriticalSection m_pathLock; // guards the paths and m_bPathsFinal
    CString m_strPath, m_strPathApp;
    bool m_bPathsFinal = false; // built after the number of cores and the command line were known
};
