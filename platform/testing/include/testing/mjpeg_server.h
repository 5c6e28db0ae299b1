// A camera on 127.0.0.1 (a free port) that serves Motion-JPEG as multipart/x-mixed-replace, for
// tests of stream readers. The test hands it frames; each goes out as one part to the client being
// streamed to. It can ask for Basic credentials and can misbehave in the ways a broken or hostile
// camera does. Thread-safe; the destructor closes every connection and joins the server's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zt::testing {

struct MjpegOptions {
    enum class Hostile {
        None,
        TruncatedPart,     // a part's Content-Length names twice the bytes that follow
        MissingBoundary,   // parts follow one another without boundary lines
        EndlessHeaderLine, // after the first boundary, a header line that never ends
        HugePart,          // a part announcing 2147483647 bytes that keeps coming
        DropMidFrame,      // the connection is closed in the middle of the first frame
        OneByteAtATime,    // every byte sent on its own, 1 ms apart
    };
    std::string streamPath = "/video.mjpg"; // other paths get a small text page
    std::string boundary = "frame";
    bool boundaryInHeader = true; // the content type names the boundary
    bool quoteBoundary = false;   // ...as boundary="frame"
    bool contentLength = true;    // each part names its length
    std::string preamble;         // bytes before the first part
    std::string user;             // when not empty, requests need these Basic credentials
    std::string password;
    Hostile hostile = Hostile::None;
    uint16_t port = 0; // 0: a free port; else this one (a camera started again where it was)
};

class MjpegServer {
public:
    explicit MjpegServer(MjpegOptions options = {});
    ~MjpegServer();
    MjpegServer(const MjpegServer&) = delete;
    MjpegServer& operator=(const MjpegServer&) = delete;

    uint16_t Port() const;
    const MjpegOptions& Options() const;

    // Queues a frame (times copies of it) for the client being streamed to.
    void SendFrame(std::string jpeg, size_t times = 1);
    // Waits until a client receives the stream's response headers.
    bool WaitForStream(std::chrono::milliseconds bound) const;
    // Waits until count frames have gone out whole.
    bool WaitForFramesSent(size_t count, std::chrono::milliseconds bound) const;
    size_t FramesSent() const;
    uint64_t BytesSent() const;
    // The paths requested so far, refused ones included, and how many got 401.
    std::vector<std::string> Paths() const;
    int Refused() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace zt::testing
