// The FTP storage's transfers over links that misbehave, against the local FTP server: a slow
// link that keeps moving is never cut, a cut link leaves no partial file under a real name, a
// file the server refuses holds up no other, each session's result keeps its own name, and an
// engine that raises events under its own lock never waits for the storage.
#include "ZtFTPStorage.h"
#include "ZtUploadLog.h"

#include <ZtEngineIds.h>
#include <standin/script.h>
#include <testing/clock.h>
#include <testing/ftp_server.h>
#include <testing/program_folder.h>
#include <testing/tempdir.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace ftp_transfer_test {
namespace {

namespace script = zt::standin::script;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Bytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

bool Reported(const std::wstring& text) {
    for (const CString& line : CZtUploadLog::Lines())
        if (std::wstring(line.GetString()).find(text) != std::wstring::npos) return true;
    return false;
}

// Waits (bounded, real time) until done() holds.
template <typename Done> bool Await(Done done, std::chrono::milliseconds bound = 60s) {
    for (const auto end = std::chrono::steady_clock::now() + bound; std::chrono::steady_clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// An engine's own lock: recursive, as a critical section, with a bounded wait so that a deadlock
// ends (and is counted) instead of hanging.
class EngineLock {
public:
    bool Lock(std::chrono::milliseconds bound) {
        std::unique_lock hold(mutex_);
        const std::thread::id me = std::this_thread::get_id();
        if (!changed_.wait_for(hold, bound, [&] { return count_ == 0 || owner_ == me; })) return false;
        owner_ = me;
        ++count_;
        return true;
    }
    void Unlock() {
        {
            std::lock_guard hold(mutex_);
            if (--count_ == 0) owner_ = {};
        }
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_;
    int count_ = 0;
};

class FtpTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!zt::testing::FtpServer::Available()) GTEST_SKIP() << "no FTP server for tests";
        CZtFTPStorage::s_connectTimeoutMs = 30'000;
        CZtFTPStorage::s_answerTimeoutMs = 30'000;
        CZtFTPStorage::s_retryDelayMs = 60'000;
        CZtFTPStorage::s_maxAttempts = 5;
        CZtUploadLog::Clear();
        CZtFTPStorage::ForgetRefusedRenames();
        script::SetRunFolder(engine_, run_.path());
        engine_.PutVar(ZT_INFO_CORE_ID, 0, COleVariant(0, VT_INT), 1);
    }
    void TearDown() override {
        storage_.reset();
        CZtFTPStorage::s_answerTimeoutMs = 30'000;
    }

    // The server, its results folder and the storage that sends there.
    void Start(zt::testing::FtpServer::Faults faults = {}) {
        server_ = std::make_unique<zt::testing::FtpServer>(faults);
        fs::create_directories(Results());
        fs::create_directories(program_ / "ftp");
        std::ofstream(program_ / "ftp" / "ftp.xml")
            << "<ftp><host>127.0.0.1</host><port>" << server_->Port() << "</port><user>" << server_->User()
            << "</user><pwd>" << server_->Password() << "</pwd><path>results</path></ftp>";
        storage_ = std::make_unique<CZtFTPStorage>(&engine_, 0);
        engine_.PutVar(ZT_ID_FTP_STORAGE_ENABLE, 0, COleVariant(1, VT_BOOL), 1);
        engine_.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);
    }
    fs::path Results() const { return server_->Home() / "results"; }
    // The result file of a session begun now.
    void Session(const std::string& content) {
        CZtEngineExNS::CZtEngineExDatabaseInterface* db = engine_.GetDB();
        ASSERT_TRUE(db->StartSession(L"kind", L"user"));
        ASSERT_TRUE(storage_->Enqueue(L"M_XML", content.data(), static_cast<unsigned>(content.size())));
        db->StopSession(true);
    }
    // The one file the folder holds once the storage has nothing pending; empty when other.
    std::string Delivered() {
        std::string content;
        Await([&] {
            if (storage_->Pending() != 0) return false;
            int files = 0;
            for (const auto& entry : fs::directory_iterator(Results()))
                if (entry.is_regular_file()) {
                    content = Slurp(entry.path());
                    ++files;
                }
            return files == 1;
        });
        return content;
    }

