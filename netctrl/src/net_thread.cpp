/*
 * Runs a std::function on a joinable pthread: Start passes a heap-held callable to Run, whose
 * unique_ptr frees it after the call, and Join clears started_ so that a repeated call, such as
 * the destructor's, returns at once.
 */
#include "net_thread.h"

bool CNetThread::Start(std::function<void()> body, size_t stackSize) {
    auto owned = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stackSize) pthread_attr_setstacksize(&attr, stackSize);
    started_ = pthread_create(&thread_, &attr, &CNetThread::Run, owned.get()) == 0;
    pthread_attr_destroy(&attr);
    if (started_) owned.release(); // the thread owns it now
    return started_;
}

void CNetThread::Join() {
    if (started_) pthread_join(thread_, nullptr);
    started_ = false;
}

void* CNetThread::Run(void* body) {
    std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(body));
    (*f)();
    return nullptr;
}
