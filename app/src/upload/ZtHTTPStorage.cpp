#include "ZtHTTPStorage.h"

#include "ZtEngineExProcDb.h"
#include "ZtUploadLog.h"

#include <afxinet.h>
#include <win/clock.h>
#include <win/text.h>
#include <win/thread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

DWORD CZtHTTPStorage::s_connectTimeoutMs = 10'000;
DWORD CZtHTTPStorage::s_answerTimeoutMs = 30'000;
DWORD CZtHTTPStorage::s_answerDeadlineMs = 60'000;
DWORD CZtHTTPStorage::s_retryDelayMs = 30'000;
int CZtHTTPStorage::s_postAttempts = 3;

namespace {

constexpr wchar_t kContentType[] = L"Content-Type: application/x-www-form-urlencoded\r\n";

// The filled template is sent whole from memory. One image at its 64 MB limit in base64 (about
// 85 MB) in a template at its 1 MB limit stays below this; a template that repeats a
// placeholder so often that the values would pass it is refused, not built.
constexpr size_t kBodyLimit = 96u * 1024 * 1024;

// The answer is cut here: only its "RESULT_CODE" matters.
constexpr UINT kAnswerLimit = 1023;

// One post in flight. The registry owns it until its thread has been joined.
struct POST_JOB {
    CZtEngineExProcDb* owner = nullptr;
    CStringW session;
    CStringA body;
    std::thread thread;
    HANDLE wake = nullptr;            // set to cut the pause between attempts short
    CInternetSession* inet = nullptr; // the attempt's session while one runs (registry lock)
    bool cancelled = false;           // registry lock
    bool overdue = false;             // registry lock: the attempt outlasted s_answerDeadlineMs
    bool done = false;                // registry lock
};

std::mutex s_postsLock;
std::list<std::unique_ptr<POST_JOB>> s_posts;

enum class Outcome { Answered, Retry, Fail };

// A post is tried again only where the server cannot have taken it: no connection was made, or
// the server said it did not (408, 429, 5xx). After any other answer, a cut answer or a silence
// the server may hold the result already, and a repeat would be a duplicate: the post ends there
// and the session's status is empty (a cut answer is never followed by a second post whose "200"
// would stand for it). The body carries the session's id ("{UUID}"), by which a server can still
// drop a repeat. A connection that timed out is not told apart from an answer that did, so it is
// not tried again either.
Outcome AfterStatus(DWORD status) {
    if (status == 200) return Outcome::Answered;
    return status == 408 || status == 429 || (status >= 500 && status <= 599) ? Outcome::Retry
                                                                              : Outcome::Fail;
}

Outcome AfterNetworkError(DWORD error) {
    return error == ERROR_INTERNET_CANNOT_CONNECT || error == ERROR_INTERNET_NAME_NOT_RESOLVED
               ? Outcome::Retry
               : Outcome::Fail;
}

CString Describe(const CStringW& session, const wchar_t* what) {
    CString line;
    line.Format(L"HTTP post of session %s: %s", session.GetString(), what);
    return line;
}

// Ends an attempt whose whole exchange outlasts the bound: a server that trickles its answer a
// byte at a time never meets the read time-out, and would hold the post's thread for hours.
// Real time, not the process clock: it bounds the network, and a manual clock stops no socket.
class Deadline {
public:
    Deadline(POST_JOB& job, DWORD ms) : job_(job), watcher_([this, ms] { Watch(ms); }) {}
    ~Deadline() {
        {
            std::lock_guard hold(lock_);
            ended_ = true;
        }
        changed_.notify_one();
        watcher_.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    void Watch(DWORD ms) {
        std::unique_lock hold(lock_);
        if (changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return ended_; })) return;
        std::lock_guard registry(s_postsLock);
        job_.overdue = true;
        if (job_.inet != nullptr) job_.inet->Close();
    }

    POST_JOB& job_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::thread watcher_; // last: it starts once the members it uses are made
};

