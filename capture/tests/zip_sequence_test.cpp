// Image sequences in zip archives: archives written by capture and read back by Python's zipfile
// and unzip, roll-over archives, playback of a series in time order, and damaged archives.
#include "AMCapWndBase.h"
#include "ImageHelpers.h"
#include "ZipPlayer.h"
#include "ZipSequence.h"

#include "testing/child.h"
#include "testing/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

namespace zip_sequence_test {
namespace {

namespace fs = std::filesystem;

// A PNG of a w x h picture of one colour (8 bits: one grey level).
std::vector<BYTE> Png(int w, int h, int bpp, BYTE r, BYTE g, BYTE b) {
    CImage image;
    std::vector<BYTE> bits(static_cast<size_t>(w) * h * bpp / 8);
    for (size_t i = 0; i < bits.size(); i += bpp / 8) {
        bits[i] = b;
        if (bpp == 24) bits[i + 1] = g, bits[i + 2] = r;
    }
    EXPECT_TRUE(ImageFromRawBits(image, bits.data(), w, h, bpp));
    std::vector<BYTE> png;
    EXPECT_TRUE(EncodeImageBytes(image, png, 2));
    return png;
}

// What the command prints, marked when it fails.
std::string Shell(const std::string& command) {
    const zt::testing::CommandOutput out = zt::testing::RunCommand(command);
    return out.status == 0 ? out.text : out.text + "EXIT-FAILED\n";
}

// Python's zipfile's view of an archive: one line per entry in order (name, size, flag bit 3,
// method, the descriptor's signature after the data, the local and central "UT" fields), then
// the result of testzip (which checks every CRC).
std::string PythonView(const fs::path& archive) {
    const std::string script = R"PY(
import struct, sys, zipfile
path = sys.argv[1]
raw = open(path, 'rb').read()
with zipfile.ZipFile(path) as z:
    for i in z.infolist():
        o = i.header_offset
        n, e = struct.unpack('<HH', raw[o + 26:o + 30])
        extra = raw[o + 30 + n:o + 30 + n + e]
        tag, size, flags, m, a, c = struct.unpack('<HHBIII', extra)
        local_ut = 'UT%d/%d/%s' % (size, flags, 'same' if m == a == c else 'differ')
        d = o + 30 + n + e + i.compress_size
        sig = 'PK78' if raw[d:d + 4] == b'PK\x07\x08' else 'nodesc'
        ctag, csize, cflags = struct.unpack('<HHB', i.extra[:5])
        central_ut = 'UT%d/%d/%s' % (csize, cflags, 'same' if struct.unpack('<I', i.extra[5:9])[0] == m else 'differ')
        print(i.filename, i.file_size, i.flag_bits & 8, i.compress_type, sig, local_ut, central_ut, i.comment == b'')
    print('testzip', z.testzip(), 'comment', z.comment == b'')
)PY";
    const fs::path file = archive.parent_path() / "view.py";
    std::ofstream(file) << script;
    return Shell("python3 '" + file.string() + "' '" + archive.string() + "'");
}

// Records what the window's video callback is handed.
struct Delivered {
    double time;
    BYTE firstByte;
    unsigned size;
    BITMAPINFOHEADER header;
    std::chrono::steady_clock::time_point at; // when the host got it
};
struct Recorder {
    std::mutex lock; // guards seen
    std::vector<Delivered> seen;
    static int Take(void* user, double time, void* data, unsigned size, const void* format) {
        auto* self = static_cast<Recorder*>(user);
        Delivered d{time, static_cast<BYTE*>(data)[0], size, {}, std::chrono::steady_clock::now()};
        std::memcpy(&d.header, format, sizeof d.header);
        std::lock_guard guard(self->lock);
        self->seen.push_back(d);
        return 0;
    }
    std::vector<Delivered> WaitFor(size_t count) {
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard guard(lock);
                if (seen.size() >= count) return seen;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard guard(lock);
        return seen;
    }
};

class ZipSequenceTest : public ::testing::Test {
protected:
    void SetCaptureFile(const fs::path& path) {
        wcsncpy(window.state->captureFile, path.wstring().c_str(), MAX_PATH - 1);
    }
    int Add(const std::vector<BYTE>& image, double t, const wchar_t* ext = L"png") {
        return AddSequenceFrame(&window, image.data(), static_cast<int>(image.size()), t, ext);
    }
    // Makes the next image roll over to a new archive.
    void NearlyFull() {
        CSingleLock guard(&window.zipLock, TRUE);
        window.zipBytes = kZipRollOverBytes - 1;
    }
    void Play(Recorder& recorder) {
        window.videoGrabber.videoCallback = &Recorder::Take;
        window.videoGrabber.userData = &recorder;
    }

