/*
 * Provides a call log, a table from tag texts to ids, and a worker thread that runs posted work in
 * order. Each keeps its data under its own lock. The worker starts with the first post and, once
 * shut down, finishes what is queued but takes nothing more.
 */
#include "standin/events.h"

#include "standin/names.h"
#include "win/thread.h"

#include <atomic>
#include <chrono>

namespace zt::standin {

namespace {
// One switch shared by every CallLog, readable without taking a log's lock.
std::atomic<bool> recording{false};
}

void CallLog::Record(bool on) {
    recording = on;
}

void CallLog::Add(const char* operation, std::wstring arguments) {
    if (!recording) return;
    CallRecord record{operation, std::move(arguments), GetCurrentThreadId()};
    std::lock_guard hold(lock_);
    records_.push_back(std::move(record));
}

std::vector<CallRecord> CallLog::Records() const {
    std::lock_guard hold(lock_);
    return records_;
}

void CallLog::Clear() {
    std::lock_guard hold(lock_);
    records_.clear();
}

// Added tags win over known names, and a decimal number is tried last, so AddId can redirect a
// known tag. Zero means unknown.
int TagTable::Tag2Id(const wchar_t* tag) const {
    if (tag == nullptr || *tag == 0) return 0;
    {
        std::lock_guard hold(lock_);
        auto it = added_.find(std::wstring_view(tag));
        if (it != added_.end()) return it->second;
    }
    if (int known = KnownTagId(tag); known != 0) return known;
    int number = 0;
    return ParseDecimalTag(tag, number) ? number : 0;
}

int TagTable::AddId(int id, const wchar_t* tag) {
    if (id == 0 || tag == nullptr || *tag == 0) return 0;
    std::lock_guard hold(lock_);
    added_.insert_or_assign(std::wstring(tag), id);
    return id;
}

EventThread::~EventThread() {
    Shutdown();
}

void EventThread::Post(std::function<void()> work) {
    std::lock_guard hold(lock_);
    if (stop_) return;
    queue_.push_back(std::move(work));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
}

bool EventThread::WaitIdle(unsigned timeoutMs) {
    std::unique_lock hold(lock_);
    // An empty queue is not enough: the last item leaves it before it runs, and busy_ covers that
    // time.
    return idle_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                          [this] { return queue_.empty() && !busy_; });
}

DWORD EventThread::ThreadId() const {
    std::lock_guard hold(lock_);
    return threadId_;
}

void EventThread::Shutdown() {
    {
        std::lock_guard hold(lock_);
        stop_ = true;
        wake_.notify_one();
    }
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach(); // shut down from its own work: it ends after that work
    else
        thread_.join();
}

void EventThread::Run() {
    std::unique_lock hold(lock_);
    threadId_ = GetCurrentThreadId();
    for (;;) {
        wake_.wait(hold, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break; // stopping, and everything posted has run
        auto work = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        // Running the work unlocked lets it post more work, and lets other threads post, without
        // blocking on this lock.
        hold.unlock();
        work();
        hold.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

} // namespace zt::standin
