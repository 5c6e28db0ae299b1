// The interfaces of capture devices and of the analog filters upstream of them: VfW capture
// dialogs, video processing and camera controls, the analog video decoder, crossbars, TV tuners,
// TV audio and a capture pin's compression information, with their constants.
// Thread rules are per implementation (the synthetic devices are thread-safe).
#pragma once

#include "com/guid.h"
#include "com/unknown.h"
#include "dshow/graph.h"
#include "dshow/types.h"

// Declares the binary contracts for driving capture devices and analog filters. A caller passes an
// IID to QueryInterface, uses the methods and calls Release; the protected destructors keep it
// from deleting through these pointers. Calls go by virtual table slot, so method order and
// signatures must stay fixed for separately built code. Many methods take enum values as plain
// long or int, so the compiler cannot catch a constant from the wrong enum.
DEFINE_GUID(IID_IAMVfwCaptureDialogs, 0xD8D715A0, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61,
            0xC5);
DEFINE_GUID(IID_IAMVideoProcAmp, 0xC6E13360, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
DEFINE_GUID(IID_IAMCameraControl, 0xC6E13370, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
DEFINE_GUID(IID_IAMAnalogVideoDecoder, 0xC6E13350, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89,
            0x56);
DEFINE_GUID(IID_IAMCrossbar, 0xC6E13380, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56);
DEFINE_GUID(IID_IAMTuner, 0x211A8761, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
DEFINE_GUID(IID_IAMTVTuner, 0x211A8766, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83, 0x39);
DEFINE_GUID(IID_IAMTunerNotification, 0x211A8760, 0x03AC, 0x11D1, 0x8D, 0x13, 0x00, 0xAA, 0x00, 0xBD, 0x83,
            0x39);
DEFINE_GUID(IID_IAMTVAudio, 0x83EC1C30, 0x23D1, 0x11D1, 0x99, 0xE6, 0x00, 0xA0, 0xC9, 0x56, 0x02, 0x66);
DEFINE_GUID(IID_IAMVideoCompression, 0xC6E13343, 0x30AC, 0x11D0, 0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89,
            0x56);

// The values are single bits, so a set of dialogs fits in one int: Format and Display are 1 | 4 =
// 5, and all three are 7. The iDialog of a method names just one.
enum VfwCaptureDialogs {
    VfwCaptureDialog_Format = 1,
    VfwCaptureDialog_Source = 2,
    VfwCaptureDialog_Display = 4
};

// S_OK or S_FALSE per dialog; ShowDialog is modal on the calling thread.
struct IAMVfwCaptureDialogs : IUnknown {
    STDMETHOD(HasDialog)(int iDialog) PURE;
    STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
    STDMETHOD(SendDriverMessage)(int iDialog, int uMsg, long dw1, long dw2) PURE;

protected:
    ~IAMVfwCaptureDialogs() = default;
};

DEFINE_GUID(IID_IAMVfwCompressDialogs, 0xD8D715A3, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61,
            0xC5);

enum VfwCompressDialogs {
    VfwCompressDialog_Config = 1,
    VfwCompressDialog_About = 2,
    VfwCompressDialog_QueryConfig = 4,
    VfwCompressDialog_QueryAbout = 8
};

// A video compressor's own dialogs: the Query values answer S_OK when the dialog exists;
// ShowDialog is modal on the calling thread. The state is the compressor's settings as bytes.
struct IAMVfwCompressDialogs : IUnknown {
    STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) PURE;
    STDMETHOD(GetState)(LPVOID pState, int* pcbState) PURE;
    STDMETHOD(SetState)(LPVOID pState, int cbState) PURE;
    STDMETHOD(SendDriverMessage)(int uMsg, LONG dw1, LONG dw2) PURE;

protected:
    ~IAMVfwCompressDialogs() = default;
};

enum VideoProcAmpProperty {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
};
// In the capabilities from GetRange the bits combine, 1 | 2 = 3 for a property that can be
// automatic or manual; Set names the one wanted.
enum VideoProcAmpFlags { VideoProcAmp_Flags_Auto = 1, VideoProcAmp_Flags_Manual = 2 };

// These ids start at 0 just as VideoProcAmpProperty does, so 0 is Pan here and Brightness there;
// an id has a meaning only together with the interface it is passed to.
enum CameraControlProperty {
    CameraControl_Pan = 0,
    CameraControl_Tilt = 1,
    CameraControl_Roll = 2,
    CameraControl_Zoom = 3,
    CameraControl_Exposure = 4,
    CameraControl_Iris = 5,
    CameraControl_Focus = 6,
};
enum CameraControlFlags { CameraControl_Flags_Auto = 1, CameraControl_Flags_Manual = 2 };

// A property the device lacks answers E_PROP_ID_UNSUPPORTED; a value outside the range, off its
// step, or flags the property cannot take answer E_INVALIDARG.
struct IAMVideoProcAmp : IUnknown {
    // Read the range before calling Set: with a minimum of 0, a maximum of 10 and a step of 5, the
    // values 0, 5 and 10 are valid and 7 is refused.
    STDMETHOD(GetRange)
    (long Property, long* pMin, long* pMax, long* pSteppingDelta, long* pDefault, long* pCapsFlags) PURE;
    STDMETHOD(Set)(long Property, long lValue, long Flags) PURE;
    STDMETHOD(Get)(long Property, long* lValue, long* Flags) PURE;

protected:
    ~IAMVideoProcAmp() = default;
};

struct IAMCameraControl : IUnknown {
    STDMETHOD(GetRange)
    (long Property, long* pMin, long* pMax, long* pSteppingDelta, long* pDefault, long* pCapsFlags) PURE;
    STDMETHOD(Set)(long Property, long lValue, long Flags) PURE;
    STDMETHOD(Get)(long Property, long* lValue, long* Flags) PURE;

protected:
    ~IAMCameraControl() = default;
};

// Each standard has its own bit so that several fit in one long: NTSC_M, PAL_B and SECAM_L are 0x1
// | 0x10 | 0x40000 = 0x40011. None is 0, so a bit test cannot find it; compare for equality
// instead.
enum AnalogVideoStandard {
    AnalogVideo_None = 0,
    AnalogVideo_NTSC_M = 0x1,
    AnalogVideo_NTSC_M_J = 0x2,
    AnalogVideo_NTSC_433 = 0x4,
    AnalogVideo_PAL_B = 0x10,
    AnalogVideo_PAL_D = 0x20,
    AnalogVideo_PAL_G = 0x40,
    AnalogVideo_PAL_H = 0x80,
    AnalogVideo_PAL_I = 0x100,
    AnalogVideo_PAL_M = 0x200,
    AnalogVideo_PAL_N = 0x400,
    AnalogVideo_PAL_60 = 0x800,
    AnalogVideo_SECAM_B = 0x1000,
    AnalogVideo_SECAM_D = 0x2000,
    AnalogVideo_SECAM_G = 0x4000,
    AnalogVideo_SECAM_H = 0x8000,
    AnalogVideo_SECAM_K = 0x10000,
    AnalogVideo_SECAM_K1 = 0x20000,
    AnalogVideo_SECAM_L = 0x40000,
    AnalogVideo_SECAM_L1 = 0x80000,
    AnalogVideo_PAL_N_COMBO = 0x100000,
};

// get_AvailableTVFormats answers a mask of AnalogVideoStandard values; put_TVFormat takes one of
// them (E_INVALIDARG for any other).
struct IAMAnalogVideoDecoder : IUnknown {
    STDMETHOD(get_AvailableTVFormats)(long* lAnalogVideoStandard) PURE;
    STDMETHOD(put_TVFormat)(long lAnalogVideoStandard) PURE;
    STDMETHOD(get_TVFormat)(long* plAnalogVideoStandard) PURE;
    STDMETHOD(get_HorizontalLocked)(long* plLocked) PURE;
    STDMETHOD(put_VCRHorizontalLocking)(long lVCRHorizontalLocking) PURE;
    STDMETHOD(get_VCRHorizontalLocking)(long* plVCRHorizontalLocking) PURE;
    STDMETHOD(get_NumberOfLines)(long* plNumberOfLines) PURE;
    STDMETHOD(put_OutputEnable)(long lOutputEnable) PURE;
    STDMETHOD(get_OutputEnable)(long* plOutputEnable) PURE;

protected:
    ~IAMAnalogVideoDecoder() = default;
};

// Consecutive numbers, not bits: Tuner | Composite would be 1 | 2 = 3, which is SVideo. Audio
// types start at 0x1000, so comparing with PhysConn_Audio_Tuner tells an audio connector from a
// video one.
enum PhysicalConnectorType {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Video_SCART = 14,
    PhysConn_Video_Black = 15,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AESDigital = 0x1003,
    PhysConn_Audio_SPDIFDigital = 0x1004,
    PhysConn_Audio_SCSI = 0x1005,
    PhysConn_Audio_AUX = 0x1006,
    PhysConn_Audio_1394 = 0x1007,
    PhysConn_Audio_USB = 0x1008,
    PhysConn_Audio_AudioDecoder = 0x1009,
};

// Pins are indexed per direction in the order the filter enumerates them. Video inputs route
// to video outputs and audio to audio; an input of -1 disconnects an output. Indexes out of
// range answer E_INVALIDARG; CanRoute answers S_FALSE for a pair that cannot be routed.
struct IAMCrossbar : IUnknown {
    STDMETHOD(get_PinCounts)(long* OutputPinCount, long* InputPinCount) PURE;
    // The output comes first here, as in Route and get_IsRoutedTo. Both indexes are plain long, so
    // swapped arguments still compile and address another pair.
    STDMETHOD(CanRoute)(long OutputPinIndex, long InputPinIndex) PURE;
    STDMETHOD(Route)(long OutputPinIndex, long InputPinIndex) PURE;
    STDMETHOD(get_IsRoutedTo)(long OutputPinIndex, long* InputPinIndex) PURE;
    // Needs IsInputPin because the directions are numbered separately, so the same index can mean
    // an input or an output. PinIndexRelated gives the pin that belongs with this one, such as the
    // audio pin that goes with a video pin.
    STDMETHOD(get_CrossbarPinInfo)
    (BOOL IsInputPin, long PinIndex, long* PinIndexRelated, long* PhysicalType) PURE;

protected:
    ~IAMCrossbar() = default;
};

enum TunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 };
// Bits, since GetAvailableModes reports several in one long: TV and FM radio are 0x1 | 0x2 = 0x3.
// put_Mode takes a single mode.
enum AMTunerModeType {
    AMTUNER_MODE_DEFAULT = 0,
    AMTUNER_MODE_TV = 0x1,
    AMTUNER_MODE_FM_RADIO = 0x2,
    AMTUNER_MODE_AM_RADIO = 0x4,
    AMTUNER_MODE_DSS = 0x8,
};
enum AMTunerSubChannel { AMTUNER_SUBCHAN_NO_TUNE = -2, AMTUNER_SUBCHAN_DEFAULT = -1 };
// Compare with the named values rather than testing for nonzero: -1, for a tuner that cannot
// measure its signal, would count as true just as 1 does.
enum AMTunerSignalStrength {
    AMTUNER_HASNOSIGNALSTRENGTH = -1,
    AMTUNER_NOSIGNAL = 0,
    AMTUNER_SIGNALPRESENT = 1,
};
enum AMTunerEventType { AMTUNER_EVENT_CHANGED = 0x1 };

// The client implements this interface and the tuner or TV audio filter calls it. OnEvent does not
// say which object raised the event, so a client watching several sources needs one callback
// object for each or has to ask them all.
struct IAMTunerNotification : IUnknown {
    STDMETHOD(OnEvent)(AMTunerEventType Event) PURE;

protected:
    ~IAMTunerNotification() = default;
};

struct IAMTuner : IUnknown {
    STDMETHOD(put_Channel)(long lChannel, long lVideoSubChannel, long lAudioSubChannel) PURE;
    STDMETHOD(get_Channel)(long* plChannel, long* plVideoSubChannel, long* plAudioSubChannel) PURE;
    STDMETHOD(ChannelMinMax)(long* lChannelMin, long* lChannelMax) PURE;
    STDMETHOD(put_CountryCode)(long lCountryCode) PURE;
    STDMETHOD(get_CountryCode)(long* plCountryCode) PURE;
    STDMETHOD(put_TuningSpace)(long lTuningSpace) PURE;
    STDMETHOD(get_TuningSpace)(long* plTuningSpace) PURE;
    STDMETHOD(Logon)(HANDLE hCurrentUser) PURE;
    STDMETHOD(Logout)() PURE;
    STDMETHOD(SignalPresent)(long* plSignalStrength) PURE;
    STDMETHOD(put_Mode)(AMTunerModeType lMode) PURE;
    STDMETHOD(get_Mode)(AMTunerModeType* plMode) PURE;
    STDMETHOD(GetAvailableModes)(long* plModes) PURE;
    // lEvents is a mask of AMTunerEventType values. Keep the pointer:
    // UnRegisterNotificationCallBack takes nothing else to find the registration by.
    STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, long lEvents) PURE;
    STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) PURE;