    zt::testing::TempDir dir;
    CAMCapWndBase window;
};

TEST_F(ZipSequenceTest, ArchivesReadBackByZipfileAndUnzipWithTheDesignedLayout) {
    SetCaptureFile(dir / "seq.zip");
    window.StartSequenceCapture();
    const std::vector<BYTE> red = Png(4, 2, 24, 255, 0, 0), green = Png(4, 2, 24, 0, 255, 0);
    EXPECT_EQ(Add(red, 100.0), 0);
    EXPECT_EQ(Add(green, 101.2346), 0);   // 1234.6 ms rounds up
    EXPECT_EQ(Add(red, 99.0, L"jpg"), 0); // times that start again give no huge name
    window.CloseSequenceArchive();
    const auto size = fs::file_size(dir / "seq.zip");
    // An image still on its way after the close neither replaces nor reopens the archive.
    EXPECT_EQ(Add(green, 102.0), -1);
    EXPECT_EQ(fs::file_size(dir / "seq.zip"), size);

    const std::string expected = "0000000000.png " + std::to_string(red.size()) +
                                 " 8 8 PK78 UT13/7/same UT5/7/same True\n" + "0000001235.png " +
                                 std::to_string(green.size()) + " 8 8 PK78 UT13/7/same UT5/7/same True\n" +
                                 "0000000000.jpg " + std::to_string(red.size()) +
                                 " 8 8 PK78 UT13/7/same UT5/7/same True\n" + "testzip None comment True\n";
    EXPECT_EQ(PythonView(dir / "seq.zip"), expected);
    EXPECT_EQ(Shell("unzip -tq '" + (dir / "seq.zip").string() + "' >/dev/null 2>&1 && echo ok"), "ok\n");
}

TEST_F(ZipSequenceTest, FullArchivesRollOverToCountedNamesWithTimesFromTheFirst) {
    // Left from an earlier, longer sequence: removed with the first image of this one, whatever
    // their case, as the player would collect them.
    for (const char* stale : {"seq.z05", "seq.Z04", "SEQ.Z03"})
        std::ofstream(dir / stale, std::ios::binary) << "PK\x05\x06" + std::string(18, '\0');
    SetCaptureFile(dir / "seq.zip");
    window.StartSequenceCapture();
    for (const char* stale : {"seq.z05", "seq.Z04", "SEQ.Z03"})
        EXPECT_TRUE(fs::exists(dir / stale)) << stale;
    const std::vector<BYTE> image = Png(4, 2, 24, 1, 2, 3);
    EXPECT_EQ(Add(image, 10.0), 0);
    for (const char* stale : {"seq.z05", "seq.Z04", "SEQ.Z03"})
        EXPECT_FALSE(fs::exists(dir / stale)) << stale;
    NearlyFull();
    EXPECT_EQ(Add(image, 10.5), 0);
    EXPECT_EQ(fs::path(window.state->captureFile).filename(), "seq.z01");
    NearlyFull();
    EXPECT_EQ(Add(image, 11.0), 0);
    window.CloseSequenceArchive();
    EXPECT_EQ(fs::path(window.state->captureFile).filename(), "seq.z02");
    const char* names[][2] = {
        {"seq.zip", "0000000000.png"}, {"seq.z01", "0000000500.png"}, {"seq.z02", "0000001000.png"}};
    for (auto& [archive, entry] : names) {
        const std::string listing = Shell("unzip -Z1 '" + (dir / archive).string() + "'");
        EXPECT_EQ(listing, std::string(entry) + "\n") << archive;
    }

    // The next sequence begins on the series' own name, not on its last archive, and replaces the
    // whole series.
    ASSERT_TRUE(window.StartSequenceCapture());
    EXPECT_EQ(fs::path(window.state->captureFile).filename(), "seq.zip");
    EXPECT_EQ(Add(image, 20.0), 0);
    window.CloseSequenceArchive();
    EXPECT_EQ(Shell("unzip -Z1 '" + (dir / "seq.zip").string() + "'"), "0000000000.png\n");
    EXPECT_FALSE(fs::exists(dir / "seq.z01"));
    EXPECT_FALSE(fs::exists(dir / "seq.z02"));

    struct {
        const wchar_t *from, *to;
    } rule[] = {{L"clip.zip", L"clip.z01"},   {L"clip.z01", L"clip.z02"},    {L"clip.z99", L"clip.z100"},
                {L"clip.z100", L"clip.z101"}, {L"clip.z199", L"clip.z1100"}, {L"a.z", L"a.z.z01"}};
    for (auto& r : rule)
        EXPECT_EQ(NextArchiveName(r.from, MAX_PATH), CString(r.to)) << r.from;
    // A counted name that would not fit the capture file's room is none.
    EXPECT_TRUE(NextArchiveName(CString(L'x', MAX_PATH - 4) + L".z99", MAX_PATH).IsEmpty());
    for (const wchar_t* member : {L"seq.zip", L"seq.z01", L"SEQ.Z100"})
        EXPECT_TRUE(IsSeriesArchive(L"seq.zip", member)) << member;
    for (const wchar_t* other : {L"seq.zebra", L"seq.z01.bak", L"seq.z", L"other.z01"})
        EXPECT_FALSE(IsSeriesArchive(L"seq.zip", other)) << other;
}

TEST_F(ZipSequenceTest, PlaybackShowsEveryImageOfTheSeriesOnceInTimeOrderAndLoops) {
    SetCaptureFile(dir / "seq.zip");
    window.StartSequenceCapture();
    // Colour = order in time; the archives are written out of the time order of their names.
    const double times[] = {0, 0.03, 0.06, 0.09, 0.12, 0.15};
    for (int i = 0; i < 6; ++i) {
        if (i == 2 || i == 4) NearlyFull();
        ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, static_cast<BYTE>(10 * i + 10)), 5.0 + times[i]), 0);
    }
    // The same millisecond again: one of the two is kept.
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 200), 5.15), 0);
    window.CloseSequenceArchive();
    // An unrelated file of the same stem plays no part.
    fs::copy_file(dir / "seq.zip", dir / "seq.zebra");

    Recorder recorder;
    Play(recorder);
    ASSERT_TRUE(window.StartZipPlayback((dir / "seq.zip").wstring().c_str(), 0));
    EXPECT_EQ(window.zipPlayer->archives.size(), 3u);
    EXPECT_EQ(window.zipPlayer->timeline.size(), 6u);
    const std::vector<Delivered> seen = recorder.WaitFor(13);
    ASSERT_TRUE(window.HaltPreview());
    EXPECT_EQ(window.zipPlayer, nullptr);
    ASSERT_GE(seen.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        const size_t k = i % 6;
        EXPECT_NEAR(seen[i].time, times[k], 1e-9) << i;
        if (k < 5) {
            EXPECT_EQ(seen[i].firstByte, 10 * k + 10) << i;
        }
        EXPECT_EQ(seen[i].header.biBitCount, 24);
        EXPECT_EQ(seen[i].size, 12u * 2);
    }
}

