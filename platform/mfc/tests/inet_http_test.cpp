// HTTP requests against the recording loopback server: what arrives, what comes back, and how
// failures are reported.
#include <afxinet.h>

#include <testing/http_server.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace inet_http_test {
namespace {

using zt::testing::HttpResponse;
using zt::testing::HttpServer;

// Runs fn and answers the internet error it raised, 0 when it raised none.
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

// Reads the rest of the response in slices as the callers do.
std::string ReadAll(CHttpFile& file) {
    std::string out;
    char buffer[1023];
    // A count of 0 marks the end of the body. Appending by count keeps zero bytes in it.
    while (const UINT n = file.Read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

class InternetHttp : public ::testing::Test {
protected:
    // Opens a request with the defaults that most tests here share, asking for an existing
    // connection to be reused. The caller owns the result and has to delete it before the
    // connection.
    CHttpFile* Open(CHttpConnection& connection, int verb, LPCTSTR object) {
        return connection.OpenRequest(verb, object, nullptr, 1, nullptr, nullptr,
                                      INTERNET_FLAG_EXISTING_CONNECT);
    }

    // Declared before the session and so destroyed after it: the client side closes while the
    // server still stands.
    HttpServer server;
    CInternetSession session{L"MySession", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0};
};

TEST_F(InternetHttp, PostArrivesAsSentAndRequestsShareOneConnection) {
    server.Respond({200, {{"Content-Type", "application/json"}}, "{\"RESULT_CODE\": \"5\"}"});
    std::unique_ptr<CHttpConnection> connection(
        session.GetHttpConnection(L"127.0.0.1", server.Port(), nullptr, nullptr));
    // A body with the bytes a form decoder or a C string would mangle.
    const std::string body = std::string("{\"IMG\":\"a+b/c==\",\"n\":\"x&y=z\"}\0tail", 35);
    const CString header = L"Content-Type: application/json; charset=utf-8";
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_POST, L"/p?x=1"));
        ASSERT_TRUE(file->AddRequestHeaders(header, HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        // Header names match without regard to case, so this counts as a second Content-Type and
        // is turned down. The first value has to survive, as the server's record shows below.
        EXPECT_FALSE(file->AddRequestHeaders(L"content-type: text/plain", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_ALREADY_EXISTS);
        ASSERT_TRUE(file->AddRequestHeaders(L"X-Session: a b\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
        // The header goes in here a second time although it was added above; the server must still
        // see it once. The body length is given explicitly as 35: 29 characters of JSON, the zero
        // byte, the four of "tail" and the literal's closing zero. A length taken from the string
        // would stop at 29.
        ASSERT_TRUE(file->SendRequest(header, header.GetLength(), const_cast<char*>(body.data()),
                                      static_cast<DWORD>(body.size())));
        DWORD status = 0;
        ASSERT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, 200u);
        EXPECT_EQ(ReadAll(*file), "{\"RESULT_CODE\": \"5\"}");
        // The answer has been read to its end and the file closed, which leaves the connection
        // free for the next round.
        file->Close();
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/p?x=1");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.HeaderCount("Content-Type"), 1u);
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("X-Session"), "a b");
        // The session's name is sent as the User-Agent.
        EXPECT_EQ(r.Header("User-Agent"), "MySession");
    }
    // Two requests over a single socket; a reconnect between the rounds would make this 2.
    EXPECT_EQ(server.Connections(), 1);
}

TEST_F(InternetHttp, ChallengeIsAnsweredWithTheConnectionsCredentials) {
    server.RequireBasicAuth("cam", "s3cret");
    server.Respond({200, {{"Content-Type", "text/plain"}}, "live"});
    struct Case {
        LPCTSTR user;
        LPCTSTR password;
        DWORD status;
    };
    // Right credentials, none, and a wrong password. A refusal is an ordinary answer with status
    // 401, so SendRequest still returns TRUE in the last two cases.
    for (const Case c :
         {Case{L"cam", L"s3cret", 200}, Case{nullptr, nullptr, 401}, Case{L"cam", L"wrong", 401}}) {
        std::unique_ptr<CHttpConnection> connection(
            session.GetHttpConnection(L"127.0.0.1", server.Port(), c.user, c.password));
        std::unique_ptr<CHttpFile> file(
            connection->OpenRequest(CHttpConnection::HTTP_VERB_GET, L"/video", nullptr, 1, nullptr, nullptr,
                                    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE));
        ASSERT_TRUE(file->SendRequest());
        DWORD status = 0;
        ASSERT_TRUE(file->QueryInfoStatusCode(status));
        EXPECT_EQ(status, c.status) << (c.user ? "with" : "without") << " credentials";
        if (status == 200) {
            EXPECT_EQ(ReadAll(*file), "live");
        }
    }
    // The first two records both belong to the first case: the bare request that was challenged,
    // then its repeat with credentials. The full number is left open because the other cases add
    // their own.
    const auto requests = server.Requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Authorization"), ""); // nothing sent before the challenge
    EXPECT_NE(requests[1].Header("Authorization"), "");
}

TEST_F(InternetHttp, ErrorStatusAndContentTypeAreReported) {
    server.Respond({500, {{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}}, "broken"});
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(L"127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    ASSERT_TRUE(file->SendRequest());
    DWORD status = 0;
    ASSERT_TRUE(file->QueryInfoStatusCode(status));
    // An error status raises nothing; the caller has to ask for it, and the body can be read as
    // usual.
    EXPECT_EQ(status, 500u);
    CString type;
    ASSERT_TRUE(file->QueryInfo(HTTP_QUERY_CONTENT_TYPE, type));
    EXPECT_EQ(type, L"multipart/x-mixed-replace; boundary=frame");
    EXPECT_EQ(ReadAll(*file), "broken");

    server.Respond({200, {}, ""});
    std::unique_ptr<CHttpFile> plain(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    ASSERT_TRUE(plain->SendRequest());
    // A header that did not come gives FALSE and an error code, not an empty string with success.
    EXPECT_FALSE(plain->QueryInfo(HTTP_QUERY_CONTENT_TYPE, type));
    EXPECT_EQ(GetLastError(), ERROR_HTTP_HEADER_NOT_FOUND);
}

// The cases run one after another on one connection object, each request being dropped before the
// next is opened, so a failure must not spoil what follows.
TEST_F(InternetHttp, FailuresRaiseTheirInternetError) {
    ASSERT_TRUE(session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300));
    ASSERT_TRUE(session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 1000));
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(L"127.0.0.1", server.Port()));

    // A server that does not answer: the time-out set, not the default.
    server.Respond({200, {}, "", HttpResponse::Mode::Silent});
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CHttpFile> silent(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    EXPECT_EQ(InternetError([&] { silent->SendRequest(); }), ERROR_INTERNET_TIMEOUT);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound sits 50 ms below the 300 ms set, leaving room for coarse timers; it shows
    // that the call really waited.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(20)); // the default is 30 s
    silent.reset();
    // From here on an answer is due; a time-out would be a fault.
    ASSERT_TRUE(session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 60'000));

    // A body cut short: the bytes that came, then an error, never a short body as the whole.
    server.Respond({200, {}, std::string(200000, 'x'), HttpResponse::Mode::CloseMidBody});
    std::unique_ptr<CHttpFile> cut(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    // The headers arrive intact, so sending succeeds and the failure shows up later, in Read.
    ASSERT_TRUE(cut->SendRequest());
    size_t total = 0;
    const DWORD error = InternetError([&] {
        char buffer[4096];
        while (const UINT n = cut->Read(buffer, sizeof buffer))
            total += n;
    });
    EXPECT_EQ(error, ERROR_INTERNET_CONNECTION_ABORTED);
    // Some of the 200000 bytes may have been handed over before the error, but not the full count.
    EXPECT_LT(total, 200000u);
    cut.reset();

    // A header line without end is refused, not collected.
    server.Respond({200, {}, "", HttpResponse::Mode::EndlessHeader});
    std::unique_ptr<CHttpFile> endless(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    EXPECT_NE(InternetError([&] { endless->SendRequest(); }), 0u);
    endless.reset();

    // Nobody listening.
    INTERNET_PORT closedPort = 0;
    {
        // Starting a server and letting it go yields a port on which nothing listens any more.
        HttpServer gone;
        closedPort = gone.Port();
    }
    std::unique_ptr<CHttpConnection> nowhere(session.GetHttpConnection(L"127.0.0.1", closedPort));
    std::unique_ptr<CHttpFile> refused(Open(*nowhere, CHttpConnection::HTTP_VERB_POST, L"/"));
    EXPECT_EQ(InternetError([&] { refused->SendRequest(); }), ERROR_INTERNET_CANNOT_CONNECT);

    // A line break in the object would forge a second request line.
    EXPECT_EQ(InternetError([&] { delete Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/a\r\nX: y"); }),
              ERROR_INTERNET_INVALID_URL);
}

// The same 3000 letters come back chunked, in two writes, and after a delay. The caller has to see
// one whole body whichever way it travelled.
TEST_F(InternetHttp, BodiesInPiecesAreReadWhole) {
    std::string body;
    for (int i = 0; i < 3000; ++i)
        body += static_cast<char>('a' + i % 26);
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(L"127.0.0.1", server.Port()));
    for (const auto mode :
         {HttpResponse::Mode::Chunked, HttpResponse::Mode::TwoWrites, HttpResponse::Mode::Normal}) {
        HttpResponse response{200, {}, body, mode};
        // With the delay the client has to wait for the answer, so an empty read must not be taken
        // for its end.
        if (mode == HttpResponse::Mode::Normal) response.delay = std::chrono::milliseconds(100);
        server.Respond(response);
        std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_POST, L"/"));
        ASSERT_TRUE(file->SendRequest(nullptr, 0, const_cast<char*>("x"), 1));
        EXPECT_EQ(ReadAll(*file), body) << static_cast<int>(mode);
    }
    // A body larger than what the transfer holds before it pauses, read in requests smaller and
    // larger than what comes from the socket at once: every byte once, in order.
    std::string large(1500000, '\0');
    // i * 7 alone repeats after 256 bytes. The shifted term adds 1 for every 4096 bytes, so byte 0
    // is 0 and byte 4096 is 1, and swapped or repeated blocks do not match.
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<char>(i * 7 + (i >> 12));
    server.Respond(HttpResponse{200, {}, large, HttpResponse::Mode::Normal});
    std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_POST, L"/"));
    ASSERT_TRUE(file->SendRequest(nullptr, 0, const_cast<char*>("x"), 1));
    std::string got;
    std::vector<char> buffer(400000);
    // The size asked for cycles through 1, 400000 and 5000. The buffer holds the largest of them,
    // and the loop ends when Read gives 0.
    for (UINT ask = 1;; ask = ask == 1 ? 400000 : (ask == 400000 ? 5000 : 1)) {
        const UINT n = file->Read(buffer.data(), ask);
        if (n == 0) break;
        ASSERT_LE(n, ask);
        got.append(buffer.data(), n);
    }
    // Compared as a truth value so that a failure prints two sizes and not 1.5 million bytes.
    EXPECT_TRUE(got == large) << got.size() << " bytes of " << large.size();
}

// Two threads work at the same time, each with its own session and connection; they share just the
// server and write to separate counters.
TEST_F(InternetHttp, SessionsPostConcurrently) {
    server.Respond({200, {}, "ok"});
    auto post = [this](int n, int& answered) {
        CInternetSession own(L"MySession");
        std::unique_ptr<CHttpConnection> connection(own.GetHttpConnection(L"127.0.0.1", server.Port()));
        for (int i = 0; i < 5; ++i) {
            std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_POST, L"/"));
            const std::string body = "session " + std::to_string(n);
            file->SendRequest(nullptr, 0, const_cast<char*>(body.data()), static_cast<DWORD>(body.size()));
            answered += ReadAll(*file) == "ok" ? 1 : 0;
        }
    };
    int first = 0;
    int second = 0;
    // std::thread copies its arguments, so the counter has to be wrapped to be passed by
    // reference. It is read after the joins, when no thread writes to it.
    std::thread a(post, 1, std::ref(first));
    std::thread b(post, 2, std::ref(second));
    a.join();
    b.join();
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 5);
    size_t fromFirst = 0;
    // Ten requests arrive in mixed order; counting the bodies of one session shows that neither
    // took over the other's data.
    for (const auto& r : server.Requests())
        fromFirst += r.body == "session 1" ? 1 : 0;
    EXPECT_EQ(fromFirst, 5u);
}

