// A variant shown as "TYPE:value", read straight from its fields, for tests to compare.
#pragma once

#include <win/variant.h>

#include <cstdio>
#include <string>

namespace zt::testing {

// Switches on the type tag and reads the one field that belongs to it, so nothing is converted:
// VT_I4 holding 5 gives "I4:5", and VARIANT_TRUE shows as its raw -1.
inline std::string ShowVariant(const VARIANT& v) {
    char number[64];
    switch (v.vt) {
    case VT_EMPTY:
        return "EMPTY";
    case VT_NULL:
        return "NULL";
    case VT_I1:
        return "I1:" + std::to_string(static_cast<signed char>(v.cVal));
    case VT_I2:
        return "I2:" + std::to_string(v.iVal);
    case VT_I4:
        return "I4:" + std::to_string(v.lVal);
    case VT_INT:
        return "INT:" + std::to_string(v.intVal);
    case VT_I8:
        return "I8:" + std::to_string(v.llVal);
    case VT_UI1:
        return "UI1:" + std::to_string(v.bVal);
    case VT_UI2:
        return "UI2:" + std::to_string(v.uiVal);
    case VT_UI4:
        return "UI4:" + std::to_string(v.ulVal);
    case VT_UINT:
        return "UINT:" + std::to_string(v.uintVal);
    case VT_UI8:
        return "UI8:" + std::to_string(v.ullVal);
    case VT_BOOL:
        return "BOOL:" + std::to_string(v.boolVal);
    case VT_R4:
        // Nine significant digits keep different floats apart (0.1f shows as 0.100000001); a
        // double needs 17.
        std::snprintf(number, sizeof number, "%.9g", v.fltVal);
        return std::string("R4:") + number;
    case VT_R8:
        std::snprintf(number, sizeof number, "%.17g", v.dblVal);
        return std::string("R8:") + number;
    case VT_BSTR: {
        std::string text = "BSTR:\"";
        // Goes by the stored length, so an embedded null does not end the text; a null BSTR has
        // length 0 and gives empty quotes.
        for (UINT i = 0; i < SysStringLen(v.bstrVal); ++i)
            text += v.bstrVal[i] < 128 ? static_cast<char>(v.bstrVal[i]) : '?';
        return text + "\"";
    }
    default:
        // Array and by-reference flags are part of the tag, so VT_BYREF | VT_I4 ends here as "vt
        // 16387".
        return "vt " + std::to_string(v.vt);
    }
}

} // namespace zt::testing
