// CHttpConnection and CHttpFile: one request at a time per connection, its response streamed
// through a bounded buffer (the transfer pauses while the buffer is full).
#include "inet_transfer.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

using zt::mfc::inet::Raise;
using zt::mfc::inet::Transfer;
using zt::mfc::inet::Utf8;

namespace {
constexpr size_t kBufferCap = 256 * 1024; // response bytes held before the transfer pauses
constexpr size_t kContentTypeCap = 1024;  // longest content type kept
constexpr size_t kRequestHeadersCap = 64 * 1024;
// Bytes taken from the socket a call: a camera's frame comes in a few calls, not dozens.
constexpr long kReceiveChunk = 128 * 1024;

// Sizes are compared first, so strncasecmp stays inside both strings. Case is ignored because HTTP
// header names are case-insensitive: "content-type" matches "Content-Type".
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A line without a colon would come back whole, but lines that passed SplitHeaders have one past
// their first character.
std::string NameOf(const std::string& line) {
    return line.substr(0, line.find(':'));
}

// Line ends are trimmed at the back only, so a '\r' inside the text survives for SplitHeaders to
// refuse.
std::string Trim(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return text.substr(begin, end - begin);
}

// Splits header text into "Name: value" lines; false when a line is no header.
bool SplitHeaders(const std::string& text, std::vector<std::string>& lines) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(start, end - start));
        // After a last line without '\n', end is text.size(), so start lands beyond it and the
        // loop stops.
        start = end + 1;
        if (line.empty()) continue;
        const size_t colon = line.find(':');
        // A colon at position 0 would be a header with an empty name.
        if (colon == 0 || colon == std::string::npos) return false;
        for (const char c : line) {
            // A bare CR inside a line could be read as a line end on the wire, and a NUL would cut
            // the line short when it reaches libcurl as a C string.
            if (c == '\r' || c == '\0') return false;
        }
        lines.push_back(std::move(line));
    }
    return true;
}
} // namespace

// The block shared by the caller's side (SendRequest, Read) and the libcurl callbacks. The
// callbacks hold its raw address, so it lives on the heap and must stay in place while a transfer
// runs.
struct CHttpFile::State {
    std::unique_ptr<Transfer> transfer;
    std::string verb;
    std::string url;
    std::string user;
    std::string password;
    std::vector<std::string> headers;
    // Owned here: libcurl uses the list without copying it, so it must last as long as the
    // transfer.
    curl_slist* list = nullptr;
    std::string body;
    // Taken from the session at SendRequest, so a later change of the session's limit does not
    // touch a response already under way.
    DWORD receiveMs = 0;

    bool sent = false;
    bool final = false;     // the response the caller sees has all its headers
    bool authTried = false; // a challenge was answered with the credentials
    DWORD status = 0;
    bool hasContentType = false;
    std::string contentType;
    std::string buffer; // response bytes not yet read, from pos on
    // Reads only advance this mark. The consumed front is erased at the next append, so small
    // reads do not shift the whole buffer each time.
    size_t pos = 0;
    bool paused = false;
    // While Read waits with the buffer empty, arriving bytes go straight to the reader's memory.
    char* direct = nullptr;
    size_t directCap = 0;
    size_t directGot = 0;

    ~State() { curl_slist_free_all(list); }

    size_t Available() const { return buffer.size() - pos; }

