/*
 * Enumerates a fixed list of monikers. CreateEnumMoniker copies the caller's pointers into a
 * shared list that holds a reference to each, and an enumerator walks it with a position of its
 * own. Clones share the list but not the position, so they advance independently.
 */
#include "com/moniker.h"
#include "com/object.h"
#include "com/ptr.h"

#include <memory>
#include <mutex>
#include <utility>

namespace {

using List = std::vector<zt::com::ComPtr<IMoniker>>;

class EnumMoniker final : public zt::com::Object<zt::com::Iface<IEnumMoniker, IID_IEnumMoniker>> {
public:
    EnumMoniker(std::shared_ptr<const List> list, size_t position)
        : list_(std::move(list)), position_(position) {}

    HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!monikers) return E_POINTER;
        // Without fetched, a caller asking for several could not tell how many slots were filled.
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        {
            std::lock_guard guard(lock_);
            // Each slot filled carries a reference for the caller to release; slots from n on are
            // left untouched.
            for (; n < count && position_ < list_->size(); ++n, ++position_)
                (*list_)[position_].CopyTo(&monikers[n]);
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        std::lock_guard guard(lock_);
        const size_t left = list_->size() - position_;
        // Clamped to the end: with 2 left, Skip(5) moves by 2 and answers S_FALSE, while Skip(2)
        // answers S_OK.
        position_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        std::lock_guard guard(lock_);
        position_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** copy) override {
        if (!copy) return E_POINTER;
        std::lock_guard guard(lock_);
        *copy = new EnumMoniker(list_, position_);
        return S_OK;
    }

private:
    const std::shared_ptr<const List> list_; // shared with clones; never changes
    std::mutex lock_;                        // guards position_
    size_t position_;
};

} // namespace

namespace zt::com {

HRESULT CreateEnumMoniker(const std::vector<IMoniker*>& monikers, IEnumMoniker** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = nullptr;
    auto list = std::make_shared<List>();
    for (IMoniker* m : monikers) {
        // The references taken so far are released with the list on this early return.
        if (!m) return E_INVALIDARG;
        list->emplace_back(m);
    }
    *enumerator = new EnumMoniker(std::move(list), 0);
    return S_OK;
}

} // namespace zt::com
