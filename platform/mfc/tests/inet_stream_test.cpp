// Streaming reads of an endless multipart camera response through CArchive, as camera readers do:
// bytes come as they arrive, memory stays bounded, and no broken camera holds a reader forever.
#include <afxinet.h>

#include <testing/mjpeg_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace inet_stream_test {
namespace {

using zt::testing::MjpegOptions;
using zt::testing::MjpegServer;
using Hostile = MjpegOptions::Hostile;

// A stand-in JPEG: start and end markers around a body that differs per frame.
std::string Frame(int n, size_t size) {
    std::string frame(size, static_cast<char>('A' + n % 26));
    frame[0] = '\xFF';
    frame[1] = '\xD8';
    frame[2] = static_cast<char>(n);
    frame[size - 2] = '\xFF';
    frame[size - 1] = '\xD9';
    return frame;
}

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Byte reads until got ends with needle; false at the end of the stream or past budget bytes.
bool ReadUntil(CArchive& archive, std::string& got, const std::string& needle, size_t budget = 1 << 20) {
    BYTE b = 0;
    while (got.size() < budget) {
        if (archive.Read(&b, 1) != 1) return false;
        got += static_cast<char>(b);
        if (EndsWith(got, needle)) return true;
    }
    return false;
}

class InternetStream : public ::testing::Test {
protected:
    void SetUp() override {
        // A test that wants a time-out sets a short one; elsewhere one is a fault.
        session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 30'000);
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 30'000);
    }

    // Requests the stream as the camera reader does; answers the status.
    DWORD Open(const MjpegServer& server, LPCTSTR user = nullptr, LPCTSTR password = nullptr) {
        file.reset();
        connection.reset(session.GetHttpConnection(L"127.0.0.1", server.Port(), user, password));
        file.reset(connection->OpenRequest(CHttpConnection::HTTP_VERB_GET, L"/video.mjpg", nullptr, 1,
                                           nullptr, nullptr,
                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
        file->SendRequest();
        DWORD status = 0;
        file->QueryInfoStatusCode(status);
        return status;
    }

    CInternetSession session{L"IPCamera", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0};
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> file;
};

TEST_F(InternetStream, EachFrameIsReadBeforeTheNextIsSent) {
    struct Case {
        bool boundaryInHeader;
        bool contentLength;
    };
    for (const Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
        SCOPED_TRACE(testing::Message() << "boundary in header " << c.boundaryInHeader << ", content length "
                                        << c.contentLength);
        MjpegOptions options;
        options.boundaryInHeader = c.boundaryInHeader;
        options.contentLength = c.contentLength;
        MjpegServer server(options);
        ASSERT_EQ(Open(server), 200u);
        CString type;
        ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, type));
        EXPECT_EQ(type.Find(L"boundary=frame") > 0, c.boundaryInHeader);
        ASSERT_TRUE(server.WaitForStream(std::chrono::seconds(2)));

        // Frames far smaller than the archive's buffer: a read that waited to fill it would time out.
        CArchive archive(file.get(), CArchive::load, 4096);
        std::string got;
        for (int i = 0; i < 3; ++i) {
            const std::string frame = Frame(i, 300);
            server.SendFrame(frame);
            ASSERT_TRUE(ReadUntil(archive, got, frame)) << "frame " << i;
            EXPECT_EQ(got.find("--frame\r\nContent-Type: image/jpeg\r\n"), 0u);
        }
        archive.Abort();
        file->Close();
    }
}

TEST_F(InternetStream, CameraAsksForCredentials) {
    MjpegOptions options;
    options.user = "admin";
    options.password = "cam-pass";
    MjpegServer server(options);
    EXPECT_EQ(Open(server), 401u);
    EXPECT_EQ(Open(server, L"admin", L"wrong"), 401u);
    ASSERT_EQ(Open(server, L"admin", L"cam-pass"), 200u);
    const std::string frame = Frame(1, 500);
    server.SendFrame(frame);
    CArchive archive(file.get(), CArchive::load, 4096);
    std::string got;
    EXPECT_TRUE(ReadUntil(archive, got, frame));
    archive.Abort();
    EXPECT_GE(server.Refused(), 3);
}

TEST_F(InternetStream, ReaderThatPausesHoldsTheCameraBackInsteadOfBuffering) {
    MjpegServer server;
    ASSERT_EQ(Open(server), 200u);
    const size_t frames = 1000;
    const std::string frame = Frame(7, 20 * 1024);
    const size_t part =
        std::string("--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 20480\r\n\r\n").size() +
        frame.size() + 2;
    server.SendFrame(frame, frames);
    CArchive archive(file.get(), CArchive::load, 4096);
    std::string got;
    ASSERT_TRUE(ReadUntil(archive, got, frame));

    // While the reader holds still, the camera must stall once the socket buffers and the reader's
    // bounded buffer are full, far short of the whole stream.
    uint64_t sent = server.BytesSent();
    for (int stable = 0, rounds = 0; stable < 3 && rounds < 100; ++rounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const uint64_t now = server.BytesSent();
        stable = now == sent ? stable + 1 : 0;
        sent = now;
    }
    EXPECT_LT(sent, frames * part / 2);

    // Then every byte of the 1,000 frames arrives, in order.
    size_t total = got.size();
    std::vector<char> buffer(64 * 1024);
    size_t frameEnds = 1;
    while (total < frames * part) {
        // An archive read returns short only at the end, so never ask past the last frame.
        const UINT n =
            archive.Read(buffer.data(), static_cast<UINT>(std::min(buffer.size(), frames * part - total)));
        ASSERT_GT(n, 0u);
        for (UINT i = 0; i + 1 < n; ++i)
            frameEnds += buffer[i] == '\xFF' && buffer[i + 1] == '\xD9' ? 1 : 0;
        total += n;
    }
    EXPECT_EQ(total, frames * part);
    EXPECT_EQ(frameEnds, frames);

    archive.Abort();
}

TEST_F(InternetStream, BrokenCamerasEndTheReadWithoutHanging) {
    enum class End { Closed, Error, Budget };
    struct Case {
        const char* name;
        Hostile hostile;
        size_t frameSize;
        int frames;
        End end;
    };
    const Case cases[] = {
        {"truncated part", Hostile::TruncatedPart, 2000, 2, End::Error},
        {"missing boundary", Hostile::MissingBoundary, 2000, 2, End::Error},
        {"endless header line", Hostile::EndlessHeaderLine, 2000, 2, End::Budget},
        {"part larger than any frame", Hostile::HugePart, 64 * 1024, 2, End::Budget},
        {"dropped mid-frame", Hostile::DropMidFrame, 2000, 2, End::Closed},
        {"one byte at a time", Hostile::OneByteAtATime, 100, 2, End::Error},
        {"silent after the headers", Hostile::None, 100, 0, End::Error},
    };
    // What a reader takes before it calls a part insane.
    constexpr size_t kBudget = 2 * 1024 * 1024;
    // Room for a loaded machine: once the request is sent, the answer's headers wait the receive
    // time-out alone (a server thread not run for a second did end the request there), and a
    // stream that stops must still end well inside the bound below.
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 10000);
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 3000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MjpegOptions options;
        options.hostile = c.hostile;
        MjpegServer server(options);
        ASSERT_EQ(Open(server), 200u);
        server.SendFrame(Frame(1, c.frameSize), static_cast<size_t>(c.frames));
        const auto start = std::chrono::steady_clock::now();
        CArchive archive(file.get(), CArchive::load, 4096);
        std::string got;
        End end = End::Budget;
        DWORD error = 0;
        try {
            std::vector<char> buffer(4096);
            for (;;) {
                const UINT n = archive.Read(buffer.data(), 1 + static_cast<UINT>(got.size() % 4096));
                if (n == 0) {
                    end = End::Closed;
                    break;
                }
                got.append(buffer.data(), n);
                if (got.size() > kBudget) break;
            }
        } catch (CInternetException* e) {
            end = End::Error;
            error = e->m_dwError;
            e->Delete();
        }
        archive.Abort();
        file->Close();
        EXPECT_EQ(end, c.end);
        if (end == End::Error) {
            EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
        }
        if (c.hostile == Hostile::OneByteAtATime) {
            EXPECT_NE(got.find(Frame(1, c.frameSize)), std::string::npos);
        }
        // A hang would never end; a loaded machine may take a few time-outs.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
}

