// ALSA microphones through a configuration of our own: a PCM whose capture is a tone file
// (ALSA's file plugin over its null device), listed after the synthetic microphone and captured
// through the graph into a Sample Grabber.
#include "device_fixtures.h"

#include "testing/tempdir.h"

#include <dshow.h>
#include <dshow/devices.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

namespace alsa_microphone_test {
namespace {

using zt::com::ComPtr;

constexpr DWORD kRate = 8000;

// The tone's samples: 440 Hz at 8000 samples a second, 16-bit mono.
std::vector<std::int16_t> Tone(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] =
            std::int16_t(std::lround(12000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kRate)));
    return samples;
}

class AlsaMicrophone : public device_test::GrabberGraph {
protected:
    void SetUp() override {
        GrabberGraph::SetUp();
        const auto tone = Tone(kRate);
        std::ofstream(dir / "tone.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size() * 2));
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
        if (old) saved = old;
        setenv("ALSA_CONFIG_PATH", (dir / "asoundrc").c_str(), 1);
        zt::dshow::SyntheticDevices one;
        one.microphones.emplace_back();
        zt::dshow::SetSyntheticDevices(one);
    }
    void TearDown() override {
        if (saved.empty())
            unsetenv("ALSA_CONFIG_PATH");
        else
            setenv("ALSA_CONFIG_PATH", saved.c_str(), 1);
        GrabberGraph::TearDown();
    }

    zt::testing::TempDir dir;
    std::string saved;
};

TEST_F(AlsaMicrophone, IsListedAndCapturesTheToneAsItsSamples) {
    // Listed after the synthetic microphone, by its description.
    ASSERT_EQ(device_test::DeviceNames(CLSID_AudioInputDeviceCategory),
              (std::vector<std::wstring>{L"Zentrigo Synthetic Microphone", L"Bench Tone"}));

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
    wf->nSamplesPerSec = kRate;
    wf->nChannels = 1;
    wf->wBitsPerSample = 16;
    wf->nBlockAlign = 2;
    wf->nAvgBytesPerSec = kRate * 2;
    ASSERT_EQ(config->SetFormat(mt), S_OK);
    DeleteMediaType(mt);
    ComPtr<IAMBufferNegotiation> negotiation;
    ASSERT_EQ(out.As(IID_IAMBufferNegotiation, &negotiation), S_OK);
    const ALLOCATOR_PROPERTIES wish{3, -1, -1, -1};
    ASSERT_EQ(negotiation->SuggestAllocatorProperties(&wish), S_OK);

    ASSERT_NO_FATAL_FAILURE(RunIntoGrabber(mic.Get(), MEDIATYPE_Audio, true));
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(negotiation->GetAllocatorProperties(&actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 3);
    const bool enough = samples.WaitForBytes(3000 * 2);
    ASSERT_EQ(control->Stop(), S_OK);
    ASSERT_TRUE(enough);

    // The samples as the tone file holds them, from its first.
    const auto tone = Tone(3000);
    const std::vector<BYTE> bytes = samples.Bytes();
    std::vector<std::int16_t> got(3000);
    std::memcpy(got.data(), bytes.data(), got.size() * 2);
    EXPECT_EQ(got, tone);
}

} // namespace
} // namespace alsa_microphone_test
