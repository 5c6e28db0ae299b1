// The encoding side of the ASF writer: video and PCM sound from the graph encoded with
// libavcodec (Windows Media Video 8 and Audio 2) and written by libavformat's ASF muxer to a
// file descriptor of our own, so a file name is only ever a local path.
#pragma once

#include <dshow.h>

#include <memory>
#include <optional>
#include <string>

namespace zt::dshow {

// What one input carries; absent when the pin is not connected.
struct AsfVideoInput {
    GUID subtype;         // MEDIASUBTYPE_RGB24, RGB32 or YUY2
    LONG width, height;   // height < 0: top-down rows (RGB)
    REFERENCE_TIME frame; // AvgTimePerFrame, 0 when unknown
};
struct AsfAudioInput {
    int sampleRate, channels, bits; // PCM, 8 or 16 bits
};

// Whether an input pin takes the type.
bool AsfAcceptsVideo(const AM_MEDIA_TYPE& mt, AsfVideoInput* input = nullptr);
bool AsfAcceptsAudio(const AM_MEDIA_TYPE& mt, AsfAudioInput* input = nullptr);

// One file being written. Not thread-safe: the filter serialises the calls. Every failure is
// an HRESULT from the system's errors where there is one (disk full, access denied, ...).
class AsfEncoder {
public:
    AsfEncoder();
    ~AsfEncoder();
    AsfEncoder(const AsfEncoder&) = delete;
    AsfEncoder& operator=(const AsfEncoder&) = delete;

    // Creates (truncates) the file and writes the header.
    HRESULT Open(const std::string& path, const std::optional<AsfVideoInput>& video,
                 const std::optional<AsfAudioInput>& audio);
    // A frame or a buffer of sound; timed is false when the sample carried no time.
    HRESULT AddVideo(const BYTE* data, size_t length, bool timed, REFERENCE_TIME start);
    HRESULT AddAudio(const BYTE* data, size_t length, bool timed, REFERENCE_TIME start);
    // Encodes what the stream still holds; its later samples are refused.
    HRESULT EndVideo();
    HRESULT EndAudio();
    // Ends both streams, writes the index and trailer and closes the file.
    HRESULT Finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zt::dshow
