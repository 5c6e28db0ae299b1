// The HTTP camera's multipart reader: a response body read through the camera's archive from a
// file that hands it over in pieces, as a network does. Layout of an input:
//   byte 0      bit 0: the first line that follows is the response's content type
//   bytes 1-4   the piece sizes, cycled: 1 + 16 x byte
//   [a content-type line ending in '\n'] then the body
// Every part the camera delivers is checked: within the part limit, and a run of bytes of the body
// itself (nothing stale from an earlier, larger part, nothing from outside the body). The frame it
// keeps is read whole.
#include "../fuzz_check.h"

#include "IPCamera.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// A response body that comes in pieces of the given sizes.
class PieceFile : public CFile {
public:
    PieceFile(std::string_view body, const uint8_t* pieces) : body_(body), pieces_(pieces) {}
    UINT Read(void* buffer, UINT count) override {
        const size_t piece = 1 + size_t(pieces_[next_++ % 4]) * 16;
        const size_t n = std::min({size_t(count), piece, body_.size() - at_});
        std::memcpy(buffer, body_.data() + at_, n);
        at_ += n;
        return static_cast<UINT>(n);
    }

private:
    std::string_view body_;
    const uint8_t* pieces_;
    size_t at_ = 0;
    size_t next_ = 0;
};

struct Seen {
    std::string_view body;
    int parts = 0;
};

int OnPart(void* user, const void* bytes, int size, double, const wchar_t*) {
    auto* seen = static_cast<Seen*>(user);
    FUZZ_CHECK(bytes != nullptr && size > 0 && size <= CIPCamera::kMaxPartBytes);
    FUZZ_CHECK(size_t(size) <= seen->body.size());
    FUZZ_CHECK(memmem(seen->body.data(), seen->body.size(), bytes, size_t(size)) != nullptr);
    ++seen->parts;
    return 0;
}

volatile BYTE g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    const bool typed = data[0] & 1;
    const uint8_t* pieces = data + 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 5, size - 5);
    CIPCamera camera(nullptr);
    if (typed) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) return 0;
        camera.TakeContentType(CString(CStringA(std::string(rest.substr(0, end)).c_str())));
        rest.remove_prefix(end + 1);
    }
    Seen seen{rest};
    camera.SetCallback(&OnPart, &seen);
    PieceFile file(rest, pieces);
    int parts = 0;
    {
        CArchive archive(&file, CArchive::load, 4096);
        try {
            parts = camera.ReadParts(archive);
        } catch (CException* e) {
            e->Delete();
        }
        archive.Abort();
    }
    FUZZ_CHECK(parts >= 0 && parts == seen.parts && parts == camera.partCount.load());
    if (!camera.image.IsNull()) {
        const int w = camera.image.GetWidth(), h = camera.image.GetHeight();
        FUZZ_CHECK(w > 0 && h > 0 && w <= 16384 && h <= 16384);
        FUZZ_CHECK(w == camera.lastWidth || camera.narrow);
        // The first and the last row: the whole block is there.
        const auto* top = static_cast<const BYTE*>(camera.image.GetBits());
        const ptrdiff_t pitch = camera.image.GetPitch();
        const size_t row = size_t(w) * size_t(camera.image.GetBPP()) / 8;
        const BYTE* bottom = top + pitch * (h - 1);
        g_sink = top[0] ^ top[row - 1] ^ bottom[0] ^ bottom[row - 1];
    }
    return 0;
}