TEST_F(ZipSequenceTest, GreyImagesComeAsRgb8WithPaddedRowsAndAnEmptySeriesPlaysNothing) {
    SetCaptureFile(dir / "grey.zip");
    window.StartSequenceCapture();
    ASSERT_EQ(Add(Png(5, 3, 8, 0, 0, 77), 1.0), 0);
    window.CloseSequenceArchive();
    Recorder recorder;
    Play(recorder);
    ASSERT_TRUE(window.StartZipPlayback((dir / "grey.zip").wstring().c_str(), 0));
    const std::vector<Delivered> seen = recorder.WaitFor(1);
    window.HaltPreview();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(window.videoGrabber.mediaType.subtype, MEDIASUBTYPE_RGB8);
    EXPECT_EQ(seen[0].header.biSize, 40u);
    EXPECT_EQ(seen[0].header.biPlanes, 0);
    EXPECT_EQ(seen[0].header.biBitCount, 8);
    EXPECT_EQ(seen[0].header.biWidth, 5);
    EXPECT_EQ(seen[0].size, 8u * 3); // rows of 5 bytes padded to 8
    EXPECT_EQ(seen[0].firstByte, 77);

    EXPECT_FALSE(window.StartZipPlayback((dir / "none.zip").wstring().c_str(), 0));
    EXPECT_EQ(window.state->runState, 0);
}

