// The FTP upload of one core: the face images and result files the engine hands over are copied
// into a queue and sent by one worker thread to the server that the core's ftp.xml names.
//
// Thread rule: Enqueue runs on the engine's threads, OnVarEvent on the thread that raises the
// event, the transfers on the worker. The lock guards the queue, the configuration and the worker's
// state; nothing is called under it (no engine call, no transfer, no log line; only the cancel of
// a transfer in progress, which never blocks), so neither a slow server nor an engine that raises
// events under its own lock can hold the other up.
//
// An item leaves the queue only once the server has stored it, or after s_maxAttempts failed
// transfers (then reported). A file the server refuses waits for a later try while the items
// behind it go on over the same connection: a refusal is the server's answer, and the connection
// stays. Each file is sent under a temporary name (".part" added) and renamed once whole, so a
// cut transfer never leaves a partial file under the real name; the next try replaces the partial
// one. An account that may store but not rename (the server says so at connection, or refuses
// the rename, which is then remembered for the account and folder for the rest of the run) gets
// its files straight under their names, the next try replacing a cut one. The
// destructor cancels a transfer in progress and joins the worker.
#pragma once

#include "NewVarEvent.h"

#include <ZtEngineEx.h>
#include <afx.h>
#include <afxmt.h>

#include <list>
#include <thread>
#include <vector>

class CInternetSession;
class CFtpConnection;

class CZtFTPStorage : public CNewVarEventZT {
public:
    struct ACCOUNT {
        CString host, user, pwd, path;
        int port = 21;
        // Passive unless ftp.xml says <passive>0</passive>: active mode needs the server to
        // connect back to this machine, which NAT and firewalls refuse; the shipped ftp.xml
        // says passive too.
        bool passive = true;
    };

    CZtFTPStorage(CZtEngineExNS::CZtEngineExLD* engine, int core);
    ~CZtFTPStorage() override;
    CZtFTPStorage(const CZtFTPStorage&) = delete;
    CZtFTPStorage& operator=(const CZtFTPStorage&) = delete;

    // Queues a copy of the file "IMG_FACE_RECT" or "M_XML". True when uploads are on and the
    // configuration is loaded, whether or not anything was queued.
    bool Enqueue(const wchar_t* name, const void* data, unsigned length);
    // Loads the configuration unless it is loaded; true when it is. Called without the lock:
    // it reads the engine.
    bool LoadConfig();
    // The account of an ftp.xml text; false (and why in error) when the text does not parse or
    // names no usable port.
    static bool ReadAccount(const void* xml, size_t size, ACCOUNT& account, CString& error);
    void OnVarEvent(int id, int index) override;
    // The storage's own core: a change of its path is its own, whichever core is current.
    int GetCoreIndex() override;

    // The settings "%d\FTP" of the core into the two variables, and back.
    void LoadSettings();
    void SaveSettings();

    // "YYYYMMDDhhmmss.png" of the local time; a later image of the same second in this process
    // gets "_1", "_2", ... before the extension, so none replaces another on the server.
    static CString MakeImageFileName();
    // The name on the server of a session's file kept at path: its file name, with the session's
    // name put before the extension unless the file name holds it already, so that no session's
    // file replaces another's.
    static CString MakeSessionFileName(const CString& path, const CString& session);

    // Forgets the accounts and folders where a rename was refused (remembered for the run).
    static void ForgetRefusedRenames();

    // The names still queued, oldest first, without the one in transfer.
    std::vector<CString> QueuedNames();
    // The files not yet stored on the server, the one in transfer included.
    int Pending();

    static DWORD s_connectTimeoutMs;
    // A transfer or an answer that makes no progress for this long has stalled; a transfer that
    // keeps moving may last as long as it needs.
    static DWORD s_answerTimeoutMs;
    static DWORD s_retryDelayMs; // on the process clock
    static int s_maxAttempts;
    // The bytes the queue may hold while the server cannot take them; a file past it is refused
    // and reported.
    static size_t s_maxQueuedBytes;

private:
    struct UPLOAD_ITEM {
        CString name;
        std::vector<char> data;
        unsigned length = 0;
        int attempts = 0;
        ULONGLONG notBefore = 0; // process clock: a refused file waits until then
        bool inTransfer = false; // the worker reads data without the lock meanwhile
    };
    enum class Outcome { Stored, Refused, Broken };

    static void UploadThread(CZtFTPStorage* self);
    void Run();
    // One connection: uploads the items that are due. The pause before the next connection, 0
    // when the worker may go on at once.
    DWORD RunConnection();
    // Refused: the server answered no to this file and the connection goes on; Broken: the
    // connection failed or stalled. renames: files go up under a temporary name and are renamed;
    // cleared once the server refuses that. where names the connection in reports.
    Outcome UploadFile(CFtpConnection* connection, const UPLOAD_ITEM& item, bool& renames,
                       const CString& where);
    // Sends the item's bytes under name.
    static Outcome Store(CFtpConnection* connection, const CString& name, const UPLOAD_ITEM& item);
    // False when the server says the account may not rename in its current folder.
    static bool MayRename(CFtpConnection* connection);
    // The server name of a file other than the face image; empty when the engine names none.
    CString SessionFileName(const wchar_t* name);
    bool Enabled();
    bool MayRun();
    CString ConfigPath();
    CString Section();

    CCriticalSection m_lock;
    bool m_loaded = false;
    unsigned m_configGeneration = 0; // grows with every change of the path
    ACCOUNT m_account;
    std::list<UPLOAD_ITEM> m_queue;
    int m_count = 0;
    size_t m_queuedBytes = 0; // of m_count's files
    std::thread m_thread;
    HANDLE m_wake = nullptr;
    bool m_stop = false;
    CInternetSession* m_inet = nullptr; // the worker's, while it has one
    CZtEngineExNS::CZtEngineExLD* m_pEngine;
    int m_nCore;
};