// The proxy variable names a port where nobody listens, so the request can succeed only by going
// straight to the loopback address.
TEST_F(InternetHttp, LocalMachineIsReachedWithoutTheSystemProxy) {
    INTERNET_PORT deadPort = 0;
    {
        HttpServer gone;
        deadPort = gone.Port();
    }
    const std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort);
    setenv("http_proxy", proxy.c_str(), 1);
    server.Respond({200, {}, "direct"});
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(L"127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> file(Open(*connection, CHttpConnection::HTTP_VERB_GET, L"/"));
    // The error is caught and the variable removed before the check, because a failing ASSERT
    // leaves the test at once and later tests would inherit the proxy.
    DWORD error = InternetError([&] { file->SendRequest(); });
    unsetenv("http_proxy");
    ASSERT_EQ(error, 0u);
    EXPECT_EQ(ReadAll(*file), "direct");
}

// The client opens with a TLS greeting that this server does not answer, so the request has to end
// by the 300 ms time-out and not by trying again without encryption.
TEST_F(InternetHttp, SecureRequestNeverFallsBackToPlainText) {
    // A plain server on the other end: the TLS handshake never completes and nothing goes in clear.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
    std::unique_ptr<CHttpConnection> connection(session.GetHttpConnection(L"127.0.0.1", server.Port()));
    std::unique_ptr<CHttpFile> file(
        connection->OpenRequest(CHttpConnection::HTTP_VERB_POST, L"/p", nullptr, 1, nullptr, nullptr,
                                INTERNET_FLAG_EXISTING_CONNECT | INTERNET_FLAG_SECURE));
    const std::string secret = "face image";
    EXPECT_EQ(InternetError([&] {
                  file->SendRequest(nullptr, 0, const_cast<char*>(secret.data()),
                                    static_cast<DWORD>(secret.size()));
              }),
              ERROR_INTERNET_TIMEOUT);
    // The server did not record a single request, so neither the headers nor the body reached it
    // in readable form.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(InternetUrl, AfxParseUrlSplitsServiceServerObjectAndPort) {
    struct Case {
        LPCTSTR url;
        BOOL ok;
        DWORD service;
        LPCTSTR server;
        LPCTSTR object;
        INTERNET_PORT port;
    };
    // The good cases cover default ports by scheme (80, 443, 21), a scheme in capitals, a fragment
    // and a login that are dropped, and an IPv6 address that loses its brackets. The bad ones have
    // no scheme, no host, a port above 65535, a port with a letter in it, and a line break.
    const Case cases[] = {
        {L"http://host:8080/p", TRUE, AFX_INET_SERVICE_HTTP, L"host", L"/p", 8080},
        {L"http://host", TRUE, AFX_INET_SERVICE_HTTP, L"host", L"/", 80},
        {L"HTTPS://h.example/a/b?x=1&y=2#frag", TRUE, AFX_INET_SERVICE_HTTPS, L"h.example", L"/a/b?x=1&y=2",
         443},
        {L"ftp://user:pw@10.0.0.1/up", TRUE, AFX_INET_SERVICE_FTP, L"10.0.0.1", L"/up", 21},
        {L"http://[::1]:81/", TRUE, AFX_INET_SERVICE_HTTP, L"::1", L"/", 81},
        {L"host/p", FALSE, 0, L"", L"", 0},
        {L"http://:80/p", FALSE, 0, L"", L"", 0},
        {L"http://host:99999/", FALSE, 0, L"", L"", 0},
        {L"http://host:8x/", FALSE, 0, L"", L"", 0},
        {L"http://host/a\nb", FALSE, 0, L"", L"", 0},
    };
    for (const Case& c : cases) {
        DWORD service = 0;
        CString server;
        CString object;
        // Starts at 1, which is no case's expected port, so a match proves that the function wrote
        // it.
        INTERNET_PORT port = 1;
        EXPECT_EQ(AfxParseURL(c.url, service, server, object, port), c.ok) << CStringA(c.url).GetString();
        // After a refusal the outputs are not checked, so the zeros and empty strings in those
        // cases are mere fillers.
        if (!c.ok) continue;
        EXPECT_EQ(service, c.service) << CStringA(c.url).GetString();
        EXPECT_EQ(server, c.server);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

} // namespace
} // namespace inet_http_test
