// Hashing through the designed crypto API: MD5, computed by OpenSSL.
//
// Key containers are names known for the life of the process: opening one that was never
// created fails with NTE_BAD_KEYSET until CRYPT_NEWKEYSET creates it; nothing is stored on
// disk and no keys exist. CRYPT_VERIFYCONTEXT needs no container.
//
// Thread rule: callable from any thread; one hash object is used by one thread at a time.
#pragma once

#include "win/types.h"

using HCRYPTPROV = ULONG_PTR;
using HCRYPTHASH = ULONG_PTR;
using HCRYPTKEY = ULONG_PTR;
using ALG_ID = unsigned int;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_NEWKEYSET = 0x00000008;
constexpr DWORD CRYPT_DELETEKEYSET = 0x00000010;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000;

constexpr ALG_ID CALG_MD5 = 0x00008003;

constexpr DWORD HP_ALGID = 0x0001;
constexpr DWORD HP_HASHVAL = 0x0002;
constexpr DWORD HP_HASHSIZE = 0x0004;

// Crypto errors as GetLastError reports them.
constexpr DWORD NTE_BAD_UID = 0x80090001;
constexpr DWORD NTE_BAD_HASH = 0x80090002;
constexpr DWORD NTE_BAD_ALGID = 0x80090008;
constexpr DWORD NTE_BAD_FLAGS = 0x80090009;
constexpr DWORD NTE_BAD_HASH_STATE = 0x8009000C;
constexpr DWORD NTE_BAD_PROV_TYPE = 0x80090014;
constexpr DWORD NTE_BAD_KEYSET = 0x80090016;
constexpr DWORD NTE_EXISTS = 0x8009000F;
constexpr DWORD NTE_PROV_TYPE_NOT_DEF = 0x80090017;

// `provider` must be NULL (the default provider). CRYPT_DELETEKEYSET forgets the container and
// leaves *prov 0.
BOOL CryptAcquireContextW(HCRYPTPROV* prov, LPCWSTR container, LPCWSTR provider, DWORD provType, DWORD flags);
BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD flags);
// `key` must be 0 (no keyed hashes).
BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
// Fails with NTE_BAD_HASH_STATE once the value has been read.
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
// HP_HASHVAL finishes the hash; NULL data asks for the size; a short buffer gives
// ERROR_MORE_DATA with the size needed in *length.
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* length, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

#ifndef CryptAcquireContext
#define CryptAcquireContext CryptAcquireContextW
#endif

namespace zt::win {
// For tests: with false every CryptAcquireContextW fails (NTE_PROV_TYPE_NOT_DEF), as on a
// system without the crypto service.
void SetCryptoAvailable(bool available);
} // namespace zt::win