    // libcurl calls this once for each header line, status lines included. Returning n accepts the
    // line; another count would end the transfer with an error.
    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<State*>(self);
        const size_t n = size * count;
        // libcurl's data has no terminating zero, so the length must be given.
        const std::string line(data, n);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new response (after a challenge or an interim reply): forget the one before.
            const size_t space = line.find(' ');
            s->status = 0;
            if (space != std::string::npos) {
                // Reads at most three digits after the first space: "HTTP/1.1 200 OK" has its
                // space at 8, so positions 9 to 11 build 2, 20, 200.
                for (size_t i = space + 1;
                     i < line.size() && i < space + 4 && line[i] >= '0' && line[i] <= '9'; ++i)
                    s->status = s->status * 10 + static_cast<DWORD>(line[i] - '0');
            }
            s->hasContentType = false;
            s->contentType.clear();
            s->buffer.clear();
            s->pos = 0;
            s->directGot = 0;
            s->final = false;
        } else if (line == "\r\n" || line == "\n") {
            // An interim reply is followed by another status line, so it must not end the wait in
            // SendRequest.
            if (s->status >= 100 && s->status < 200) return n;
            // The first challenge is hidden from the caller when there are credentials to answer
            // it. A second one means they were not accepted: it falls through to final, and the
            // caller sees the 401 or 407.
            if ((s->status == 401 || s->status == 407) && !s->user.empty() && !s->authTried) {
                s->authTried = true; // the transfer answers the challenge and asks again
                return n;
            }
            s->final = true;
        } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
            if (SameName(line.substr(0, colon), "Content-Type")) {
                // Kept apart from the text so that a header with an empty value still counts as
                // present in QueryInfo. If the header comes twice, the last one stands.
                s->hasContentType = true;
                s->contentType = Trim(line.substr(colon + 1)).substr(0, kContentTypeCap);
            }
        }
        return n;
    }

    // Takes the chunk in one of three ways: into the waiting reader's memory, refused with a
    // pause, or appended to the buffer. A plain return must report all n bytes, or libcurl treats
    // it as a write error.
    static size_t OnBody(char* data, size_t size, size_t count, void* self) {
        auto* s = static_cast<State*>(self);
        const size_t n = size * count;
        // Body bytes settle that this response is the one to show, even if its headers looked like
        // a challenge still to be answered.
        s->final = true;
        // Direct delivery needs an empty buffer, or new bytes would overtake older ones. Several
        // chunks may arrive in one step, and directGot lets each go on where the last stopped.
        if (s->direct != nullptr && s->Available() == 0 && s->directGot < s->directCap) {
            // What the reader's memory cannot take is kept (never paused: part of it is taken).
            const size_t taken = std::min(n, s->directCap - s->directGot);
            // With 4096 bytes asked for and 16384 arriving, 4096 are copied here and 12288 go to
            // the buffer; later chunks then queue behind those.
            std::memcpy(s->direct + s->directGot, data, taken);
            s->directGot += taken;
            if (taken < n) s->buffer.append(data + taken, n - taken);
            return n;
        }
        // With 250 KiB held, a 16 KiB chunk would make 266 KiB, so it is refused. An empty buffer
        // takes a chunk of whatever size, so a large one cannot stall the transfer for good.
        if (s->Available() > 0 && s->Available() + n > kBufferCap) {
            s->paused = true;
            return CURL_WRITEFUNC_PAUSE; // handed again once the reader has emptied the buffer
        }
        if (s->pos > 0) {
            s->buffer.erase(0, s->pos);
            s->pos = 0;
        }
        s->buffer.append(data, n);
        return n;
    }
};

// Only stores the request; nothing goes out before SendRequest.
CHttpFile::CHttpFile(CHttpConnection* connection, std::string verb, std::string url, std::string user,
                     std::string password)
    : connection_(connection), state_(std::make_unique<State>()) {
    state_->verb = std::move(verb);
    state_->url = std::move(url);
    state_->user = std::move(user);
    state_->password = std::move(password);
}

CHttpFile::~CHttpFile() {
    Close();
}

// Called by a closing connection so that this file does not reach back into it. The transfer
// belongs to the file, so Read can go on with the response, but SendRequest is refused from here
// on.
void CHttpFile::Detach() {
    connection_ = nullptr;
}