TEST_F(ZipSequenceTest, ALoopWaitsOneFramePeriodAfterTheLastPictureEvenForASinglePicture) {
    using std::chrono::duration;
    SetCaptureFile(dir / "one.zip");
    ASSERT_TRUE(window.StartSequenceCapture());
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 9), 3.0), 0);
    window.CloseSequenceArchive();
    SetCaptureFile(dir / "two.zip");
    ASSERT_TRUE(window.StartSequenceCapture());
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 1), 3.0), 0);
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 2), 3.06), 0);
    window.CloseSequenceArchive();

    // Each round starts one period after the previous round started, and a picture is never
    // delivered before its round starts; so the k-th round's picture comes at least k periods after
    // playback was asked for. Gaps between deliveries bound nothing: a picture decoded late on a
    // busy machine may be followed by one on time. (The player's clock may count whole ms.)
    const auto since = [](std::chrono::steady_clock::time_point begin, const Delivered& d) {
        return duration<double>(d.at - begin).count();
    };
    Recorder one;
    Play(one);
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.StartZipPlayback((dir / "one.zip").wstring().c_str(), 0));
    std::vector<Delivered> seen = one.WaitFor(6);
    window.HaltPreview();
    ASSERT_GE(seen.size(), 6u);
    EXPECT_GE(since(begin, seen[5]), 5 * 0.04 * 0.95);

    // Two pictures 60 ms apart: a round lasts 120 ms, so the first picture comes again only one
    // period after the last.
    Recorder two;
    Play(two);
    begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(window.StartZipPlayback((dir / "two.zip").wstring().c_str(), 0));
    seen = two.WaitFor(5);
    window.HaltPreview();
    ASSERT_GE(seen.size(), 5u);
    for (size_t i = 2; i < 5; i += 2) {
        ASSERT_EQ(seen[i].firstByte, 1) << i; // the first picture again
        EXPECT_GE(since(begin, seen[i]), static_cast<double>(i / 2) * 0.12 * 0.95) << i;
    }
}

TEST_F(ZipSequenceTest, EveryEntryOfALargeArchiveIsIndexedAndSignedNamesKeepTheirSign) {
    // Archives written elsewhere: one beyond 65,535 entries (zip64), one with names that carry a
    // sign.
    const std::string script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + '/big.zip', 'w', zipfile.ZIP_STORED) as z:
    for i in range(70000):
        z.writestr('%010u.png' % i, b'x')
with zipfile.ZipFile(sys.argv[1] + '/signed.zip', 'w') as z:
    for name in ['-0000001000.png', '+0000000035.png', '0000000500.png', ' 42.png']:
        z.writestr(name, b'x')
)PY";
    std::ofstream(dir / "make.py") << script;
    ASSERT_EQ(Shell("python3 '" + (dir / "make.py").string() + "' '" + dir.path().string() + "'"), "");

    CZipPlayer big(&window);
    EXPECT_EQ(big.OpenSequence((dir / "big.zip").wstring().c_str()), 70000);
    ASSERT_FALSE(big.timeline.empty());
    EXPECT_NEAR(big.timeline.rbegin()->first, 69.999, 1e-9);

    CZipPlayer signedNames(&window);
    ASSERT_EQ(signedNames.OpenSequence((dir / "signed.zip").wstring().c_str()), 4);
    std::vector<double> times;
    for (const auto& [t, entry] : signedNames.timeline)
        times.push_back(t);
    EXPECT_EQ(times, (std::vector<double>{-1.0, 0.035, 0.042, 0.5}));
}

