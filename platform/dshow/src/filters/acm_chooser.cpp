// The audio format chooser and its metric.
#include "msacm.h"

#include <user/responder.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Lets the user pick one of a fixed set of PCM formats and writes the choice back as a wave format
// with its texts. acmFormatChooseW checks the request, takes the list from Formats, labels it with
// Describe and puts it to the user through zt::user::Ask. A position in that list ties the
// preselected entry, the answer numbers and the result together. acmMetrics tells callers how
// large a format buffer to provide.
struct PcmFormat {
    DWORD rate;
    WORD bits;
    WORD channels;
};

// Gives 7 x 2 x 2 = 28 entries, with channels changing fastest: index 0 is 8000 Hz, 8 bit, mono
// and index 27 is 48000 Hz, 16 bit, stereo.
std::vector<PcmFormat> Formats() {
    std::vector<PcmFormat> list;
    for (DWORD rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u})
        for (WORD bits : {WORD(8), WORD(16)})
            for (WORD channels : {WORD(1), WORD(2)})
                list.push_back({rate, bits, channels});
    return list;
}

std::wstring Describe(const PcmFormat& f) {
    wchar_t text[64];
    // The remainder is padded to three digits, so 11025 reads "11.025 kHz" and not "11.25 kHz".
    swprintf(text, std::size(text), L"%u.%03u kHz, %u Bit, %ls", f.rate / 1000, f.rate % 1000,
             unsigned(f.bits), f.channels == 1 ? L"Mono" : L"Stereo");
    return text;
}

// N comes from the array itself. Longer text is cut to N - 1 characters, so the terminator always
// fits.
template <size_t N> void PutUtf16(char16_t (&out)[N], const std::wstring& text) {
    size_t i = 0;
    for (; i + 1 < N && i < text.size(); ++i)
        out[i] = static_cast<char16_t>(text[i]); // the texts here are ASCII
    out[i] = u'\0';
}

} // namespace

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
    if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return MMSYSERR_NOTSUPPORTED;
    // The size is the same for all drivers, so no handle is accepted.
    if (object) return MMSYSERR_INVALHANDLE;
    if (!value) return MMSYSERR_INVALPARAM;
    *static_cast<DWORD*>(value) = sizeof(WAVEFORMATEX);
    return MMSYSERR_NOERROR;
}

MMRESULT acmFormatChooseW(LPACMFORMATCHOOSEW c) {
    // 16 bytes is a PCM format without the trailing cbSize field, the smallest buffer accepted.
    if (!c || c->cbStruct < sizeof(ACMFORMATCHOOSEW) || !c->pwfx || c->cbwfx < 16) return MMSYSERR_INVALPARAM;
    const DWORD styles = ACMFORMATCHOOSE_STYLEF_SHOWHELP | ACMFORMATCHOOSE_STYLEF_ENABLEHOOK |
                         ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE | ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE |
                         ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT | ACMFORMATCHOOSE_STYLEF_CONTEXTHELP;
    const DWORD enums = ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT | ACM_FORMATENUMF_OUTPUT;
    if ((c->fdwStyle & ~styles) || (c->fdwEnum & ~enums)) return MMSYSERR_INVALFLAG;
    // These flags are known but not offered, hence a different error than for unknown bits above.
    if (c->fdwStyle & (ACMFORMATCHOOSE_STYLEF_ENABLEHOOK | ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATE |
                       ACMFORMATCHOOSE_STYLEF_ENABLETEMPLATEHANDLE))
        return MMSYSERR_NOTSUPPORTED;

    const std::vector<PcmFormat> formats = Formats();
    // Stays -1 if nothing is to be preselected or the caller's format is not in the list; the
    // first entry is then the default answer.
    int current = -1;
    if (c->fdwStyle & ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT) {
        const WAVEFORMATEX& w = *c->pwfx;
        for (size_t i = 0; i < formats.size(); ++i)
            if (w.wFormatTag == WAVE_FORMAT_PCM && w.nSamplesPerSec == formats[i].rate &&
                w.wBitsPerSample == formats[i].bits && w.nChannels == formats[i].channels)
                current = static_cast<int>(i);
    }

    zt::user::Question q;
    q.kind = L"AudioFormat";
    q.owner = c->hwndOwner;
    q.caption = c->pszTitle ? c->pszTitle : L"Sound Selection";
    q.text = current >= 0 ? Describe(formats[size_t(current)]) : L"";
    for (size_t i = 0; i < formats.size(); ++i)
        q.choices.push_back({ACMFORMATCHOOSE_FIRST_CHOICE + static_cast<int>(i), Describe(formats[i]), true,
                             static_cast<int>(i) == current});
    q.choices.push_back({IDCANCEL, L"Cancel"});
    q.defaultAnswer = ACMFORMATCHOOSE_FIRST_CHOICE + (current >= 0 ? current : 0);
    q.cancelAnswer = IDCANCEL;
    // Undoes the offset given to the choices above, which turns the answer back into a list index.
    const int answer = zt::user::Ask(q).result - ACMFORMATCHOOSE_FIRST_CHOICE;
    // Any answer outside the list counts as cancelled, and the caller's structure is left
    // unchanged.
    if (answer < 0 || answer >= static_cast<int>(formats.size())) return ACMERR_CANCELED;

    const PcmFormat& f = formats[size_t(answer)];
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = f.channels;
    w.nSamplesPerSec = f.rate;
    // Bytes per sample frame: 16 bit stereo gives 2 * 16 / 8 = 4, and at 44100 Hz that makes
    // 176400 bytes per second.
    w.nBlockAlign = static_cast<WORD>(f.channels * f.bits / 8);
    w.nAvgBytesPerSec = f.rate * w.nBlockAlign;
    w.wBitsPerSample = f.bits;
    w.cbSize = 0;
    // A buffer too small for the full structure gets the first 16 bytes, which leaves out only
    // cbSize.
    std::memcpy(c->pwfx, &w, c->cbwfx >= sizeof w ? sizeof w : 16);
    PutUtf16(c->szFormatTag, L"PCM");
    PutUtf16(c->szFormat, Describe(f));
    if (c->pszName && c->cchName > 0) c->pszName[0] = L'\0';
    return MMSYSERR_NOERROR;
}
