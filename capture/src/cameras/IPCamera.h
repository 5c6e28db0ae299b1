// The HTTP Motion-JPEG camera: requests the stream on a worker thread, cuts the multipart response
// into parts at its boundary, decodes each JPEG part into the image and keeps the last one.
//
// Thread rule: Connect, Start, Stop, Disconnect and destruction on the owner's thread; the worker
// reads and decodes without `lock`, and takes it to show the frame and call the image callback. Stop may be
// called while the worker is blocked on the network: it cancels the session's requests and waits until the
// worker has left.
#pragma once

#include "IPCameraAMC.h"

#include <afxinet.h>

#include "shared/mmx_array.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class CWinThread;

class CIPCamera : public CIPCameraAMC {
public:
    // Parts whose announced length exceeds this are skipped unread into memory.
    static constexpr int kMaxPartBytes = 32 * 1024 * 1024;
    // Header lines of one part beyond this end the response (a header that never ends).
    static constexpr int kMaxHeaderLines = 64;

    explicit CIPCamera(CAMCapWndBase* owner);
    ~CIPCamera() override;

    bool OnFrame(const void* bytes, unsigned size, bool lock) override;
    bool Connect(LPCWSTR host, int port, LPCWSTR user, LPCWSTR password, LPCWSTR streamPath,
                 LPCWSTR initPath) override;
    void Disconnect() override;
    bool IsConnected() override;
    bool IsRunning() override;
    bool Start() override;
    void Stop() override;
    const wchar_t* GetType() override { return L"jpg"; }

    // Takes the boundary parameter of a response's content type as the configured boundary.
    void TakeContentType(const CString& contentType);
    // Reads parts from a response body until one fails or the camera is stopped; the parts read.
    int ReadParts(CArchive& archive);

    int lastWidth = 0, lastHeight = 0;
    bool narrow = false;
    CImage decodeImage, cropImage; // the worker's own: parts are decoded into them, then shown
    char foundBoundary[256]{};
    std::deque<unsigned char> pushBack;
    CHttpConnection* connection = nullptr;
    CInternetSession session;
    CString streamPath, initPath;
    std::atomic<CWinThread*> worker{nullptr};
    std::atomic<bool> running{false};
    char line[1025]{};
    mmx_array<unsigned char> body; // capacity only grows
    CStringA configuredBoundary;

private:
    struct PartHeader {
        int contentLength = 0;
        bool jpeg = false;
    };
    static UINT WorkerMain(LPVOID self);
    void Work();
    // Requests path once and closes the request; raises what the request raises.
    void RequestOnce(const CString& path);
    // Waits on the process clock, waking early when the camera stops; false when it stopped.
    bool Pause(DWORD milliseconds);
    int ReadByte();
    // Up to count bytes, from the push-back queue first; fewer only at the end of the stream.
    unsigned ReadBytes(unsigned char* out, unsigned count);
    bool SyncToBoundary(mmx_array<unsigned char>* data, unsigned* count);
    bool ReadFrame();
    // One header line into `line`: ends after '\n' or 1024 characters; its length, 0 at the end.
    int ReadLine();
    bool ReadBody(const PartHeader& header);
    // Reads and drops count bytes; false when the stream ends first.
    bool SkipBytes(std::uint64_t count);
    // Decodes a part into target (empty when it does not decode); JPEG parts into a 24-bit frame.
    bool DecodePart(CImage& target, const void* bytes, unsigned size);

    CArchive* archive_ = nullptr; // the response being read, on the worker
    void* decoder_ = nullptr;     // the worker's JPEG decoder, made at the first part
    std::atomic<bool> stopping_{false};
    std::mutex waitMutex_;
    std::condition_variable waitChanged_;
};
