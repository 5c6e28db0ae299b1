// The audio format chooser (the packed structure, answered and cancelled) and the video
// compressor's configuration dialog, both answered through the responder.
#include "device_fixtures.h"

#include "dshow/device_controls.h"

#include <msacm.h>
#include <testing/ui.h>

#include <cstddef>
#include <cstring>

namespace format_dialogs_test {
namespace {

using device_test::ComPtr;

// The structure is packed without padding, and callers depend on these offsets. After the 4-byte
// cbwfx at 24, pszTitle sits at 28, where natural alignment would move it to 32.
TEST(AcmFormatChooser, StructureIsPackedAsDesigned) {
    struct Field {
        size_t offset, expected;
    };
    const Field fields[] = {
        {offsetof(ACMFORMATCHOOSEW, fdwStyle), 4},
        {offsetof(ACMFORMATCHOOSEW, hwndOwner), 8},
        {offsetof(ACMFORMATCHOOSEW, pwfx), 16},
        {offsetof(ACMFORMATCHOOSEW, cbwfx), 24},
        {offsetof(ACMFORMATCHOOSEW, pszTitle), 28},
        {offsetof(ACMFORMATCHOOSEW, szFormatTag), 36},
        {offsetof(ACMFORMATCHOOSEW, szFormat), 132},
        {offsetof(ACMFORMATCHOOSEW, pszName), 388},
        {offsetof(ACMFORMATCHOOSEW, cchName), 396},
        {offsetof(ACMFORMATCHOOSEW, fdwEnum), 400},
        {offsetof(ACMFORMATCHOOSEW, pwfxEnum), 404},
        {offsetof(ACMFORMATCHOOSEW, hInstance), 412},
        {offsetof(ACMFORMATCHOOSEW, pszTemplateName), 420},
        {offsetof(ACMFORMATCHOOSEW, lCustData), 428},
        {offsetof(ACMFORMATCHOOSEW, pfnHook), 436},
    };
    for (const Field& f : fields)
        EXPECT_EQ(f.offset, f.expected);
    // The last pointer starts at 436 and takes 8 bytes, so 444 also shows that no padding follows
    // it.
    EXPECT_EQ(sizeof(ACMFORMATCHOOSEW), 444u);

    DWORD size = 0;
    EXPECT_EQ(acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &size), MMSYSERR_NOERROR);
    // Callers size their format buffer by this metric, so it must cover the largest format the
    // chooser can write.
    EXPECT_EQ(size, sizeof(WAVEFORMATEX));
    EXPECT_EQ(acmMetrics(nullptr, 1, &size), MMSYSERR_NOTSUPPORTED);
}

// Prepares a valid request that starts from 22.05 kHz 16-bit mono. A test then scripts the answer
// or spoils a field.
class AcmChooser : public ::testing::Test {
protected:
    void SetUp() override {
        // Sized before its address goes into c.pwfx; a later resize could leave that pointer
        // dangling.
        block.resize(64);
        current = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        std::memcpy(block.data(), &current, sizeof current);
        c.cbStruct = sizeof c;
        // Makes the format already in the buffer the starting selection, which the first test
        // finds as the default answer.
        c.fdwStyle = ACMFORMATCHOOSE_STYLEF_INITTOWFXSTRUCT;
        c.pwfx = reinterpret_cast<LPWAVEFORMATEX>(block.data());
        c.cbwfx = static_cast<DWORD>(block.size());
        c.fdwEnum = ACM_FORMATENUMF_HARDWARE | ACM_FORMATENUMF_INPUT;
    }
    std::vector<BYTE> block;
    // Kept apart from the buffer, so that a cancelled call can be checked for having changed
    // nothing.
    WAVEFORMATEX current{};
    ACMFORMATCHOOSEW c{};
    zt::testing::ScriptedResponder responder;
};

TEST_F(AcmChooser, AChosenFormatIsWrittenAsDesigned) {
    // The list runs 8 kHz .. 48 kHz, 8 then 16 bits, mono then stereo: 44.1 kHz 16-bit stereo is
    // the 24th entry.
    responder.Answer(L"AudioFormat", ACMFORMATCHOOSE_FIRST_CHOICE + 23);
    // Answers count from zero: 44.1 kHz is the sixth rate and 16-bit stereo the last of its four
    // entries, so 5 * 4 + 3 = 23.
    ASSERT_EQ(acmFormatChooseW(&c), MMSYSERR_NOERROR);
    const BYTE expected[18] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 0, 0};
    // Comparing raw bytes checks the layout of what was written as well as its values.
    EXPECT_EQ(std::memcmp(block.data(), expected, sizeof expected), 0);
    EXPECT_EQ(std::u16string(c.szFormatTag), u"PCM");
    EXPECT_EQ(std::u16string(c.szFormat), u"44.100 kHz, 16 Bit, Stereo");

