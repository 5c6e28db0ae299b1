#include "ZTNetModule.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kWorkerStack = 0x1000000;
constexpr DWORD kDefaultReceiveTimeout = 5000; // an idle sender frees its reader after this long

// Guards g_modules: the first module of the process starts Windows Sockets, the last ends it.
std::mutex g_moduleLock;
int g_modules = 0;

} // namespace

CZTNetModule::CZTNetModule(int ctrlTcpPort, int ctrlUdpPort, int termTcpPort, bool controller)
    : m_ctrlTcpPort(ctrlTcpPort), m_ctrlUdpPort(ctrlUdpPort), m_termTcpPort(termTcpPort),
      m_controller(controller), m_receiveTimeout(kDefaultReceiveTimeout),
      m_lastReceive(GetTickCount() - 100000), m_lastSend(GetTickCount() - 100000) {
    {
        std::lock_guard lock(g_moduleLock);
        if (g_modules++ == 0) {
            WSADATA data;
            WSAStartup(MAKEWORD(1, 1), &data);
        }
    }
    Start();
}

CZTNetModule::~CZTNetModule() {
    Shutdown();
}

void CZTNetModule::Start() {
    auto launch = [this](CNetThread& thread, std::function<void()> body, size_t stack) {
        ++m_running;
        if (!thread.Start(
                [this, body = std::move(body)] {
                    body();
                    std::lock_guard lock(m_stopLock);
                    --m_running;
                    m_stopped.notify_all();
                },
                stack))
            --m_running;
    };
    if (m_controller) {
        launch(
            m_mainThreads[1], [this] { ListenerThread(m_ctrlTcpPort); }, 0);
        launch(
            m_mainThreads[0], [this] { UdpReceiverLoop(); }, 0);
    } else {
        launch(
            m_mainThreads[2], [this] { ListenerThread(m_termTcpPort); }, 0);
    }
    for (auto& worker : m_workers)
        launch(
            worker, [this] { WorkerLoop(); }, kWorkerStack);
}

void CZTNetModule::Shutdown() {
    {
        std::lock_guard lock(m_stopLock);
        m_stop = true;
        m_stopped.notify_all();
    }
    {
        std::lock_guard lock(m_queueLock);
        m_queueReady.notify_all();
    }
    // Wake every thread blocked in a socket call; each owner then closes its own socket. A thread
    // may register a socket just before seeing the flag, so the sweep repeats until all have ended.
    for (;;) {
        {
            std::lock_guard lock(m_socketLock);
            for (SOCKET s : m_sockets)
                shutdown(s, SD_BOTH);
        }
        std::unique_lock lock(m_stopLock);
        if (m_stopped.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_running == 0; })) break;
    }
    for (auto& t : m_mainThreads)
        t.Join();
    for (auto& t : m_workers)
        t.Join();
    // Connections still waiting for a worker.
    for (const tagNET_QUEUED& q : m_queue)
        CloseSocket(q.socket);
    m_queue.clear();
    {
        std::lock_guard lock(g_moduleLock);
        if (--g_modules == 0) WSACleanup();
    }
}

