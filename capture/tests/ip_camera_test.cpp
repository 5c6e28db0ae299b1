// The HTTP camera's multipart reader over byte streams of many shapes (read in chunks of a chosen
// size, one byte at a time included), its narrow-frame crop, and the pull callback's answers.
#include "AMCapWndBase.h"
#include "ip_camera_fixtures.h"

#include "testing/clock.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace ip_camera_test {
namespace {

using namespace ipcam_test;

// A response body: pieces of text and runs of one repeated byte (so a 64 MiB part costs no
// memory), handed out at most `chunk` bytes per read.
class StreamFile : public CFile {
public:
    // A non-empty text wins over repeat, so a run of 'x' needs text left empty.
    struct Piece {
        std::string text;
        std::uint64_t repeat = 0; // with text empty: this many 'x' bytes
    };
    StreamFile(std::vector<Piece> pieces, unsigned chunk) : pieces_(std::move(pieces)), chunk_(chunk) {}
    UINT Read(void* buffer, UINT count) override {
        auto* out = static_cast<char*>(buffer);
        UINT n = 0;
        // The chunk caps how much a read hands out, not how much it may be asked for. It must be
        // at least 1: with 0, reads would return nothing while AtEnd stayed false.
        count = std::min(count, chunk_);
        while (n < count && piece_ < pieces_.size()) {
            const Piece& p = pieces_[piece_];
            const std::uint64_t size = p.text.empty() ? p.repeat : p.text.size();
            // The minimum is taken in 64 bits and narrowed afterwards. The result is at most count
            // - n, so the cast loses nothing even while a 64 MiB run is left.
            const auto take = static_cast<UINT>(std::min<std::uint64_t>(count - n, size - offset_));
            if (p.text.empty())
                std::memset(out + n, 'x', take);
            else
                std::memcpy(out + n, p.text.data() + offset_, take);
            n += take;
            offset_ += take;
            // Moving on as soon as a piece is used up makes AtEnd true with the last byte handed
            // out, not one read later. An empty piece with repeat 0 takes no bytes and is passed
            // here as well.
            if (offset_ == size) {
                ++piece_;
                offset_ = 0;
            }
        }
        return n;
    }
    bool AtEnd() const { return piece_ >= pieces_.size(); }

private:
    std::vector<Piece> pieces_;
    UINT chunk_;
    size_t piece_ = 0;
    std::uint64_t offset_ = 0;
};

// Frames large enough that a scanned part of them is kept.
constexpr int kW = 160, kH = 120;

// Three flat pictures that differ in their grey level; the expected lists of the corpus are
// indexes into this vector.
struct Frames {
    std::vector<std::string> jpeg{Jpeg(kW, kH, 40), Jpeg(kW, kH, 120), Jpeg(kW, kH, 200)};
};
// Built once, on the first call, so the corpus and the tests compare against the same bytes.
const Frames& F() {
    static Frames frames;
    return frames;
}

// One part: boundary line, headers, blank line, body, line end.
std::string Part(const std::string& jpeg, bool length = true, const std::string& eol = "\r\n",
                 const std::string& boundary = "--frame", const std::string& extra = "") {
    // The extra headers are pasted in as they are, so each must bring its own line end.
    std::string s = boundary + eol + "Content-Type: image/jpeg" + eol + extra;
    // The length covers the JPEG alone, not the line end after it. Without it the part ends only
    // where the next boundary line starts, and since none is written here, a last part without
    // length needs the caller to append one.
    if (length) s += "Content-Length: " + std::to_string(jpeg.size()) + eol;
    return s + eol + jpeg + eol;
}

struct Variant {
    const char* name;
    std::string contentType;
    std::vector<StreamFile::Piece> body;
    // Other frames may come in between or be repeated; the test looks for these as a subsequence.
    std::vector<int> expected; // the frames that must come, in this order
    unsigned chunk = 4096;
};

// GoogleTest finds this by the argument's namespace and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// Reads the body as the worker does: parts until one fails, then (as a new request would) again,
// while bytes are left. Bounded in rounds.
std::vector<int> ReadVariant(CIPCamera& camera, const Variant& v) {
    PartLog log;
    camera.SetCallback(&PartLog::Record, &log);
    camera.TakeContentType(CString(v.contentType.c_str()));
    // One file serves all rounds, so its position carries over from a failed round to the next.
    StreamFile file(v.body, v.chunk);
    for (int round = 0; round < 50 && !file.AtEnd(); ++round) {
        // A fresh archive each round stands for a new request. Bytes the previous one had buffered
        // but not used, up to 4096, are gone for the next round, so a part behind a bad one can
        // lose its start.
        CArchive archive(&file, CArchive::load, 4096);
        camera.ReadParts(archive);
        // Closing a loading archive normally would seek the file back over its unread bytes, and
        // StreamFile implements only Read. Abort drops them instead.
        archive.Abort();
    }
    return FrameIndexes(log.Parts(), F().jpeg);
}

std::vector<Variant> Corpus() {
    const auto& j = F().jpeg;
    const std::string mixed = "multipart/x-mixed-replace; boundary=frame";
    // With no boundary in the content type, the reader has to learn it from the first boundary
    // line of the body.
    const std::string bare = "multipart/x-mixed-replace";
    // Has no line end for 100000 bytes, over 24 times the archive's 4096 byte buffer.
    const std::string endless(100000, 'a');
    // Gives the scan of a last part without length a boundary to stop at.
    const std::string close = "--frame--\r\n";
    // In TruncatedPartThenResync the part announces 300 bytes but brings 100 and a line end, so a
    // reader that takes the length at its word uses up 198 bytes of the following part, boundary
    // line and headers included; the second copy of frame 2 is still whole. In PartOf64MiB the
    // announced 67108864 equals 64 << 20, so skipping exactly that much lands just before the
    // boundary of frame 1. OneByteAtATime drops the length of its middle part, so a boundary must
    // also be recognised when it arrives in single bytes.
    return {
        {"BoundaryInHeaderWithLengths", mixed, {{Part(j[0]) + Part(j[1]) + Part(j[2])}}, {0, 1, 2}},
        {"BoundaryInHeaderWithoutLengths",
         mixed,
         {{Part(j[0], false) + Part(j[1], false) + Part(j[2], false) + close}},
         {0, 1, 2}},
        {"BoundaryOnlyInBodyWithLengths", bare, {{Part(j[0]) + Part(j[1]) + Part(j[2])}}, {0, 1, 2}},
        {"BoundaryOnlyInBodyWithoutLengths",
         bare,
         {{Part(j[0], false) + Part(j[1], false) + Part(j[2], false) + "--frame\r\n"}},
         {0, 1, 2}},
        {"NewlineLineEnds", mixed, {{Part(j[0], true, "\n") + Part(j[1], true, "\n")}}, {0, 1}},
        {"NewlineLineEndsBoundaryOnlyInBody",
         bare,
         {{Part(j[0], true, "\n") + Part(j[1], false, "\n") + "--frame\n"}},
         {0, 1}},
        {"ExtraHeaders",
         mixed,
         {{Part(j[0], true, "\r\n", "--frame", "X-Timestamp: 12345\r\nContent-Disposition: inline\r\n") +
           Part(j[1], true, "\r\n", "--frame", "Cache-Control: no-cache\r\n")}},
         {0, 1}},
        {"QuotedBoundary",
         "multipart/x-mixed-replace; boundary=\"frame\"",
         {{Part(j[0]) + Part(j[1])}},
         {0, 1}},
        {"BoundaryWithFurtherParameters",
         "multipart/x-mixed-replace; boundary=frame; charset=binary",
         {{Part(j[0]) + Part(j[1])}},
         {0, 1}},
        {"PreambleBeforeTheFirstBoundary",
         mixed,
         {{"\r\nsome preamble\r\n" + Part(j[0]) + Part(j[1])}},
         {0, 1}},
        {"PreambleWithBoundaryOnlyInBody", bare, {{"\r\n" + Part(j[0]) + Part(j[1])}}, {0, 1}},
        {"TruncatedPartThenResync",
         mixed,
         {{Part(j[0]) + "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 300\r\n\r\n" +
           j[1].substr(0, 100) + "\r\n" + Part(j[2]) + Part(j[2])}},
         {0, 2}},
        {"MissingBoundaryLine",
         mixed,
         {{Part(j[0]) + "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(j[1].size()) +
           "\r\n\r\n" + j[1] + "\r\n" + Part(j[2])}},
         {0, 2}},
        {"PartThatIsNotJpeg",
         mixed,
         {{Part(j[0]) + "--frame\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nnote\r\n" +
           Part(j[2]) + Part(j[2]) + Part(j[2]) + Part(j[2])}},
         {0, 2}},
        {"EndlessHeaderLine",
         mixed,
         {{Part(j[0]) + "--frame\r\nContent-Type: image/jpeg\r\nX-Note: " + endless + "\r\n\r\n" +
           Part(j[2])}},
         {0, 2}},
        {"PartOf64MiB",
         mixed,
         {{Part(j[0]) + "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 67108864\r\n\r\n"},
          {"", 64ull << 20},
          {"\r\n" + Part(j[1])}},
         {0, 1}},
        {"AnnouncedLengthBeyondTheStream",
         mixed,
         {{Part(j[0]) + "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 2147483647\r\n\r\n"},
          {"", 1 << 20}},
         {0}},
        {"ConnectionDroppedMidFrame", mixed, {{Part(j[0]) + Part(j[1]).substr(0, 300)}}, {0}},
        {"OneByteAtATime", mixed, {{Part(j[0]) + Part(j[1], false) + Part(j[2])}}, {0, 1, 2}, 1},
    };
}

class IpCameraStream : public ::testing::TestWithParam<Variant> {};

TEST_P(IpCameraStream, YieldsItsFramesOrSkipsTheBadPartAndGoesOn) {
    CIPCamera camera(nullptr);
    const Variant& v = GetParam();
    const std::vector<int> got = ReadVariant(camera, v);
    // Every frame expected comes, in order.
    size_t next = 0;
    // A greedy subsequence match: with {0, 2} expected and {0, 1, 2} seen, next goes to 1 at frame
    // 0, stays at frame 1 and reaches 2 at frame 2. Extra frames therefore do not fail the test,
    // but missing or swapped ones do.
    for (int index : got)
        if (next < v.expected.size() && index == v.expected[next]) ++next;
    EXPECT_EQ(next, v.expected.size())
        << "frames seen: " << ::testing::PrintToString(got) << ", frame bytes " << F().jpeg[0].size();
    // No part is ever held whole beyond the limit: memory stays bounded.
    EXPECT_LE(camera.body.count, static_cast<std::uint64_t>(CIPCamera::kMaxPartBytes));
    CSingleLock guard(&camera.lock, TRUE);
    // This holds for the streams that end inside a part too: a part cut short must leave the last
    // good frame in place.
    EXPECT_FALSE(camera.image.IsNull());
}

// GoogleTest builds test names from these strings, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Corpus, IpCameraStream, ::testing::ValuesIn(Corpus()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IpCameraReader, CallbackTimesStartAtZeroAndTheBoundaryIsCounted) {
    CIPCamera camera(nullptr);
    PartLog log;
    camera.SetCallback(&PartLog::Record, &log);
    EXPECT_TRUE(camera.HasCallback());
    // No blank after the semicolon here, unlike in the corpus.
    camera.TakeContentType(L"multipart/x-mixed-replace;boundary=frame");
    StreamFile file({{Part(F().jpeg[0]) + Part(F().jpeg[1])}}, 4096);
    CArchive archive(&file, CArchive::load, 4096);
    EXPECT_EQ(camera.ReadParts(archive), 2);
    ASSERT_EQ(log.Times().size(), 2u);
    EXPECT_EQ(log.Times()[0], 0.0);
    // One count for each part's boundary line; no closing boundary follows in this body.
    EXPECT_EQ(camera.boundaryCount.load(), 2);
    EXPECT_EQ(camera.partCount.load(), 2);
    // A boundary named in the header gets the leading dashes and no line end, while one learned
    // from the body keeps its line end.
    EXPECT_STREQ(camera.foundBoundary, "--frame");
}

