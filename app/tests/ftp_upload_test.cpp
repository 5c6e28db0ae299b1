// The FTP upload of each core against a real local FTP server: queued files arrive byte for byte
// under distinct names, and a server that is down, refuses the login or cannot store keeps the
// files queued and is reported.
#include "ZentrigoExApp.h"
#include "ZtFTPStorage.h"
#include "ZtUploadLog.h"

#include <standin/script.h>
#include <testing/clock.h>
#include <testing/ftp_server.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <win/clock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace ftp_upload_test {
namespace {

namespace script = zt::standin::script;
namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// What the tests wait for comes within this on any machine; only a fault takes longer.
constexpr std::chrono::seconds kBound{60};

// The files of folder by name, once there are count of them and the storage has nothing pending
// (the server has confirmed each); waits with a bound. The folder is read only after nothing is
// pending: read before, it could hold a file still under its temporary name.
std::map<std::string, std::string> AwaitFiles(CZtFTPStorage& storage, const fs::path& folder, size_t count) {
    std::map<std::string, std::string> files;
    for (const auto end = std::chrono::steady_clock::now() + kBound;
         std::chrono::steady_clock::now() < end;) {
        files.clear();
        const bool settled = storage.Pending() == 0;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file()) files[entry.path().filename().string()] = Slurp(entry.path());
        if (settled && files.size() >= count) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return files;
}

// Waits until a kept log line contains text.
bool AwaitReport(const std::wstring& text) {
    for (const auto end = std::chrono::steady_clock::now() + kBound;
         std::chrono::steady_clock::now() < end;) {
        for (const CString& line : CZtUploadLog::Lines())
            if (std::wstring(line.GetString()).find(text) != std::wstring::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class FtpUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zt::testing::FtpServer::Available()) GTEST_SKIP() << "no FTP server for tests";
        server_ = std::make_unique<zt::testing::FtpServer>();
        // A test that wants a time-out sets a short one; elsewhere one is a fault.
        CZtFTPStorage::s_connectTimeoutMs = 30'000;
        CZtFTPStorage::s_answerTimeoutMs = 30'000;
        CZtFTPStorage::s_maxAttempts = 5;
        CZtFTPStorage::s_maxQueuedBytes = 512u * 1024 * 1024;
        CZtUploadLog::Clear();
        fs::create_directories(server_->Home() / "results");
        fs::create_directories(program_ / "ftp");
        WriteConfig("ftp.xml", server_->User(), server_->Password(), "results");
        app_ = std::make_unique<CZentrigoExApp>();
        script::SetRunFolder(Engine(), run_.path());
        Engine().PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(1, VT_BOOL), 1);
        Engine().PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);
    }
    void TearDown() override { app_.reset(); }

    CORE& Core() { return *app_->Core(0); }
    CZtFTPStorage& Storage() { return *Core().ftp; }
    CZtEngineExNS::CZtEngineExLD& Engine() { return Core().engine; }
    void WriteConfig(const std::string& file, const std::string& user, const std::string& password,
                     const std::string& path) {
        std::ofstream(program_ / "ftp" / file)
            << "<?xml version=\"1.0\"?>\n<account><host>127.0.0.1</host><port>" << server_->Port()
            << "</port><user>" << user << "</user><pwd><![CDATA[" << password << "]]></pwd><path>" << path
            << "</path></account>\n";
    }
    void UseConfig(const std::string& file) {
        Engine().PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(CString(L".\\ftp\\") + CString(file.c_str())),
                        1);
    }
    std::string Stem() {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        char text[64];
        std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                      now.wHour, now.wMinute, now.wSecond);
        return text;
    }

    zt::testing::TempRegistry registry_;
    zt::testing::ProgramFolder program_;
    zt::testing::TempDir run_;
    std::unique_ptr<zt::testing::FtpServer> server_;
    std::unique_ptr<CZentrigoExApp> app_;
};

