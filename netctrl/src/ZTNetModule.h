// CZTNetModule: the object behind a handle. Peers, tags, stored values, the senders and the
// receiving threads (a controller: TCP listener and UDP receiver; a terminal: TCP listener; both:
// five workers that read accepted connections). Thread-safe; callbacks run on the module's threads.
#pragma once

#include "net_thread.h"
#include "protocol.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// An accepted connection waiting for a worker.
struct tagNET_QUEUED {
    class CZTNetModule* module; // the listener's module, which outlives its queue
    sockaddr_in from;
    SOCKET socket;
};

// A decoded picture laid out as a DIB section: pixels is the lowest-addressed row (for a bottom-up
// picture its last row), each row padded to a multiple of 4 bytes.
struct tagNET_DIB {
    std::shared_ptr<void> owner; // keeps the pixels alive
    void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int bpp = 0;
    size_t bytes = 0; // height x row pitch
};
// False for bytes that do not decode or whose picture is larger than the library accepts.
bool DecodeImage(const BYTE* bytes, size_t length, tagNET_DIB* dib);

// A critical section usable with std::lock_guard.
class CNetCriticalSection {
public:
    CNetCriticalSection() { InitializeCriticalSection(&m_cs); }
    ~CNetCriticalSection() { DeleteCriticalSection(&m_cs); }
    CNetCriticalSection(const CNetCriticalSection&) = delete;
    CNetCriticalSection& operator=(const CNetCriticalSection&) = delete;
    void lock() { EnterCriticalSection(&m_cs); }
    void unlock() { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

enum NET_CALLBACK { CB_VAR, CB_RQST, CB_STR, CB_IMAGE, CB_IMAGEPACK, CB_COUNT };

class CZTNetModule {
public:
    // Sender results.
    enum { SEND_OK = 0, SEND_SHORT = 1, SEND_NO_SOCKET = 2, SEND_NO_CONNECTION = 3 };
    // Replaces the socket senders (tests); returns what SendTcp or SendUdp would.
    using SendHook = std::function<int(bool tcp, ULONG address, int port, const BYTE* bytes, int length)>;

    CZTNetModule(int ctrlTcpPort, int ctrlUdpPort, int termTcpPort, bool controller);
    virtual ~CZTNetModule();
    CZTNetModule(const CZTNetModule&) = delete;
    CZTNetModule& operator=(const CZTNetModule&) = delete;

    bool IsController() const { return m_controller; }
    int GetInstance() const { return m_instance; }
    void SetInstance(int v) { m_instance = v; }
    DWORD LastReceive() const { return m_lastReceive; }
    DWORD LastSend() const { return m_lastSend; }

    // Peers. 0 on success, 1 otherwise (NULL, not an address, not registered).
    int AddPeer(const char* peer);
    int RemovePeer(const char* peer);
    // Keys of the registered peers, ascending.
    std::vector<PeerKey> PeerKeys();

    // Tags.
    void AddTag(int id, const char* tag);
    int Tag2Id(const char* tag);
    const char* Id2Tag(int id);

    // Builders: the number of failed sends, -1 when no registered peer was selected.
    int SendVars(const char* peer, const int* ids, const tagZT_VAR* values, int n, bool forceTcp);
    int SendStrs(const char* peer, const int* ids, const char* const* texts, int n);
    int SendRequest(const char* tag, int value);
    int SendImage(const void* bytes, int length, const void* extra, int extraLength);
    int Test();

    // Receivers, given the sender's source address (network order).
    void DispatchMessage(ULONG from, const BYTE* header, const BYTE* payload);
    void OnUdpMessage(ULONG from, const BYTE* datagram, int length);
    void OnUdpMessage(ULONG from, const BYTE* datagram, int length, DWORD tick);

    // Readers, under the data lock; false for an unregistered peer or nothing stored.
    bool ReadValue(const char* peer, int id, tagNET_VALUE* out);
    using IMAGE_BYTES = std::shared_ptr<const std::vector<unsigned char>>;
    bool ReadImage(const char* peer, IMAGE_BYTES* bytes, DWORD* tick);

    void SetCallback(NET_CALLBACK which, void* fn, void* user);

    // The senders of one message: 0 sent whole, 1 short, 2 no socket, 3 no connection.
    int SendTcp(ULONG address, int port, const BYTE* bytes, int length);
    int SendUdp(ULONG address, int port, const BYTE* bytes, int length);

    // Test seams.
    void SetSendHook(SendHook hook);
    void SetReceiveTimeout(DWORD ms) { m_receiveTimeout = ms; }

private:
    struct CALLBACK_SLOT {
        void* fn = nullptr;
        void* user = nullptr;
    };
    enum class Route { Var, Image, Test };

    // Threads.
    void Start();
    void Shutdown();
    void ListenerThread(int port);
    void UdpReceiverLoop();
    bool ListenLoop(int port);
    void WorkerLoop();
    void ReadMessage(SOCKET s, const sockaddr_in& from);
    bool WaitStop(DWORD ms); // true when stopping
    bool Stopping() const { return m_stop; }

    // Sockets of the open-socket list; each is closed once, by its owner.
    SOCKET OpenSocket(int type);
    // Puts an open socket on the list; once the module stops it is closed instead and false comes
    // back (after the shutdown's sweep nothing may keep a socket that nobody would wake).
    bool RegisterSocket(SOCKET s);
    void CloseSocket(SOCKET s);

    bool IsKnownAddressLocked(ULONG address) const;
    tagNET_PEER* FindPeerLocked(const char* peer);
    CALLBACK_SLOT Callback(NET_CALLBACK which);
    // The peers a message goes to: a few on the sender's stack, so that a message to one peer
    // allocates nothing; the heap holds them all once there are more.
    class PeerList {
    public:
        void push_back(PeerKey key) {
            if (m_count < kInline) {
                m_inline[m_count++] = key;
                return;
            }
            if (m_more.empty()) m_more.assign(m_inline, m_inline + kInline);
            m_more.push_back(key);
        }
        bool empty() const { return m_count == 0; }
        const PeerKey* begin() const { return m_more.empty() ? m_inline : m_more.data(); }
        const PeerKey* end() const {
            return m_more.empty() ? m_inline + m_count : m_more.data() + m_more.size();
        }

    private:
        static constexpr size_t kInline = 8;
        PeerKey m_inline[kInline];
        size_t m_count = 0;
        std::vector<PeerKey> m_more;
    };
    // Sends one built message to the selected peers over the route; the number of failures.
    int Deliver(Route route, bool forceTcp, const PeerList& peers, const BYTE* bytes, int length);
    int Select(const char* peer, PeerList* keys);
    void StoreVars(PeerKey key, const BYTE* payload, int records, DWORD tick, bool tcp);
    void Requests(PeerKey key, const char* peerText, const BYTE* payload, int records);
    // Keeps the image block as the peer's last image (shared, never changed) and calls the host.
    void StoreImage(PeerKey key, const char* peerText, const BYTE* header, IMAGE_BYTES bytes, DWORD tick);
    // An image message read whole into its own block, handled as DispatchMessage would.
    void DispatchImage(ULONG from, const BYTE* header, IMAGE_BYTES bytes);
    DWORD Touch(std::atomic<DWORD>& tick); // sets the tick to now and returns it

    // Guards m_peers and m_allPeers. Recursive: an OnRqst callback runs under it and may call back
    // into the module.
    CNetCriticalSection m_dataLock;
    // Guards m_tagToId and m_idToTag. Taken after m_dataLock when both are held. Never taken again
    // by its holder (no callback runs under it), so a plain mutex: every message takes it.
    std::mutex m_tagLock;
    const int m_ctrlTcpPort;
    const int m_ctrlUdpPort;
    const int m_termTcpPort;
    std::atomic<int> m_instance{0};
    std::map<PeerKey, tagNET_PEER> m_peers;
    tagNET_PEER m_allPeers;
    const bool m_controller;
    // Guards m_queue.
    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    // Neither allocates per connection: every TCP message passes through both.
    std::deque<tagNET_QUEUED> m_queue;
    // Guards m_sockets. A lock of its own, on a line of its own: every send registers its socket, and
    // the receiving threads, which want the data lock for each message, then do not pass that lock
    // between their cores and the sender's.
    alignas(64) std::mutex m_socketLock;
    std::vector<SOCKET> m_sockets;
    std::map<std::string, int, std::less<>> m_tagToId; // looked up by view: no copy per record
    std::map<int, std::string> m_idToTag;
    // Guards m_callbacks and m_sendHook, so a function and its user pointer change together.
    std::mutex m_callbackLock;
    std::array<CALLBACK_SLOT, CB_COUNT> m_callbacks{};
    // Whether each callback is registered: a message whose callback is not costs no lock.
    std::array<std::atomic<bool>, CB_COUNT> m_callbackSet{};
    SendHook m_sendHook;
    // Whether m_sendHook is set: a send reads this flag instead of taking the callback lock, which the
    // receiving threads take for every message.
    std::atomic<bool> m_hooked{false};
    std::array<CNetThread, 3> m_mainThreads;
    std::array<CNetThread, 5> m_workers;
    std::atomic<int> m_running{0};
    // Pairs with m_stopped: m_stop is set and m_running counted down under it, so no wake-up is lost.
    std::mutex m_stopLock;
    std::condition_variable m_stopped;
    std::atomic<bool> m_stop{false};
    std::atomic<DWORD> m_receiveTimeout;
    // Written by the receiving threads and the senders for every message, each on a line of its own.
    alignas(64) std::atomic<DWORD> m_lastReceive;
    alignas(64) std::atomic<DWORD> m_lastSend; // last: the module's size pads its line
};
