// Capture devices: the system device enumerator (CLSID_SystemDeviceEnum) and the interfaces that
// device filters and their pins offer, with the synthetic cameras and microphones that stand in
// for hardware. Which synthetic devices exist comes from SetSyntheticDevices, else from the
// environment variable ZT_SYNTHETIC_DEVICES (see ParseSyntheticDevices), else one camera and one
// microphone.
//
// Thread-safe. A device filter made from a moniker keeps the description it was made from.
#pragma once

#include "com/moniker.h"
#include "com/property_pages.h"
#include "dshow/device_controls.h"
#include "dshow/graph.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

DEFINE_GUID(CLSID_SystemDeviceEnum, 0x62BE5D10, 0x60EB, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE,
            0x86);
DEFINE_GUID(IID_ICreateDevEnum, 0x29840822, 0x5B84, 0x11D0, 0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(IID_IAMStreamConfig, 0xC6E13340, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
DEFINE_GUID(IID_IAMBufferNegotiation, 0x56ED71A0, 0xAF5F, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61,
            0xC5);
DEFINE_GUID(IID_IAMDroppedFrames, 0xC6E13344, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);

struct ICreateDevEnum : IUnknown {
    // S_OK and an enumerator of the category's devices in a stable order; S_FALSE and a null
    // enumerator when the category has none (or is not known).
    STDMETHOD(CreateClassEnumerator)
    (REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) PURE;

protected:
    ~ICreateDevEnum() = default;
};

struct VIDEO_STREAM_CONFIG_CAPS {
    GUID guid; // the format type
    ULONG VideoStandard;
    SIZE InputSize;
    SIZE MinCroppingSize;
    SIZE MaxCroppingSize;
    int CropGranularityX;
    int CropGranularityY;
    int CropAlignX;
    int CropAlignY;
    SIZE MinOutputSize;
    SIZE MaxOutputSize;
    int OutputGranularityX;
    int OutputGranularityY;
    int StretchTapsX;
    int StretchTapsY;
    int ShrinkTapsX;
    int ShrinkTapsY;
    LONGLONG MinFrameInterval;
    LONGLONG MaxFrameInterval;
    LONG MinBitsPerSecond;
    LONG MaxBitsPerSecond;
};

struct AUDIO_STREAM_CONFIG_CAPS {
    GUID guid;
    ULONG MinimumChannels;
    ULONG MaximumChannels;
    ULONG ChannelsGranularity;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG BitsPerSampleGranularity;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
    ULONG SampleFrequencyGranularity;
};

// The formats an output pin of a device can deliver, and the one it delivers.
struct IAMStreamConfig : IUnknown {
    // Takes effect from the next connection; the pin must be stopped. Types the device cannot
    // deliver give VFW_E_INVALIDMEDIATYPE.
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* pmt) PURE;
    // The current format, allocated for the caller to free with DeleteMediaType.
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** ppmt) PURE;
    // pSize receives sizeof(VIDEO_STREAM_CONFIG_CAPS) or sizeof(AUDIO_STREAM_CONFIG_CAPS).
    STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) PURE;
    // S_FALSE past the last; the type is allocated for the caller to free with DeleteMediaType.
    STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) PURE;

protected:
    ~IAMStreamConfig() = default;
};

// A capture pin's buffer wishes, taken when it next connects.
struct IAMBufferNegotiation : IUnknown {
    STDMETHOD(SuggestAllocatorProperties)(const ALLOCATOR_PROPERTIES* pprop) PURE;
    STDMETHOD(GetAllocatorProperties)(ALLOCATOR_PROPERTIES* pprop) PURE;

protected:
    ~IAMBufferNegotiation() = default;
};

struct IAMDroppedFrames : IUnknown {
    STDMETHOD(GetNumDropped)(long* plDropped) PURE;
    STDMETHOD(GetNumNotDropped)(long* plNotDropped) PURE;
    STDMETHOD(GetDroppedInfo)(long lSize, long* plArray, long* plNumCopied) PURE;
    STDMETHOD(GetAverageFrameSize)(long* plAverageSize) PURE;

protected:
    ~IAMDroppedFrames() = default;
};

namespace zt::dshow {

// One format a synthetic camera offers.
struct SyntheticVideoFormat {
    GUID subtype; // MEDIASUBTYPE_RGB24, _YUY2 or _MJPG
    LONG width;   // even, at least 64
    LONG height;  // at least 16
    int framesPerSecond;
};

// One property of IAMVideoProcAmp or IAMCameraControl; it starts at its default, automatic when
// it can be, else manual.
struct SyntheticControl {
    long property; // VideoProcAmpProperty or CameraControlProperty
    long min, max, step, defaultValue;
    long capsFlags; // 1 auto, 2 manual, 3 both
};

// Those of a USB camera: without Hue and ColorEnable, and without Roll and Iris.
std::vector<SyntheticControl> DefaultProcAmpControls();
std::vector<SyntheticControl> DefaultCameraControls();

struct SyntheticCamera {
    std::wstring friendlyName = L"Zentrigo Synthetic Camera";
    // The formats in the order GetStreamCaps lists them; the first is the one delivered at first.
    std::vector<SyntheticVideoFormat> formats;
    bool previewPin = true;    // a second output pin of the preview category
    bool streamConfig = true;  // IAMStreamConfig on the output pins
    bool propertyPages = true; // ISpecifyPropertyPages on the filter (one settings page)
    bool droppedFrames = true; // IAMDroppedFrames on the capture pin
    bool propertyBag = true;   // false: BindToStorage fails, as for a device that cannot be read

