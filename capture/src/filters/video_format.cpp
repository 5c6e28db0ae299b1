/*
 * Copies the bitmap header out of a VideoInfo format block, taken either from a media type passed
 * in or from the current format of a stream.
 */
#include "video_format.h"

#include <cstring>

bool VideoInfoBitmapHeader(const AM_MEDIA_TYPE& type, BITMAPINFOHEADER* header) {
    if (type.formattype != FORMAT_VideoInfo || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
        return false;
    std::memcpy(header, &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader, sizeof *header);
    return true;
}

bool StreamVideoHeader(IAMStreamConfig* config, BITMAPINFOHEADER* header, GUID* majorType) {
    AM_MEDIA_TYPE* type = nullptr;
    if (!config || FAILED(config->GetFormat(&type)) || !type) return false;
    if (majorType) *majorType = type->majortype;
    const bool found = VideoInfoBitmapHeader(*type, header);
    // GetFormat hands over an allocated type, so it is freed whether or not a header was found.
    DeleteMediaType(type);
    return found;
}
