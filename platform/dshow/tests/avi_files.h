// AVI files for the reader's tests: made by ffmpeg's command-line tool, or laid out chunk by chunk
// for the cases ffmpeg does not write (OpenDML segments of a small file, damaged files), and read
// back by ffmpeg and ffprobe as the independent readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zt::dshow_test {

inline std::string U32(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
inline std::string U16(uint16_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 2);
}
inline std::string U64(uint64_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 8);
}
inline std::string Chunk(const std::string& id, const std::string& data) {
    std::string c = id + U32(static_cast<uint32_t>(data.size())) + data;
    if (data.size() & 1) c += '\0';
    return c;
}
inline std::string List(const std::string& type, const std::string& body) {
    return Chunk("LIST", type + body);
}

// Frames of the hand-made files: 4 x 2 pixels of RGB24, every byte of frame k equal to k.
constexpr uint32_t kTinyFrameBytes = 4 * 2 * 3;
inline std::string TinyFrame(int k) {
    return std::string(kTinyFrameBytes, static_cast<char>(k));
}

inline std::string TinyStreamList(uint32_t frames, const std::string& indx = {}) {
    std::string strh = "vids" + U32(0) + U32(0) + U32(0) + U32(0) + U32(1) /*scale*/ + U32(25) /*rate*/ +
                       U32(0) + U32(frames) + U32(kTinyFrameBytes) + U32(0) + U32(0) + std::string(8, '\0');
    std::string strf =
        U32(40) + U32(4) + U32(2) + U16(1) + U16(24) + U32(0) + U32(kTinyFrameBytes) + std::string(16, '\0');
    return List("strl", Chunk("strh", strh) + Chunk("strf", strf) + indx);
}

inline std::string TinyHeader(uint32_t frames, const std::string& indx = {}) {
    std::string avih =
        U32(40000) + std::string(12, '\0') + U32(frames) + U32(0) + U32(1) + std::string(36, '\0');
    return List("hdrl", Chunk("avih", avih) + TinyStreamList(frames, indx));
}

// A 25 fps file of `frames` tiny frames with an idx1 index.
inline std::string TinyAvi(int frames) {
    std::string movi, idx1;
    for (int k = 0; k < frames; ++k) {
        idx1 += "00db" + U32(0x10) + U32(static_cast<uint32_t>(4 + movi.size())) + U32(kTinyFrameBytes);
        movi += Chunk("00db", TinyFrame(k));
    }
    const std::string body =
        "AVI " + TinyHeader(static_cast<uint32_t>(frames)) + List("movi", movi) + Chunk("idx1", idx1);
    return Chunk("RIFF", body);
}

// A 25 fps video file of `frames` (width x height, RGB24 when `compression` is empty, else its
// four-character code) and one empty chunk, indexed by an idx1 that lists `entries` in order: a
// frame's number, or -1 for the empty chunk (a dropped frame).
inline std::string IndexedAvi(const std::vector<std::string>& frames, const std::vector<int>& entries,
                              uint32_t width, uint32_t height, const std::string& compression = {}) {
    const std::string id = compression.empty() ? "00db" : "00dc";
    uint32_t code = 0;
    if (compression.size() == 4) std::memcpy(&code, compression.data(), 4);
    std::string movi, idx1;
    std::vector<uint32_t> at;
    size_t largest = 0;
    for (const auto& frame : frames) {
        at.push_back(static_cast<uint32_t>(4 + movi.size()));
        movi += Chunk(id, frame);
        largest = std::max(largest, frame.size());
    }
    const auto empty = static_cast<uint32_t>(4 + movi.size());
    movi += Chunk(id, "");
    for (int e : entries) {
        const size_t bytes = e < 0 ? 0 : frames[static_cast<size_t>(e)].size();
        idx1 += id + U32(0x10) + U32(e < 0 ? empty : at[static_cast<size_t>(e)]) +
                U32(static_cast<uint32_t>(bytes));
    }
    const auto count = static_cast<uint32_t>(entries.size());
    const std::string strh = "vids" + U32(code) + U32(0) + U32(0) + U32(0) + U32(1) /*scale*/ +
                             U32(25) /*rate*/ + U32(0) + U32(count) + U32(static_cast<uint32_t>(largest)) +
                             U32(0) + U32(0) + std::string(8, '\0');
    const std::string strf = U32(40) + U32(width) + U32(height) + U16(1) + U16(24) + U32(code) +
                             U32(width * height * 3) + std::string(16, '\0');
    const std::string avih =
        U32(40000) + std::string(12, '\0') + U32(count) + U32(0) + U32(1) + std::string(36, '\0');
    const std::string hdrl =
        List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
    return Chunk("RIFF", "AVI " + hdrl + List("movi", movi) + Chunk("idx1", idx1));
}

