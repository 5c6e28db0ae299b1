// A joinable thread with a chosen stack size (the workers need 16 MiB).
#pragma once

#include <functional>
#include <memory>

#include <pthread.h>

class CNetThread {
public:
    CNetThread() = default;
    ~CNetThread() { Join(); }
    CNetThread(const CNetThread&) = delete;
    CNetThread& operator=(const CNetThread&) = delete;

    // False when the thread could not be started.
    bool Start(std::function<void()> body, size_t stackSize);
    void Join();

private:
    static void* Run(void* body);
    pthread_t thread_{};
    bool started_ = false;
};
