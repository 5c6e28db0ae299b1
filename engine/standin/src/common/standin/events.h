// The call log, the tag table of a core, and the engine thread that delivers events.
#pragma once

#include "standin/api.h"
#include "win/types.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zt::standin {

struct CallRecord {
    std::string operation;
    std::wstring arguments;
    DWORD thread;
};

// Every call the system made into the engine, in order. Kept only while tests record it: a real
// run calls the engine many times a second and keeps nothing.
class ZT_STANDIN_API CallLog {
public:
    static void Record(bool on);

    void Add(const char* operation, std::wstring arguments);
    std::vector<CallRecord> Records() const;
    void Clear();

private:
    mutable std::mutex lock_; // guards records_
    std::vector<CallRecord> records_;
};

// The tags a core learned through AddId, over the names the engine knows by itself.
class ZT_STANDIN_API TagTable {
public:
    int Tag2Id(const wchar_t* tag) const;
    int AddId(int id, const wchar_t* tag);

private:
    mutable std::mutex lock_; // guards added_
    std::map<std::wstring, int, std::less<>> added_;
};

// One thread of the engine that runs queued work in order.
class ZT_STANDIN_API EventThread {
public:
    ~EventThread();
    void Post(std::function<void()> work);
    // Waits until everything posted so far has run; false when `timeoutMs` passed first.
    bool WaitIdle(unsigned timeoutMs);
    // The thread's id once it has run something, else 0.
    DWORD ThreadId() const;
    void Shutdown();

private:
    void Run();

    mutable std::mutex lock_; // guards queue_, busy_, stop_ and threadId_
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stop_ = false;
    DWORD threadId_ = 0;
    std::thread thread_;
};

} // namespace zt::standin
