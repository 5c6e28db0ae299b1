// The inside of the capture devices: what a video device backend provides, and the filters made
// from the descriptions of the synthetic devices.
#pragma once

#include "dshow/devices.h"

#include <streams.h>
#include <win/clock.h>

#include <memory>

namespace zt::dshow {

// One format of a video device, in the terms of the media runtime.
struct VideoFormat {
    GUID subtype;
    LONG width;
    LONG height;
    REFERENCE_TIME frameTime; // 100 ns
};

// A video device backend: the formats it offers and a frame in one of them. The synthetic camera
// draws its frames; a hardware backend would hand out the device's.
class VideoDevice {
public:
    virtual ~VideoDevice() = default;
    virtual const std::vector<VideoFormat>& Formats() const = 0;
    // Writes frame `number` in `format` into out; the bytes written in *length. `input` is the
    // physical type of the analog input routed to the device (0 for none), -1 for a device
    // without analog inputs. Called on the streaming thread only.
    // kDeviceLost when the device went away.
    virtual HRESULT Capture(const VideoFormat& format, std::int64_t number, long input, BYTE* out,
                            long capacity, long* length) = 0;
    // The stream stopped: a hardware device lets go of its buffers. Called after the streaming
    // thread ended.
    virtual void Stop() {}
};

// What a capture answers when its device was unplugged.
constexpr HRESULT kDeviceLost = HRESULT_FROM_WIN32(1167); // ERROR_DEVICE_NOT_CONNECTED

std::unique_ptr<VideoDevice> MakeSyntheticVideoDevice(const SyntheticCamera& camera);
// The V4L2 cameras there are, described for the device list (each with its devicePath), and the
// backend of one (formats read from the driver).
std::vector<SyntheticCamera> V4l2Cameras();
std::unique_ptr<VideoDevice> MakeV4l2VideoDevice(const std::string& path);

// Where a hardware camera's control settings go: its driver. `camera` tells IAMCameraControl's
// properties from IAMVideoProcAmp's.
class ControlDevice {
public:
    virtual ~ControlDevice() = default;
    virtual HRESULT Apply(bool camera, long property, long value, bool automatic) = 0;
};
std::shared_ptr<ControlDevice> MakeV4l2Controls(const std::string& path);

// An audio capture device backend: reads interleaved PCM of the format it was opened with.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // Fills `bytes` (whole frames); kDeviceLost when the device went away.
    virtual HRESULT Read(BYTE* out, long bytes) = 0;
};
// The ALSA capture devices there are, described for the device list (each with its alsaDevice),
// and one opened for capture in a PCM format (null with *hr set when it cannot be).
std::vector<SyntheticMicrophone> AlsaMicrophones();
std::unique_ptr<AudioDevice> OpenAlsaCapture(const std::string& name, DWORD rate, WORD channels, WORD bits,
                                             HRESULT* hr);

// The media type of a format (VIDEOINFOHEADER; bottom-up RGB24, YUY2, or MJPG with the largest
// frame size as its sample size), and the format a media type asks for (nothing when the type is
// not one of the device's).
CMediaType VideoMediaType(const VideoFormat& format);
std::optional<VideoFormat> MatchVideoFormat(const std::vector<VideoFormat>& formats, const AM_MEDIA_TYPE& mt);

// The filters, each with the one reference given to the caller. `index` is the camera's place in
// the device list, under which it keeps the format its VfW Format dialog chose.
HRESULT CreateCameraFilter(const SyntheticCamera& camera, size_t index, REFIID riid, void** object);
HRESULT CreateMicrophoneFilter(const SyntheticMicrophone& microphone, REFIID riid, void** object);

// The format a camera keeps between openings (as a VfW driver keeps its own setting), by its
// index; forgotten when the devices are replaced.
std::optional<VideoFormat> KeptFormat(size_t camera);
void KeepFormat(size_t camera, const VideoFormat& format);

} // namespace zt::dshow