TEST_F(FtpUploadTest, QueuedFilesArriveByteForByteUnderDistinctNames) {
    zt::testing::ManualClock clock; // every image in the same second
    std::string images[3];
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 300; ++b)
            images[i] += static_cast<char>((b * (i + 7)) & 0xFF);
    images[2] += std::string("\r\n\0\r", 4);
    const std::string xml = "<result>\r\n\xc3\x89</result>";

    ASSERT_TRUE(Core().procDb.StartSession(L"kind", L"user"));
    for (const std::string& image : images)
        EXPECT_TRUE(Core().procDb.WriteFile(L"IMG_FACE_RECT", image.data(),
                                            static_cast<unsigned>(image.size()), false));
    EXPECT_TRUE(Core().procDb.WriteFile(L"M_XML", xml.data(), static_cast<unsigned>(xml.size()), false));
    // A zero-length file is not queued.
    EXPECT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "", 0));

    const auto files = AwaitFiles(Storage(), server_->Home() / "results", 4);
    std::string names;
    for (const auto& [file, content] : files)
        names += file + " ";
    ASSERT_EQ(files.size(), 4u) << names;
    // The result file carries its session's name (the first of the run folder).
    ASSERT_EQ(files.count("M_XML_S0001.xml"), 1u) << names;
    EXPECT_EQ(files.at("M_XML_S0001.xml"), xml);
    std::map<std::string, std::string> byContent;
    const std::regex name(Stem() + "(_[0-9]+)?\\.png");
    for (const auto& [file, content] : files)
        if (file != "M_XML_S0001.xml") {
            EXPECT_TRUE(std::regex_match(file, name)) << file;
            byContent[content] = file;
        }
    for (const std::string& image : images)
        EXPECT_EQ(byContent.count(image), 1u);
    EXPECT_EQ(Storage().Pending(), 0);
}

TEST_F(FtpUploadTest, FilesStayQueuedWhileTheServerIsDownAndArriveOnceItIsBack) {
    zt::testing::ManualClock clock;
    CZtFTPStorage::s_connectTimeoutMs = CZtFTPStorage::s_answerTimeoutMs = 300;
    server_->Freeze();
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "abc", 3));
    ASSERT_TRUE(AwaitReport(L"no connection"));
    EXPECT_EQ(Storage().QueuedNames().size(), 1u);
    // The server is back: the connection that follows must not fail for a busy machine.
    CZtFTPStorage::s_connectTimeoutMs = CZtFTPStorage::s_answerTimeoutMs = 60'000;
    server_->Resume();
    ASSERT_TRUE(clock.AdvanceToNextWait());
    const auto files = AwaitFiles(Storage(), server_->Home() / "results", 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second, "abc");
    EXPECT_TRUE(Storage().QueuedNames().empty());
}

TEST_F(FtpUploadTest, ARefusedLoginOrAFolderThatCannotStoreKeepsFilesAndIsReported) {
    zt::testing::ManualClock clock;
    CZtFTPStorage::s_maxAttempts = 2;
    WriteConfig("refused.xml", server_->User(), "wrong", "results");
    WriteConfig("readonly.xml", server_->User(), server_->Password(), server_->ReadOnlyFolder());
    UseConfig("refused.xml");
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "first", 5));
    ASSERT_TRUE(AwaitReport(L"no connection"));
    EXPECT_EQ(Storage().QueuedNames().size(), 1u);
    // The memory of files waiting is bounded: past it a file is refused, not queued.
    CZtFTPStorage::s_maxQueuedBytes = 8;
    EXPECT_FALSE(Storage().Enqueue(L"IMG_FACE_RECT", "more", 4));
    EXPECT_TRUE(AwaitReport(L"the queue is full"));
    CZtFTPStorage::s_maxQueuedBytes = 512u * 1024 * 1024;
    EXPECT_EQ(Storage().QueuedNames().size(), 1u);
    for (const CString& line : CZtUploadLog::Lines())
        EXPECT_EQ(std::wstring(line.GetString()).find(L"wrong"), std::wstring::npos)
            << "a password in the log";

    // The file kept goes to the next server the path names; that folder cannot store it.
    UseConfig("readonly.xml");
    ASSERT_TRUE(AwaitReport(L"attempt 1 of 2"));
    EXPECT_EQ(Storage().QueuedNames().size(), 1u);
    ASSERT_TRUE(clock.AdvanceToNextWait());
    ASSERT_TRUE(AwaitReport(L"not stored after 2 attempts; dropped"));
    EXPECT_EQ(Storage().Pending(), 0);

    UseConfig("ftp.xml");
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "second", 6));
    const auto files = AwaitFiles(Storage(), server_->Home() / "results", 1);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.begin()->second, "second");
    EXPECT_TRUE(fs::is_empty(server_->Home() / server_->ReadOnlyFolder()));
}

