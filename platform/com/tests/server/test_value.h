// The interface and class of the test server library.
#pragma once

#include "com/unknown.h"

// Holds what the test server library and its callers must agree on: the class to ask for, the
// interface it answers and the number GetValue returns.
inline constexpr CLSID CLSID_TestServerValue{
    0x1C0A7E52, 0x96B1, 0x4D3E, {0x9A, 0x21, 0x5F, 0x0B, 0x6C, 0x44, 0xE1, 0x07}};
inline constexpr IID IID_ITestValue{
    0x1C0A7E53, 0x96B1, 0x4D3E, {0x9A, 0x21, 0x5F, 0x0B, 0x6C, 0x44, 0xE1, 0x07}};
inline constexpr LONG kTestServerValue = 4711;

struct ITestValue : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetValue(LONG* value) = 0;

protected:
    ~ITestValue() = default;
};
