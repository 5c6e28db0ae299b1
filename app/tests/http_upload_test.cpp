// The HTTP upload of a finished session against the local recording server: the posted body is
// the template filled with the session's values (read back by an independent JSON parser), the
// server's answer becomes the session's status, and every failure is reported without a status
// of success.
#include "ZentrigoExApp.h"
#include "ZtHTTPStorage.h"
#include "ZtUploadLog.h"

#include <standin/script.h>
#include <testing/child.h>
#include <testing/clock.h>
#include <testing/http_server.h>
#include <testing/program_folder.h>
#include <testing/registry.h>
#include <testing/tempdir.h>
#include <win/clock.h>
#include <win/path.h>
#include <win/text.h>
#include <win/thread.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace http_upload_test {
namespace {

namespace script = zt::standin::script;
namespace fs = std::filesystem;
using zt::testing::HttpResponse;

constexpr int kUrlId = 300; // ZT_HTTP_STORAGE_URL of the engine

// Every member of the JSON object in file, parsed by Python: strings as the hex of their UTF-8
// bytes, other values as Python shows them. Empty when the text is not valid JSON.
std::map<std::string, std::string> ParseJson(const fs::path& file) {
    const std::string command =
        "/usr/bin/python3 -c 'import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding=\"utf-8\"))\n"
        "for k,v in d.items(): print(k, v.encode().hex() if isinstance(v,str) else repr(v))' \"" +
        file.string() + "\" 2>/dev/null";
    std::map<std::string, std::string> fields;
    std::istringstream lines(zt::testing::RunCommand(command).text);
    for (std::string text; std::getline(lines, text);) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const size_t blank = text.find(' ');
        fields[text.substr(0, blank)] = blank == std::string::npos ? "" : text.substr(blank + 1);
    }
    return fields;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Base64(const std::string& bytes) {
    return CZtHTTPStorage::Base64Encode(bytes.data(), static_cast<int>(bytes.size())).GetString();
}

class HttpUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A case that wants a time-out sets a short one; elsewhere one is a fault.
        CZtHTTPStorage::s_connectTimeoutMs = 30'000;
        CZtHTTPStorage::s_answerTimeoutMs = 30'000;
        CZtHTTPStorage::s_answerDeadlineMs = 60'000;
        CZtHTTPStorage::s_postAttempts = 1;
        CZtUploadLog::Clear();
        fs::create_directories(program_ / "conf");
        WriteTemplate("{\r\n\t\"uuid\": \"{UUID}\", \"send\": \"{SEND_DATE}\", \"alarm\": \"{ALARM_DATE}\",\n"
                      "\t\"camera\": \"{CAMERA_ID}\", \"score\": {SCORE}, \"pressure\": {PRESSURE},\n"
                      "\t\"aggressive\": {AGGRESSIVE}, \"nervous\": {NERVOUS}, \"code\": \"{MSG_CODE}\",\n"
                      "\t\"img\": \"{IMG}\", \"files\": \"{FILES}\", \"again\": \"{UUID}\"}\r\n");
        app_ = std::make_unique<CZentrigoExApp>();
        script::SetRunFolder(Engine(), run_.path());
        SetUrl("http://127.0.0.1:" + std::to_string(server_.Port()) + "/p?x=1");
    }
    void TearDown() override {
        app_.reset(); // the posts end before their core goes
        CZtHTTPStorage::s_retryDelayMs = 30'000;
    }

    CORE& Core() { return *app_->Core(0); }
    CZtEngineExNS::CZtEngineExLD& Engine() { return Core().engine; }
    void WriteTemplate(const std::string& text) {
        std::ofstream(program_ / "conf" / "http.json", std::ios::binary) << text;
    }
    void SetUrl(const std::string& url) {
        script::SetValue(Engine(), kUrlId, 0, 1, COleVariant(url.c_str()));
    }

    // Runs one session through the database callback; the face is valid.
    void RunSession(const std::vector<fs::path>& references = {}) {
        ASSERT_TRUE(Core().procDb.StartSession(L"kind", L"user"));
        for (const fs::path& file : references)
            Core().procDb.AddReference(zt::win::DesignedPath(file.string()).c_str());
        script::AnswerNextValidateSessionFace(Engine(), true);
        Core().procDb.StopSession(true);
    }

    // The statuses once count have been set; waits with a bound.
    std::vector<std::pair<std::wstring, std::string>> AwaitStatuses(size_t count) {
        for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             std::chrono::steady_clock::now() < end;) {
            auto statuses = script::Statuses(Engine());
            if (statuses.size() >= count) return statuses;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return script::Statuses(Engine());
    }

    zt::testing::TempRegistry registry_;
    zt::testing::ProgramFolder program_;
    zt::testing::TempDir run_;
    zt::testing::TempDir files_;
    zt::testing::HttpServer server_;
    std::unique_ptr<CZentrigoExApp> app_;
};

