// The receiving threads: TCP listener, connection queue and workers, UDP receiver.
#include "ZTNetModule.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr DWORD kRetryPause = 500; // after a failed socket, bind or listen
constexpr size_t kMaxWaiting = 4;  // accepted connections waiting for a worker
// Bytes asked of one recv. Our choice over 1 KiB pieces: a multi-megabyte image then takes a
// handful of calls instead of thousands, and a recv returns what has arrived either way, so what is
// read and when a message counts as whole do not change.
constexpr int kReadPiece = 0x10000;

// Our choice: a receiver listens only on a port it can really bind. Port 0 would bind a port the
// system picks, which no peer knows, and a larger number would wrap onto an unrelated port, so
// such a receiver stays idle instead. Senders keep taking the port as 16 bits, as peers expect.
bool ValidPort(int port) {
    return port > 0 && port <= 0xFFFF;
}

sockaddr_in AnyAddress(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<USHORT>(port));
    a.sin_addr.s_addr = INADDR_ANY;
    return a;
}

} // namespace

void CZTNetModule::ListenerThread(int port) {
    while (!Stopping()) {
        // A terminal without a port, or a port that cannot be bound, is tried again after a pause.
        if (ValidPort(port) && ListenLoop(port)) continue;
        WaitStop(kRetryPause);
    }
}

bool CZTNetModule::ListenLoop(int port) {
    SOCKET listener = OpenSocket(SOCK_STREAM);
    if (listener == INVALID_SOCKET) return false;
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    const sockaddr_in any = AnyAddress(port);
    if (bind(listener, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        CloseSocket(listener);
        return false;
    }
    while (!Stopping()) {
        sockaddr_in from{};
        int fromLength = sizeof from;
        SOCKET s = accept(listener, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (s == INVALID_SOCKET) {
            WaitStop(2);
            continue;
        }
        if (!RegisterSocket(s)) break;
        bool known;
        {
            std::lock_guard lock(m_dataLock);
            known = IsKnownAddressLocked(from.sin_addr.s_addr);
        }
        // Strangers are turned away before a byte is read.
        if (!known) {
            CloseSocket(s);
            continue;
        }
        const DWORD timeout = m_receiveTimeout;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        bool queued = false;
        {
            std::lock_guard lock(m_queueLock);
            if (m_queue.size() < kMaxWaiting) {
                m_queue.push_back({this, from, s});
                queued = true;
            }
        }
        // Woken after the lock is released, a worker does not have to wait for it first.
        if (queued)
            m_queueReady.notify_one();
        else
            ReadMessage(s, from); // every worker is busy and the queue is full
    }
    CloseSocket(listener);
    return true;
}

void CZTNetModule::WorkerLoop() {
    for (;;) {
        tagNET_QUEUED next;
        {
            std::unique_lock lock(m_queueLock);
            m_queueReady.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return; // the shutdown closes what still waits
            next = m_queue.front();
            m_queue.pop_front();
        }
        ReadMessage(next.socket, next.from);
    }
}

void CZTNetModule::ReadMessage(SOCKET s, const sockaddr_in& from) {
    auto readAll = [&](BYTE* p, int n) {
        while (n > 0) {
            const int r = recv(s, reinterpret_cast<char*>(p), std::min(n, kReadPiece), 0);
            if (r <= 0) return false; // closed, failed or timed out
            Touch(m_lastReceive);
            p += r;
            n -= r;
        }
        return true;
    };
    BYTE header[kNetHeaderSize];
    if (!readAll(header, kNetHeaderSize)) return CloseSocket(s);
    const uint32_t length = static_cast<uint32_t>(HeaderLength(header));
    if (length == 0 || length > kNetMaxTcpPayload) return CloseSocket(s);
    {
        // Only a registered peer gets its payload read.
        std::lock_guard lock(m_dataLock);
        if (!m_peers.contains(MakePeerKey(from.sin_addr.s_addr, HeaderInstance(header)))) {
            CloseSocket(s);
            return;
        }
    }
    if (HeaderType(header) == NET_MSG_IMAGE) {
        // Read into the block the peer keeps, so that an image is not copied once it is whole.
        std::shared_ptr<std::vector<unsigned char>> image;
        try {
            image = std::make_shared<std::vector<unsigned char>>(length);
        } catch (const std::bad_alloc&) {
            return CloseSocket(s);
        }
        if (!readAll(image->data(), static_cast<int>(length))) return CloseSocket(s);
        DispatchImage(from.sin_addr.s_addr, header, std::move(image));
        CloseSocket(s);
        return;
    }
    // Every byte is read into it before it is used.
    CNetMessage payload(length, false);
    if (!payload.ok() || !readAll(payload.data(), static_cast<int>(length))) return CloseSocket(s);
    DispatchMessage(from.sin_addr.s_addr, header, payload.data());
    CloseSocket(s);
}

void CZTNetModule::UdpReceiverLoop() {
    if (!ValidPort(m_ctrlUdpPort)) {
        while (!WaitStop(1000)) {
        }
        return;
    }
    SOCKET s = INVALID_SOCKET;
    while (!Stopping()) {
        if (s == INVALID_SOCKET) {
            s = OpenSocket(SOCK_DGRAM);
            const sockaddr_in any = AnyAddress(m_ctrlUdpPort);
            if (s != INVALID_SOCKET && bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
                CloseSocket(s);
                s = INVALID_SOCKET;
            }
            if (s == INVALID_SOCKET) {
                WaitStop(kRetryPause);
                continue;
            }
        }
        BYTE datagram[kNetUdpDatagram];
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = recvfrom(s, reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n == SOCKET_ERROR) {
            // A datagram too large for the buffer is dropped; anything else pauses before the next try.
            if (WSAGetLastError() != WSAEMSGSIZE) WaitStop(10);
            continue;
        }
        if (n <= kNetHeaderSize) continue;
        OnUdpMessage(from.sin_addr.s_addr, datagram, n, Touch(m_lastReceive));
    }
    if (s != INVALID_SOCKET) CloseSocket(s);
}
