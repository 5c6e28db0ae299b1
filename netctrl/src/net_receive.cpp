// Handling of received messages: sender check, storage per peer and the host's callbacks.
#include "ZTNetModule.h"

#include <cstring>

void CZTNetModule::DispatchMessage(ULONG from, const BYTE* header, const BYTE* payload) {
    const PeerKey key = MakePeerKey(from, HeaderInstance(header));
    const DWORD tick = GetTickCount();
    const int32_t length = HeaderLength(header);
    if (HeaderType(header) == NET_MSG_VAR) {
        // StoreVars looks the sender up itself.
        if (length > 0 && length % kNetRecordSize == 0)
            StoreVars(key, payload, length / kNetRecordSize, tick, true);
        return;
    }
    {
        std::lock_guard lock(m_dataLock);
        if (!m_peers.contains(key)) return;
    }
    char text[32];
    FormatPeerKey(key, text);
    switch (HeaderType(header)) {
    case NET_MSG_REQUEST:
        if (length > 0 && length % kNetRecordSize == 0) Requests(key, text, payload, length / kNetRecordSize);
        break;
    case NET_MSG_IMAGE:
        if (length > 0)
            StoreImage(key, text, header,
                       std::make_shared<const std::vector<unsigned char>>(payload, payload + length), tick);
        break;
    default:
        break;
    }
}

void CZTNetModule::OnUdpMessage(ULONG from, const BYTE* datagram, int length) {
    OnUdpMessage(from, datagram, length, GetTickCount());
}

void CZTNetModule::OnUdpMessage(ULONG from, const BYTE* datagram, int length, DWORD tick) {
    if (length <= kNetHeaderSize || HeaderType(datagram) != NET_MSG_VAR) return;
    const int32_t payload = HeaderLength(datagram);
    // Only whole records inside the datagram: a length beyond what arrived drops the datagram.
    if (payload <= 0 || payload % kNetRecordSize != 0 || payload > length - kNetHeaderSize) return;
    StoreVars(MakePeerKey(from, HeaderInstance(datagram)), datagram + kNetHeaderSize,
              payload / kNetRecordSize, tick, false);
}

// Every message from a registered peer passes here, so it does no work it can leave out: one
// look-up of the sender, both locks taken once for all records, tags looked up without a copy,
// the callback arrays on the stack for up to one batch (every UDP message), and the peer's text
// formatted only for a callback.
void CZTNetModule::StoreVars(PeerKey key, const BYTE* payload, int records, DWORD tick, bool tcp) {
    int idBuffer[kNetCallbackBatch];
    tagZT_VAR valueBuffer[kNetCallbackBatch];
    std::vector<int> idVector;
    std::vector<tagZT_VAR> valueVector;
    int* ids = idBuffer;
    tagZT_VAR* values = valueBuffer;
    if (records > kNetCallbackBatch) {
        idVector.resize(static_cast<size_t>(records));
        valueVector.resize(static_cast<size_t>(records));
        ids = idVector.data();
        values = valueVector.data();
    }
    int count = 0;
    {
        std::lock_guard lock(m_dataLock);
        auto peer = m_peers.find(key);
        if (peer == m_peers.end()) return; // not a registered peer: no effect at all
        std::lock_guard tagLock(m_tagLock);
        for (int i = 0; i < records; ++i) {
            const auto* record =
                reinterpret_cast<const tagNET_VARREC*>(payload + static_cast<size_t>(i) * kNetRecordSize);
            auto it = m_tagToId.find(
                NormalisedTag(std::string_view(record->tag, strnlen(record->tag, kNetVarTagSize))));
            if (it == m_tagToId.end() || it->second < 0) continue;
            const int id = it->second;
            tagZT_VAR value;
            std::memcpy(&value, &record->value, sizeof value);
            // No received message sets a value's text, so it stays as it is: empty.
            for (tagNET_VALUE* stored : {&peer->second.values[id], &m_allPeers.values[id]}) {
                stored->value = value;
                stored->tick = tick;
            }
            ids[count] = id;
            values[count] = value;
            ++count;
        }
    }
    const CALLBACK_SLOT cb = Callback(CB_VAR);
    if (!cb.fn) return;
    auto onVar = reinterpret_cast<ZT_NETCTRL_ONVAR>(cb.fn);
    char peerText[32];
    FormatPeerKey(key, peerText);
    // A TCP message always reaches the host, also with no known tag (the test message does so).
    if (count == 0) {
        if (tcp) onVar(cb.user, this, peerText, ids, values, 0);
        return;
    }
    for (int done = 0; done < count; done += kNetCallbackBatch)
        onVar(cb.user, this, peerText, ids + done, values + done, std::min(kNetCallbackBatch, count - done));
}

void CZTNetModule::Requests(PeerKey key, const char* peerText, const BYTE* payload, int records) {
    const CALLBACK_SLOT cb = Callback(CB_RQST);
    if (!cb.fn) return;
    auto onRqst = reinterpret_cast<ZT_NETCTRL_ONRQST>(cb.fn);
    std::lock_guard lock(m_dataLock);
    if (!m_peers.contains(key)) return;
    for (int i = 0; i < records; ++i) {
        const auto* record = reinterpret_cast<const char*>(payload) + static_cast<size_t>(i) * kNetRecordSize;
        // The host reads the tag as text: a tag field without its NUL is not passed on.
        if (strnlen(record, kNetRqstTagSize) == kNetRqstTagSize) continue;
        onRqst(cb.user, this, peerText, record,
               static_cast<int32_t>(LoadLE32(reinterpret_cast<const BYTE*>(record) + kNetRqstValueOffset)));
    }
}

void CZTNetModule::DispatchImage(ULONG from, const BYTE* header, IMAGE_BYTES bytes) {
    // StoreImage looks the sender up itself.
    const PeerKey key = MakePeerKey(from, HeaderInstance(header));
    char text[32];
    FormatPeerKey(key, text);
    if (!bytes->empty()) StoreImage(key, text, header, std::move(bytes), GetTickCount());
}

void CZTNetModule::StoreImage(PeerKey key, const char* peerText, const BYTE* header, IMAGE_BYTES bytes,
                              DWORD tick) {
    const BYTE* payload = bytes->data();
    const int length = static_cast<int>(bytes->size());
    {
        std::lock_guard lock(m_dataLock);
        auto peer = m_peers.find(key);
        if (peer == m_peers.end()) return;
        m_allPeers.image = bytes;
        m_allPeers.imageTick = tick;
        peer->second.image = bytes;
        peer->second.imageTick = tick;
    }
    const CALLBACK_SLOT pack = Callback(CB_IMAGEPACK);
    if (pack.fn)
        reinterpret_cast<ZT_NETCTRL_ONIMAGEPACK>(pack.fn)(
            pack.user, this, peerText, payload, length, header + kNetExtraOffset, HeaderExtraLength(header));
    const CALLBACK_SLOT image = Callback(CB_IMAGE);
    if (!image.fn) return;
    tagNET_DIB dib;
    if (!DecodeImage(payload, static_cast<size_t>(length), &dib)) return;
    reinterpret_cast<ZT_NETCTRL_ONIMAGE>(image.fn)(image.user, this, peerText, dib.pixels, dib.width,
                                                   dib.height, dib.bpp);
}
