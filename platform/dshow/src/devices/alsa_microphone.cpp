// The ALSA microphone backend: the capture PCMs ALSA lists, and reading interleaved PCM from
// one. The only file that speaks ALSA.
#include "device_internal.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zt::dshow {

namespace {

std::wstring Widen(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

class AlsaCapture final : public AudioDevice {
public:
    AlsaCapture(snd_pcm_t* pcm, long frameBytes) : m_pcm(pcm), m_frameBytes(frameBytes) {}
    ~AlsaCapture() override { snd_pcm_close(m_pcm); }

    HRESULT Read(BYTE* out, long bytes) override {
        snd_pcm_uframes_t left = snd_pcm_uframes_t(bytes / m_frameBytes);
        while (left > 0) {
            const snd_pcm_sframes_t got = snd_pcm_readi(m_pcm, out, left);
            if (got == -ENODEV || got == -EBADFD) return kDeviceLost;
            if (got < 0) {
                // An overrun (or a suspend) loses what was missed and goes on.
                if (snd_pcm_recover(m_pcm, int(got), 1) < 0) return E_FAIL;
                continue;
            }
            if (got == 0) return E_FAIL; // an input with nothing more to give
            out += got * m_frameBytes;
            left -= snd_pcm_uframes_t(got);
        }
        return S_OK;
    }

private:
    snd_pcm_t* m_pcm;
    const long m_frameBytes;
};

bool RealDevicesHidden() {
    const char* none = std::getenv("ZT_NO_REAL_DEVICES");
    return none && *none && std::string(none) != "0";
}

} // namespace

std::vector<SyntheticMicrophone> AlsaMicrophones() {
    std::vector<SyntheticMicrophone> mics;
    // Tests see the PCMs of their own configuration only.
    if (RealDevicesHidden() && !std::getenv("ALSA_CONFIG_PATH")) return mics;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return mics;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* io = snd_device_name_get_hint(*h, "IOID");
        const std::string n = name ? name : "";
        // One entry per card (its default input), and the PCMs a configuration names itself.
        const bool input = !io || std::strcmp(io, "Input") == 0;
        const bool wanted =
            n.rfind("sysdefault:", 0) == 0 || (n.find(':') == std::string::npos && n != "null" &&
                                               n != "default" && n != "pulse" && n != "pipewire");
        if (!n.empty() && input && wanted) {
            SyntheticMicrophone mic;
            std::string label = desc ? desc : n;
            if (const auto eol = label.find('\n'); eol != std::string::npos) label.resize(eol);
            mic.friendlyName = Widen(label);
            mic.alsaDevice = n;
            mics.push_back(std::move(mic));
        }
        std::free(name);
        std::free(desc);
        std::free(io);
    }
    snd_device_name_free_hint(hints);
    return mics;
}

std::unique_ptr<AudioDevice> OpenAlsaCapture(const std::string& name, DWORD rate, WORD channels, WORD bits,
                                             HRESULT* hr) {
    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, 0);
    if (opened < 0) {
        *hr = opened == -ENODEV || opened == -ENOENT ? kDeviceLost : E_FAIL;
        return nullptr;
    }
    // The device converts (ALSA's plug layer) when it cannot take the format as it is.
    const snd_pcm_format_t format = bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels, rate, 1, 500'000) < 0) {
        snd_pcm_close(pcm);
        *hr = VFW_E_INVALIDMEDIATYPE;
        return nullptr;
    }
    *hr = S_OK;
    return std::make_unique<AlsaCapture>(pcm, long(channels) * bits / 8);
}

} // namespace zt::dshow
