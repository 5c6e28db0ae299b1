// CFtpConnection and its upload file. One logged-in control connection is kept in the
// connection's transfer and reused by every command and upload; paths go to the server as
// absolute paths, so the server's own working directory never matters.
#include "inet_transfer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

using zt::mfc::inet::Raise;
using zt::mfc::inet::Transfer;
using zt::mfc::inet::Utf8;

namespace zt::mfc::inet {

// A remote file being written: Write hands the bytes to the running STOR, Close completes it and
// raises unless the server confirmed the file.
class FtpUploadFile : public CInternetFile {
public:
    FtpUploadFile(CFtpConnection* connection, std::unique_ptr<Transfer> transfer, DWORD receiveMs)
        : connection_(connection), transfer_(std::move(transfer)), receiveMs_(receiveMs) {}

    ~FtpUploadFile() override {
        try {
            Close();
        } catch (CException* e) {
            e->Delete(); // a destructor cannot report; Close is where failure is seen
        }
    }

    static size_t OnRead(char* out, size_t size, size_t count, void* self) {
        auto* f = static_cast<FtpUploadFile*>(self);
        f->accepted_ = true;
        const size_t available = f->pending_.size() - f->pos_;
        if (available == 0) {
            // The end goes out only once the server has taken every byte sent (Drive): after it
            // the client waits for the server's answer and can no longer see the data move.
            if (f->eof_ && f->drained_) return 0;
            f->paused_ = true;
            return CURL_READFUNC_PAUSE;
        }
        const size_t n = std::min(available, size * count);
        std::memcpy(out, f->pending_.data() + f->pos_, n);
        f->pos_ += n;
        return n;
    }

    // Starts the upload and waits until the server has accepted the file (or refused it).
    void Begin(const std::string& url, bool ascii) {
        CURL* easy = transfer_->Easy();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &FtpUploadFile::OnRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &FtpUploadFile::OnSocket);
        curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
        if (ascii) curl_easy_setopt(easy, CURLOPT_TRANSFERTEXT, 1L);
        transfer_->Start();
        Drive([this] { return accepted_; });
        if (!accepted_) Fail();
    }