inline std::string IndexedTinyAvi(int frames, const std::vector<int>& entries) {
    std::vector<std::string> tiny;
    for (int k = 0; k < frames; ++k)
        tiny.push_back(TinyFrame(k));
    return IndexedAvi(tiny, entries, 4, 2);
}

// An OpenDML file: a RIFF 'AVI ' and a RIFF 'AVIX' segment, each with its own movi list and ix00
// chunk, found through the stream's indx super index; no idx1.
inline std::string TinyOpenDml(int first, int second) {
    constexpr size_t kIndxBytes = 24 + 2 * 16;
    const std::string placeholder = Chunk("indx", std::string(kIndxBytes, '\0'));
    std::string file =
        "RIFF" + U32(0) + "AVI " + TinyHeader(static_cast<uint32_t>(first + second), placeholder);
    const size_t indxAt = file.find("indx");
    std::vector<std::pair<uint64_t, uint32_t>> ixs;
    auto segment = [&](int from, int count) {
        const size_t moviAt = file.size() + 8; // the data of the movi LIST: its 'movi' tag
        std::string movi = "movi";
        std::string entries;
        for (int k = from; k < from + count; ++k) {
            entries += U32(static_cast<uint32_t>(movi.size() + 8)) + U32(kTinyFrameBytes);
            movi += Chunk("00db", TinyFrame(k));
        }
        std::string ix = U16(2) + std::string(1, '\0') + std::string(1, '\1') +
                         U32(static_cast<uint32_t>(count)) + "00db" + U64(moviAt) + U32(0) + entries;
        ixs.emplace_back(moviAt - 8 + 8 + movi.size(), static_cast<uint32_t>(ix.size() + 8));
        movi += Chunk("ix00", ix);
        file += Chunk("LIST", movi);
    };
    segment(0, first);
    const uint32_t firstSize = static_cast<uint32_t>(file.size() - 8);
    std::memcpy(&file[4], &firstSize, 4);
    const size_t avixAt = file.size();
    file += "RIFF" + U32(0) + "AVIX";
    segment(first, second);
    const uint32_t secondSize = static_cast<uint32_t>(file.size() - avixAt - 8);
    std::memcpy(&file[avixAt + 4], &secondSize, 4);
    std::string indx =
        U16(4) + std::string(1, '\0') + std::string(1, '\0') + U32(2) + "00db" + std::string(12, '\0');
    for (size_t i = 0; i < ixs.size(); ++i)
        indx += U64(ixs[i].first) + U32(ixs[i].second) + U32(static_cast<uint32_t>(i == 0 ? first : second));
    file.replace(indxAt + 8, indx.size(), indx);
    return file;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command line; true when it exited with 0.
inline bool Shell(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

// What ffprobe counts of a stream's frames ("v:0", "a:0"), or -1.
inline int ProbeFrames(const std::filesystem::path& file, const std::string& stream) {
    const auto out = file.string() + ".count";
    if (!Shell("ffprobe -v error -count_frames -select_streams " + stream +
               " -show_entries stream=nb_read_frames -of csv=p=0 '" + file.string() + "' > '" + out + "'"))
        return -1;
    return std::atoi(ReadFile(out).c_str());
}

} // namespace zt::dshow_test
