// Class factories of filter libraries and their registration in HKEY_CLASSES_ROOT.
#include "dshow/kit/factory.h"
#include "registry_keys.h"
#include "dshow/uuids.h"
#include "win/registry.h"

#include <cstring>
#include <string>

// One count shared by all factories in the library, so a lock taken through one factory can be
// released through another. It is atomic because LockServer takes no lock.
std::atomic<LONG> CClassFactory::s_cLocked{0};

// The template is kept by pointer, so the table it sits in must outlive the factory.
CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(L"Class factory"), m_pTemplate(pTemplate) {}

HRESULT STDMETHODCALLTYPE CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IClassFactory || riid == IID_IUnknown) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CClassFactory::AddRef() {
    return static_cast<ULONG>(++m_cRef);
}

ULONG STDMETHODCALLTYPE CClassFactory::Release() {
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Builds the object through the template's function and then asks it for the requested interface.
// The caller's pointer is nulled first, so it is defined on the failures that follow.
HRESULT STDMETHODCALLTYPE CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
    if (!pv) return E_POINTER;
    *pv = nullptr;
    // An aggregating outer object holds the inner one by its non-delegating unknown.
    if (pUnkOuter && riid != IID_IUnknown) return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    // A creator that returns nothing without setting an error is reported as out of memory, so the
    // caller never gets success with a null object.
    if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // A temporary reference guards the object during the query. If the query succeeds, the
    // caller's reference remains after the release; if it or the creation failed, the release
    // drops the object. The non-delegating methods are needed because, under aggregation, the
    // ordinary ones would go to the outer object.
    object->NonDelegatingAddRef();
    if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, pv);
    object->NonDelegatingRelease();
    return hr;
}

HRESULT STDMETHODCALLTYPE CClassFactory::LockServer(BOOL fLock) {
    if (fLock)
        ++s_cLocked;
    else
        --s_cLocked;
    return S_OK;
}

