// Image sequences in zip archives: the image callback that adds each encoded frame to the capture
// window's archive, the names of roll-over archives and the process's last archive results.
#pragma once

#include <afx.h>

#include <string>

class CAMCapWndBase;

// An archive grows to at most this many image bytes before the next one begins.
constexpr unsigned long long kZipRollOverBytes = 0x7D000000ull;

// The ImageBytesCallback of image-sequence capture (user: the capture window). 0 success, -1
// when no archive could be made (or capture has stopped), else the archive's error.
int AddSequenceFrame(void* window, const void* bytes, int size, double time, const wchar_t* extension);

// The next archive of a series: the last two characters replaced by their value + 1, two digits
// at least (clip.zip, clip.z01, ..., clip.z99, clip.z100, clip.z101). A name of fewer than four
// characters gets ".z01" appended. Empty when the result would not fit in limit characters.
CString NextArchiveName(const CString& name, int limit);
// Whether file is a roll-over archive of the ".zip" name archive: one of the names NextArchiveName
// counts up to from it (clip.z01, ..., clip.z100, ...). Never true for a name not ending in ".zip".
bool IsRollOverArchive(const CString& archive, const CString& file, bool ignoreCase);
// Whether file is one of the series of archive: the name itself or one of its roll-overs.
bool IsSeriesArchive(const CString& archive, const CString& file);
// Whether the file named file is one of the series of the ".zip" name series: the same folder
// (relative names from the working folder), and a name IsSeriesArchive takes.
bool InSeries(const CString& series, const CString& file);
// Removes the roll-over archives an earlier sequence of the ".zip" name first left beside it.
void RemoveEarlierRollOvers(const CString& first);
// Whether a capture file name can hold an image sequence: a file name ending in ".zip".
bool IsSequenceArchiveName(const CString& name);

// The entry name of an image t seconds after the base, in whole milliseconds (an earlier time
// counts as 0).
std::string SequenceEntryName(double t, double base, const wchar_t* extension);

// Results kept for the process: the last add's and the last extraction's.
extern volatile int lastZipResult;
extern volatile int lastUnzipResult;
