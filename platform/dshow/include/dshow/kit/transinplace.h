// A transform that works on the sample it receives and passes that same sample on.
//
// The output type is the input type. Upstream, the filter and downstream share one allocator
// where they can; when they cannot (the downstream pin refuses the upstream allocator, or the
// upstream buffers are read-only and the filter modifies data), each sample is copied into an
// output buffer first and the copy is transformed and delivered.
#pragma once

#include "dshow/kit/transform.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
public:
    CTransInPlaceInputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter; // the owner
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
public:
    CTransInPlaceOutputPin(LPCWSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    // Offers the upstream allocator downstream first.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;

protected:
    CTransInPlaceFilter* m_pTIPFilter; // the owner
};

class CTransInPlaceFilter : public CTransformFilter {
public:
    CTransInPlaceFilter(LPCWSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr,
                        bool bModifiesData = true);

    CBasePin* GetPin(int n) override;

    // Works on the sample in place; S_FALSE drops it.
    virtual HRESULT Transform(IMediaSample* pSample) = 0;

    // The output mirrors the input: these need no override.
    HRESULT GetMediaType(int, CMediaType*) override { return E_UNEXPECTED; }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    // When buffers are copied: as many and as large as the upstream allocator's.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT CompleteConnect(PIN_DIRECTION dir, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;

    CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
    CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }
    bool ModifiesData() const { return m_bModifiesData; }

protected:
    // An output buffer with a copy of the sample's data and properties; null on failure.
    IMediaSample* Copy(IMediaSample* pSource);
    // Whether Receive copies: separate allocators, or read-only buffers that would be modified.
    bool MustCopy();

    const bool m_bModifiesData;

private:
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
};