    // IAMVfwCaptureDialogs on the filter when not 0: the VfwCaptureDialog_* values it has. Each is
    // modal and asks the responder (kind "Dialog", captions "Video Format", "Video Source", "Video
    // Display"). The Format dialog offers one choice per format, id kVfwFormatChoice + index; the
    // chosen format is applied as IAMStreamConfig::SetFormat would and kept by the device for its
    // later openings. Any other answer keeps the format.
    int vfwDialogs = 0;
    // IAMVideoProcAmp and IAMCameraControl on the filter when not empty.
    std::vector<SyntheticControl> procAmp = DefaultProcAmpControls();
    std::vector<SyntheticControl> cameraControl = DefaultCameraControls();
    // IAMAnalogVideoDecoder on the filter when not 0: a mask of AnalogVideoStandard values, and
    // the standard the decoder starts with.
    long tvFormats = 0;
    long tvFormat = AnalogVideo_None;
    bool closedCaptions = false; // an output pin of PIN_CATEGORY_CC, two bytes of Line 21 a frame
    // IAMVideoCompression::GetInfo of the capture pin; the pin has the interface when either is set.
    std::wstring compressionVersion{};
    std::wstring compressionDescription{};
    // Analog filters upstream of an analog video input pin (PIN_CATEGORY_ANALOGVIDEOIN) that
    // the capture graph builder adds and connects: 0, 1 or 2 crossbars, the second feeding the
    // first's composite input, and a TV tuner feeding the most upstream crossbar's tuner input
    // (ignored without a crossbar). A camera with a crossbar paints the physical type of the
    // routed input as a band under the frame number (see ReadSyntheticInputType).
    int crossbars = 0;
    bool tvTuner = false;
    // The V4L2 device file whose frames the camera delivers; empty for a drawn camera.
    std::string devicePath{};
};

// The id of the Format dialog's first format choice.
constexpr int kVfwFormatChoice = 100;

struct SyntheticMicrophone {
    std::wstring friendlyName = L"Zentrigo Synthetic Microphone";
    DWORD samplesPerSecond = 44100;
    WORD channels = 1;
    WORD bitsPerSample = 16; // 8 or 16
    int toneHz = 440;
    DWORD bufferMs = 100; // the span of each sample delivered
    bool streamConfig = true;
    bool bufferNegotiation = true;
    // A TV audio filter (IAMTVAudio) upstream of an analog audio input pin, added and connected
    // by the capture graph builder.
    bool tvAudio = false;
    // The ALSA capture device (a PCM name) whose sound the microphone delivers; empty for the tone.
    std::string alsaDevice{};
};

struct SyntheticDevices {
    std::vector<SyntheticCamera> cameras;
    std::vector<SyntheticMicrophone> microphones;
};

// The formats a camera offers unless told otherwise: RGB24, YUY2 and MJPG at 320x240 and 640x480,
// at 30 and 15 frames per second, then 160x120 RGB24 at 5.
std::vector<SyntheticVideoFormat> DefaultCameraFormats();
// One camera with the default formats and one microphone.
SyntheticDevices DefaultSyntheticDevices();

// Parses the environment form: entries separated by ';', each "camera:<name>" or "mic:<name>",
// then options after commas. A camera's: "nopreview", "vfw" (all three VfW dialogs), "noprocamp",
// "nocameracontrol", "decoder" (NTSC M, PAL B and SECAM L, starting at NTSC M), "cc",
// "compression" (a version and a description), "crossbar", "crossbar2" (two crossbars), "tuner"
// (needs a crossbar). A microphone's: "tvaudio". "none" gives no devices. Nothing when the text
// is malformed.
std::optional<SyntheticDevices> ParseSyntheticDevices(const std::wstring& text);

// Replaces the devices that enumeration lists (for tests); ResetSyntheticDevices goes back to the
// environment's choice or the default.
void SetSyntheticDevices(SyntheticDevices devices);
void ResetSyntheticDevices();
SyntheticDevices CurrentSyntheticDevices();

// Reports the device filter as removed to the graph it is in (EC_DEVICE_LOST, the filter's
// IUnknown and 0), as a capture device that is unplugged does. VFW_E_NOT_IN_GRAPH outside a graph.
HRESULT SimulateDeviceLoss(IBaseFilter* device);

// Reads the frame number a synthetic camera wrote into a frame of the given type (RGB24 and YUY2
// as delivered, MJPG decoded); -1 when the frame cannot be read.
std::int64_t ReadSyntheticFrameNumber(const AM_MEDIA_TYPE& type, const BYTE* data, long length);
// Reads the physical type of the routed input from a frame of a camera with a crossbar:
// PhysConn_Video_Tuner, _Composite or _SVideo, 0 when no input is routed; -1 when the frame cannot
// be read or shows no such band.
long ReadSyntheticInputType(const AM_MEDIA_TYPE& type, const BYTE* data, long length);

} // namespace zt::dshow

// What IKsPropertySet answers for a property set or property it does not have.
constexpr HRESULT E_PROP_SET_UNSUPPORTED = zt_hr(0x80070492);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = zt_hr(0x80070490);