// One attempt of the post; answer receives the server's text when it answered 200.
Outcome PostOnce(POST_JOB& job, CStringA& answer) {
    CZtEngineExNS::CZtEngineExLD* engine = job.owner->Engine();
    if (engine == nullptr) return Outcome::Fail;
    const CString url = job.owner->HttpUrl();
    DWORD service = 0;
    CString server, object;
    INTERNET_PORT port = 0;
    if (url.IsEmpty() || !AfxParseURL(url, service, server, object, port)) {
        CZtUploadLog::Report(Describe(job.session, L"the upload URL cannot be read"));
        return Outcome::Fail;
    }
    // Results go in clear only to a plain http URL; https is checked by certificate and host name.
    if (service != AFX_INET_SERVICE_HTTP && service != AFX_INET_SERVICE_HTTPS) {
        CZtUploadLog::Report(Describe(job.session, L"the upload URL names neither http nor https"));
        return Outcome::Fail;
    }

    CInternetSession inet(L"MySession", 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    inet.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, CZtHTTPStorage::s_connectTimeoutMs);
    inet.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, CZtHTTPStorage::s_answerTimeoutMs);
    {
        std::lock_guard hold(s_postsLock);
        if (job.cancelled) return Outcome::Fail;
        job.inet = &inet;
    }
    struct Unregister {
        POST_JOB& job;
        ~Unregister() {
            std::lock_guard hold(s_postsLock);
            job.inet = nullptr;
        }
    } unregister{job};
    const Deadline deadline(job, CZtHTTPStorage::s_answerDeadlineMs);

    Outcome outcome = Outcome::Fail;
    std::unique_ptr<CHttpConnection> connection;
    std::unique_ptr<CHttpFile> file;
    try {
        connection.reset(inet.GetHttpConnection(server, port));
        const DWORD flags =
            INTERNET_FLAG_EXISTING_CONNECT | (service == AFX_INET_SERVICE_HTTPS ? INTERNET_FLAG_SECURE : 0u);
        file.reset(connection->OpenRequest(CHttpConnection::HTTP_VERB_POST, object, nullptr, 1, nullptr,
                                           nullptr, flags));
        // The content type the servers in the field were built against, whatever the template
        // holds; it is also handed to the send, which keeps one line of a name.
        if (!file || !file->AddRequestHeaders(kContentType, HTTP_ADDREQ_FLAG_ADD_IF_NEW)) {
            CZtUploadLog::Report(Describe(job.session, L"the request cannot be made"));
            outcome = Outcome::Fail;
        } else {
            {
                // A stop that came before this request began would not cut it short.
                std::lock_guard hold(s_postsLock);
                if (job.cancelled || job.overdue)
                    AfxThrowInternetException(1, ERROR_INTERNET_OPERATION_CANCELLED);
            }
            file->SendRequest(kContentType, static_cast<DWORD>(std::wcslen(kContentType)),
                              const_cast<char*>(job.body.GetString()),
                              static_cast<DWORD>(job.body.GetLength()));
            DWORD status = 0;
            file->QueryInfoStatusCode(status);
            outcome = AfterStatus(status);
            if (status == 200) {
                // Read until the end, bounded: one read may hold only the first part of it.
                char buffer[kAnswerLimit + 1] = {};
                UINT total = 0;
                while (total < kAnswerLimit) {
                    const UINT n = file->Read(buffer + total, kAnswerLimit - total);
                    if (n == 0) break;
                    total += n;
                }
                answer = CStringA(buffer, static_cast<int>(total));
            } else {
                CString what;
                what.Format(L"the server answered with status %u", status);
                CZtUploadLog::Report(Describe(job.session, what));
            }
        }
    } catch (CInternetException* error) {
        bool overdue = false;
        {
            std::lock_guard hold(s_postsLock);
            overdue = job.overdue;
        }
        // An answer cut at the bound is no answer; the server may hold the result, so it is
        // not sent again.
        CString what;
        if (overdue)
            what.Format(L"no whole answer within %u ms; taken as none", CZtHTTPStorage::s_answerDeadlineMs);
        else
            what.Format(L"network error %u", error->m_dwError);
        CZtUploadLog::Report(Describe(job.session, what));
        outcome = overdue ? Outcome::Fail : AfterNetworkError(error->m_dwError);
        error->Delete();
    }
    if (file) file->Close();
    if (connection) connection->Close();
    file.reset();
    connection.reset();
    inet.Close();
    return outcome;
}

