// The FTP upload of one core: the face images and result files the engine hands over are copied
// into a queue and sent by one worker thread to the server that the core's ftp.xml names.
//
// Thread rule: Enqueue runs on the engine's threads, OnVarEvent on the thread that raises the
// event, the transfers on the worker. The lock guards the queue, the configuration and the worker's
// state; no transfer runs under it, so a slow or absent server never holds up the engine. An item
// leaves the queue only once the server has stored it, or after kMaxAttempts failed transfers (then
// reported). The destructor cancels a transfer in progress and joins the worker.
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
        bool passive = true;
    };

    CZtFTPStorage(CZtEngineExNS::CZtEngineExLD* engine, int core);
    ~CZtFTPStorage() override;
    CZtFTPStorage(const CZtFTPStorage&) = delete;
    CZtFTPStorage& operator=(const CZtFTPStorage&) = delete;

    // Queues a copy of the file "IMG_FACE_RECT" or "M_XML". True when uploads are on and the
    // configuration is loaded, whether or not anything was queued.
    bool Enqueue(const wchar_t* name, const void* data, unsigned length);
    // Loads the configuration unless it is loaded; true when it is.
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

    // The names still queued, oldest first, without the one in transfer.
    std::vector<CString> QueuedNames();
    // The files not yet stored on the server, the one in transfer included.
    int Pending();

    static DWORD s_connectTimeoutMs;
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
    };

    static void UploadThread(CZtFTPStorage* self);
    void Run();
    // One connection: uploads until the queue is empty. The pause before the next try, 0 when
    // there is nothing to try again.
    DWORD RunConnection();
    bool UploadFile(CFtpConnection* connection, const UPLOAD_ITEM& item);
    bool Enabled();
    bool MayRun();
    CString ConfigPath();
    CString Section();

    CCriticalSection m_lock;
    bool m_loaded = false;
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