TEST_F(ZipSequenceTest, ASequenceBeyondSixtyFiveThousandImagesStaysOneZip64Archive) {
    constexpr int kImages = 70000;
    SetCaptureFile(dir / "long.zip");
    ASSERT_TRUE(window.StartSequenceCapture());
    const std::vector<BYTE> first = Png(1, 1, 24, 1, 2, 3), last = Png(1, 1, 24, 4, 5, 6);
    for (int i = 0; i < kImages; ++i)
        ASSERT_EQ(Add(i + 1 < kImages ? first : last, i * 0.001), 0) << i;
    window.CloseSequenceArchive();
    EXPECT_EQ(fs::path(window.state->captureFile).filename(), "long.zip");
    EXPECT_FALSE(fs::exists(dir / "long.z01"));

    const std::string script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    names = z.namelist()
    print(len(names), names[-1], z.testzip(), z.read(names[-1]).hex())
)PY";
    std::ofstream(dir / "count.py") << script;
    std::string lastHex;
    for (BYTE b : last) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        lastHex += two;
    }
    EXPECT_EQ(Shell("python3 '" + (dir / "count.py").string() + "' '" + (dir / "long.zip").string() + "'"),
              "70000 0000069999.png None " + lastHex + "\n");
    EXPECT_EQ(Shell("unzip -tqq '" + (dir / "long.zip").string() + "' && unzip -Z1 '" +
                    (dir / "long.zip").string() + "' | wc -l"),
              "70000\n");

    CZipPlayer player(&window);
    ASSERT_EQ(player.OpenSequence((dir / "long.zip").wstring().c_str()), kImages);
    std::vector<unsigned char> bytes;
    size_t length = 0;
    ASSERT_TRUE(player.Extract(*player.timeline.rbegin()->second, bytes, length));
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + length), last);
}

// A PNG of noise, w x h: its entry outweighs the directory of a short sequence.
std::vector<BYTE> NoisePng(int seed, int w, int h) {
    std::vector<BYTE> bits(static_cast<size_t>(w) * h * 3);
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    for (BYTE& b : bits) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = static_cast<BYTE>(x);
    }
    CImage image;
    EXPECT_TRUE(ImageFromRawBits(image, bits.data(), w, h, 24));
    std::vector<BYTE> png;
    EXPECT_TRUE(EncodeImageBytes(image, png, 2));
    return png;
}

TEST_F(ZipSequenceTest, AnArchiveWhoseWriterWasNeverClosedKeepsEveryWholeImage) {
    SetCaptureFile(dir / "open.zip");
    ASSERT_TRUE(window.StartSequenceCapture());
    std::vector<std::vector<BYTE>> images;
    for (int i = 0; i < 6; ++i) {
        // Some larger than the first read of a search for the end of an entry.
        images.push_back(i % 2 ? NoisePng(i, 48, 32) : NoisePng(i, 200, 160));
        ASSERT_EQ(Add(images.back(), 1.0 + i * 0.04), 0);
    }
    // The archive as the writer leaves it between images, as a kill would.
    std::string left;
    {
        std::ifstream in(dir / "open.zip", std::ios::binary);
        left.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t directory = left.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(directory, std::string::npos) << "no directory is kept behind the entries";
    auto write = [&](const char* name, const std::string& bytes) {
        const fs::path file = dir / "copies" / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    };
    // Every reader takes it whole.
    const fs::path asLeft = write("asleft.zip", left);
    const std::string script = R"PY(
import sys, zipfile
try:
    with zipfile.ZipFile(sys.argv[1]) as z:
        print(len(z.namelist()), z.testzip())
except zipfile.BadZipFile as e:
    print('bad', e)
)PY";
    std::ofstream(dir / "count.py") << script;
    auto zipfileView = [&](const fs::path& file) {
        return Shell("python3 '" + (dir / "count.py").string() + "' '" + file.string() + "'");
    };
    EXPECT_EQ(zipfileView(asLeft), "6 None\n");
    EXPECT_EQ(Shell("unzip -tqq '" + asLeft.string() + "'"), "");

    // Cut where the directory began, and within the last image: the player reads every whole one.
    struct Case {
        const char* name;
        size_t length;
        size_t whole;
    } cases[] = {
        {"nodirectory.zip", directory, 6}, {"cut.zip", directory - 100, 5}, {"asleft2.zip", left.size(), 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = write(c.name, left.substr(0, c.length));
        CZipPlayer player(&window);
        ASSERT_EQ(player.OpenSequence(file.wstring().c_str()), static_cast<int>(c.whole));
        size_t i = 0;
        for (const auto& [time, entry] : player.timeline) {
            std::vector<unsigned char> bytes;
            size_t length = 0;
            ASSERT_TRUE(player.Extract(*entry, bytes, length)) << i;
            EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + length), images[i]) << i;
            EXPECT_NEAR(time, i * 0.04, 0.001);
            ++i;
        }
    }
    window.CloseSequenceArchive();
    EXPECT_EQ(zipfileView(dir / "open.zip"), "6 None\n");
}