TEST(IpCameraReader, ScannedPartsOf1024BytesOrLessAreNotTaken) {
    CIPCamera camera(nullptr);
    PartLog log;
    camera.SetCallback(&PartLog::Record, &log);
    camera.TakeContentType(L"multipart/x-mixed-replace; boundary=frame");
    const std::string small(1000, 'j');
    // No Content-Length, so the part is measured by scanning to the second boundary line. Its 1000
    // bytes stay under the limit even with the line end counted.
    StreamFile file({{"--frame\r\nContent-Type: image/jpeg\r\n\r\n" + small + "\r\n--frame\r\n"}}, 4096);
    CArchive archive(&file, CArchive::load, 4096);
    EXPECT_EQ(camera.ReadParts(archive), 0);
    EXPECT_TRUE(log.Parts().empty());
}

TEST(IpCameraReader, BoundaryLearnedFromTheBodyKeepsItsLineEnd) {
    CIPCamera camera(nullptr);
    camera.TakeContentType(L"multipart/x-mixed-replace");
    // The length is needed here: no second boundary follows that could end the part.
    StreamFile file({{Part(F().jpeg[0], true, "\r\n", "--myboundary")}}, 4096);
    CArchive archive(&file, CArchive::load, 4096);
    EXPECT_EQ(camera.ReadParts(archive), 1);
    EXPECT_STREQ(camera.foundBoundary, "--myboundary\r\n");
}

