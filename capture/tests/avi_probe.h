// AVI files read back by ffprobe and ffmpeg, the independent readers of the capture tests.
#pragma once

#include "testing/child.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace avi_probe {

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a command line prints; empty when it fails.
inline std::string Output(const std::string& command) {
    zt::testing::CommandOutput out = zt::testing::RunCommand(command);
    return out.status == 0 ? std::move(out.text) : std::string();
}

// The key=value entries ffprobe gives of one stream ("v:0", "a:0"), frames counted by decoding.
inline std::map<std::string, std::string> Stream(const std::filesystem::path& file,
                                                 const std::string& which) {
    std::map<std::string, std::string> entries;
    std::istringstream lines(Output("ffprobe -v error -count_frames -select_streams " + which +
                                    " -show_entries stream=codec_type,width,height,pix_fmt,nb_read_frames,"
                                    "duration,r_frame_rate,sample_rate,channels -of default=nw=1 '" +
                                    file.string() + "'"));
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            entries[line.substr(0, eq)] = line.substr(eq + 1);
    return entries;
}

inline int Frames(const std::filesystem::path& file) {
    auto s = Stream(file, "v:0");
    return s.count("nb_read_frames") ? std::atoi(s["nb_read_frames"].c_str()) : -1;
}

// Seconds of sound in the first audio stream: the bytes of its packets over the byte rate.
inline double AudioSeconds(const std::filesystem::path& file, double bytesPerSecond) {
    std::istringstream sizes(
        Output("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 '" +
               file.string() + "'"));
    double bytes = 0;
    for (std::string line; std::getline(sizes, line);)
        bytes += std::atof(line.c_str());
    return bytes / bytesPerSecond;
}

// Every video frame decoded to packed pixels of pixFmt ("bgr24", "gray"), top row first; each
// frame of the file once (a held stretch, written as empty chunks, is not filled with copies).
inline std::string Pixels(const std::filesystem::path& file, const std::string& pixFmt) {
    return Output("ffmpeg -v error -i '" + file.string() +
                  "' -map 0:v:0 -fps_mode passthrough -f rawvideo "
                  "-pix_fmt " +
                  pixFmt + " -");
}

} // namespace avi_probe