namespace {

using zt::dshow::GuidText;
using zt::dshow::RegistryKey;

// The registry counts a string in bytes including its terminator, so "Both" is stored as five wide
// characters. A null name writes the key's default value.
LSTATUS SetString(HKEY key, LPCWSTR name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// Opens the key if it exists already, so registering again overwrites the values in place.
LSTATUS CreateKey(const std::wstring& path, RegistryKey* key) {
    return RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, &key->handle, nullptr);
}

// Removes a key with everything below it; a missing key is not an error.
LSTATUS DeleteTree(const std::wstring& path) {
    {
        // The inner block limits the life of this handle, so it is gone before the key itself is
        // deleted below.
        RegistryKey key;
        LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key.handle);
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        for (;;) {
            // Registry key names have at most 255 characters, so this leaves room for the
            // terminator.
            wchar_t name[256];
            DWORD chars = 256;
            // The index stays 0 because each pass deletes the subkey it found and the next one
            // moves up. Counting upwards would skip every other subkey.
            status = RegEnumKeyExW(key.handle, 0, name, &chars, nullptr, nullptr, nullptr, nullptr);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS) return status;
            if ((status = DeleteTree(path + L"\\" + name)) != ERROR_SUCCESS) return status;
        }
    }
    // RegDeleteKeyW refuses a key that still has subkeys, which is why the loop empties it first.
    // A key that vanished in the meantime counts as deleted.
    const LSTATUS status = RegDeleteKeyW(HKEY_CLASSES_ROOT, path.c_str());
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// Writes the class key, its InprocServer32 key with the library path, and, when setup data exists,
// an entry under the filter category. It stops at the first error and leaves what was already
// written.
HRESULT RegisterOne(const CFactoryTemplate& t, const std::wstring& path) {
    const std::wstring classKey = L"CLSID\\" + GuidText(*t.m_ClsID);
    LSTATUS status;
    {
        RegistryKey key;
        if ((status = CreateKey(classKey, &key)) != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
        if ((status = SetString(key.handle, nullptr, t.m_Name ? t.m_Name : L"")) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    {
        RegistryKey key;
        if ((status = CreateKey(classKey + L"\\InprocServer32", &key)) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
        if ((status = SetString(key.handle, nullptr, path)) != ERROR_SUCCESS ||
            (status = SetString(key.handle, L"ThreadingModel", L"Both")) != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    // Without setup data the class can still be created by its CLSID but is not listed in the
    // filter category.
    if (!t.m_pAMovieSetup_Filter) return S_OK;
    const AMOVIESETUP_FILTER& setup = *t.m_pAMovieSetup_Filter;
    RegistryKey key;
    const std::wstring instance =
        L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + GuidText(*t.m_ClsID);
    if ((status = CreateKey(instance, &key)) != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    const std::vector<BYTE> data = zt::dshow::EncodeFilterData(setup);
    if ((status = SetString(key.handle, L"FriendlyName", setup.strName ? setup.strName : t.m_Name)) !=
            ERROR_SUCCESS ||
        (status = SetString(key.handle, L"CLSID", GuidText(*t.m_ClsID))) != ERROR_SUCCESS ||
        (status = RegSetValueExW(key.handle, L"FilterData", 0, REG_BINARY, data.data(),
                                 static_cast<DWORD>(data.size()))) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    return S_OK;
}

// Removes both trees that RegisterOne may have written. Missing keys count as success in
// DeleteTree, so a class without a category entry, or one never registered, unregisters without an
// error.
HRESULT UnregisterOne(const CFactoryTemplate& t) {
    LSTATUS status = DeleteTree(L"CLSID\\" + GuidText(*t.m_ClsID));
    if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
    status = DeleteTree(L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
                        GuidText(*t.m_ClsID));
    return status == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(status);
}

// Appends raw bytes (resize and copy: insert of a few bytes trips a false overflow warning).
void PutBytes(std::vector<BYTE>* out, const void* bytes, size_t size) {
    const size_t at = out->size();
    out->resize(at + size);
    std::memcpy(out->data() + at, bytes, size);
}

// Values are stored in the byte order of the machine, and DecodeFilterData copies them back the
// same way. The magic reads as "ztf1" in the data when the low byte comes first.
void PutDword(std::vector<BYTE>* out, std::uint32_t v) {
    PutBytes(out, &v, sizeof v);
}

// A null pointer is written as GUID_NULL instead of being left out, which keeps each media type at
// 32 bytes for the decoder.
void PutGuid(std::vector<BYTE>* out, const GUID* g) {
    const GUID value = g ? *g : GUID_NULL;
    PutBytes(out, &value, sizeof value);
}

// "ztf1": the first four bytes of a filter record.
constexpr std::uint32_t kFilterDataMagic = 0x3166747A;

} // namespace

namespace zt::dshow {

// Produces the FilterData value: magic, merit and pin count in 12 bytes, then for each pin 8 bytes
// of flags and type count followed by 32 bytes per type. One pin with two types takes 12 + 8 + 64
// = 84 bytes.
std::vector<BYTE> EncodeFilterData(const AMOVIESETUP_FILTER& filter) {
    std::vector<BYTE> out;
    PutDword(&out, kFilterDataMagic);
    PutDword(&out, filter.dwMerit);
    // A null pin list is written as zero pins, whatever nPins says, to match the loop, which then
    // writes none. The type count below follows the same rule.
    PutDword(&out, filter.lpPin ? filter.nPins : 0);
    for (UINT i = 0; filter.lpPin && i < filter.nPins; ++i) {
        const REGFILTERPINS& pin = filter.lpPin[i];
        PutDword(&out, (pin.bRendered ? kPinRendered : 0) | (pin.bOutput ? kPinOutput : 0) |
                           (pin.bZero ? kPinZero : 0) | (pin.bMany ? kPinMany : 0));
        const UINT types = pin.lpMediaType ? pin.nMediaTypes : 0;
        PutDword(&out, types);
        for (UINT j = 0; j < types; ++j) {
            PutGuid(&out, pin.lpMediaType[j].clsMajorType);
            PutGuid(&out, pin.lpMediaType[j].clsMinorType);
        }
    }
    return out;
}

// Reads back what EncodeFilterData wrote and must change together with it. The result is built in
// a local and moved out at the end, so a record that is refused leaves the caller's object
// untouched.
bool DecodeFilterData(const BYTE* data, size_t size, RegisteredFilter* out) {
    if (!data || !out) return false;
    size_t at = 0;
    auto dword = [&](std::uint32_t* v) {
        // The position never passes size, so this subtraction cannot wrap. Adding 4 to the
        // position and comparing would be open to overflow.
        if (size - at < 4) return false;
        std::memcpy(v, data + at, 4);
        at += 4;
        return true;
    };
    auto guid = [&](GUID* g) {
        if (size - at < sizeof(GUID)) return false;
        std::memcpy(g, data + at, sizeof(GUID));
        at += sizeof(GUID);
        return true;
    };
    RegisteredFilter filter;
    std::uint32_t magic = 0, merit = 0, pins = 0;
    if (!dword(&magic) || magic != kFilterDataMagic || !dword(&merit) || !dword(&pins)) return false;
    filter.merit = merit;
    // The pin count needs no limit of its own: each pin consumes at least 8 bytes, so an inflated
    // count soon runs out of data and fails.
    for (std::uint32_t i = 0; i < pins; ++i) {
        RegisteredPin pin;
        std::uint32_t types = 0;
        if (!dword(&pin.flags) || !dword(&types)) return false;
        // Each type takes 32 bytes: a count beyond what is left is corrupt, not a reason to allocate.
        if (types > (size - at) / (2 * sizeof(GUID))) return false;
        for (std::uint32_t j = 0; j < types; ++j) {
            GUID major, minor;
            if (!guid(&major) || !guid(&minor)) return false;
            pin.mediaTypes.emplace_back(major, minor);
        }
        filter.pins.push_back(std::move(pin));
    }
    // Bytes left over mean that the counts and the contents disagree, so the record is refused.
    if (at != size) return false;
    *out = std::move(filter);
    return true;
}

// Registration needs an absolute library path starting with a slash; removal ignores the path.
// Registration stops at the first error and does not undo earlier entries, while removal carries
// on and returns the first error it met.
HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, const wchar_t* libraryPath,
                          bool reg) {
    if (!templates || count < 0 || (reg && (!libraryPath || libraryPath[0] != L'/'))) return E_INVALIDARG;
    HRESULT result = S_OK;
    for (int i = 0; i < count; ++i) {
        const CFactoryTemplate& t = templates[i];
        // Entries without a class ID have nothing to register and are passed over.
        if (!t.m_ClsID) continue;
        const HRESULT hr = reg ? RegisterOne(t, libraryPath) : UnregisterOne(t);
        if (FAILED(hr)) {
            if (reg) return hr;
            if (SUCCEEDED(result)) result = hr; // remove what can be removed
        }
    }
    return result;
}

// Finds the template for a class and returns a new factory for it. The factory points into the
// templates array, which must therefore stay in place while the factory lives.
HRESULT GetTemplateClassObject(const CFactoryTemplate* templates, int count, REFCLSID rClsID, REFIID riid,
                               void** pv) {
    if (!pv) return E_POINTER;
    *pv = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown) return E_NOINTERFACE;
    // A null table is treated as an empty one and ends in CLASS_E_CLASSNOTAVAILABLE.
    for (int i = 0; templates && i < count; ++i) {
        if (!templates[i].IsClassID(rClsID)) continue;
        auto* factory = new CClassFactory(&templates[i]);
        // This reference belongs to the caller, whose Release can then delete the factory.
        factory->AddRef();
        *pv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

} // namespace zt::dshow