TEST(IpCameraReader, NarrowFramesAreCroppedToMultiplesOfFourAndTinyOnesShowNothing) {
    CIPCamera camera(nullptr);
    // Neither side is a multiple of four: 642 is cut to 640 and 481 to 480. A 24-bit row of 640
    // pixels takes 1920 bytes and needs no padding, while 642 pixels take 1926 and would be padded
    // to 1928.
    const std::string narrow = Jpeg(642, 481, 90);
    ASSERT_TRUE(camera.OnFrame(narrow.data(), static_cast<unsigned>(narrow.size()), true));
    {
        CSingleLock guard(&camera.lock, TRUE);
        ASSERT_FALSE(camera.image.IsNull());
        EXPECT_EQ(camera.image.GetWidth(), 640);
        EXPECT_EQ(camera.image.GetHeight(), 480);
        EXPECT_EQ(camera.image.GetBPP(), 24);
        EXPECT_TRUE(camera.narrow);
        // The width before the crop is what is remembered.
        EXPECT_EQ(camera.lastWidth, 642);
        // The kept pixels are the picture's, not padding.
        const auto* px = static_cast<const BYTE*>(camera.image.GetBits()) + 639 * 3;
        // Column 639 is the last one kept. The wide tolerance allows for JPEG loss.
        EXPECT_NEAR(px[0], 90, 24);
    }
    // This frame arrives with lastWidth already at 642, and the narrow flag must still hold
    // afterwards.
    ASSERT_TRUE(camera.OnFrame(narrow.data(), static_cast<unsigned>(narrow.size()), true));
    EXPECT_TRUE(camera.narrow);

    // Below four pixels there is nothing left after the crop: no frame, and no write through null.
    const std::string tiny = Jpeg(3, 3, 90);
    // Three pixels cut down to a multiple of four leave 0. The result is not checked, only the
    // state left behind.
    camera.OnFrame(tiny.data(), static_cast<unsigned>(tiny.size()), true);
    CSingleLock guard(&camera.lock, TRUE);
    EXPECT_TRUE(camera.image.IsNull());
    // The tiny frame is counted although it gave no image.
    EXPECT_EQ(camera.partCount.load(), 3);
}

