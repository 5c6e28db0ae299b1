// The statistics-histogram windows of a measurement, for a host that derives from CZtStatHist.
// The host returns its engine from GetEngine, forwards the engine's variable events to OnNewVar,
// embeds the two windows of GetWindow, and receives text lines and PNG images through WriteFile.
//
// Threads: every operation may be called from any host thread; the windows belong to the
// thread that called Create, and only that thread may destroy the facade that made them.
// Copies share the implementation of the facade they were copied from, which must outlive them.
// A facade destroyed while its measurement runs ends it without a call into the host (whose own
// part is gone by then): nothing of that measurement is handed out.
// A Start made while a Stop hands out its measurement (from the host's WriteFile, say) begins
// once that Stop has handed out everything; until then IsStarted answers false.
#pragma once

#include <windows.h>

#include <list>

class CZtEngineLD;
class CZtStatHistBase;

#define ZT_STATHIST_API __attribute__((visibility("default")))

class ZT_STATHIST_API CZtStatHist {
public:
    // One histogram block of a finished measurement (GetHistR).
    struct tagHIST_RESULT {
        double time;
        float UNALIGNED[256]; // bins 0 to 5 are always 0
        float ALIGNED[256];   // bins 0 to 5 are always 0
        float M;
        float D;
        float S;
        float vMin;
        float vMax;
        int xMax;
        int xMaxA;
        float cFPS;
        float mFPS;
    };

    // One time-window point (GetPE, GetBioTester).
    struct tagPE {
        float x;
        float y;
        float ratio;
        float variation;
        double time;
        int question;
        int index;
        int kind;
    };

    // Points sharing one marker colour.
    struct tagPE_LIST {
        std::list<tagPE> points;
        int colour;
    };

    CZtStatHist();
    // A copy shares the implementation of other; it never owns it.
    CZtStatHist(const CZtStatHist& other);
    CZtStatHist& operator=(const CZtStatHist& other);
    virtual ~CZtStatHist();

    // The host interface, in this order.
    virtual double GetTimer();
    virtual CZtEngineLD* GetEngine() = 0;
    virtual bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool first, bool onRequest);
    virtual unsigned ReadFile(const wchar_t* name, void* buffer, unsigned size, bool flag);
    virtual void OnRClick(int what, POINT* screenPoint);
    virtual bool GetLang(const wchar_t* key, wchar_t* buffer, int cch);
    virtual bool SaveAsImage(unsigned index);
    virtual int MsgID();
    virtual int Clone(CZtStatHist& other, int half);

    bool Create(HWND parent);
    // 'H' or 'T' as the first character; anything else gives NULL.
    HWND GetWindow(const wchar_t* which);
    // Both return false even when they worked: IsStarted tells.
    bool Start(bool clearH, bool markers, double delaySeconds, double durationSeconds);
    void OnNewVar(int id, int value);
    bool IsStarted();
    bool Stop();

    int GetHistR(int vector, int block, tagHIST_RESULT* out);
    int GetPE(std::list<tagPE_LIST>& out, bool all);
    // Records from LocalAlloc, released by the caller with LocalFree; count always written.
    tagPE* GetBioTester(int* count);
    unsigned long GetMarkerColor(int code);
    double GetMaxT();
    void SetMaxT(double seconds);
    void setQuestion(int question);
    bool RemoveHist(unsigned index);

private:
    CZtStatHistBase* impl;
};
