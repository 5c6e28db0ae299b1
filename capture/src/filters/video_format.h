// The bitmap header of a VideoInfo media type, read by copy: a format block need not be aligned.
#pragma once

#include <dshow.h>
#include <dshow/devices.h>

// False, and *header untouched, when the type carries no VideoInfo block or the block is short.
bool VideoInfoBitmapHeader(const AM_MEDIA_TYPE& type, BITMAPINFOHEADER* header);

// The same for the current format of a stream; majorType (may be null) gets the format's major
// type whenever the stream gives a format. False when it gives none or it has no VideoInfo block.
bool StreamVideoHeader(IAMStreamConfig* config, BITMAPINFOHEADER* header, GUID* majorType = nullptr);