    void Write(const void* buffer, UINT count) override {
        if (closed_ || !transfer_) Raise(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        if (count == 0) return;
        if (!transfer_->Running()) Fail();
        pending_.erase(0, pos_);
        pos_ = 0;
        pending_.append(static_cast<const char*>(buffer), count);
        Drive([this] { return pos_ == pending_.size(); });
        if (pos_ != pending_.size()) Fail();
    }

    void Close() override {
        if (closed_) return;
        closed_ = true;
        eof_ = true;
        if (transfer_ && transfer_->Running()) Drive([] { return false; });
        const CURLcode result = transfer_ ? transfer_->Result() : CURLE_OK;
        GiveBack();
        if (result != CURLE_OK) Raise(ErrorFromCurl(result));
    }

    void Abort() override {
        closed_ = true;
        if (transfer_) transfer_->Finish();
        GiveBack();
    }

    void Detach() { connection_ = nullptr; }

private:
    // The data connection is the last socket the upload opens (the control connection, when it
    // is made again, comes first).
    static int OnSocket(void* self, curl_socket_t socket, curlsocktype) {
        static_cast<FtpUploadFile*>(self)->dataSocket_ = socket;
        return CURL_SOCKOPT_OK;
    }

    // The bytes sent on the data connection that the server has not yet taken; -1 when unknown
    // or when the server has closed or reset the connection (libcurl then finds out itself).
    long Unacknowledged() const {
        if (dataSocket_ == CURL_SOCKET_BAD) return -1;
        tcp_info info{};
        socklen_t size = sizeof info;
        if (getsockopt(dataSocket_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
            info.tcpi_state != TCP_ESTABLISHED)
            return -1;
        int queued = 0;
        if (ioctl(dataSocket_, SIOCOUTQ, &queued) != 0) return -1;
        return queued;
    }

    // A slow link keeps the transfer alive as long as the server keeps taking bytes: what counts
    // as a stall is no progress for the receive time-out, however long the whole transfer lasts.
    void Watch() {
        const long queued = Unacknowledged();
        if (queued >= 0 && (lastQueued_ < 0 || queued < lastQueued_)) transfer_->Touch();
        lastQueued_ = queued;
        if (eof_ && pos_ == pending_.size() && queued <= 0) drained_ = true;
    }

    template <typename Done> void Drive(Done done) {
        transfer_->Touch();
        while (!done() && transfer_->Running()) {
            if (accepted_ && !drained_) Watch();
            if (paused_ && (pos_ < pending_.size() || (eof_ && drained_))) {
                paused_ = false;
                curl_easy_pause(transfer_->Easy(), CURLPAUSE_CONT);
                continue;
            }
            if (transfer_->Step(50)) break;
            if (transfer_->Idle(receiveMs_)) {
                transfer_->Finish(CURLE_OPERATION_TIMEDOUT);
                GiveBack();
                closed_ = true;
                Raise(ERROR_INTERNET_TIMEOUT);
            }
        }
    }

    [[noreturn]] void Fail() {
        const CURLcode result = transfer_ ? transfer_->Result() : CURLE_OK;
        closed_ = true;
        if (transfer_) transfer_->Finish();
        GiveBack();
        Raise(result == CURLE_OK ? ERROR_INTERNET_CONNECTION_ABORTED : ErrorFromCurl(result));
    }

    void GiveBack() {
        if (connection_ != nullptr) connection_->ReturnTransfer(std::move(transfer_));
        connection_ = nullptr;
        transfer_.reset();
    }

    CFtpConnection* connection_; // not owned; cleared by the connection when it closes first
    std::unique_ptr<Transfer> transfer_;
    DWORD receiveMs_;
    std::string pending_; // bytes handed to Write and not yet taken by the transfer, from pos_ on
    size_t pos_ = 0;
    bool accepted_ = false; // the server accepted the file and asks for data
    bool paused_ = false;
    bool eof_ = false;
    bool drained_ = false; // the server has taken every byte sent; the end may go
    bool closed_ = false;
    curl_socket_t dataSocket_ = CURL_SOCKET_BAD;
    long lastQueued_ = -1;
};

} // namespace zt::mfc::inet

using zt::mfc::inet::FtpUploadFile;

CFtpConnection::CFtpConnection(CInternetSession* session, LPCTSTR server, INTERNET_PORT port, LPCTSTR user,
                               LPCTSTR password, BOOL passive)
    : CInternetConnection(session, server, port, user, password), passive_(passive != FALSE),
      idle_(std::make_unique<Transfer>()) {
    // Log in now, so a refused login raises here; the connection stays open for what follows.
    Prepare(*idle_);
    curl_easy_setopt(idle_->Easy(), CURLOPT_URL, (UrlBase("ftp") + "/").c_str());
    curl_easy_setopt(idle_->Easy(), CURLOPT_NOBODY, 1L);
    idle_->Start();
    idle_->RunToEnd(session_->CurrentLimits().receiveMs);
    char* entry = nullptr;
    curl_easy_getinfo(idle_->Easy(), CURLINFO_FTP_ENTRY_PATH, &entry);
    current_ = entry != nullptr && entry[0] == '/' ? entry : "/";
}

CFtpConnection::~CFtpConnection() {
    Close();
}

void CFtpConnection::Close() {
    if (upload_ != nullptr) upload_->Detach();
    upload_ = nullptr;
    idle_.reset(); // ends the control connection
}

void CFtpConnection::Prepare(Transfer& transfer) const {
    transfer.Reset(*session_);
    CURL* easy = transfer.Easy();
    if (!user_.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user_.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.c_str());
    }
    // Active mode listens on the address the control connection uses.
    curl_easy_setopt(easy, CURLOPT_FTPPORT, passive_ ? nullptr : "-");
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    const zt::mfc::inet::Limits limits = session_->CurrentLimits();
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((limits.receiveMs + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limits.connectMs));
}

