// A hold on the library's shared image-codec start-up, for threads that decode pictures for as
// long as they run. The codecs here need no start-up, so holding it costs nothing; it stays so
// that such threads keep their designed shape.
#pragma once

class GdiplusRef {
public:
    GdiplusRef() = default;
    ~GdiplusRef() = default;
    GdiplusRef(const GdiplusRef&) = delete;
    GdiplusRef& operator=(const GdiplusRef&) = delete;
};