void PostThread(POST_JOB* job) {
    CStringA answer;
    bool answered = false;
    for (int attempt = 1; attempt <= std::max(CZtHTTPStorage::s_postAttempts, 1); ++attempt) {
        if (attempt > 1) {
            WaitForSingleObject(job->wake, CZtHTTPStorage::s_retryDelayMs);
            std::lock_guard hold(s_postsLock);
            if (job->cancelled) break;
        }
        const Outcome outcome = PostOnce(*job, answer);
        if (outcome == Outcome::Answered) {
            answered = true;
            break;
        }
        if (outcome == Outcome::Fail) break;
        std::lock_guard hold(s_postsLock);
        if (job->cancelled) break;
    }
    if (!answered) {
        answer.Empty();
        CZtUploadLog::Report(Describe(job->session, L"not sent; the session keeps no result code"));
    }
    // An empty answer gives the session an empty status: never the success of a post that failed.
    job->owner->OnHttpReply(job->session, answer);
    std::lock_guard hold(s_postsLock);
    job->done = true;
}

// Joins and frees the finished posts; the caller holds no lock.
void ReapFinished() {
    std::list<std::unique_ptr<POST_JOB>> finished;
    {
        std::lock_guard hold(s_postsLock);
        for (auto it = s_posts.begin(); it != s_posts.end();)
            if ((*it)->done)
                finished.splice(finished.end(), s_posts, it++);
            else
                ++it;
    }
    for (auto& job : finished) {
        job->thread.join();
        CloseHandle(job->wake);
    }
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

CZtHTTPStorage::CZtHTTPStorage(CZtEngineExProcDb* owner, const CStringA& text) : m_pOwner(owner) {
    CSingleLock hold(&m_lock, TRUE);
    m_text = text;
}

CStringA CZtHTTPStorage::TemplateText() {
    CSingleLock hold(&m_lock, TRUE);
    return m_text;
}

void CZtHTTPStorage::BeginTemplate() {
    CZtEngineExNS::CZtEngineExLD* engine = m_pOwner->Engine();
    if (engine == nullptr) return;
    SESSION_VALUES values;
    values.score = engine->GetVar(145, 0, VT_R4, 1).fltVal;
    values.pressure = engine->GetVar(246, 0, VT_R4, 1).fltVal;
    values.aggressive = engine->GetVar(247, 0, VT_R4, 1).fltVal;
    values.nervous = engine->GetVar(169, 0, VT_R4, 1).fltVal;
    wchar_t name[256] = {};
    m_pOwner->GetSessionName(name, 256);
    values.session = name;
    values.date = DateText();
    values.cameraId = GetCameraId();
    FillSessionValues(values);
}

void CZtHTTPStorage::FillSessionValues(const SESSION_VALUES& values) {
    m_session = values.session;
    ReplaceTag("{UUID}", JsonText(FormatId(m_session)));
    ReplaceTag("{SEND_DATE}", values.date);
    ReplaceTag("{ALARM_DATE}", values.date);
    ReplaceTag("{CAMERA_ID}", JsonText(values.cameraId));
    ReplaceNumber("{SCORE}", values.score);
    ReplaceNumber("{PRESSURE}", values.pressure);
    ReplaceNumber("{AGGRESSIVE}", values.aggressive);
    ReplaceNumber("{NERVOUS}", values.nervous);
}

void CZtHTTPStorage::SendTemplate() {
    CStringA files;
    const CStringA image = CollectSessionFiles(&files);
    FillSessionFiles(image, files);
    CStringA body;
    CStringA refused;
    {
        CSingleLock hold(&m_lock, TRUE);
        body = m_text;
        refused = m_tooLarge;
    }
    if (refused.IsEmpty()) {
        StartPost(body, m_session);
    } else {
        CString what;
        what.Format(L"the template filled with %s would pass %u MB; not sent", CString(refused).GetString(),
                    static_cast<unsigned>(kBodyLimit >> 20));
        CZtUploadLog::Report(Describe(m_session, what));
        // As every post that was not answered: an empty status, never the success of one.
        m_pOwner->OnHttpReply(m_session, CStringA());
    }
    m_session.Empty();
}

void CZtHTTPStorage::FillSessionFiles(const CStringA& image, const CStringA& files) {
    ReplaceTag("{IMG}", image);
    ReplaceTag("{MSG_CODE}", "1001");
    ReplaceTag("{FILES}", files);
}

bool CZtHTTPStorage::ReplaceNumber(const char* tag, float value) {
    CStringA text;
    text.Format("%f", static_cast<double>(value));
    if (std::isfinite(value)) return ReplaceTag(tag, text);
    // JSON has no number for a value the engine could not measure: where the template quotes the
    // placeholder, the text ("inf", "nan") is a valid string and goes in as it is; a bare "inf"
    // would make the whole body unreadable, so there it becomes null.
    if (tag == nullptr || *tag == '\0') return false;
    const int tagLength = static_cast<int>(std::strlen(tag));
    CSingleLock hold(&m_lock, TRUE);
    CStringA out;
    bool replaced = false;
    int from = 0;
    for (int at; (at = m_text.Find(tag, from)) >= 0; from = at + tagLength) {
        const bool quoted = at > 0 && m_text[at - 1] == '"' && at + tagLength < m_text.GetLength() &&
                            m_text[at + tagLength] == '"';
        out += m_text.Mid(from, at - from);
        out += quoted ? text : CStringA("null");
        replaced = true;
    }
    if (!replaced) return false;
    out += m_text.Mid(from);
    m_text = out;
    return true;
}

bool CZtHTTPStorage::ReplaceTag(const char* tag, const char* text) {
    if (tag == nullptr || *tag == '\0') return false;
    if (text == nullptr) text = "";
    const size_t tagLength = std::strlen(tag);
    const size_t textLength = std::strlen(text);
    CSingleLock hold(&m_lock, TRUE);
    // The size the text would have, counted before anything is built.
    size_t count = 0;
    for (int at = 0; (at = m_text.Find(tag, at)) >= 0; at += static_cast<int>(tagLength))
        ++count;
    if (count == 0) return false;
    const size_t base = static_cast<size_t>(m_text.GetLength()) - count * tagLength;
    if (textLength > 0 && count > (kBodyLimit - std::min(base, kBodyLimit)) / textLength) {
        if (m_tooLarge.IsEmpty()) m_tooLarge = tag;
        return false;
    }
    return m_text.Replace(tag, text) > 0;
}

CStringA CZtHTTPStorage::GetCameraId() {
    CZtEngineExNS::CZtEngineExLD* engine = m_pOwner->Engine();
    wchar_t document[1024] = {};
    if (engine != nullptr) engine->GetCurrentDocument(document, 1024);
    return Utf8(document);
}

CStringA CZtHTTPStorage::FormatId(const wchar_t* text) {
    CStringA id = Utf8(text);
    id.Remove(' ');
    id.Remove('-');
    id.Remove('_');
    return id;
}

void CZtHTTPStorage::StartPost(CStringA body, CStringW session) {
    ReapFinished();
    auto job = std::make_unique<POST_JOB>();
    job->owner = m_pOwner;
    job->session = session;
    job->body = body;
    job->wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    POST_JOB* raw = job.get();
    std::lock_guard hold(s_postsLock);
    s_posts.push_back(std::move(job));
    // Started under the registry lock: EndPosts cannot see the job before its thread exists.
    raw->thread = std::thread(PostThread, raw);
}

CStringA CZtHTTPStorage::CollectSessionFiles(CStringA* fileList) {
    CString list;
    CString firstImage;
    const unsigned count = m_pOwner->GetLastSessionFiles(-1, nullptr, 0);
    for (unsigned i = 0; i < count; ++i) {
        wchar_t path[260] = {};
        if (m_pOwner->GetLastSessionFiles(static_cast<int>(i), path, 260) == 0) continue;
        const CString file(path);
        const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
        const int dot = file.ReverseFind(L'.');
        if (firstImage.IsEmpty() && dot > slash) {
            const CString extension = file.Mid(dot);
            if (extension.CompareNoCase(L".png") == 0 || extension.CompareNoCase(L".jpg") == 0 ||
                extension.CompareNoCase(L".bmp") == 0)
                firstImage = file;
        }
        if (!list.IsEmpty()) list += L"\n";
        list += file;
    }
    if (fileList != nullptr) {
        const CStringA utf8 = Utf8(list);
        *fileList = Base64Encode(utf8.GetString(), utf8.GetLength());
    }
    return firstImage.IsEmpty() ? CStringA() : ReadFileBase64(firstImage);
}

CStringA CZtHTTPStorage::Base64Encode(const char* data, int length) {
    std::string out;
    if (data == nullptr || length <= 0) return CStringA();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out.reserve(static_cast<size_t>(length + 2) / 3 * 4);
    int i = 0;
    for (; i + 2 < length; i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    if (i < length) {
        const unsigned v = (bytes[i] << 16) | (i + 1 < length ? bytes[i + 1] << 8 : 0);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < length ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return CStringA(out.c_str(), static_cast<int>(out.size()));
}

CStringA CZtHTTPStorage::ReadFileBase64(const CStringW& path) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) return CStringA();
    std::vector<char> bytes;
    try {
        const ULONGLONG length = file.GetLength();
        // The image goes whole into one request: a file past this size is not a face image.
        if (length > 64u * 1024 * 1024) return CStringA();
        bytes.resize(static_cast<size_t>(length));
        UINT got = 0;
        while (got < bytes.size()) {
            const UINT n = file.Read(bytes.data() + got, static_cast<UINT>(bytes.size() - got));
            if (n == 0) break;
            got += n;
        }
        bytes.resize(got);
    } catch (CFileException* error) {
        error->Delete();
        return CStringA();
    }
    return Base64Encode(bytes.data(), static_cast<int>(bytes.size()));
}

CStringA CZtHTTPStorage::JsonText(const CStringA& utf8) {
    CStringA out;
    for (int i = 0; i < utf8.GetLength(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '{':
            out += "\\u007b";
            break;
        case '}':
            out += "\\u007d";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                CStringA escape;
                escape.Format("\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

CStringA CZtHTTPStorage::Utf8(const wchar_t* text) {
    return CStringA(zt::win::WideToUtf8(text != nullptr ? text : L"").c_str());
}

CStringA CZtHTTPStorage::DateText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CStringA text;
    text.Format("%0.4u-%0.2u-%0.2u %0.2u:%0.2u:%0.2u", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
    return text;
}

void CZtHTTPStorage::EndPosts(CZtEngineExProcDb* owner) {
    std::list<std::unique_ptr<POST_JOB>> mine;
    {
        std::lock_guard hold(s_postsLock);
        for (auto it = s_posts.begin(); it != s_posts.end();) {
            if ((*it)->owner == owner) {
                (*it)->cancelled = true;
                SetEvent((*it)->wake);
                if ((*it)->inet != nullptr) (*it)->inet->Close();
                mine.splice(mine.end(), s_posts, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& job : mine) {
        job->thread.join();
        CloseHandle(job->wake);
    }
}

int CZtHTTPStorage::RunningPosts(CZtEngineExProcDb* owner) {
    std::lock_guard hold(s_postsLock);
    return static_cast<int>(std::count_if(s_posts.begin(), s_posts.end(), [owner](const auto& job) {
        return job->owner == owner && !job->done;
    }));
}