TEST_F(InternetStream, ClosingTheSessionFromAnotherThreadEndsABlockedRead) {
    // A camera that keeps the connection open and silent, with a time-out far beyond the test.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 60000);
    MjpegServer server;
    ASSERT_EQ(Open(server), 200u);
    CArchive archive(file.get(), CArchive::load, 4096);
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.Close();
    });
    const auto start = std::chrono::steady_clock::now();
    DWORD error = 0;
    try {
        BYTE b = 0;
        archive >> b;
    } catch (CInternetException* e) {
        error = e->m_dwError;
        e->Delete();
    }
    stopper.join();
    EXPECT_EQ(error, ERROR_INTERNET_OPERATION_CANCELLED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)); // not the 60 s time-out
    archive.Abort();
    // Reading on after the failure gives the failure again, never a clean end.
    try {
        BYTE b = 0;
        file->Read(&b, 1);
        ADD_FAILURE() << "a cancelled response read as ended";
    } catch (CInternetException* e) {
        EXPECT_EQ(e->m_dwError, ERROR_INTERNET_OPERATION_CANCELLED);
        e->Delete();
    }

    // The session serves new requests afterwards.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 30'000);
    ASSERT_EQ(Open(server), 200u);
    server.SendFrame(Frame(2, 200));
    CArchive again(file.get(), CArchive::load, 4096);
    std::string got;
    EXPECT_TRUE(ReadUntil(again, got, Frame(2, 200)));
    again.Abort();
}

} // namespace
} // namespace inet_stream_test
