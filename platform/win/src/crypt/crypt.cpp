/*
 * Hands out numeric handles for crypt contexts and MD5 hashes and computes the digests with
 * OpenSSL's EVP functions. A caller acquires a context, creates a hash under it, feeds it data and
 * reads the value, after which the hash takes no more data. Both kinds of handle live in one
 * process-wide store behind one mutex, while the digest work runs outside that lock. Failures set
 * the calling thread's last error and return FALSE.
 */
#include "win/crypt.h"

#include "win/error.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace {

struct EvpDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// The digest is in value only once finished is true; from then on ctx is not used again and later
// reads are served from value.
struct Hash {
    ALG_ID algorithm;
    std::unique_ptr<EVP_MD_CTX, EvpDeleter> ctx;
    bool finished = false;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
};

// One counter numbers contexts and hashes alike, so a context handle cannot be mistaken for a
// hash. It starts above 0 because 0 stands for no handle.
struct Store {
    std::mutex lock;
    std::set<std::wstring> containers;
    std::set<HCRYPTPROV> providers;
    std::map<HCRYPTHASH, std::shared_ptr<Hash>> hashes;
    ULONG_PTR next = 0x1000;
};

Store& TheStore() {
    static auto& store = *new Store; // never destroyed: handles may be released during exit
    return store;
}

std::atomic<bool> g_available{true};

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The shared reference keeps the hash alive for the caller even if CryptDestroyHash drops the
// table entry meanwhile. The lock covers the lookup only.
std::shared_ptr<Hash> FindHash(HCRYPTHASH handle) {
    Store& s = TheStore();
    std::lock_guard hold(s.lock);
    auto it = s.hashes.find(handle);
    return it == s.hashes.end() ? nullptr : it->second;
}

unsigned int HashSize(ALG_ID) {
    return 16; // MD5 is the one algorithm
}

} // namespace

namespace zt::win {
void SetCryptoAvailable(bool available) {
    g_available.store(available);
}
} // namespace zt::win

BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType,
                          DWORD flags) {
    if (!prov) return Fail(ERROR_INVALID_PARAMETER);
    *prov = 0;
    if (!g_available.load()) return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (provider) return Fail(NTE_PROV_TYPE_NOT_DEF);
    if (provType != PROV_RSA_FULL) return Fail(NTE_BAD_PROV_TYPE);
    // At most one mode may be given. Unknown bits are caught by flags & ~mode; CRYPT_NEWKEYSET |
    // CRYPT_DELETEKEYSET passes that test but equals none of the three modes, so it fails too.
    const DWORD mode = flags & (CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_VERIFYCONTEXT);
    if (flags & ~mode ||
        (mode && mode != CRYPT_NEWKEYSET && mode != CRYPT_DELETEKEYSET && mode != CRYPT_VERIFYCONTEXT))
        return Fail(NTE_BAD_FLAGS);
    // No name means the default container, which is a name like any other here.
    const std::wstring name = container ? container : L"";
    Store& s = TheStore();
    std::lock_guard hold(s.lock);
    switch (mode) {
    case CRYPT_VERIFYCONTEXT:
        break;
    case CRYPT_NEWKEYSET:
        if (!s.containers.insert(name).second) return Fail(NTE_EXISTS);
        break;
    // Deleting hands out no handle: it succeeds with *prov still 0.
    case CRYPT_DELETEKEYSET:
        if (s.containers.erase(name) == 0) return Fail(NTE_BAD_KEYSET);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    // No mode bit: the container must have been created earlier in this process, as the names are
    // held in memory only.
    default:
        if (!s.containers.count(name)) return Fail(NTE_BAD_KEYSET);
    }
    *prov = s.next++;
    s.providers.insert(*prov);
    return TRUE;
}

// Hashes made under the context stay usable, since they keep no link to it.
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags) {
    if (flags) return Fail(NTE_BAD_FLAGS);
    Store& s = TheStore();
    std::lock_guard hold(s.lock);
    return s.providers.erase(prov) ? TRUE : Fail(NTE_BAD_UID);
}

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash) {
    if (!hash) return Fail(ERROR_INVALID_PARAMETER);
    *hash = 0;
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (key) return Fail(NTE_BAD_ALGID);
    const EVP_MD* md = algorithm == CALG_MD5 ? EVP_md5() : nullptr;
    if (!md) return Fail(NTE_BAD_ALGID);
    auto h = std::make_shared<Hash>();
    h->algorithm = algorithm;
    h->ctx.reset(EVP_MD_CTX_new());
    if (!h->ctx || EVP_DigestInit_ex(h->ctx.get(), md, nullptr) != 1) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    Store& s = TheStore();
    std::lock_guard hold(s.lock);
    // Checked under the same lock as the insertion, so the context cannot be released between the
    // two.
    if (!s.providers.count(prov)) return Fail(NTE_BAD_UID);
    *hash = s.next++;
    s.hashes.emplace(*hash, std::move(h));
    return TRUE;
}

BOOL CryptHashData(HCRYPTHASH handle, const BYTE* data, DWORD length, DWORD flags) {
    if (flags) return Fail(NTE_BAD_FLAGS);
    auto h = FindHash(handle);
    if (!h) return Fail(NTE_BAD_HASH);
    if (h->finished) return Fail(NTE_BAD_HASH_STATE);
    // Zero bytes are accepted with a null pointer and leave the digest as it was.
    if (length && !data) return Fail(ERROR_INVALID_PARAMETER);
    if (length && EVP_DigestUpdate(h->ctx.get(), data, length) != 1) return Fail(NTE_BAD_HASH);
    return TRUE;
}

BOOL CryptGetHashParam(HCRYPTHASH handle, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
    if (flags) return Fail(NTE_BAD_FLAGS);
    if (!length) return Fail(ERROR_INVALID_PARAMETER);
    auto h = FindHash(handle);
    if (!h) return Fail(NTE_BAD_HASH);
    // Declared outside the switch because source may point at it until the copy at the end.
    DWORD word = 0;
    const BYTE* source = nullptr;
    DWORD size = 0;
    switch (param) {
    case HP_ALGID:
        word = h->algorithm;
        source = reinterpret_cast<const BYTE*>(&word);
        size = sizeof word;
        break;
    case HP_HASHSIZE:
        word = HashSize(h->algorithm);
        source = reinterpret_cast<const BYTE*>(&word);
        size = sizeof word;
        break;
    case HP_HASHVAL:
        size = HashSize(h->algorithm);
        if (!data) break; // asking for the size does not finish the hash
        // Leaves before finishing, so a short buffer costs nothing: with *length 8 the call fails
        // below with ERROR_MORE_DATA, sets *length to 16, and the hash still takes data.
        if (*length < size) break;
        // EVP finalises a context once, so the first read stores the digest and repeated reads
        // copy it.
        if (!h->finished) {
            if (EVP_DigestFinal_ex(h->ctx.get(), h->value, &h->size) != 1) return Fail(NTE_BAD_HASH);
            h->finished = true;
        }
        source = h->value;
        break;
    default:
        return Fail(NTE_BAD_ALGID);
    }
    if (!data) {
        *length = size;
        return TRUE;
    }
    if (*length < size) {
        *length = size;
        return Fail(ERROR_MORE_DATA);
    }
    std::copy(source, source + size, data);
    *length = size;
    return TRUE;
}

BOOL CryptDestroyHash(HCRYPTHASH handle) {
    Store& s = TheStore();
    std::lock_guard hold(s.lock);
    return s.hashes.erase(handle) ? TRUE : Fail(NTE_BAD_HASH);
}