// A connection made for one server carries no file once another is configured, even where the
// first takes the connection's commands and refuses only the files.
TEST_F(FtpUploadTest, FilesQueuedAfterANewServerIsConfiguredGoToIt) {
    CZtFTPStorage::s_maxAttempts = 1;
    WriteConfig("readonly.xml", server_->User(), server_->Password(), server_->ReadOnlyFolder());
    UseConfig("readonly.xml");
    server_->Freeze();
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "first", 5));
    // Time for the worker to take the account and wait for the stalled server's greeting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    UseConfig("ftp.xml");
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "second", 6));
    server_->Resume();
    const auto files = AwaitFiles(Storage(), server_->Home() / "results", 2);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(fs::is_empty(server_->Home() / server_->ReadOnlyFolder()));
}

TEST_F(FtpUploadTest, NothingIsQueuedWhileUploadsAreOffOrTheConfigurationIsMissing) {
    Engine().PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(0, VT_BOOL), 1);
    EXPECT_FALSE(Storage().Enqueue(L"IMG_FACE_RECT", "x", 1));
    Engine().PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(1, VT_BOOL), 1);
    UseConfig("missing.xml");
    EXPECT_FALSE(Storage().Enqueue(L"IMG_FACE_RECT", "x", 1));
    std::ofstream(program_ / "ftp" / "broken.xml") << "<account><host>";
    UseConfig("broken.xml");
    EXPECT_FALSE(Storage().Enqueue(L"IMG_FACE_RECT", "x", 1));
    EXPECT_TRUE(Storage().QueuedNames().empty());
    // Without a storage the face image is refused and never reaches the engine's files.
    ASSERT_TRUE(Core().procDb.StartSession(L"kind", L"user"));
    delete Core().ftp;
    Core().ftp = nullptr;
    EXPECT_FALSE(Core().procDb.WriteFile(L"IMG_FACE_RECT", "x", 1, false));
}

TEST_F(FtpUploadTest, APathChangeOnACoreThatIsNotCurrentReloadsItsOwnConfiguration) {
    app_->CreateCoreRecords(2);
    CORE& second = *app_->Core(1);
    script::SetRunFolder(second.engine, run_.path());
    ASSERT_EQ(app_->CurrentCoreIndex(), 0);
    second.engine.PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(1, VT_BOOL), 1);
    second.engine.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);
    ASSERT_TRUE(second.ftp->Enqueue(L"IMG_FACE_RECT", "one", 3));
    second.engine.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\missing.xml"), 1);
    EXPECT_FALSE(second.ftp->Enqueue(L"IMG_FACE_RECT", "two", 3));
    // The current core's storage kept its own configuration.
    EXPECT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", "three", 5));
}

