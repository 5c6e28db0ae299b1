// An FTP server for tests: pyftpdlib (Debian's python3-pyftpdlib) run as a child process on
// 127.0.0.1 with a free port. One account (User()/Password()) whose root is Home(), a folder
// ReadOnlyFolder() below it where nothing can be written, and every other login refused.
// Optional faults (Faults): uploads read at a steady rate, the link of the first upload cut after
// some bytes, the account's rights (pyftpdlib's letters: "elw" may list and store, nothing more),
// a server that does not state them (no MLST), and one that refuses to rename onto a name that
// exists. The destructor ends the server and removes its folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "testing/tempdir.h"

namespace zt::testing {

class FtpServer {
public:
    struct Faults {
        int uploadBytesPerSecond = 0; // 0: as fast as the link goes
        int cutFirstUploadAfter = 0;  // bytes; 0: no cut
        std::string permissions = "elradfmwMT";
        bool rightsUnstated = false;
        bool renameOntoExistingRefused = false;
    };
    // Raises std::runtime_error when the server cannot be started.
    FtpServer() : FtpServer(Faults{}) {}
    explicit FtpServer(Faults faults);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // False when python3 or pyftpdlib is missing (tests then skip).
    static bool Available();

    uint16_t Port() const { return port_; }
    std::string User() const { return "uploader"; }
    std::string Password() const { return "s3cret-pw"; }
    const std::filesystem::path& Home() const { return home_; }
    std::string ReadOnlyFolder() const { return "readonly"; }
    // Successful logins so far.
    int Logins() const;
    // Uploads begun so far under name (whatever their end).
    int Stores(const std::string& name) const;
    // A stalled server: it stops answering (connections stay open) until Resume.
    void Freeze();
    void Resume();
    // A server gone: every connection drops.
    void Kill();

private:
    TempDir dir_;
    std::filesystem::path home_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
};

} // namespace zt::testing