TEST_F(HttpUploadTest, TheBodyIsTheTemplateFilledWithTheSessionsValuesAsValidJson) {
    zt::testing::ManualClock clock;
    // A document name with every character that needs care inside JSON, and a placeholder.
    const std::wstring camera = L"C:\\data\\cam \"1\"\n\u00c9tude-\u65e5{IMG}.avi";
    script::AnswerNextOpenDocument(Engine(), 1);
    Engine().OpenDocument(camera.c_str());
    script::SetValue(Engine(), 145, 0, 1, COleVariant(0.5f));
    script::SetValue(Engine(), 246, 0, 1, COleVariant(1.25f));
    script::SetValue(Engine(), 247, 0, 1, COleVariant(-2.0f));
    script::SetValue(Engine(), 169, 0, 1, COleVariant(3.0f));
    const std::string jpg("\xff\xd8\x00\x01+/=binary", 13);
    std::ofstream(files_ / "a.avi") << "video";
    std::ofstream(files_ / "x.JPG", std::ios::binary) << jpg;
    std::ofstream(files_ / "y.png", std::ios::binary) << "second image";
    server_.Respond({200, {}, "{\"RESULT_CODE\": \"5\"}", HttpResponse::Mode::TwoWrites});

    RunSession({files_ / "a.avi", files_ / "x.JPG", files_ / "y.png"});
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(60)));
    const auto statuses = AwaitStatuses(1);

    const zt::testing::HttpRequest request = server_.Requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/p?x=1");
    EXPECT_EQ(request.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.body.find_first_of("\r\n\t"), std::string::npos) << request.body;

    std::ofstream(files_ / "body.json", std::ios::binary) << request.body;
    const auto fields = ParseJson(files_ / "body.json");
    ASSERT_FALSE(fields.empty()) << "not valid JSON: " << request.body;
    const std::wstring session = statuses.at(0).first;
    std::string uuid = CStringA(session.c_str()).GetString();
    std::erase_if(uuid, [](char c) { return c == '-' || c == '_' || c == ' '; });
    EXPECT_EQ(fields.at("uuid"), Hex(uuid));
    EXPECT_EQ(fields.at("again"), Hex(uuid));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[64];
    std::snprintf(date, sizeof date, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    EXPECT_EQ(fields.at("send"), Hex(date));
    EXPECT_EQ(fields.at("alarm"), fields.at("send"));
    EXPECT_EQ(fields.at("camera"), Hex(CStringA(camera.c_str()).GetString()));
    EXPECT_EQ(fields.at("score"), "0.5");
    EXPECT_EQ(fields.at("pressure"), "1.25");
    EXPECT_EQ(fields.at("aggressive"), "-2.0");
    EXPECT_EQ(fields.at("nervous"), "3.0");
    EXPECT_NE(request.body.find("\"score\": 0.500000,"), std::string::npos);
    EXPECT_EQ(fields.at("code"), Hex("1001"));
    EXPECT_EQ(fields.at("img"), Hex(Base64(jpg)));
    const std::string list = zt::win::WideToUtf8(zt::win::DesignedPath((files_ / "a.avi").string())) + "\n" +
                             zt::win::WideToUtf8(zt::win::DesignedPath((files_ / "x.JPG").string())) + "\n" +
                             zt::win::WideToUtf8(zt::win::DesignedPath((files_ / "y.png").string()));
    EXPECT_EQ(fields.at("files"), Hex(Base64(list)));

    // The answer, though it came in two parts, reaches the engine as the session's status.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "5");
}