protected:
    ~IAMTuner() = default;
};

// Extends IAMTuner, so its slots follow those of the base, and a method added to IAMTuner would
// shift them all. The standard can only be read here; there is no put_TVFormat as in
// IAMAnalogVideoDecoder.
struct IAMTVTuner : IAMTuner {
    STDMETHOD(get_AvailableTVFormats)(long* lAnalogVideoStandard) PURE;
    STDMETHOD(get_TVFormat)(long* plAnalogVideoStandard) PURE;
    STDMETHOD(AutoTune)(long lChannel, long* plFoundSignal) PURE;
    // Comes after AutoTune, which searches for the channel's signal; this call keeps the tuning
    // that was found.
    STDMETHOD(StoreAutoTune)() PURE;
    STDMETHOD(get_NumInputConnections)(long* plNumInputConnections) PURE;
    STDMETHOD(put_InputType)(long lIndex, TunerInputType InputType) PURE;
    STDMETHOD(get_InputType)(long lIndex, TunerInputType* pInputType) PURE;
    STDMETHOD(put_ConnectInput)(long lIndex) PURE;
    STDMETHOD(get_ConnectInput)(long* plIndex) PURE;
    STDMETHOD(get_VideoFrequency)(long* lFreq) PURE;
    STDMETHOD(get_AudioFrequency)(long* lFreq) PURE;

protected:
    ~IAMTVTuner() = default;
};

