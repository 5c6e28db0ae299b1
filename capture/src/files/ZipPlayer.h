// Playback of an image sequence: every archive of a series indexed by entry time, the decoded
// images handed to the capture window's video callback at the recorded pace on the player's own
// thread, looping until the player goes.
//
// Thread rule: made, started and deleted on the window's thread; the play thread reads only the
// indexes (fixed while it runs) and the window's video callback and user pointer.
#pragma once

#include "ZipLocalEntries.h"

#include <afx.h>
#include <atlimage.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

class CAMCapWndBase;

// The largest image an entry may hold; larger declared sizes are skipped, not allocated.
constexpr unsigned long long kMostZipImageBytes = 256ull << 20;

class CZipPlayer {
public:
    struct Entry {
        void* reader = nullptr;           // the archive's reader (an unzFile)
        unsigned long long position[2]{}; // where the entry is in the archive
        int file = -1;                    // or the archive's file, when read from its local headers
        LocalZipEntry local;              // and the entry as its local header gives it
        std::wstring name;
        unsigned long attributes = 0;
        unsigned long dosDate = 0;
        unsigned long long compressedSize = 0, uncompressedSize = 0;
    };
    struct Archive {
        CString path;
        void* reader = nullptr;
        int file = -1; // open while its entries are read from their local headers
        std::vector<Entry> entries;
    };

    explicit CZipPlayer(CAMCapWndBase* owner);
    // Stops the thread and closes every archive.
    virtual ~CZipPlayer();
    CZipPlayer(const CZipPlayer&) = delete;
    CZipPlayer& operator=(const CZipPlayer&) = delete;

    // Hands one decoded image to the window's video callback.
    virtual void DeliverFrame(CImage& image, double time);
    // Indexes every archive of the series of name; answers the number of distinct times. An
    // archive whose directory does not list all its entries (a capture that was killed) is read
    // from its entries' local headers.
    int OpenSequence(LPCWSTR name);
    void CloseSequence();
    // Starts the play thread; false when it could not be started.
    bool Start();
    // Extracts the entry into buffer (grown as needed); false for a damaged or oversized entry.
    // Not while the play thread runs: it reads through the same archive readers.
    bool Extract(const Entry& entry, std::vector<unsigned char>& buffer, size_t& length);

    CAMCapWndBase* owner; // not owned: the window that owns the player
    double startOffset = 0;
    std::atomic<bool> stopRequest{false};
    std::thread thread;
    CString pattern;
    std::vector<Archive> archives;
    std::map<double, const Entry*> timeline; // entry time in seconds -> entry; the last read wins

private:
    void ZipPlayerThread();
    // Indexes one archive of the series into archive, which holds no reader or file when none
    // could be opened.
    void ListArchive(const std::filesystem::path& path, Archive& archive);
};