TEST_F(HttpUploadTest, ASessionWithoutImagesSendsAnEmptyImageAndItsFileList) {
    std::ofstream(files_ / "only.avi") << "video";
    server_.Respond({200, {}, "RESULT_CODE : 7 , x:1"});
    RunSession({files_ / "only.avi"});
    const auto statuses = AwaitStatuses(1);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "7");
    const std::string body = server_.Requests().at(0).body;
    EXPECT_NE(body.find("\"img\": \"\""), std::string::npos) << body;
    EXPECT_EQ(body.find("\"files\": \"\""), std::string::npos) << body;
}

TEST_F(HttpUploadTest, FailuresAreReportedAndNeverMarkTheSessionDone) {
    struct Case {
        const char* what;
        HttpResponse response;
        bool sameServer;
        const char* url; // used instead of the server's when set
    };
    const Case cases[] = {
        {"401", {401, {}, "{\"RESULT_CODE\": \"200\"}"}, true, nullptr},
        {"500", {500, {}, "{\"RESULT_CODE\": \"200\"}"}, true, nullptr},
        {"time-out", {200, {}, "", HttpResponse::Mode::Silent}, true, nullptr},
        {"closed mid-answer",
         {200, {}, "{\"RESULT_CODE\": \"200\", \"pad\": \"xxxxxxxx\"}", HttpResponse::Mode::CloseMidBody},
         true,
         nullptr},
        {"other scheme", {200, {}, "{\"RESULT_CODE\": \"200\"}"}, false, "ftp://127.0.0.1/p"},
        {"no URL text", {200, {}, "{\"RESULT_CODE\": \"200\"}"}, false, "http://"},
    };
    size_t sessions = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Short only where the time-out is what the case is about.
        CZtHTTPStorage::s_answerTimeoutMs = c.response.mode == HttpResponse::Mode::Silent ? 300 : 60'000;
        CZtUploadLog::Clear();
        server_.Respond(c.response);
        const size_t before = server_.Requests().size();
        // The storage is made while the URL is set; the post reads it again.
        ASSERT_TRUE(Core().procDb.StartSession(L"kind", L"user"));
        if (c.url != nullptr) SetUrl(c.url);
        script::AnswerNextValidateSessionFace(Engine(), true);
        Core().procDb.StopSession(true);
        const auto statuses = AwaitStatuses(++sessions);
        ASSERT_EQ(statuses.size(), sessions);
        EXPECT_EQ(statuses.back().second, "");
        EXPECT_EQ(server_.Requests().size(), before + (c.sameServer ? 1 : 0));
        EXPECT_FALSE(CZtUploadLog::Lines().empty());
        SetUrl("http://127.0.0.1:" + std::to_string(server_.Port()) + "/p");
    }
}

TEST_F(HttpUploadTest, AFailedPostIsTriedAgainAfterAPause) {
    zt::testing::ManualClock clock;
    CZtHTTPStorage::s_postAttempts = 3;
    CZtHTTPStorage::s_retryDelayMs = 60'000;
    server_.Respond({500, {}, ""});
    RunSession();
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(60)));
    server_.Respond({200, {}, "{\"RESULT_CODE\": \"OK\"}"});
    ASSERT_TRUE(clock.AdvanceToNextWait());
    const auto statuses = AwaitStatuses(1);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "OK");
    EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(HttpUploadTest, APostIsRepeatedOnlyWhereTheServerCannotHaveTakenIt) {
    zt::testing::ManualClock clock; // the pause before a repeat ends only when the test says
    CZtHTTPStorage::s_postAttempts = 3;
    CZtHTTPStorage::s_retryDelayMs = 60'000;
    const HttpResponse done{200, {}, "{\"RESULT_CODE\": \"OK done\"}"};
    const struct {
        const char* what;
        HttpResponse first;
        bool repeated;
    } cases[] = {
        {"401", {401, {}, "{\"RESULT_CODE\": \"200\"}"}, false},
        {"404", {404, {}, ""}, false},
        {"cut answer",
         {200, {}, "{\"RESULT_CODE\": \"200\", \"pad\": \"xxxx\"}", HttpResponse::Mode::CloseMidBody},
         false},
        {"held answer", {200, {}, "", HttpResponse::Mode::Silent}, false},
        {"503", {503, {}, ""}, true},
        {"429", {429, {}, ""}, true},
    };
    size_t sessions = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CZtHTTPStorage::s_answerTimeoutMs = c.first.mode == HttpResponse::Mode::Silent ? 300 : 60'000;
        server_.Respond(c.first);
        const size_t before = server_.Requests().size();
        RunSession();
        ASSERT_TRUE(server_.WaitForRequests(before + 1, std::chrono::seconds(60)));
        if (c.repeated) {
            server_.Respond(done);
            ASSERT_TRUE(clock.AdvanceToNextWait());
        }
        // Once the status is set the post is over: no repeat can follow.
        const auto statuses = AwaitStatuses(++sessions);
        ASSERT_EQ(statuses.size(), sessions);
        EXPECT_EQ(statuses.back().second, c.repeated ? "OK done" : "");
        EXPECT_EQ(server_.Requests().size(), before + (c.repeated ? 2 : 1));
    }
}

