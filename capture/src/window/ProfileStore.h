// The capture settings in the profile: the section names made safe for the registry and the text
// and integer helpers the windows, devices and presets keep their settings through. The helpers
// work on the calling module's application object and turn every blank of the section and entry
// into '_' first, so a device's friendly name can name its section.
//
// Thread rule: as the application object's store (no lock; one thread per window).
#pragma once

#include <afxwin.h>

// The wide characters a text read through ReadProfileText may fill, its terminator included.
constexpr int kProfileTextChars = 1024;

// The text with every character other than 'a'-'z', 'A'-'Z', '0'-'9', '-' and '_' turned
// into '_' (up to its first NUL); empty for NULL.
CString SanitizeKeyName(LPCWSTR text);

// Copies the stored text (or the default) into buffer, which holds kProfileTextChars wide
// characters; a longer text is cut to fit. Returns the number of characters copied.
int ReadProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue, wchar_t* buffer);
BOOL WriteProfileText(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
// The stored text as a number ("42abc" reads 42, "abc" 0); the default when nothing is stored.
int ReadProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue);
// Stores the value as decimal text.
BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);

// Remembers the frame size asked of the current video source: "dwLastW" and "dwLastH" in the
// section of its name. Nothing without a source name. Our choice: the caller hands the name in
// rather than its window, so this store stays free of the capture window and the graph assembly,
// which has no window, can call it too; the window passes its current source name.
void StoreFormatRequest(LPCWSTR deviceName, int width, int height);
