#include "com/running_object_table.h"
#include "com/ptr.h"
#include "com/task_memory.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

using zt::com::ComPtr;

// The display name of a moniker, the key of an entry; empty when it has none.
std::wstring KeyOf(IMoniker* name) {
    LPOLESTR text = nullptr;
    if (FAILED(name->GetDisplayName(nullptr, nullptr, &text)) || !text) return {};
    std::wstring key = text;
    CoTaskMemFree(text);
    return key;
}

// One per process, for the life of the process; its reference count is not counted.
class RunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
            *object = static_cast<IRunningObjectTable*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
        if (cookie) *cookie = 0;
        if (!object || !name || !cookie) return E_INVALIDARG;
        std::wstring key = KeyOf(name);
        if (key.empty()) return E_INVALIDARG;
        std::lock_guard guard(lock_);
        bool present = false;
        for (const auto& [c, entry] : entries_)
            present = present || entry.key == key;
        const DWORD issued = next_++;
        entries_.emplace(issued, Entry{std::move(key), ComPtr<IUnknown>(object)});
        *cookie = issued;
        return present ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Revoke(DWORD cookie) override {
        ComPtr<IUnknown> object; // released after the lock: the object may use the table as it goes
        {
            std::lock_guard guard(lock_);
            auto it = entries_.find(cookie);
            if (it == entries_.end()) return E_INVALIDARG;
            object = std::move(it->second.object);
            entries_.erase(it);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsRunning(IMoniker* name) override {
        ComPtr<IUnknown> object;
        const HRESULT hr = Find(name, &object);
        return hr == MK_E_UNAVAILABLE ? S_FALSE : hr;
    }
    HRESULT STDMETHODCALLTYPE GetObject(IMoniker* name, IUnknown** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        ComPtr<IUnknown> found;
        const HRESULT hr = Find(name, &found);
        if (hr == S_OK) *object = found.Detach();
        return hr;
    }

private:
    struct Entry {
        std::wstring key;
        ComPtr<IUnknown> object;
    };

    HRESULT Find(IMoniker* name, ComPtr<IUnknown>* object) {
        if (!name) return E_INVALIDARG;
        const std::wstring key = KeyOf(name);
        std::lock_guard guard(lock_);
        for (const auto& [cookie, entry] : entries_) {
            if (entry.key == key) {
                *object = entry.object;
                return S_OK;
            }
        }
        return MK_E_UNAVAILABLE;
    }

    std::mutex lock_;                // guards entries_ and next_
    std::map<DWORD, Entry> entries_; // by cookie, in registration order
    DWORD next_ = 1;
};

} // namespace

HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* table) {
    if (!table) return E_POINTER;
    *table = nullptr;
    if (reserved) return E_INVALIDARG;
    // Never destroyed: entries left at exit must not be released into libraries already unloaded.
    static auto* const rot = new RunningObjectTable;
    *table = rot;
    return S_OK;
}