// Bits in two groups, mono or stereo and the language, which combine in one long: stereo in
// language A is 0x2 | 0x10 = 0x12.
enum TVAudioMode {
    AMTVAUDIO_MODE_MONO = 0x1,
    AMTVAUDIO_MODE_STEREO = 0x2,
    AMTVAUDIO_MODE_LANG_A = 0x10,
    AMTVAUDIO_MODE_LANG_B = 0x20,
    AMTVAUDIO_MODE_LANG_C = 0x40,
};
enum AMTVAudioEventType { AMTVAUDIO_EVENT_CHANGED = 0x1 };

struct IAMTVAudio : IUnknown {
    // Tells what the hardware can do at all, while GetAvailableTVAudioModes tells what the current
    // signal offers, so consult that one before put_TVAudioMode.
    STDMETHOD(GetHardwareSupportedTVAudioModes)(long* plModes) PURE;
    STDMETHOD(GetAvailableTVAudioModes)(long* plModes) PURE;
    STDMETHOD(get_TVAudioMode)(long* plMode) PURE;
    STDMETHOD(put_TVAudioMode)(long lMode) PURE;
    STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, long lEvents) PURE;
    STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) PURE;

protected:
    ~IAMTVAudio() = default;
};

// Bits for the pCapabilities of GetInfo; test the matching one before using a setter. For example
// 0x5 is 0x1 | 0x4: quality and key frame rate can be set, the window size cannot.
enum CompressionCaps {
    CompressionCaps_CanQuality = 0x1,
    CompressionCaps_CanCrunch = 0x2,
    CompressionCaps_CanKeyFrame = 0x4,
    CompressionCaps_CanBFrame = 0x8,
    CompressionCaps_CanWindow = 0x10,
};

