// The framework's lock objects.
#include "afx/sync.h"

BOOL CCriticalSection::Lock(DWORD) {
    mutex_.lock();
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    mutex_.unlock();
    return TRUE;
}

CSingleLock::CSingleLock(CSyncObject* object, BOOL initialLock) : object_(object) {
    if (initialLock) Lock();
}

CSingleLock::~CSingleLock() {
    // Does nothing unless this object took the lock, so an earlier Unlock does no harm.
    Unlock();
}

BOOL CSingleLock::Lock(DWORD timeout) {
    if (locked_) return TRUE;
    // With a null object locked_ stays false, so Unlock never reaches the pointer.
    if (!object_ || !object_->Lock(timeout)) return FALSE;
    locked_ = true;
    return TRUE;
}

BOOL CSingleLock::Unlock() {
    if (!locked_) return TRUE;
    locked_ = false;
    return object_->Unlock();
}