bool CZTNetModule::WaitStop(DWORD ms) {
    std::unique_lock lock(m_stopLock);
    return m_stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

DWORD CZTNetModule::Touch(std::atomic<DWORD>& tick) {
    const DWORD now = GetTickCount();
    // A word that readers take as it stands; nothing else is published with it.
    tick.store(now, std::memory_order_relaxed);
    return now;
}

SOCKET CZTNetModule::OpenSocket(int type) {
    if (m_stop) return INVALID_SOCKET;
    // Created outside the lock, the system call being the longest part; registered under it, where
    // the stop flag is read again.
    SOCKET s = socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    if (s == INVALID_SOCKET) return s;
    return RegisterSocket(s) ? s : INVALID_SOCKET;
}

bool CZTNetModule::RegisterSocket(SOCKET s) {
    {
        std::lock_guard lock(m_socketLock);
        if (!m_stop) {
            m_sockets.push_back(s);
            return true;
        }
    }
    closesocket(s);
    return false;
}

void CZTNetModule::CloseSocket(SOCKET s) {
    {
        std::lock_guard lock(m_socketLock);
        auto it = std::find(m_sockets.begin(), m_sockets.end(), s);
        // Not listed: closed already, and its handle may belong to someone else now.
        if (it == m_sockets.end()) return;
        *it = m_sockets.back(); // the order does not matter
        m_sockets.pop_back();
    }
    // Off the list, the shutdown's sweep no longer touches it; closing a connection can take a
    // while, and other threads open and close sockets meanwhile.
    closesocket(s);
}

// Peers.

int CZTNetModule::AddPeer(const char* peer) {
    PeerKey key;
    if (!ParsePeerKey(peer, &key)) return 1;
    std::lock_guard lock(m_dataLock);
    m_peers[key].values.clear(); // a peer registered again keeps its image
    return 0;
}

int CZTNetModule::RemovePeer(const char* peer) {
    PeerKey key;
    if (!ParsePeerKey(peer, &key)) return 1;
    std::lock_guard lock(m_dataLock);
    return m_peers.erase(key) ? 0 : 1;
}

std::vector<PeerKey> CZTNetModule::PeerKeys() {
    std::lock_guard lock(m_dataLock);
    std::vector<PeerKey> keys;
    keys.reserve(m_peers.size());
    for (const auto& p : m_peers)
        keys.push_back(p.first);
    return keys;
}

bool CZTNetModule::IsKnownAddressLocked(ULONG address) const {
    for (const auto& p : m_peers)
        if (PeerAddress(p.first) == address) return true;
    return false;
}

tagNET_PEER* CZTNetModule::FindPeerLocked(const char* peer) {
    if (!peer) return &m_allPeers;
    PeerKey key;
    if (!ParsePeerKey(peer, &key)) return nullptr;
    auto it = m_peers.find(key);
    return it == m_peers.end() ? nullptr : &it->second;
}

bool CZTNetModule::ReadValue(const char* peer, int id, tagNET_VALUE* out) {
    std::lock_guard lock(m_dataLock);
    tagNET_PEER* p = FindPeerLocked(peer);
    if (!p) return false;
    auto it = p->values.find(id);
    if (it == p->values.end()) return false;
    *out = it->second;
    return true;
}

bool CZTNetModule::ReadImage(const char* peer, IMAGE_BYTES* bytes, DWORD* tick) {
    std::lock_guard lock(m_dataLock);
    tagNET_PEER* p = FindPeerLocked(peer);
    if (!p || !p->image) return false;
    *bytes = p->image;
    *tick = p->imageTick;
    return true;
}

// Tags.

void CZTNetModule::AddTag(int id, const char* tag) {
    std::string t = NormaliseTag(tag);
    std::lock_guard lock(m_tagLock);
    m_tagToId[t] = id;
    m_idToTag[id] = std::move(t);
}

int CZTNetModule::Tag2Id(const char* tag) {
    std::string t = NormaliseTag(tag);
    std::lock_guard lock(m_tagLock);
    auto it = m_tagToId.find(t);
    return it == m_tagToId.end() ? -1 : it->second;
}

const char* CZTNetModule::Id2Tag(int id) {
    std::lock_guard lock(m_tagLock);
    auto it = m_idToTag.find(id);
    return it == m_idToTag.end() ? nullptr : it->second.c_str();
}

// Callbacks.

void CZTNetModule::SetCallback(NET_CALLBACK which, void* fn, void* user) {
    std::lock_guard lock(m_callbackLock);
    m_callbacks[which] = {fn, user};
    m_callbackSet[which] = fn != nullptr;
}

CZTNetModule::CALLBACK_SLOT CZTNetModule::Callback(NET_CALLBACK which) {
    if (!m_callbackSet[which]) return {};
    std::lock_guard lock(m_callbackLock);
    return m_callbacks[which];
}

void CZTNetModule::SetSendHook(SendHook hook) {
    std::lock_guard lock(m_callbackLock);
    m_sendHook = std::move(hook);
    m_hooked = static_cast<bool>(m_sendHook);
}