// A server that sends its answer a byte every 50 ms never meets the read time-out; the bound on
// the whole answer (1 s here, a minute in the field) ends the post, and the status is empty: a
// "200" that would have come in the end is not taken. The whole answer takes over 6 s.
TEST_F(HttpUploadTest, AnAnswerTrickledPastTheBoundCountsAsNone) {
    CZtHTTPStorage::s_answerDeadlineMs = 1'000;
    server_.Respond({200,
                     {},
                     "{\"RESULT_CODE\": \"200\", \"pad\": \"" + std::string(60, 'x') + "\"}",
                     HttpResponse::Mode::Trickle});
    const auto before = std::chrono::steady_clock::now();
    RunSession();
    const auto statuses = AwaitStatuses(1);
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "");
    EXPECT_LT(took, std::chrono::seconds(5)) << "the post was held past its bound";
    EXPECT_EQ(server_.Requests().size(), 1u); // the server may hold the result: not sent again
    bool told = false;
    for (const CString& line : CZtUploadLog::Lines())
        told = told || line.Find(L"no whole answer within 1000 ms") >= 0;
    EXPECT_TRUE(told);
}

// The peak of this process's resident memory in kB, after resetting it when asked.
long PeakKb(bool reset = false) {
    if (reset) std::ofstream("/proc/self/clear_refs") << "5";
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// 10,000 image placeholders with an 80 KB image would make a body of about 1 GB: the post is
// refused with the reason and an empty status, and the program never builds it.
TEST_F(HttpUploadTest, APlaceholderRepeatedPastTheBodyLimitIsRefusedWithoutBuildingTheBody) {
    std::string text = "{\"img\": \"";
    for (int i = 0; i < 10'000; ++i)
        text += "{IMG}";
    WriteTemplate(text + "\", \"code\": \"{MSG_CODE}\"}");
    std::ofstream(files_ / "face.png", std::ios::binary) << std::string(80 * 1024, 'i');
    server_.Respond({200, {}, "{\"RESULT_CODE\": \"200\"}"});
    const long before = PeakKb(true);
    RunSession({files_ / "face.png"});
    const auto statuses = AwaitStatuses(1);
    EXPECT_LT(PeakKb() - before, 100 * 1024) << "kB more at the peak";
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "");
    EXPECT_TRUE(server_.Requests().empty());
    bool told = false;
    for (const CString& line : CZtUploadLog::Lines())
        told = told || line.Find(L"the template filled with {IMG} would pass 96 MB; not sent") >= 0;
    EXPECT_TRUE(told);

    // An image that fits is sent in every place.
    WriteTemplate("{\"a\": \"{IMG}\", \"b\": \"{IMG}\"}");
    RunSession({files_ / "face.png"});
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(60)));
    const std::string image = Base64(std::string(80 * 1024, 'i'));
    EXPECT_EQ(server_.Requests().front().body, "{\"a\": \"" + image + "\", \"b\": \"" + image + "\"}");
}