TEST(IpCameraReader, FramesClaimingMoreThanTheirBytesCanHoldAreRefusedAndTheRateIsReadMeanwhile) {
    CIPCamera camera(nullptr);
    std::string jpeg = Jpeg(64, 48, 90);
    ASSERT_TRUE(camera.OnFrame(jpeg.data(), static_cast<unsigned>(jpeg.size()), true));
    // The same bytes with a frame header claiming 16383 x 16383 or 8000 x 8000 pixels: no frame.
    for (int side : {16383, 8000}) {
        std::string claim = jpeg;
        // FF C0 starts a baseline JPEG frame header: two marker bytes, two of length, one of
        // precision, then height at offset 5 and width at offset 7.
        const size_t sof = claim.find("\xFF\xC0");
        ASSERT_NE(sof, std::string::npos);
        for (int k : {5, 7}) {
            // Both sizes are stored high byte first: 8000 is 0x1F40 and goes in as 1F 40, 16383 as
            // 3F FF.
            claim[sof + k] = static_cast<char>(side >> 8);
            claim[sof + k + 1] = static_cast<char>(side & 0xFF);
        }
        camera.OnFrame(claim.data(), static_cast<unsigned>(claim.size()), true);
        CSingleLock guard(&camera.lock, TRUE);
        // The image of the good frame before must be gone too, not left showing.
        EXPECT_TRUE(camera.image.IsNull()) << side;
    }
    // The window reads the rate while the camera holds its lock (showing a frame, calling back).
    CSingleLock held(&camera.lock, TRUE);
    std::atomic<bool> read{false};
    // The call needs a thread of its own: the thread holding a critical section or mutex may enter
    // it again, so calling GetFps from here would prove nothing.
    std::thread window([&] {
        camera.GetFps();
        read = true;
    });
    // Waits at most 200 times 10 ms, about two seconds.
    for (int i = 0; i < 200 && !read; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(read) << "GetFps waited for the camera's lock";
    // The lock must go before the join: if GetFps did wait for it, joining first would hang. For
    // the same reason the check above is an EXPECT, since leaving early would destroy a thread
    // that is still joinable and end the process.
    held.Unlock();
    window.join();
}

TEST(IpCameraReader, APartThatDoesNotDecodeReleasesTheImage) {
    CIPCamera camera(nullptr);
    const std::string good = F().jpeg[0];
    camera.OnFrame(good.data(), static_cast<unsigned>(good.size()), true);
    const std::string bad(2000, 'z');
    camera.OnFrame(bad.data(), static_cast<unsigned>(bad.size()), true);
    CSingleLock guard(&camera.lock, TRUE);
    EXPECT_TRUE(camera.image.IsNull());
    // Parts are counted whether or not they decode.
    EXPECT_EQ(camera.partCount.load(), 2);
}

TEST(IpCameraReader, AGreyPartBecomesAColourFrameThePullCallbackCanCopy) {
    std::vector<unsigned char> grey(kW * kH, 77);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null jpeg pointer the library allocates the output itself, so it has to be given back
    // with tjFree, after the bytes are copied into part.
    ASSERT_EQ(tjCompress2(tj, grey.data(), kW, kW, kH, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0), 0);
    const std::string part(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);

    CAMCapWndBase wnd;
    wnd.httpCamera = new CIPCamera(&wnd);
    wnd.httpCamera->OnFrame(part.data(), static_cast<unsigned>(part.size()), true);
    {
        CSingleLock guard(&wnd.httpCamera->lock, TRUE);
        ASSERT_FALSE(wnd.httpCamera->image.IsNull());
        EXPECT_EQ(wnd.httpCamera->image.GetBPP(), 24);
    }
    // 160 pixels of 3 bytes make rows of 480, already a multiple of four, so the frame is exactly
    // 57600 bytes without padding.
    std::vector<unsigned char> buffer(kW * kH * 3, 0);
    EXPECT_EQ(SupplyIpFrame(&wnd, 0.0, 0.04, buffer.data(), static_cast<int>(buffer.size())), 0);
    EXPECT_NEAR(buffer[0], 77, 2);
    // The first and last byte together show that the copy covers the whole buffer.
    EXPECT_NEAR(buffer[buffer.size() - 1], 77, 2);
}

// The pull callback on a window that is not shown: only its camera and flags are used.
class IpPull : public ::testing::Test {
protected:
    // The frame goes straight to OnFrame, past the reader, so the camera has an image of level 120
    // but has read no boundary.
    void SetUp() override {
        wnd.httpCamera = new CIPCamera(&wnd);
        const std::string frame = F().jpeg[1];
        wnd.httpCamera->OnFrame(frame.data(), static_cast<unsigned>(frame.size()), true);
    }
    int Pull(std::vector<unsigned char>& buffer) {
        return SupplyIpFrame(&wnd, 0.0, 0.04, buffer.data(), static_cast<int>(buffer.size()));
    }
    CAMCapWndBase wnd;
};

TEST_F(IpPull, CopiesTheFrameAndAnswersEndOfStreamWhileBusy) {
    std::vector<unsigned char> buffer(kW * kH * 3, 0xEE);
    EXPECT_EQ(Pull(buffer), 0);
    EXPECT_NEAR(buffer[0], 120, 24);
    EXPECT_NEAR(buffer.back(), 120, 24);
    // A null buffer of size 0 must be answered without a write.
    EXPECT_EQ(SupplyIpFrame(&wnd, 0.0, 0.04, nullptr, 0), 0); // no boundary read yet
    wnd.busy = 1;
    EXPECT_EQ(Pull(buffer), 2);
    wnd.busy = 0;
}

TEST_F(IpPull, WhatCannotBeCopiedGoesOutBlackNeverStale) {
    // 100 bytes cannot hold the 57600 of the frame. The 0xEE filling makes sure that zeros found
    // later were written by the callback.
    std::vector<unsigned char> small(100, 0xEE);
    EXPECT_EQ(Pull(small), 0);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0), 100);

    std::vector<unsigned char> buffer(kW * kH * 3, 0xEE);
    // With no camera left the callback still answers 0 and blackens the buffer, so the stream goes
    // on.
    wnd.DeleteHttpCamera();
    EXPECT_EQ(Pull(buffer), 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
}

