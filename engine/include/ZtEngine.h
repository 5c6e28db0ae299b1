// The engine object of one analysis core (library ZtEngine). The core's facade owns it
// (CZtEngineExLD::GetEngine); the chart plug-ins reach it through their host.
#pragma once

#include "ZtEngineIds.h"
#include "win/types.h"

#include <memory>

struct RGBQUAD;

#define ZT_ENGINE_API __attribute__((visibility("default")))

class ZT_ENGINE_API CZtEngineLD {
public:
    CZtEngineLD();
    ~CZtEngineLD();
    CZtEngineLD(const CZtEngineLD&) = delete;
    CZtEngineLD& operator=(const CZtEngineLD&) = delete;

    // Engine variables, first value of element 0; 0 (or empty text) when the variable has none.
    float GetF1(int id);
    int GetI1(int id);
    // The engine keeps the text; it stays valid until the variable has taken 16 other texts
    // since (copy it to keep it longer).
    const wchar_t* GetStr(int id);
    void PutF1(int id, float value);

    // The result image of one channel (a single bit of the channel mask): 32-bit pixels,
    // bottom-up rows. Read the pixels only between LockResult(true, NULL), which returns a
    // handle, and LockResult(false, handle); a new frame waiting for readers keeps further
    // LockResult calls waiting too, so never lock twice on one thread. The pointer stays valid
    // until the frame after a change of the channel's size.
    bool GetResultPtr(int channel, void** bits, int* width, int* height);
    void* LockResult(bool lock, void* handle);

    // The variable's histogram: 256 counts, and its x range through `range`.
    int GetStatHist(int id, int* counts, float* range, int flags);
    // The variable's spectrum: 256 values, and its x range through `range`.
    int GetStatHistFFT(int id, float* values, float* range, int flags);
    // The variable's name; NULL for an id the engine does not name.
    static const wchar_t* Tag(int id);
    // 256 colours; valid while the engine lives.
    RGBQUAD* GetPal();

    struct State; // the engine's own

private:
    friend struct CZtEngineLDAccess;
    std::unique_ptr<State> m_state;
};