    // Two sessions' results and an image go up: each arrives whole under its own name, nothing
    // is left under a temporary one, nothing is reported as refused, and one login serves all.
    void ExpectWholeUnderRealNames(const std::set<std::string>& replaced) {
        const std::string image = Bytes(50'000, 3);
        Session(Bytes(40'000, 1));
        Session(Bytes(30'000, 2));
        ASSERT_TRUE(storage_->Enqueue(L"IMG_FACE_RECT", image.data(), static_cast<unsigned>(image.size())));
        ASSERT_TRUE(Await([&] { return storage_->Pending() == 0; }));
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(Results()))
            files[entry.path().filename().string()] = Slurp(entry.path());
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files["M_XML_S0001.xml"], Bytes(40'000, 1));
        EXPECT_EQ(files["M_XML_S0002.xml"], Bytes(30'000, 2));
        files.erase("M_XML_S0001.xml");
        files.erase("M_XML_S0002.xml");
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(fs::path(files.begin()->first).extension(), ".png") << files.begin()->first;
        EXPECT_EQ(files.begin()->second, image);
        for (const CString& line : CZtUploadLog::Lines())
            ADD_FAILURE() << CStringA(line).GetString();
        EXPECT_EQ(server_->Logins(), 1);
        for (const std::string& name : replaced)
            EXPECT_EQ(server_->Stores(name + ".part"), 1) << name << " was not sent under a temporary name";
    }

    zt::testing::ProgramFolder program_;
    zt::testing::TempDir run_;
    CZtEngineExNS::CZtEngineExLD engine_;
    std::unique_ptr<zt::testing::FtpServer> server_;
    std::unique_ptr<CZtFTPStorage> storage_;
};

// A 1 MB image at 10 kB/s with a 30 s stall time-out, scaled down: 200 kB at 20 kB/s lasts more
// than three stall time-outs of 3 s (far above any pause of a busy machine) while the server
// keeps taking bytes.
TEST_F(FtpTransferTest, ASlowTransferThatKeepsMovingArrivesWholeOnTheFirstAttempt) {
    CZtFTPStorage::s_answerTimeoutMs = 3000;
    Start({.uploadBytesPerSecond = 20'000});
    const std::string image = Bytes(200'000, 1);
    ASSERT_TRUE(storage_->Enqueue(L"IMG_FACE_RECT", image.data(), static_cast<unsigned>(image.size())));
    ASSERT_TRUE(Await([&] { return storage_->Pending() == 0 || Reported(L"not stored"); }, 60s));
    EXPECT_FALSE(Reported(L"not stored"));
    EXPECT_EQ(Delivered(), image);
    EXPECT_EQ(server_->Logins(), 1);
}

TEST_F(FtpTransferTest, ACutTransferLeavesNoPartialFileUnderItsNameAndTheFileArrivesWholeLater) {
    zt::testing::ManualClock clock;
    Start({.cutFirstUploadAfter = 30'000});
    const std::string content = Bytes(300'000, 2);
    Session(content);
    ASSERT_TRUE(Await([] { return Reported(L"(attempt 1 of 5); kept"); }));
    for (const auto& entry : fs::directory_iterator(Results()))
        EXPECT_EQ(entry.path().extension(), ".part") << entry.path().filename() << " holds a partial file";
    ASSERT_TRUE(clock.AdvanceToNextWait());
    EXPECT_EQ(Delivered(), content);
}

TEST_F(FtpTransferTest, EachSessionsResultKeepsItsOwnFileOnTheServer) {
    Start();
    Session("first session");
    Session("second session");
    ASSERT_TRUE(Await([&] { return storage_->Pending() == 0; }));
    std::multiset<std::string> contents;
    for (const auto& entry : fs::directory_iterator(Results()))
        contents.insert(Slurp(entry.path()));
    EXPECT_EQ(contents, (std::multiset<std::string>{"first session", "second session"}));

    const struct {
        const wchar_t *path, *session, *name;
    } names[] = {
        {L"C:\\runs\\sessions\\S0007\\M_XML.xml", L"S0007", L"M_XML_S0007.xml"},
        {L"C:\\runs\\S0007_result.xml", L"S0007", L"S0007_result.xml"}, // unique already
        {L"/runs/M_XML", L"a/b:c", L"M_XML_a_b_c"},
        {L"C:\\runs\\M_XML.xml", L"", L"M_XML.xml"},
        {L"C:\\runs\\", L"S1", L""},
    };
    for (const auto& n : names)
        EXPECT_EQ(CZtFTPStorage::MakeSessionFileName(n.path, n.session), CString(n.name)) << n.path;
}

TEST_F(FtpTransferTest, AFileTheServerRefusesHoldsUpNoOtherAndIsTriedAgainLater) {
    zt::testing::ManualClock clock; // the pause before a new try never ends by itself
    Start();
    // A folder holds the name the first session's result goes under: the server cannot store it.
    fs::create_directories(Results() / "M_XML_S0001.xml");
    Session("refused at first");
    ASSERT_TRUE(storage_->Enqueue(L"IMG_FACE_RECT", "image", 5));
    ASSERT_TRUE(Await([&] { return storage_->QueuedNames().size() == 1 && storage_->Pending() == 1; }));
    EXPECT_TRUE(Reported(L"\"M_XML_S0001.xml\" not stored (attempt 1 of 5); kept"));
    int images = 0;
    for (const auto& entry : fs::directory_iterator(Results()))
        images += entry.path().extension() == ".png" && Slurp(entry.path()) == "image" ? 1 : 0;
    EXPECT_EQ(images, 1);

    fs::remove(Results() / "M_XML_S0001.xml");
    ASSERT_TRUE(clock.AdvanceToNextWait());
    ASSERT_TRUE(Await([&] { return storage_->Pending() == 0; }));
    EXPECT_EQ(Slurp(Results() / "M_XML_S0001.xml"), "refused at first");
}

TEST_F(FtpTransferTest, AnAccountThatMayStoreButNotRenameGetsEveryFileWholeUnderItsName) {
    Start({.permissions = "elw"});
    ExpectWholeUnderRealNames({});
}

// A server that does not state the account's rights: the first refused rename sends the file
// under its own name, the temporary one is removed where the account may, and the files after it
// go straight.
TEST_F(FtpTransferTest, ARenameRefusedByAServerThatDidNotSaySendsTheFileUnderItsName) {
    Start({.permissions = "elwd", .rightsUnstated = true});
    ExpectWholeUnderRealNames({"M_XML_S0001.xml"});
    EXPECT_EQ(server_->Stores("M_XML_S0002.xml.part"), 0);
}

// A store-only account on a server that does not state rights: the first file's temporary copy
// can be neither renamed nor removed, and stays. The refusal is remembered for the account and
// folder, so the files of later connections go straight and leave none.
TEST_F(FtpTransferTest, ARefusedRenameIsRememberedAcrossConnections) {
    Start({.permissions = "elw", .rightsUnstated = true});
    for (int i = 0; i < 3; ++i) {
        Session(Bytes(20'000, i));
        ASSERT_TRUE(Await([&] { return storage_->Pending() == 0; })) << i;
        // The worker's connection ends once the queue is empty: the next file makes a new one.
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(server_->Logins(), 3) << "each file over a connection of its own";
    int parts = 0, whole = 0;
    for (const auto& entry : fs::directory_iterator(Results()))
        (entry.path().extension() == ".part" ? parts : whole) += 1;
    EXPECT_EQ(whole, 3);
    EXPECT_LE(parts, 1);
    int told = 0;
    for (const CString& line : CZtUploadLog::Lines())
        told += line.Find(L"cannot be removed from the server") >= 0;
    EXPECT_LE(told, 1);
    EXPECT_EQ(server_->Stores("M_XML_S0002.xml.part") + server_->Stores("M_XML_S0003.xml.part"), 0);
}

// The old file under a name makes way for the new one, which arrives whole.
TEST_F(FtpTransferTest, AServerThatRenamesOntoNoNameInUseStillGetsTheNewFileUnderIt) {
    Start({.renameOntoExistingRefused = true});
    std::ofstream(Results() / "M_XML_S0001.xml") << "yesterday's first";
    std::ofstream(Results() / "M_XML_S0002.xml") << "yesterday's second";
    ExpectWholeUnderRealNames({"M_XML_S0001.xml", "M_XML_S0002.xml"});
}

TEST_F(FtpTransferTest, AnImageRefusedForWantOfAConfigurationUsesUpNoName) {
    zt::testing::ManualClock clock; // every name in one second
    Start();
    const std::string before = CStringA(CZtFTPStorage::MakeImageFileName()).GetString();
    engine_.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\missing.xml"), 1);
    storage_->OnVarEvent(ZT_ID_FTP_STORAGE_PATH, 0);
    EXPECT_FALSE(storage_->Enqueue(L"IMG_FACE_RECT", "refused", 7));
    engine_.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);
    storage_->OnVarEvent(ZT_ID_FTP_STORAGE_PATH, 0);
    ASSERT_TRUE(storage_->Enqueue(L"IMG_FACE_RECT", "queued", 6));
    // The name that follows the one made before: "<second>.png", then "<second>_1.png", ...
    const size_t cut = before.find_first_of("_.");
    const int number = before[cut] == '_' ? std::stoi(before.substr(cut + 1)) : 0;
    const std::string next = before.substr(0, cut) + "_" + std::to_string(number + 1) + ".png";
    EXPECT_EQ(Delivered(), "queued");
    EXPECT_TRUE(fs::exists(Results() / next)) << next;
}

TEST_F(FtpTransferTest, AnEngineThatRaisesEventsUnderItsOwnLockNeverWaitsForTheStorage) {
    Start();
    // A path without a file: the storage reads its configuration again at the next file.
    engine_.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\missing.xml"), 1);
    storage_->OnVarEvent(ZT_ID_FTP_STORAGE_PATH, 0);
    engine_.PutVar(ZT_ID_FTP_STORAGE_PATH, 0, COleVariant(L".\\ftp\\ftp.xml"), 1);

    // The engine's lock: reading a variable takes it, and the engine's thread holds it while it
    // raises an event.
    EngineLock engineLock;
    std::atomic<int> deadlocks{0};
    std::promise<void> held, reading;
    std::atomic<bool> first{true};
    script::SetVarReadHook(engine_, [&](int id) {
        if (id != ZT_ID_FTP_STORAGE_PATH) return;
        if (first.exchange(false)) reading.set_value();
        if (!engineLock.Lock(5s)) {
            ++deadlocks;
            return;
        }
        engineLock.Unlock();
    });
    std::future<void> raised = std::async(std::launch::async, [&] {
        ASSERT_TRUE(engineLock.Lock(5s));
        held.set_value();
        // Once a file is on its way in, the path's event comes, raised under the engine's lock.
        if (reading.get_future().wait_for(10s) == std::future_status::ready)
            storage_->OnVarEvent(ZT_ID_FTP_STORAGE_PATH, 0);
        engineLock.Unlock();
    });
    ASSERT_EQ(held.get_future().wait_for(10s), std::future_status::ready);
    std::future<bool> enqueued =
        std::async(std::launch::async, [&] { return storage_->Enqueue(L"IMG_FACE_RECT", "abc", 3); });
    ASSERT_EQ(raised.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(enqueued.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(enqueued.get());
    EXPECT_FALSE(first.load()) << "the file was queued without reading the path";
    EXPECT_EQ(deadlocks.load(), 0);
    script::SetVarReadHook(engine_, nullptr);
    EXPECT_EQ(Delivered(), "abc");
}

} // namespace
} // namespace ftp_transfer_test
