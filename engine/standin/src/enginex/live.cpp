/*
 * Runs the engine frame by frame on a worker thread and records a measurement as a database
 * session. The worker is fed either by a camera queue or by a simple timed loop, and in both cases
 * the pause variable is checked before a frame is stepped. A measurement opens a session, and on
 * ending writes the result image and a small XML summary into it before closing it. Atomic flags
 * carry the stop request to the worker and settle which caller starts or ends a measurement.
 */
#include "standin/impl.h"
#include "afx/cstring.h"
#include "standin/names.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>

using namespace CZtEngineExNS;

namespace zt::standin {
namespace {

std::atomic<bool> liveByDefault{true};

// The current result image as a BMP file: 32-bit, bottom-up.
std::vector<unsigned char> ResultBitmapFile(CZtEngineLD& engine) {
    void* bits = nullptr;
    int width = 0, height = 0;
    // An empty vector is the sign for "no image"; Measure::Stop then leaves out both image files.
    if (!engine.GetResultPtr(1, &bits, &width, &height)) return {};
    // At four bytes a pixel each row is already a multiple of four, as BMP demands, so no padding
    // is needed. A 320 by 240 image takes 307200 bytes, and the file 307254.
    const std::uint32_t pixels = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height) * 4;
    std::vector<unsigned char> file(14 + 40 + pixels);
    // BMP numbers are little-endian, so the low byte goes first: 0x1234 is stored as 34 12.
    auto put16 = [&](size_t at, std::uint32_t v) {
        file[at] = static_cast<unsigned char>(v);
        file[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    auto put32 = [&](size_t at, std::uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    // Pixels start after the 14-byte file header and the 40-byte info header, at 54. Header fields
    // not set here stay zero from the vector, which for compression means uncompressed.
    put32(10, 14 + 40);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height tells BMP readers that the rows run from bottom to top.
    put32(22, static_cast<std::uint32_t>(height));
    put16(26, 1);
    put16(28, 32);
    put32(34, pixels);
    // The copy sits between the locking and the unlocking call, and the handle from the first is
    // handed back to the second.
    void* handle = engine.LockResult(true, nullptr);
    std::memcpy(file.data() + 54, bits, pixels);
    engine.LockResult(false, handle);
    return file;
}

std::string ResultXml(CZtEngineExLD::Impl& core, const std::wstring& session) {
    auto& vars = core.state.variables;
    char text[512];
    std::snprintf(
        text, sizeof text,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<result session=\"%s\" frame=\"%u\">\n"
        "  <level>%.4f</level>\n  <threshold>%.4f</threshold>\n  <change>%.4f</change>\n</result>\n",
        CStringA(CString(session.c_str())).GetString(), core.state.frame.load(),
        static_cast<double>(vars.GetFloat(ZT_VAR_LEVEL)),
        static_cast<double>(vars.GetFloat(ZT_VAR_LEVEL_THRESHOLD)),
        static_cast<double>(vars.GetFloat(ZT_VAR_HIST_AMP)));
    return text;
}

} // namespace

void SetLiveByDefault(bool live) {
    liveByDefault = live;
}

bool LiveByDefault() {
    return liveByDefault;
}

void LiveMode::Start(unsigned periodMs, CameraFeed* camera) {
    // A thread stays joinable until Stop joins it, so a second Start is ignored until then and
    // cannot reset the counters of a running one.
    if (thread_.joinable()) return;
    // Cleared before the thread exists; otherwise a flag left over from the last Stop would end
    // the new worker early.
    stop_ = false;
    camera_ = camera;
    analysed_ = 0;
    paused_ = 0;
    if (camera != nullptr) {
        // The worker uses this object, its core and the camera by pointer, so they have to live
        // until Stop has joined it.
        thread_ = std::thread([this, camera] {
            std::vector<std::uint8_t> pixels;
            SourceImage image;
            for (;;) {
                // Frames still queued when told to stop are analysed first.
                if (!camera->Take(pixels, image, 200, stop_)) {
                    // Take also returns false when no frame came, so the loop ends only if stop_
                    // is set as well.
                    if (stop_) break;
                    continue;
                }
                // While paused, frames are still taken from the queue but dropped and counted, so
                // the queue keeps draining.
                if (core_.state.variables.GetInt(ZT_VAR_PAUSE) != 0) {
                    ++paused_;
                    continue;
                }
                core_.StepFrame(&image);
                ++analysed_;
            }
        });
        return;
    }
    thread_ = std::thread([this, periodMs] {
        std::mutex lock; // only for the pause between frames
        std::condition_variable never;
        std::unique_lock hold(lock);
        while (!stop_) {
            if (core_.state.variables.GetInt(ZT_VAR_PAUSE) == 0) core_.StepFrame();
            // Nothing notifies this condition variable, so the wait lasts the full period and Stop
            // may block that long. The period is a pause after each step: with 40 ms and a step of
            // 10 ms, frames come about 50 ms apart.
            never.wait_for(hold, std::chrono::milliseconds(periodMs), [this] { return stop_.load(); });
        }
    });
}

void LiveMode::Stop() {
    // The flag is set before Wake so that a worker roused from Take finds it. camera_ is cleared
    // only after the join. The worker itself must not call this, since a thread cannot join
    // itself.
    stop_ = true;
    if (camera_ != nullptr) camera_->Wake();
    if (thread_.joinable()) thread_.join();
    camera_ = nullptr;
}

bool Measure::Start() {
    // The exchange lets one caller through; a second Start gets false. If the session cannot be
    // opened, the claim is given back so that a later Start can succeed.
    if (started_.exchange(true)) return false;
    auto* db = core_.Db();
    const int item = db->GetCurrentItem();
    const std::wstring user = core_.database.Item(item).value_or(L"");
    if (!db->StartSession(L"measure", user.c_str())) {
        started_ = false;
        return false;
    }
    if (core_.state.variables.Put(ZT_INFO_M_PROGRESS, 0, 1, COleVariant(0.0f)))
        core_.Raise(ZT_INFO_M_PROGRESS, 0);
    return true;
}

bool Measure::Stop() {
    // The live thread may finish a measurement while the program stops it: one of them does.
    if (!started_.exchange(false)) return false;
    auto* db = core_.Db();
    wchar_t session[256] = {};
    // The name is read while the session is still open, because the XML quotes it; the files too
    // are written before StopSession.
    db->GetSessionName(session, 256);
    const auto face = ResultBitmapFile(core_.engine);
    if (!face.empty()) {
        db->WriteFile(L"IMG_FACE", face.data(), static_cast<unsigned>(face.size()), false);
        db->WriteFile(L"IMG_FACE_RECT", face.data(), static_cast<unsigned>(face.size()), false);
    }
    const std::string xml = ResultXml(core_, session);
    db->WriteFile(L"M_XML", xml.data(), static_cast<unsigned>(xml.size()), false);
    db->StopSession(true);
    if (core_.state.variables.Put(ZT_INFO_M_PROGRESS, 0, 1, COleVariant(1.0f)))
        core_.Raise(ZT_INFO_M_PROGRESS, 0);
    return true;
}

} // namespace zt::standin
