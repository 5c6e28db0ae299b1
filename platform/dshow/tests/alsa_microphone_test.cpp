// ALSA microphones through a configuration of our own: a PCM whose capture is a tone file
// (ALSA's file plugin over its null device), listed after the synthetic microphone and captured
// through the graph into a Sample Grabber.
#include "device_fixtures.h"
#include "filter_fixtures.h"

#include "testing/tempdir.h"

#include <dshow.h>
#include <dshow/devices.h>
#include <qedit.h>

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numbers>

namespace {

using zt::com::ComPtr;
using zt::dshow_test::CreateFilter;

// Used both for the samples in the tone file and for the format set on the capture pin. The test
// compares sample by sample, so the two must share one rate.
constexpr DWORD kRate = 8000;

// The tone's samples: 440 Hz at 8000 samples a second, 16-bit mono.
std::vector<std::int16_t> Tone(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    // Each sample depends on its index alone, so Tone(3000) equals the first 3000 samples of
    // Tone(kRate), and the final comparison relies on that. Index 0 gives 0, index 1 gives 12000 *
    // sin(0.3456), rounded to 4065.
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            std::int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate)));
    return samples;
}

// Gathers the payload of each sample the grabber passes on, for the test thread to wait on. The
// lock guards bytes because samples may arrive on a streaming thread while WaitFor is looking.
class Bytes final : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown && riid != IID_ISampleGrabberCB) return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    // The object lives on the test's stack, so references are not counted and Release deletes
    // nothing. The test has to detach it from the grabber before it goes out of scope.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::lock_guard hold(lock);
        // Only the actual data length is taken, since a buffer may be larger than what it carries.
        bytes.insert(bytes.end(), data, data + sample->GetActualDataLength());
        changed.notify_all();
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }
    bool WaitFor(std::size_t count) {
        std::unique_lock hold(lock);
        // The condition is tested under the lock before any waiting, so bytes that arrived earlier
        // count at once. False means ten seconds went by without enough of them.
        return changed.wait_for(hold, std::chrono::seconds(10), [&] { return bytes.size() >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<BYTE> bytes;
};

class AlsaMicrophone : public device_test::DeviceGraph {
protected:
    void SetUp() override {
        DeviceGraph::SetUp();
        const auto tone = Tone(kRate);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything opens it. It holds one second, 16000 bytes, more than the 6000 the test
        // compares.
        std::ofstream(dir / "tone.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
        // The infile is what capture reads, in place of the null slave's data. The hint puts the
        // PCM into ALSA's device listing, and its description is the name the test looks for.
        std::ofstream(dir / "asoundrc") << "pcm.zt_tone {\n"
                                           "  type file\n"
                                           "  slave { pcm { type null } }\n"
                                           "  file \"/dev/null\"\n"
                                           "  infile \""
                                        << (dir / "tone.raw").string()
                                        << "\"\n"
                                           "  format \"raw\"\n"
                                           "  hint { show on description \"Bench Tone\" }\n"
                                           "}\n";
        const char* old = std::getenv("ALSA_CONFIG_PATH");
        // Copied at once, because setenv may invalidate the pointer getenv returned.
        if (old) saved = old;
        setenv("ALSA_CONFIG_PATH", (dir / "asoundrc").c_str(), 1);
        zt::dshow::SyntheticDevices one;
        // One microphone with default settings, which puts the ALSA one at index 1.
        one.microphones.emplace_back();
        zt::dshow::SetSyntheticDevices(one);
    }
    void TearDown() override {
        // Empty means there was no earlier value to put back.
        if (saved.empty())
            unsetenv("ALSA_CONFIG_PATH");
        else
            setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
        DeviceGraph::TearDown();
    }

    zt::testing::TempDir dir;
    std::string saved;
};

TEST_F(AlsaMicrophone, IsListedAndCapturesTheToneAsItsSamples) {
    // Listed after the synthetic microphone, by its description.
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                               devEnum.PutVoid()),
              S_OK);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_AudioInputDeviceCategory, monikers.Put(), 0), S_OK);
    std::vector<std::wstring> names;
    for (ComPtr<IMoniker> m; monikers->Next(1, m.Put(), nullptr) == S_OK;) {
        ComPtr<IPropertyBag> bag;
        ASSERT_EQ(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
        VARIANT name;
        VariantInit(&name);
        ASSERT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
        names.emplace_back(name.bstrVal);
        // Frees the string, which names has already copied.
        VariantClear(&name);
    }
    // The whole list is compared, so a further microphone, such as one of the machine's own, would
    // fail the test too.
    ASSERT_EQ(names, (std::vector<std::wstring>{L"Zentrigo Synthetic Microphone", L"Bench Tone"}));

    // Index 1 is the second entry of the list just checked.
    ComPtr<IBaseFilter> mic = device_test::Device(CLSID_AudioInputDeviceCategory, 1);
    ASSERT_TRUE(mic);
    ASSERT_EQ(graph->AddFilter(mic.Get(), L"Mic"), S_OK);
    ComPtr<IPin> out = device_test::NthPin(mic.Get(), PINDIR_OUTPUT, 0);
    // 8000 Hz mono 16-bit through IAMStreamConfig, three buffers through IAMBufferNegotiation.
    ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(out.As(IID_IAMStreamConfig, &config), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(config->GetFormat(&mt), S_OK);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt->pbFormat);
    // The dependent fields must agree with these: one channel of 16 bits makes a 2-byte block, and
    // 8000 blocks a second make 16000 bytes.
    wf->nSamplesPerSec = kRate;
    wf->nChannels = 1;
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = 2;
    wf->nAvgBytesPerSec = kRate * 2;
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    // GetFormat allocated the type for the caller, and SetFormat leaves it the caller's to free.
    DeleteMediaType(mt);
    ComPtr<IAMBufferNegotiation> negotiation;
    ASSERT_EQ(out.As(IID_IAMBufferNegotiation, &negotiation), S_OK);
    // A negative field states no preference, so only the buffer count is asked for. It has to be
    // suggested before RenderStream connects the pin, as that is when the allocator is agreed.
    const ALLOCATOR_PROPERTIES wish{3, -1, -1, -1};
    ASSERT_EQ(negotiation->SuggestAllocatorProperties(&wish), S_OK);

    ComPtr<IBaseFilter> grabberFilter = CreateFilter(CLSID_SampleGrabber);
    ComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(grabberFilter.As(IID_ISampleGrabber, &grabber), S_OK);
    AM_MEDIA_TYPE audio{};
    // The subtype and format stay zero, which lets the grabber accept any audio.
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(grabber->SetMediaType(&audio), S_OK);
    ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Grabber"), S_OK);
    ComPtr<IBaseFilter> null = CreateFilter(CLSID_NullRenderer);
    ASSERT_EQ(graph->AddFilter(null.Get(), L"Null"), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic.Get(), grabberFilter.Get(),
                                    null.Get()),
              S_OK);
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(negotiation->GetAllocatorProperties(&actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 3);

    Bytes captured;
    // 0 selects SampleCB. It is set before Run so that the very first sample is seen, as the
    // comparison starts at the tone's first sample.
    ASSERT_EQ(grabber->SetCallback(&captured, 0), S_OK);
    ComPtr<IMediaControl> control;
    ASSERT_EQ(graph.As(IID_IMediaControl, &control), S_OK);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // 6000 bytes, 0.375 s of sound. The result is kept and asserted only after the graph has
    // stopped and the callback is detached, so a timeout leaves neither running.
    const bool enough = captured.WaitFor(3000 * 2);
    ASSERT_EQ(control->Stop(), S_OK);
    grabber->SetCallback(nullptr, 0);
    ASSERT_TRUE(enough);

    // The samples as the tone file holds them, from its first.
    const auto tone = Tone(3000);
    std::vector<std::int16_t> got(3000);
    // At least 6000 bytes are there, since enough was true, and whatever came after them is
    // ignored. No lock is taken because the graph has stopped.
    std::memcpy(got.data(), captured.bytes.data(), got.size() * 2);
    EXPECT_EQ(got, tone);
}

} // namespace