TEST_F(IpPull, AStallOverFifteenSecondsGivesBlackAndTheFlagUntilFramesComeBack) {
    zt::testing::ManualClock clock;
    const std::string frame = F().jpeg[2];
    // Delivered after the manual clock is in place, so the stall is measured from this frame and
    // not from the one in SetUp.
    wnd.httpCamera->OnFrame(frame.data(), static_cast<unsigned>(frame.size()), true);
    std::vector<unsigned char> buffer(kW * kH * 3, 0xEE);
    // Exactly 15000 ms still counts as alive; the one millisecond added below crosses the limit.
    clock.Advance(15000);
    EXPECT_EQ(Pull(buffer), 0);
    EXPECT_NEAR(buffer[0], 200, 24);
    EXPECT_FALSE(wnd.TakeIpStalled(false));

    clock.Advance(1);
    EXPECT_EQ(Pull(buffer), 0);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(buffer.size()));
    // The stall is reported by this call and no longer by the one right after it.
    EXPECT_TRUE(wnd.TakeIpStalled(true));
    EXPECT_FALSE(wnd.TakeIpStalled(false));

    // A single new frame ends the stall: the picture is back on the next pull and the flag stays
    // down.
    wnd.httpCamera->OnFrame(frame.data(), static_cast<unsigned>(frame.size()), true);
    EXPECT_EQ(Pull(buffer), 0);
    EXPECT_NEAR(buffer[0], 200, 24);
    EXPECT_FALSE(wnd.TakeIpStalled(false));
}

TEST(IpControl, TheHttpCameraGrantsNoControlCode) {
    CAMCapWndBase wnd;
    EXPECT_EQ(wnd.AskIpCameraControl(3, 10), 9);
    // An HTTP camera must give the same answer, 9, as having no camera at all.
    wnd.httpCamera = new CIPCamera(&wnd);
    EXPECT_EQ(wnd.AskIpCameraControl(3, 10), 9);
}

} // namespace
} // namespace ip_camera_test
