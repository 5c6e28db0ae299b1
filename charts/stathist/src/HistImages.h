// The PNG images of a frame handed to the host.
#pragma once

#include <atlimage.h>

#include <vector>

class CWndHistFrame;

// The image as PNG bytes; false when it holds no bitmap or does not encode.
bool SaveImageToPng(const CImage& image, std::vector<BYTE>& bytes);
// The 1600 x 800 image of the frame's whole content, written at Stop; WriteFile's answer.
bool ExportFrameImage(CWndHistFrame* frame, const wchar_t* name);
// The 1280 x 800 image of result vector index (the T frame: its whole trajectory); true when
// the host accepted the bytes.
bool SaveFrameImage(CWndHistFrame* frame, unsigned index, const wchar_t* name);
