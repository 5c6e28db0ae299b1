// FTP against a real server (pyftpdlib as a child process): login, directories, uploads read back
// from the server's folder, and the failures a caller must see.
#include <afxinet.h>

#include <testing/ftp_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace inet_ftp_test {
namespace {

using zt::testing::FtpServer;

// Opened in binary so that line ends come through unchanged. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// MFC throws its exceptions by pointer and the catcher has to delete them, so the code is copied
// out first. The result is 0 when fn raised nothing.
template <typename Fn> DWORD InternetError(Fn&& fn) {
    try {
        fn();
    } catch (CInternetException* e) {
        const DWORD code = e->m_dwError;
        e->Delete();
        return code;
    }
    return 0;
}

// Writes data as the upload callers do: open, one write, close.
void Upload(CFtpConnection& connection, LPCTSTR name, const std::string& data) {
    // Opening, writing and closing may each raise; the exception passes through to the caller, and
    // the smart pointer deletes the file object on the way out.
    std::unique_ptr<CInternetFile> file(
        connection.OpenFile(name, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
    ASSERT_NE(file, nullptr);
    file->Write(data.data(), static_cast<UINT>(data.size()));
    file->Close();
}

// The parameter selects passive (true) or active (false) data connections, so each test runs in
// both modes.
class InternetFtpIntegration : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test meets a null server.
        if (!FtpServer::Available()) GTEST_SKIP() << "python3-pyftpdlib is not installed (setup.sh)";
        server = std::make_unique<FtpServer>();
        // A test that wants a time-out sets a short one; elsewhere one is a fault.
        session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 30'000);
        session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 30'000);
    }

    // The caller owns the connection returned. A refused login raises instead of returning null.
    CFtpConnection* Connect(const std::string& user, const std::string& password) {
        return session.GetFtpConnection(L"127.0.0.1", CString(user.c_str()), CString(password.c_str()),
                                        server->Port(), GetParam() ? TRUE : FALSE);
    }

    std::unique_ptr<FtpServer> server;
    CInternetSession session{L"ZT FTP Session", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0};
};

// One login carries a whole series of commands and uploads, and the results are compared with the
// files in the server's folder, not with what the client reports.
TEST_P(InternetFtpIntegration, UploadsInOneLoginArriveByteForByte) {
    std::filesystem::create_directories(server->Home() / "in");
    std::unique_ptr<CFtpConnection> ftp(Connect(server->User(), server->Password()));
    CString current;
    ASSERT_TRUE(ftp->GetCurrentDirectory(current));
    EXPECT_EQ(current, L"/");

    EXPECT_TRUE(ftp->SetCurrentDirectory(L"in"));
    // The two failed changes must leave the directory as it was, which the query below confirms
    // with "/in".
    EXPECT_FALSE(ftp->SetCurrentDirectory(L"missing"));
    EXPECT_FALSE(ftp->SetCurrentDirectory(L""));
    ASSERT_TRUE(ftp->GetCurrentDirectory(current));
    EXPECT_EQ(current, L"/in");

    // Every byte value and bare line ends (a text transfer would change them), an empty file,
    // and one larger than any transfer buffer.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    allBytes += "\r\n\n\r";
    std::string large(700 * 1024, '\0');
    // Neighbouring bytes differ (0, 16, 32, 49 for i = 0 to 3), so a lost, doubled or shifted byte
    // shows in the comparison.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>((i * 131) >> 3);
    const struct {
        LPCTSTR name;
        const char* file;
        std::string data;
    } uploads[] = {{L"20260101120000.png", "20260101120000.png", allBytes},
                   {L"empty.xml", "empty.xml", ""},
                   {L"with blank.bin", "with blank.bin", large}};
    for (const auto& u : uploads)
        Upload(*ftp, u.name, u.data);
    // The files are read straight after the uploads, so Close may return only once the server has
    // taken the data in full.
    for (const auto& u : uploads)
        EXPECT_EQ(ReadFile(server->Home() / "in" / u.file), u.data) << u.file;

    // Replacing, renaming and removing, on the same connection.
    Upload(*ftp, L"empty.xml", "second");
    EXPECT_EQ(ReadFile(server->Home() / "in" / "empty.xml"), "second");
    EXPECT_TRUE(ftp->CreateDirectory(L"made"));
    EXPECT_TRUE(std::filesystem::is_directory(server->Home() / "in" / "made"));
    // Both names are relative to /in, and the rename moves the file into another folder as well.
    EXPECT_TRUE(ftp->Rename(L"empty.xml", L"made/renamed.xml"));
    EXPECT_EQ(ReadFile(server->Home() / "in" / "made" / "renamed.xml"), "second");
    EXPECT_TRUE(ftp->Remove(L"/in/made/renamed.xml"));
    EXPECT_FALSE(std::filesystem::exists(server->Home() / "in" / "made" / "renamed.xml"));
    // No file of this name was ever in /in itself; it existed in made, and is gone from there too.
    EXPECT_FALSE(ftp->Remove(L"renamed.xml"));
    EXPECT_FALSE(ftp->Remove(L"x\r\nDELE 20260101120000.png")); // no second command smuggled in
    EXPECT_TRUE(std::filesystem::exists(server->Home() / "in" / "20260101120000.png"));

    // Counts logins on the server's side, so a hidden reconnect between two uploads would show
    // here.
    EXPECT_EQ(server->Logins(), 1);
    ftp->Close();
}

TEST_P(InternetFtpIntegration, RefusedLoginRaises) {
    // An empty user logs in anonymously, which this server refuses like any unknown account.
    for (const auto& [user, password] :
         {std::pair{server->User(), std::string("wrong")},
          std::pair{std::string("stranger"), server->Password()}, std::pair{std::string(), std::string()}}) {
        // The delete matters only if a login succeeds unexpectedly; otherwise Connect raises
        // first. The captures are written out because structured bindings cannot be captured
        // directly before C++20.
        EXPECT_EQ(InternetError([&, &user = user, &password = password] { delete Connect(user, password); }),
                  ERROR_INTERNET_LOGIN_FAILURE)
            << user;
    }
    EXPECT_EQ(server->Logins(), 0);
}

TEST_P(InternetFtpIntegration, WriteIntoReadOnlyFolderIsReportedAsFailed) {
    std::unique_ptr<CFtpConnection> ftp(Connect(server->User(), server->Password()));
    ASSERT_TRUE(ftp->SetCurrentDirectory(CString(server->ReadOnlyFolder().c_str())));
    // The refusal may surface on opening, writing or closing, so the check asks for some error and
    // does not name one.
    const DWORD error = InternetError([&] { Upload(*ftp, L"face.png", "data"); });
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(std::filesystem::exists(server->Home() / server->ReadOnlyFolder() / "face.png"));
    // Directory commands report a refusal by returning FALSE, whereas the upload raises.
    EXPECT_FALSE(ftp->CreateDirectory(L"sub"));

    // The connection still serves the next item.
    ASSERT_TRUE(ftp->SetCurrentDirectory(L"/"));
    Upload(*ftp, L"face.png", "data");
    EXPECT_EQ(ReadFile(server->Home() / "face.png"), "data");
}

// The server's last reply, as InternetGetLastResponseInfo gives it.
std::wstring LastResponse() {
    DWORD error = 0, length = 0;
    // The usual two calls: without a buffer the first fails and gives the length needed, the
    // second fills the text. The final resize trims it to the length actually written.
    EXPECT_FALSE(InternetGetLastResponseInfo(&error, nullptr, &length));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::wstring text(length, L'\0');
    EXPECT_TRUE(InternetGetLastResponseInfo(&error, text.data(), &length));
    text.resize(length);
    return text;
}

// A command the server refuses is an answer: the caller learns why, and the same login serves
// what follows.
TEST_P(InternetFtpIntegration, ARefusedCommandLeavesTheConnectionAsItWas) {
    const std::filesystem::path locked = server->Home() / server->ReadOnlyFolder();
    // Put into the folder through the file system, since the server would refuse an upload there.
    std::ofstream(locked / "kept.png") << "kept";
    std::unique_ptr<CFtpConnection> ftp(Connect(server->User(), server->Password()));
    ASSERT_TRUE(ftp->SetCurrentDirectory(CString(server->ReadOnlyFolder().c_str())));
    // Each entry answers TRUE on success. Command raises where the others return FALSE, so its
    // error code is turned into the same form: 0 counts as success.
    const struct {
        const char* what;
        std::function<BOOL()> call;
    } refused[] = {
        {"rename", [&] { return ftp->Rename(L"kept.png", L"moved.png"); }},
        {"rename of nothing", [&] { return ftp->Rename(L"missing.png", L"moved.png"); }},
        {"remove", [&] { return ftp->Remove(L"kept.png"); }},
        {"command", [&] { return InternetError([&] { ftp->Command(L"DELE kept.png"); }) == 0; }},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        // Cleared first so that an error left by the previous entry cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_FALSE(r.call());
        // This code tells the caller that the server's own words are waiting. It is read before
        // LastResponse, whose first call changes the last error.
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
        EXPECT_EQ(LastResponse().substr(0, 4), L"550 ");
    }
    EXPECT_EQ(ReadFile(locked / "kept.png"), "kept");

    // A reply of several lines comes whole.
    EXPECT_EQ(ftp->Command(L"MLST /"), nullptr);
    const std::wstring listing = LastResponse();
    // In FTP a dash after the code opens a reply of several lines, and the same code with a blank
    // ends it. The last line is found two characters after the final line break.
    EXPECT_EQ(listing.substr(0, 4), L"250-") << listing;
    EXPECT_NE(listing.find(L"perm="), std::wstring::npos) << listing;
    EXPECT_EQ(listing.substr(listing.rfind(L"\r\n") + 2, 4), L"250 ") << listing;
    // The line break is refused on the client's side as a bad parameter, which is why this is not
    // the server's 550.
    EXPECT_EQ(InternetError([&] { ftp->Command(L"NOOP\r\nDELE kept.png"); }), ERROR_INVALID_PARAMETER);

    ASSERT_TRUE(ftp->SetCurrentDirectory(L"/"));
    Upload(*ftp, L"after.png", "after");
    EXPECT_TRUE(ftp->Rename(L"after.png", L"renamed.png"));
    EXPECT_EQ(ReadFile(server->Home() / "renamed.png"), "after");
    EXPECT_EQ(server->Logins(), 1);
}

TEST_P(InternetFtpIntegration, StalledOrVanishedServerFailsTheUpload) {
    // Shortens the 30 seconds from SetUp to half a second, so the frozen server is noticed
    // quickly.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 500);
    std::unique_ptr<CFtpConnection> ftp(Connect(server->User(), server->Password()));
    server->Freeze();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(InternetError([&] { Upload(*ftp, L"stalled.png", "data"); }), ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)); // not the 30 s set before
    server->Resume();

    // A stall that no time-out would end soon is ended by closing the session from another thread.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 60000);
    server->Freeze();
    // The pause gives the upload time to get stuck before the session closes. With the time-out
    // now at 60 seconds, the cancelled code can come only from that close.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        session.Close();
    });
    EXPECT_EQ(InternetError([&] { Upload(*ftp, L"cancelled.png", "data"); }),
              ERROR_INTERNET_OPERATION_CANCELLED);
    // Joined before the server goes on, so the closing of the session is over when the next steps
    // run.
    stopper.join();
    server->Resume();

    server->Kill();
    // Both the session and the server are gone by now, so some error is required but none in
    // particular.
    EXPECT_NE(InternetError([&] { Upload(*ftp, L"gone.png", "data"); }), 0u);
    EXPECT_FALSE(ftp->SetCurrentDirectory(L"/"));
}

// Gives the two runs readable names ending in Active and Passive.
INSTANTIATE_TEST_SUITE_P(Modes, InternetFtpIntegration, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Passive" : "Active";
                         });

} // namespace
} // namespace inet_ftp_test