TEST_F(FtpUploadTest, ATransferInProgressEndsWhenTheStorageGoes) {
    // A link on which the file would take minutes, and time-outs longer than the wait below.
    server_ = std::make_unique<zt::testing::FtpServer>(
        zt::testing::FtpServer::Faults{.uploadBytesPerSecond = 8000});
    fs::create_directories(server_->Home() / "results");
    WriteConfig("slow.xml", server_->User(), server_->Password(), "results");
    UseConfig("slow.xml");
    CZtFTPStorage::s_connectTimeoutMs = CZtFTPStorage::s_answerTimeoutMs = 60'000;
    const std::string image(400'000, 'i');
    ASSERT_TRUE(Storage().Enqueue(L"IMG_FACE_RECT", image.data(), static_cast<unsigned>(image.size())));
    // The transfer is under way: the server holds part of the file.
    bool moving = false;
    for (const auto end = std::chrono::steady_clock::now() + kBound;
         !moving && std::chrono::steady_clock::now() < end;) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(server_->Home() / "results", error))
            moving = moving || fs::file_size(entry.path(), error) > 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(moving);
    std::future<void> gone = std::async(std::launch::async, [this] {
        delete Core().ftp;
        Core().ftp = nullptr;
    });
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the transfer went on";
    EXPECT_TRUE(AwaitReport(L"1 files not sent"));
    for (const auto& entry : fs::directory_iterator(server_->Home() / "results"))
        EXPECT_EQ(entry.path().extension(), ".part") << entry.path();
}

TEST_F(FtpUploadTest, SettingsOfEachCoreAreLoadedAndSaved) {
    app_->SetRegistryKey(L"Quelm");
    app_->m_started = 1; // the settings store takes writes after start-up
    Storage().LoadSettings();
    EXPECT_EQ(Engine().GetVar(ZT_ID_FTP_STORAGE_ENABLE, 0, VT_BOOL, 1).boolVal, 0);
    EXPECT_EQ(CString(Engine().GetVar(ZT_ID_FTP_STORAGE_PATH, 0, VT_BSTR, 1).bstrVal),
              CString(L".\\ftp\\ftp.xml"));
    Engine().PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(1, VT_BOOL), 1);
    Engine().PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L"other.xml"), 1);
    Storage().SaveSettings();
    EXPECT_EQ(Core().procReg.ReadInt(L"0\\FTP", L"ZT_FTP_STORAGE_ENABLE", 0), -1);
    Engine().PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(0, VT_BOOL), 1);
    Engine().PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L""), 1);
    Storage().LoadSettings();
    EXPECT_NE(Engine().GetVar(ZT_ID_FTP_STORAGE_ENABLE, 0, VT_BOOL, 1).boolVal, 0);
    EXPECT_EQ(CString(Engine().GetVar(ZT_ID_FTP_STORAGE_PATH, 0, VT_BSTR, 1).bstrVal), CString(L"other.xml"));
}

TEST(FtpAccount, APortPast16BitsIsRefusedRatherThanCutToAnother) {
    const struct {
        const char* port;
        bool read;
        int expected;
    } cases[] = {{nullptr, true, 21},    {" 2121 ", true, 2121}, {"0", true, 0},      {"x", true, 0},
                 {"65535", true, 65535}, {"65536", false, 0},    {"86037", false, 0}, {"-1", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port != nullptr ? c.port : "no port");
        std::string xml = "<ftp><host>127.0.0.1</host>";
        if (c.port != nullptr) xml += std::string("<port>") + c.port + "</port>";
        xml += "</ftp>";
        CZtFTPStorage::ACCOUNT account;
        CString error;
        EXPECT_EQ(CZtFTPStorage::ReadAccount(xml.data(), xml.size(), account, error), c.read);
        if (c.read)
            EXPECT_EQ(account.port, c.expected);
        else
            EXPECT_GE(error.Find(L"outside 0 to 65535"), 0);
    }
    CZtFTPStorage::ACCOUNT account;
    CString error;
    EXPECT_FALSE(CZtFTPStorage::ReadAccount("<ftp>", 5, account, error));
    EXPECT_EQ(error, CString(L"cannot be read"));
}

} // namespace
} // namespace ftp_upload_test
