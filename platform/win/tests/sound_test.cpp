#include <windows.h>

#include <gtest/gtest.h>

#include <testing/tempdir.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace sound_test {
namespace {

// A PCM wave file of `frames` frames whose bytes count up from 1.
std::vector<char> WriteWave(const std::filesystem::path& file, unsigned rate, unsigned bits,
                            unsigned channels, unsigned frames) {
    const unsigned block = channels * bits / 8;
    std::vector<char> samples(size_t(frames) * block);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = char(i * 7 + 1);
    auto u32 = [](std::string& s, unsigned v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    auto u16 = [](std::string& s, unsigned v) {
        s += char(v);
        s += char(v >> 8);
    };
    std::string head = "RIFF";
    u32(head, unsigned(36 + samples.size()));
    head += "WAVEfmt ";
    u32(head, 16);
    u16(head, 1);
    u16(head, channels);
    u32(head, rate);
    u32(head, rate * block);
    u16(head, block);
    u16(head, bits);
    head += "data";
    u32(head, unsigned(samples.size()));
    std::ofstream out(file, std::ios::binary);
    out << head;
    out.write(samples.data(), std::streamsize(samples.size()));
    return samples;
}

std::vector<char> ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ALSA's configuration for the test alone: "default" is the device the test writes.
class Sound : public ::testing::Test {
protected:
    void UseDevice(const std::string& definition) {
        const auto config = dir / "asound.conf";
        std::ofstream(config) << "pcm.default " << definition << "\n";
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
    }
    void UseFileDevice(const std::filesystem::path& output) {
        UseDevice("{ type file slave.pcm { type null } file \"" + output.string() + "\" format \"raw\" }");
    }
    void TearDown() override {
        PlaySoundW(nullptr, nullptr, 0);
        unsetenv("ALSA_CONFIG_PATH");
    }
    std::wstring Designed(const std::filesystem::path& p) { return zt::win::DesignedPath(p.string()); }
    zt::testing::TempDir dir;
};

TEST_F(Sound, SynchronousSoundPlaysTheWavesSamples) {
    struct Case {
        unsigned rate, bits, channels;
    } cases[] = {{8000, 16, 1}, {22050, 8, 2}, {44100, 24, 2}, {48000, 32, 1}};
    for (const Case& c : cases) {
        const auto out = dir / "played.raw";
        std::filesystem::remove(out);
        UseFileDevice(out);
        const auto samples = WriteWave(dir / "beep.wav", c.rate, c.bits, c.channels, c.rate / 5); // 0.2 s
        ASSERT_TRUE(PlaySoundW(Designed(dir / "beep.wav").c_str(), nullptr, SND_FILENAME)) << c.rate;
        EXPECT_EQ(ReadAll(out), samples)
            << c.rate << " Hz, " << c.bits << " bits, " << c.channels << " channels";
    }
}

TEST_F(Sound, PurgeStopsAnAsynchronousSound) {
    // The device writes into a pipe that the test reads: the sound can go no faster than that.
    const auto pipe = dir / "device.fifo";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    UseFileDevice(pipe);
    const auto samples = WriteWave(dir / "long.wav", 48000, 16, 2, 48000 * 10); // 10 s, 1.9 MB
    std::vector<char> received;
    std::atomic<bool> gotSome{false}, release{false};
    std::thread reader([&] {
        const int fd = open(pipe.c_str(), O_RDONLY); // waits for the device to open it
        char buffer[4096];
        for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
            received.insert(received.end(), buffer, buffer + n);
            if (received.size() >= 65536 && !gotSome) {
                gotSome = true;
                while (!release)
                    std::this_thread::yield(); // hold the device up until purged
            }
        }
        close(fd);
    });
    ASSERT_TRUE(PlaySoundW(Designed(dir / "long.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC));
    while (!gotSome)
        std::this_thread::yield();
    EXPECT_FALSE(PlaySoundW(Designed(dir / "long.wav").c_str(), nullptr, SND_FILENAME | SND_NOSTOP));
    // The reader lets the device go on only as the purge is asked for: the player, which writes
    // faster than any pipe drains, must stop within a few pieces of that, far from the sound's end.
    std::thread purge([&] {
        release = true;
        PlaySoundW(nullptr, nullptr, SND_PURGE);
    });
    purge.join(); // returns once the player let go of the device
    reader.join();
    EXPECT_GE(received.size(), 65536u);
    EXPECT_LT(received.size(), samples.size() / 2);
    EXPECT_TRUE(std::equal(received.begin(), received.end(), samples.begin()));
}

TEST_F(Sound, NoDeviceOrNoWaveAnswersFalse) {
    UseDevice("{ type hw card 31 }");
    WriteWave(dir / "beep.wav", 8000, 16, 1, 1600);
    EXPECT_FALSE(PlaySoundW(Designed(dir / "beep.wav").c_str(), nullptr, SND_FILENAME));
    EXPECT_FALSE(PlaySoundW(Designed(dir / "beep.wav").c_str(), nullptr, SND_FILENAME | SND_ASYNC));

    const auto out = dir / "played.raw";
    UseFileDevice(out);
    std::ofstream(dir / "text.wav") << "RIFF....WAVEnot a wave file";
    const std::vector<char> wave = ReadAll(dir / "beep.wav");
    std::string adpcm(wave.begin(), wave.end());
    adpcm[20] = 2; // format tag 2: not PCM
    std::ofstream(dir / "adpcm.wav", std::ios::binary) << adpcm;
    for (const char* name : {"missing.wav", "text.wav", "adpcm.wav"})
        EXPECT_FALSE(PlaySoundW(Designed(dir / name).c_str(), nullptr, SND_FILENAME)) << name;
    EXPECT_FALSE(PlaySoundW(L"SystemStart", nullptr, SND_ALIAS));
    EXPECT_FALSE(std::filesystem::exists(out)) << "nothing reached the device";
    EXPECT_TRUE(PlaySoundW(nullptr, nullptr, 0)); // nothing to stop
}

} // namespace
} // namespace sound_test
