// A table of handles to shared objects. Handle values carry a tag in their top bits, so that
// the tables of files, folder listings and processes never hand out the same value, and a
// counter below it, so that a value is never reused.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace zt::win {

template <typename T> class HandleTable {
public:
    // tag: 15 bits, kept below the sign bit so that no handle looks like INVALID_HANDLE_VALUE.
    explicit HandleTable(std::uint16_t tag) : tag_(static_cast<std::uintptr_t>(tag & 0x7FFF) << 48) {}

    HANDLE Add(std::shared_ptr<T> object) {
        std::lock_guard lock(mutex_);
        std::uintptr_t value = tag_ | (next_++ << 2);
        objects_.emplace(value, std::move(object));
        return reinterpret_cast<HANDLE>(value);
    }
    std::shared_ptr<T> Find(HANDLE handle) const {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        return it == objects_.end() ? nullptr : it->second;
    }
    // The caller drops the object outside the lock, so that closing it never runs under it.
    std::shared_ptr<T> Remove(HANDLE handle) {
        std::lock_guard lock(mutex_);
        auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == objects_.end()) return nullptr;
        auto object = std::move(it->second);
        objects_.erase(it);
        return object;
    }

private:
    const std::uintptr_t tag_;
    mutable std::mutex mutex_; // guards next_ and objects_
    std::uintptr_t next_ = 1;
    std::unordered_map<std::uintptr_t, std::shared_ptr<T>> objects_;
};

} // namespace zt::win