BOOL CHttpFile::AddRequestHeaders(LPCTSTR headers, DWORD modifiers, int length) {
    if (!state_ || headers == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring text =
        length < 0 ? std::wstring(headers) : std::wstring(headers, static_cast<size_t>(length));
    std::vector<std::string> lines;
    // The whole text is parsed before the list is touched, so a malformed line changes nothing.
    if (!SplitHeaders(zt::win::WideToUtf8(text), lines)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto& current = state_->headers;
    for (auto& line : lines) {
        const std::string name = NameOf(line);
        const auto existing = std::find_if(current.begin(), current.end(),
                                           [&](const std::string& h) { return SameName(NameOf(h), name); });
        // REPLACE is looked at first and adds the header when there is none to replace. ADD_IF_NEW
        // counts only without ADD. In the remaining cases a second line of the same name is simply
        // added.
        if ((modifiers & HTTP_ADDREQ_FLAG_REPLACE) != 0) {
            if (existing != current.end())
                *existing = std::move(line);
            else
                current.push_back(std::move(line));
        } else if ((modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) != 0 &&
                   (modifiers & HTTP_ADDREQ_FLAG_ADD) == 0 && existing != current.end()) {
            SetLastError(ERROR_HTTP_HEADER_ALREADY_EXISTS);
            return FALSE;
        } else {
            current.push_back(std::move(line));
        }
    }
    size_t total = 0;
    for (const auto& h : current)
        total += h.size() + 2;
    if (total > kRequestHeadersCap) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Builds the request, then drives the transfer only until the final headers are in; the body is
// left to Read. Failures are raised here, whereas AddRequestHeaders reports them by FALSE and the
// last error.
BOOL CHttpFile::SendRequest(LPCTSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength) {
    if (!state_ || connection_ == nullptr) Raise(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    State& s = *state_;
    if (headers != nullptr) {
        // A length of 0 or -1 means the text is zero-terminated.
        const bool terminated = headersLength == 0 || headersLength == static_cast<DWORD>(-1);
        const std::wstring text = terminated ? std::wstring(headers) : std::wstring(headers, headersLength);
        std::vector<std::string> lines;
        if (!SplitHeaders(zt::win::WideToUtf8(text), lines)) Raise(ERROR_INVALID_PARAMETER);
        // A line given here replaces an added one of the same name, so each header goes once.
        for (auto& line : lines) {
            const std::string name = NameOf(line);
            std::erase_if(s.headers, [&](const std::string& h) { return SameName(NameOf(h), name); });
            s.headers.push_back(std::move(line));
        }
    }
    // The caller's bytes are copied because libcurl is later given a bare pointer to the body and
    // may read it at a time when the caller's memory is gone.
    if (optional != nullptr && optionalLength > 0)
        s.body.assign(static_cast<const char*>(optional), optionalLength);
    else
        s.body.clear();

    // A file that sends again keeps the transfer it has; only the first send, or one after none
    // was held, asks the connection.
    if (!s.transfer) s.transfer = connection_->TakeTransfer();
    Transfer& t = *s.transfer;
    const CInternetSession& session = *connection_->GetSession();
    s.receiveMs = session.CurrentLimits().receiveMs;
    t.Reset(session);
    CURL* easy = t.Easy();
    curl_slist_free_all(s.list);
    s.list = nullptr;
    for (const auto& h : s.headers)
        s.list = curl_slist_append(s.list, h.c_str());
    // A name with nothing after the colon tells libcurl to leave that header out.
    s.list = curl_slist_append(s.list, "Expect:"); // no 100-continue round trip
    curl_easy_setopt(easy, CURLOPT_URL, s.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, s.list);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &s);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &s);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveChunk);
    // GET and HEAD go out without a body, even if one was passed in.
    if (s.verb == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (s.verb == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // POST sets its fields even when the body is empty, so that libcurl does not look to a
        // read callback for data. The explicit size lets the body hold zero bytes.
        if (s.verb == "POST" || !s.body.empty()) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(s.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, s.body.data());
        }
        // PUT or DELETE with a body is set up as a POST and only renamed here; without a body it
        // is a renamed GET.
        if (s.verb != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    }
    if (!s.user.empty()) {
        // With CURLAUTH_ANY libcurl first asks without credentials and picks a method from the
        // server's challenge. That extra response is the one OnHeader skips by way of authTried.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
        curl_easy_setopt(easy, CURLOPT_USERNAME, s.user.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, s.password.c_str());
    }

    // What an earlier send left must be gone before Start, since the callbacks write these fields.
    // sent turns true only at the very end, so after a failed send Read and the queries refuse to
    // work.
    s.sent = false;
    s.final = false;
    s.authTried = false;
    s.status = 0;
    s.hasContentType = false;
    s.contentType.clear();
    s.buffer.clear();
    s.pos = 0;
    s.paused = false;
    t.Start();
    while (!s.final) {
        // The transfer may end without final being set, as when a hidden challenge is not followed
        // by another response; the checks below then decide.
        if (t.Step(50)) break;
        if (t.Idle(s.receiveMs)) {
            t.Finish(CURLE_OPERATION_TIMEDOUT);
            Raise(ERROR_INTERNET_TIMEOUT);
        }
    }
    // Once the headers are in, a failure later in the body is Read's to report.
    if (!s.final && !t.Running() && t.Result() != CURLE_OK) Raise(zt::mfc::inet::ErrorFromCurl(t.Result()));
    // Still 0 when the transfer ended without a status line that carried a number.
    if (s.status == 0) Raise(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    s.sent = true;
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& statusCode) const {
    if (!state_ || !state_->sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    statusCode = state_->status;
    return TRUE;
}

// Answers for the content type and the status code; other queries, and a missing content type,
// report the header as not found and leave value alone.
BOOL CHttpFile::QueryInfo(DWORD infoLevel, CString& value, LPDWORD) const {
    if (!state_ || !state_->sent) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    // The low 16 bits name the header asked for; the high bits carry modifier flags, which are
    // ignored.
    switch (infoLevel & 0xFFFF) {
    case HTTP_QUERY_CONTENT_TYPE:
        if (!state_->hasContentType) break;
        value = zt::win::Utf8ToWide(state_->contentType).c_str();
        return TRUE;
    case HTTP_QUERY_STATUS_CODE:
        value = std::to_wstring(state_->status).c_str();
        return TRUE;
    default:
        break;
    }
    SetLastError(ERROR_HTTP_HEADER_NOT_FOUND);
    return FALSE;
}

// Returns as soon as there are some bytes, so the count may be less than asked for and the caller
// must loop. For a nonzero count, 0 means the response ended properly.
UINT CHttpFile::Read(void* buffer, UINT count) {
    if (!state_ || !state_->sent || !state_->transfer) Raise(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if (count == 0 || buffer == nullptr) return 0;
    State& s = *state_;
    Transfer& t = *s.transfer;
    t.Touch(); // the receive time-out counts from the start of this wait
    for (;;) {
        // Buffered bytes go first, even if the transfer has failed meanwhile: the reader gets what
        // arrived, and the error is raised once the buffer is empty.
        if (const size_t available = s.Available(); available > 0) {
            const size_t n = std::min<size_t>(available, count);
            std::memcpy(buffer, s.buffer.data() + s.pos, n);
            s.pos += n;
            return static_cast<UINT>(n);
        }
        if (!t.Running()) {
            if (t.Result() == CURLE_OK) return 0;
            // The response ended early (a closed connection, a broken chunk): never a short body as whole.
            Raise(zt::mfc::inet::ErrorFromCurl(t.Result()));
        }
        if (s.paused) {
            // Cleared before the call, because curl_easy_pause may run OnBody at once and set it
            // again. The loop then starts over to pick up the bytes that call delivered.
            s.paused = false;
            curl_easy_pause(t.Easy(), CURLPAUSE_CONT);
            continue;
        }
        s.direct = static_cast<char*>(buffer);
        s.directCap = count;
        s.directGot = 0;
        const bool ended = t.Step(50);
        const size_t got = s.directGot;
        // The pointer is withdrawn before this call can return, since the memory is the caller's
        // and a later chunk must not be written there.
        s.direct = nullptr;
        s.directGot = 0;
        if (got > 0) return static_cast<UINT>(got);
        // Back to the top, where Result tells a proper end from a failure.
        if (ended) continue;
        if (t.Idle(s.receiveMs)) {
            t.Finish(CURLE_OPERATION_TIMEDOUT);
            Raise(ERROR_INTERNET_TIMEOUT);
        }
    }
}

// May be called again: the transfer and the connection are both let go the first time. The
// transfer is finished before it is handed back, as its callbacks point at this state. A detached
// file has nobody to return it to, so it is destroyed here.
void CHttpFile::Close() {
    if (!state_) return;
    std::unique_ptr<Transfer> transfer = std::move(state_->transfer);
    if (transfer) transfer->Finish(); // an unfinished response closes its connection
    state_->sent = false;
    state_->buffer.clear();
    state_->pos = 0;
    if (connection_ != nullptr) {
        connection_->ReturnTransfer(std::move(transfer), this);
        connection_ = nullptr;
    }
}

void CHttpFile::Abort() {
    Close();
}

CHttpConnection::CHttpConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, LPCTSTR user,
                                 LPCTSTR password)
    : CInternetConnection(session, server, port, user, password) {}

CHttpConnection::~CHttpConnection() {
    Close();
}

// The files are detached, not deleted; whoever called OpenRequest still owns them. Closing them
// here instead would make ReturnTransfer erase from open_ during the loop.
void CHttpConnection::Close() {
    for (CHttpFile* file : open_)
        file->Detach();
    open_.clear();
    idle_.reset();
}

// Turns verb, object and flags into a file the caller must delete. open_ only remembers it so that
// Close can detach it.
CHttpFile* CHttpConnection::OpenRequest(int verb, LPCTSTR objectName, LPCTSTR, DWORD_PTR, LPCTSTR*, LPCTSTR,
                                        DWORD flags) {
    // Indexed by the HTTP_VERB_ value; the empty slot is a verb that is refused.
    static const char* const verbs[] = {"POST", "GET", "HEAD", "PUT", nullptr, "DELETE"};
    if (verb < 0 || verb > HTTP_VERB_DELETE || verbs[verb] == nullptr) Raise(ERROR_INVALID_PARAMETER);
    std::string object = Utf8(objectName);
    if (object.empty() || object.front() != '/') object.insert(object.begin(), '/');
    std::string path;
    for (const char c : object) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) Raise(ERROR_INTERNET_INVALID_URL); // would split the request line
        // A blank becomes %20 and the UTF-8 bytes C3 A9 become %C3%A9. '%' itself passes
        // unchanged, so an object that is already escaped is not escaped twice.
        if (u == ' ' || u >= 0x80) {
            static const char hex[] = "0123456789ABCDEF";
            path += '%';
            path += hex[u >> 4];
            path += hex[u & 15];
        } else {
            path += c;
        }
    }
    // The flag alone picks the scheme; the port has no say.
    const char* scheme = (flags & INTERNET_FLAG_SECURE) != 0 ? "https" : "http";
    auto* file = new CHttpFile(this, verbs[verb], UrlBase(scheme) + path, user_, password_);
    open_.push_back(file);
    return file;
}

std::unique_ptr<Transfer> CHttpConnection::TakeTransfer() {
    // Moving out leaves idle_ null, so two files cannot hold the same transfer.
    if (idle_) return std::move(idle_);
    return std::make_unique<Transfer>(); // a second request open at once gets a connection of its own
}

void CHttpConnection::ReturnTransfer(std::unique_ptr<Transfer> transfer, CHttpFile* file) {
    // The file is forgotten even when it brings no transfer, so open_ does not keep a pointer to a
    // file about to be deleted.
    std::erase(open_, file);
    // One transfer is kept for the next request; a further one is destroyed when this call ends.
    if (transfer && !idle_) idle_ = std::move(transfer);
}
