// The sample grabber's interfaces: the grabber filter hands each sample, or a copy of its buffer,
// to a callback on the streaming thread.
#pragma once

#include "dshow.h"

DEFINE_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
DEFINE_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);

struct ISampleGrabberCB : IUnknown {
    // Called with the sample itself (method 0 of SetCallback).
    STDMETHOD(SampleCB)(double SampleTime, IMediaSample* pSample) PURE;
    // Called with a copy of the sample's bytes (method 1).
    STDMETHOD(BufferCB)(double SampleTime, BYTE* pBuffer, LONG BufferLen) PURE;

protected:
    ~ISampleGrabberCB() = default;
};

struct ISampleGrabber : IUnknown {
    STDMETHOD(SetOneShot)(BOOL OneShot) PURE;
    // GUID_NULL fields of the type match anything.
    STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* pType) PURE;
    STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* pType) PURE;
    STDMETHOD(SetBufferSamples)(BOOL BufferThem) PURE;
    STDMETHOD(GetCurrentBuffer)(LONG* pBufferSize, LONG* pBuffer) PURE;
    STDMETHOD(GetCurrentSample)(IMediaSample** ppSample) PURE;
    STDMETHOD(SetCallback)(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) PURE;

protected:
    ~ISampleGrabber() = default;
};