TEST_F(ZipSequenceTest, DamagedArchivesAreRefusedOrPlayedUpToTheirDamage) {
    SetCaptureFile(dir / "good.zip");
    window.StartSequenceCapture();
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 11), 1.0), 0);
    ASSERT_EQ(Add(Png(4, 2, 24, 0, 0, 22), 1.1), 0);
    window.CloseSequenceArchive();
    std::string good;
    {
        std::ifstream in(dir / "good.zip", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t central = good.rfind(std::string("PK\x01\x02", 4));
    const size_t firstCentral = good.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(firstCentral, std::string::npos);
    auto patched = [&](size_t at, uint32_t value) {
        std::string bad = good;
        std::memcpy(&bad[at], &value, 4);
        return bad;
    };
    struct Case {
        const char* what;
        std::string bytes;
        size_t playable; // images that may still be shown
    } cases[] = {
        {"truncated in the data", good.substr(0, 60), 0},
        // Both images are whole: their local headers and descriptors give them without the directory.
        {"truncated in the directory", good.substr(0, central + 10), 2},
        {"truncated in the second image", good.substr(0, good.find(std::string("PK\x03\x04", 4), 4) + 70), 1},
        {"a huge declared size", patched(firstCentral + 24, 0xFFFFFFF0u), 1},
        {"a local header far away", patched(firstCentral + 42, 0x7FFFFFF0u), 1},
        {"a damaged image",
         [&] {
             std::string bad = good;
             bad[66] = static_cast<char>(bad[66] ^ 0xFF); // inside the first entry's data
             return bad;
         }(),
         1},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "bad.zip";
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(c.bytes.data(), c.bytes.size());
        Recorder recorder;
        Play(recorder);
        const bool playing = window.StartZipPlayback(file.wstring().c_str(), 0);
        if (playing) recorder.WaitFor(c.playable + 1);
        window.HaltPreview();
        std::lock_guard guard(recorder.lock);
        for (const Delivered& d : recorder.seen)
            EXPECT_EQ(d.firstByte, d.time < 0.05 ? 11 : 22) << c.what;
        if (c.playable == 0) {
            EXPECT_FALSE(playing) << c.what;
        } else if (c.what == std::string("truncated in the directory") ||
                   c.what == std::string("truncated in the second image")) {
            EXPECT_GE(recorder.seen.size(), c.playable) << c.what;
        }
    }

    // A name that climbs out of the folder is only a name: playback extracts to memory and
    // writes nothing anywhere.
    const fs::path inner = dir / "inner";
    fs::create_directory(inner);
    CZipArchiveWriter writer;
    ASSERT_TRUE(writer.Create((inner / "evil.zip").wstring().c_str()));
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::vector<BYTE> png = Png(4, 2, 24, 0, 0, 33);
    ASSERT_EQ(writer.AddEntry("../0000000001.png", png.data(), png.size(), now), 0);
    ASSERT_EQ(writer.AddEntry("..\\..\\escaped.png", png.data(), png.size(), now), 0);
    ASSERT_EQ(writer.Close(), 0);
    Recorder recorder;
    Play(recorder);
    ASSERT_TRUE(window.StartZipPlayback((inner / "evil.zip").wstring().c_str(), 0));
    recorder.WaitFor(2);
    window.HaltPreview();
    EXPECT_FALSE(fs::exists(dir / "0000000001.png"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.png"));
    const auto files = std::distance(fs::directory_iterator(inner), fs::directory_iterator());
    EXPECT_EQ(files, 1);
}

} // namespace
} // namespace zip_sequence_test