TEST_F(HttpUploadTest, APostInProgressEndsBeforeItsCoreGoes) {
    CZtHTTPStorage::s_answerTimeoutMs = 60'000;
    server_.Respond({200, {}, "", HttpResponse::Mode::Silent});
    RunSession();
    ASSERT_TRUE(server_.WaitForRequests(1, std::chrono::seconds(60)));
    CZtEngineExProcDb* procDb = &Core().procDb;
    EXPECT_EQ(CZtHTTPStorage::RunningPosts(procDb), 1);
    // Stopping cancels the silent request instead of waiting out its time-out.
    CZtHTTPStorage::EndPosts(procDb);
    EXPECT_EQ(CZtHTTPStorage::RunningPosts(procDb), 0);
    const auto statuses = script::Statuses(Engine());
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "");
}

TEST_F(HttpUploadTest, NoStorageWithoutUrlOrTemplateAndAnInvalidFaceSendsNothing) {
    SetUrl("");
    EXPECT_EQ(Core().procDb.CreateHttpStorage(), nullptr);
    SetUrl("http://127.0.0.1:" + std::to_string(server_.Port()) + "/p");
    WriteTemplate("\r\n");
    EXPECT_EQ(Core().procDb.CreateHttpStorage(), nullptr);
    WriteTemplate("{\"a\":\t\"{MSG_CODE}\"}");

    ASSERT_TRUE(Core().procDb.StartSession(L"kind", L"user"));
    script::AnswerNextValidateSessionFace(Engine(), false);
    Core().procDb.StopSession(true);
    const auto statuses = AwaitStatuses(1);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].second, "FAIL");
    EXPECT_EQ(Core().procDb.m_pHttpStorage, nullptr);
    EXPECT_EQ(CZtHTTPStorage::RunningPosts(&Core().procDb), 0);
    EXPECT_TRUE(server_.Requests().empty());
}

TEST(HttpStorage, TextHelpers) {
    const char* vectors[][2] = {{"", ""},
                                {"f", "Zg=="},
                                {"fo", "Zm8="},
                                {"foo", "Zm9v"},
                                {"foob", "Zm9vYg=="},
                                {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors)
        EXPECT_EQ(CZtHTTPStorage::Base64Encode(v[0], static_cast<int>(std::strlen(v[0]))), CStringA(v[1]))
            << v[0];
    EXPECT_EQ(CZtHTTPStorage::JsonText("a\"b\\c\n\x01{X}\xc3\x89"),
              CStringA("a\\\"b\\\\c\\n\\u0001\\u007bX\\u007d\xc3\x89"));
    CZtHTTPStorage storage(nullptr, "{A}{A}{B}");
    EXPECT_EQ(storage.FormatId(L"a-b c_d"), CStringA("abcd"));
    EXPECT_TRUE(storage.ReplaceTag("{A}", "1"));
    EXPECT_FALSE(storage.ReplaceTag("{a}", "2"));
    EXPECT_TRUE(storage.ReplaceNumber("{B}", 0.5f));
    EXPECT_EQ(storage.TemplateText(), CStringA("110.500000"));
}

TEST(HttpStorage, AValueThatIsNoNumberBecomesNullAndTheBodyStaysJson) {
    // Quoted, the value's own text is a valid string and goes in as it is.
    CZtHTTPStorage quoted(nullptr, R"({"s": "{SCORE}", "p": {SCORE}, "q": "{SCORE})");
    EXPECT_TRUE(quoted.ReplaceNumber("{SCORE}", std::numeric_limits<float>::infinity()));
    EXPECT_EQ(quoted.TemplateText(), CStringA(R"({"s": "inf", "p": null, "q": "null)"));

    CZtHTTPStorage storage(nullptr, R"({"s": {SCORE}, "p": {PRESSURE}, "a": {AGGRESSIVE}, "n": {NERVOUS}})");
    CZtHTTPStorage::SESSION_VALUES values;
    values.score = std::numeric_limits<float>::quiet_NaN();
    values.pressure = std::numeric_limits<float>::infinity();
    values.aggressive = -std::numeric_limits<float>::infinity();
    values.nervous = -1.5f;
    storage.FillSessionValues(values);
    const CStringA body = storage.TemplateText();
    EXPECT_EQ(body, CStringA(R"({"s": null, "p": null, "a": null, "n": -1.500000})"));
    zt::testing::TempDir dir;
    std::ofstream(dir / "body.json") << body.GetString();
    const auto fields = ParseJson(dir / "body.json");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields.at("s"), "None");
    EXPECT_EQ(fields.at("n"), "-1.5");
}

} // namespace
} // namespace http_upload_test
