// The byte stream between the AVI Mux and the File Writer: the mux's output pin takes this
// interface from the writer's input pin and writes the file at positions through it.
#pragma once

#include <dshow.h>

#include <cstdint>

// {6F1D2C84-5B3A-4E1F-9C2D-7A8B4E6F1D20}
DEFINE_GUID(IID_IMuxFileSink, 0x6F1D2C84, 0x5B3A, 0x4E1F, 0x9C, 0x2D, 0x7A, 0x8B, 0x4E, 0x6F, 0x1D, 0x20);

namespace zt::dshow {

// One piece of a write: the pieces of a write lie one after the other in the file.
struct MuxBytes {
    const void* data;
    size_t length;
};

// Failures are HRESULTs from the system's errors (disk full, access denied, ...).
struct IMuxFileSink : IUnknown {
    // Opens the file named by IFileSinkFilter for writing from offset 0; a longer (pre-allocated)
    // file keeps its length.
    STDMETHOD(OpenFile)() PURE;
    // Writes the pieces one after the other from position on (a chunk's header, its data and its
    // padding in one write, without gathering them in one block first).
    STDMETHOD(WriteAt)(std::uint64_t position, const MuxBytes* pieces, size_t count) PURE;
    // Writes out what is buffered, syncs and closes; S_FALSE when nothing was open.
    STDMETHOD(CloseFile)() PURE;
    // After a failed write: the first byte of the file that a write accepted earlier (it may have
    // been buffered) did not put on the disk; UINT64_MAX while every write landed.
    STDMETHOD_(std::uint64_t, FirstLostByte)() PURE;

protected:
    ~IMuxFileSink() = default;
};

} // namespace zt::dshow
