// The framework's lock objects. CCriticalSection is recursive: its owner may lock it again and
// must unlock it as often. Thread rule: a lock is released by the thread that took it.
#pragma once

#include "win/types.h"

#include <mutex>

class CSyncObject {
public:
    CSyncObject() = default;
    virtual ~CSyncObject() = default;
    CSyncObject(const CSyncObject&) = delete;
    CSyncObject& operator=(const CSyncObject&) = delete;

    virtual BOOL Lock(DWORD timeout = INFINITE) = 0;
    virtual BOOL Unlock() = 0;
};

class CCriticalSection : public CSyncObject {
public:
    // Blocks until owned, whatever the time-out: a critical section has none.
    BOOL Lock(DWORD timeout = INFINITE) override;
    BOOL Unlock() override;

private:
    std::recursive_mutex mutex_;
};

// Holds a lock object for a scope and releases it on destruction.
class CSingleLock {
public:
    explicit CSingleLock(CSyncObject* object, BOOL initialLock = FALSE);
    ~CSingleLock();
    CSingleLock(const CSingleLock&) = delete;
    CSingleLock& operator=(const CSingleLock&) = delete;

    // Locking twice through one CSingleLock takes the object once, so one Unlock releases it.
    BOOL Lock(DWORD timeout = INFINITE);
    BOOL Unlock();
    BOOL IsLocked() const { return locked_; }

private:
    CSyncObject* object_; // not owned; the caller keeps it alive for the lock's life
    bool locked_ = false;
};