std::string CFtpConnection::Resolve(const std::string& name) const {
    if (name.empty() || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return {};
    std::vector<std::string> parts;
    const std::string path = name.front() == '/' ? name : current_ + "/" + name;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string absolute;
    for (const auto& p : parts)
        absolute += "/" + p;
    return absolute.empty() ? "/" : absolute;
}

std::string CFtpConnection::DirectoryUrl(const std::string& absolute) const {
    std::string url = UrlBase("ftp") + "/%2F";
    size_t start = 1;
    while (start < absolute.size()) {
        size_t end = absolute.find('/', start);
        if (end == std::string::npos) end = absolute.size();
        url += zt::mfc::inet::EscapeSegment(absolute.substr(start, end - start)) + "/";
        start = end + 1;
    }
    if (url.back() != '/') url += '/';
    return url;
}

BOOL CFtpConnection::Quote(const std::string& directory, const std::vector<std::string>& commands) {
    if (upload_ != nullptr) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return FALSE;
    }
    if (!idle_) {
        SetLastError(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
        return FALSE;
    }
    Prepare(*idle_);
    CURL* easy = idle_->Easy();
    curl_slist* list = nullptr;
    // Marked as allowed to fail: libcurl would take a refusal for a broken link and close the
    // control connection. Each reply is read from the control lines instead.
    for (const auto& c : commands)
        list = curl_slist_append(list, ("*" + c).c_str());
    curl_easy_setopt(easy, CURLOPT_URL, DirectoryUrl(directory).c_str());
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_QUOTE, list);
    std::vector<zt::mfc::inet::ControlLine> lines;
    idle_->Record(&lines);
    BOOL ok = TRUE;
    try {
        idle_->Start();
        idle_->RunToEnd(session_->CurrentLimits().receiveMs);
    } catch (CInternetException* e) {
        SetLastError(e->m_dwError);
        e->Delete();
        ok = FALSE;
    }
    idle_->Record(nullptr);
    idle_->Finish();
    curl_easy_setopt(easy, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(list);
    if (!ok) return FALSE;

    // The reply to each command: the lines after it was sent, up to the one that ends the reply
    // ("ddd text" after any "ddd-" lines).
    size_t at = 0;
    for (const auto& c : commands) {
        while (at < lines.size() && !(lines[at].sent && lines[at].text == c))
            ++at;
        std::string reply;
        int code = 0;
        for (++at; at < lines.size() && code == 0; ++at) {
            if (lines[at].sent) break;
            const std::string& t = lines[at].text;
            if (!reply.empty()) reply += "\r\n";
            reply += t;
            if (t.size() >= 3 && std::isdigit(static_cast<unsigned char>(t[0])) &&
                std::isdigit(static_cast<unsigned char>(t[1])) &&
                std::isdigit(static_cast<unsigned char>(t[2])) && (t.size() == 3 || t[3] == ' ') &&
                (reply.size() == t.size() || reply.compare(0, 3, t, 0, 3) == 0))
                code = std::atoi(t.substr(0, 3).c_str());
        }
        zt::mfc::inet::SetLastResponse(reply);
        if (code == 0 || code >= 400) {
            SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
            return FALSE;
        }
    }
    return TRUE;
}

CInternetFile* CFtpConnection::Command(LPCTSTR command, CmdResponseType response, DWORD, DWORD_PTR) {
    const std::string line = Utf8(command);
    if (response != CmdRespNone) Raise(ERROR_INTERNET_INVALID_OPERATION);
    if (line.empty() || line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        Raise(ERROR_INVALID_PARAMETER);
    if (!Quote(current_, {line})) Raise(GetLastError());
    return nullptr;
}

BOOL CFtpConnection::SetCurrentDirectory(LPCTSTR directory) {
    const std::string target = Resolve(Utf8(directory));
    if (target.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Quote(target, {})) return FALSE;
    current_ = target;
    return TRUE;
}

BOOL CFtpConnection::GetCurrentDirectory(CString& directory) const {
    directory = zt::win::Utf8ToWide(current_).c_str();
    return TRUE;
}

BOOL CFtpConnection::CreateDirectory(LPCTSTR directory) {
    const std::string target = Resolve(Utf8(directory));
    if (target.empty() || target == "/") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Quote(current_, {"MKD " + target});
}

BOOL CFtpConnection::Remove(LPCTSTR fileName) {
    const std::string target = Resolve(Utf8(fileName));
    if (target.empty() || target == "/") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Quote(current_, {"DELE " + target});
}

BOOL CFtpConnection::Rename(LPCTSTR existingName, LPCTSTR newName) {
    const std::string from = Resolve(Utf8(existingName));
    const std::string to = Resolve(Utf8(newName));
    if (from.empty() || to.empty() || from == "/" || to == "/") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Quote(current_, {"RNFR " + from, "RNTO " + to});
}

CInternetFile* CFtpConnection::OpenFile(LPCTSTR fileName, DWORD access, DWORD flags, DWORD_PTR) {
    if (upload_ != nullptr) Raise(ERROR_FTP_TRANSFER_IN_PROGRESS);
    if (!idle_) Raise(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    if ((access & GENERIC_WRITE) == 0) Raise(ERROR_INTERNET_INVALID_OPERATION); // only uploads are made here
    const std::string target = Resolve(Utf8(fileName));
    if (target.empty() || target == "/") Raise(ERROR_INVALID_PARAMETER);
    const size_t slash = target.rfind('/');
    const std::string url =
        DirectoryUrl(target.substr(0, slash)) + zt::mfc::inet::EscapeSegment(target.substr(slash + 1));

    Prepare(*idle_);
    auto* file = new FtpUploadFile(this, std::move(idle_), session_->CurrentLimits().receiveMs);
    upload_ = file;
    try {
        file->Begin(url, (flags & FTP_TRANSFER_TYPE_ASCII) != 0);
    } catch (CException*) {
        delete file; // already closed and given its transfer back
        throw;
    }
    return file;
}

void CFtpConnection::ReturnTransfer(std::unique_ptr<Transfer> transfer) {
    upload_ = nullptr;
    if (transfer && !idle_) idle_ = std::move(transfer);
}
