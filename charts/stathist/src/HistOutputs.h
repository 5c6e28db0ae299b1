// What a frame hands out of a measurement: the "hist" text, the two summary values written
// into the engine, and the result records the host reads.
#pragma once

#include "WndHistHelper.h"
#include "ZtStatHist.h"

#include <functional>
#include <string>
#include <vector>

class CWndHistFrame;

// The two engine values of a finished measurement.
struct HistPEResults {
    float value214 = 0;
    float value215 = 0;
};

// What a finish hands out once the frame's lock is released.
struct HistOutput {
    const wchar_t* name = L""; // "HIST_H" or "HIST_T"
    HistVectorPtr blocks;      // the vector whose text is written; none for no text
    HistPEResults pe;
};

// The "hist" text of a vector, one UTF-8 line per call of line (each ending in CR LF), made as it
// is handed over so that no more than one line is held; nothing for an empty vector.
void ForEachHistLine(const HistVector& blocks, const std::function<void(const std::string&)>& line);
// Hands the text of blocks to the owner's WriteFile line by line; a CFileException from the host
// ends the text and is reported. Call without the frame's lock.
void WriteHistLines(CWndHistFrame& frame, const wchar_t* name, const HistVector& blocks);
// A statistic as the record and the panels write it: "%f", or "nan", "inf" and "-inf" for a
// value that is no finite number (no statistic hides an overflow behind a number).
CString HistNumberText(double value);
// The text as UTF-8, without a terminating zero.
std::string EncodeUtf8(const CString& line);
// The text with every '.' replaced by the user's decimal separator.
CString LocalizeDecimal(const CString& text);
// Forgets the cached separator (a test that changes the locale).
void ResetDecimalSeparator();

// From the frame's source vectors; takes the frame's lock.
HistPEResults ComputePEResults(CWndHistFrame& frame);
// Writes the two values into the engine. Call without the frame's lock.
void PutPEResults(CWndHistFrame& frame, const HistPEResults& values);

int GetHistResult(CWndHistFrame& frame, int vector, int block, CZtStatHist::tagHIST_RESULT* out);
int GetPeGroups(CWndHistFrame& frame, std::list<CZtStatHist::tagPE_LIST>& out, bool all);
std::vector<CZtStatHist::tagPE> BuildBioTester(CWndHistFrame& frame);
