// The log of the result uploads: failures that the user's operator must be able to find. Lines go
// to the standard error stream and the most recent ones are kept. Never given a credential.
// Thread-safe.
#pragma once

#include <afx.h>

#include <vector>

class CZtUploadLog {
public:
    static void Report(const CString& line);
    // The kept lines, oldest first (at most 200).
    static std::vector<CString> Lines();
    static void Clear();
};