// GetInfo: the version and description texts go into the caller's buffers (sizes in bytes, the
// terminator included; a null buffer asks only for the size); any pointer may be null.
struct IAMVideoCompression : IUnknown {
    STDMETHOD(put_KeyFrameRate)(long KeyFrameRate) PURE;
    STDMETHOD(get_KeyFrameRate)(long* pKeyFrameRate) PURE;
    STDMETHOD(put_PFramesPerKeyFrame)(long PFramesPerKeyFrame) PURE;
    STDMETHOD(get_PFramesPerKeyFrame)(long* pPFramesPerKeyFrame) PURE;
    STDMETHOD(put_Quality)(double Quality) PURE;
    STDMETHOD(get_Quality)(double* pQuality) PURE;
    STDMETHOD(put_WindowSize)(DWORDLONG WindowSize) PURE;
    STDMETHOD(get_WindowSize)(DWORDLONG* pWindowSize) PURE;
    // The sizes are not character counts: the version text 1.0 takes four characters with its
    // terminator, so 4 * sizeof(WCHAR) bytes. Call once with null texts to learn the sizes,
    // allocate, then call again.
    STDMETHOD(GetInfo)
    (LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
     long* pDefaultKeyFrameRate, long* pDefaultPFramesPerKey, double* pDefaultQuality,
     long* pCapabilities) PURE;
    // This and OverrideFrameSize single out one frame by its number, while the put_ methods above
    // set values for the stream as a whole.
    STDMETHOD(OverrideKeyFrame)(long FrameNumber) PURE;
    STDMETHOD(OverrideFrameSize)(long FrameNumber, long Size) PURE;

protected:
    ~IAMVideoCompression() = default;
};
