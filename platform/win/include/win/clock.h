// The one process clock behind every time the designed platform reports and every wait
// with a time-out. Real (monotonic) by default; tests switch it to manual and advance it.
#pragma once

#include "win/types.h"

DWORD GetTickCount(); // milliseconds, 32-bit, wraps after 49.7 days
ULONGLONG GetTickCount64();
DWORD timeGetTime();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);
void Sleep(DWORD milliseconds);