    const auto asked = responder.Asked();
    ASSERT_EQ(asked.size(), 1u);
    // Seven rates with four entries each make 28 formats, and Cancel is the 29th.
    ASSERT_EQ(asked[0].choices.size(), 29u);               // and Cancel
    EXPECT_EQ(asked[0].text, L"22.050 kHz, 16 Bit, Mono"); // the starting format
    // 22.05 kHz is the fourth rate and 16-bit mono its third entry: 3 * 4 + 2 = 14.
    EXPECT_EQ(asked[0].defaultAnswer, ACMFORMATCHOOSE_FIRST_CHOICE + 14);
    EXPECT_TRUE(asked[0].choices[14].checked);
    EXPECT_EQ(asked[0].cancelAnswer, IDCANCEL);
}

TEST_F(AcmChooser, CancelAndBadRequestsLeaveTheFormat) {
    responder.Answer(L"AudioFormat", IDCANCEL);
    EXPECT_EQ(acmFormatChooseW(&c), ACMERR_CANCELED);
    EXPECT_EQ(std::memcmp(block.data(), &current, sizeof current), 0);

    struct Case {
        // Each function breaks one thing in a valid request, so the result can only come from
        // that. 440 is four bytes short of the structure, and 14 too small for a WAVEFORMATEX.
        void (*spoil)(ACMFORMATCHOOSEW&);
        MMRESULT result;
    } cases[] = {
        {[](ACMFORMATCHOOSEW& x) { x.cbStruct = 440; }, MMSYSERR_INVALPARAM},
        {[](ACMFORMATCHOOSEW& x) { x.pwfx = nullptr; }, MMSYSERR_INVALPARAM},
        {[](ACMFORMATCHOOSEW& x) { x.cbwfx = 14; }, MMSYSERR_INVALPARAM},
        {[](ACMFORMATCHOOSEW& x) { x.fdwStyle |= 0x1000; }, MMSYSERR_INVALFLAG},
        {[](ACMFORMATCHOOSEW& x) { x.fdwEnum |= 0x00010000; }, MMSYSERR_INVALFLAG},
        {[](ACMFORMATCHOOSEW& x) { x.fdwStyle |= ACMFORMATCHOOSE_STYLEF_ENABLEHOOK; }, MMSYSERR_NOTSUPPORTED},
    };
    for (const Case& k : cases) {
        // Works on a copy, so one case's damage does not carry over to the next.
        ACMFORMATCHOOSEW spoilt = c;
        k.spoil(spoilt);
        EXPECT_EQ(acmFormatChooseW(&spoilt), k.result);
    }
    // The one question is from the cancelled call above; bad requests are turned down before the
    // user is asked.
    EXPECT_EQ(responder.Asked().size(), 1u); // none of them asked
}

TEST(VideoCompressorDialogs, ConfigurationSetsTheQuality) {
    ComPtr<IBaseFilter> compressor = device_test::Device(CLSID_VideoCompressorCategory);
    ASSERT_TRUE(compressor);
    ComPtr<IAMVfwCompressDialogs> dialogs;
    ASSERT_EQ(compressor.As(IID_IAMVfwCompressDialogs, &dialogs), S_OK);
    ComPtr<IAMVideoCompression> compression;
    ASSERT_EQ(compressor.As(IID_IAMVideoCompression, &compression), S_OK);
    // This only queries whether there is a configuration dialog, so no answer is scripted for it.
    EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_QueryConfig, nullptr), S_OK);

    zt::testing::ScriptedResponder responder;
    // The answers are used up in order, one for each ShowDialog call below.
    responder.Answer(L"Dialog", IDOK, L"40");
    responder.Answer(L"Dialog", IDCANCEL, L"90");
    responder.Answer(L"Dialog", IDOK, L"250"); // out of range: ignored
    // Cancelling and an out-of-range entry still count as a dialog shown, so all three calls
    // return S_OK.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(dialogs->ShowDialog(VfwCompressDialog_Config, nullptr), S_OK);
    double quality = 0;
    ASSERT_EQ(compression->get_Quality(&quality), S_OK);
    // The dialog works in percent and the interface in fractions: 40 becomes 0.40, and neither 90
    // nor 250 replaced it.
    EXPECT_DOUBLE_EQ(quality, 0.40);
    // The second dialog opens with 40, so the first answer had been applied by then.
    EXPECT_EQ(responder.Asked()[1].text, L"Quality (1-100): 40");
    EXPECT_EQ(dialogs->ShowDialog(99, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace format_dialogs_test
