// A live core on a camera: the request it reads, the result images made from a camera frame, and
// a whole run on a synthetic device through the capture library with its counters.
#include "fixture.h"

#include "standin/camera_feed.h"
#include "standin/results.h"
#include "testing/registry.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace camera_test {
namespace {

using namespace zt::standin;
using namespace zt::standin::testing;

namespace {

// Sets environment variables for the object's life.
class Environment {
public:
    explicit Environment(std::map<std::string, std::string> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            previous_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~Environment() {
        for (const auto& [name, value] : previous_)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> previous_;
};

std::uint32_t Pixel(const void* bits, int width, int x, int row) {
    return static_cast<const std::uint32_t*>(bits)[static_cast<size_t>(row) * width + x] & 0xFFFFFF;
}

bool Grey(std::uint32_t p) {
    return (p >> 16 & 0xFF) == (p >> 8 & 0xFF) && (p >> 8 & 0xFF) == (p & 0xFF);
}

} // namespace

TEST(EngineCamera, TheRequestComesFromItsTextOrIsNone) {
    struct Case {
        const char* text;
        std::optional<CameraRequest> expected;
    };
    const Case cases[] = {
        {nullptr, std::nullopt},
        {"", std::nullopt},
        {"0", std::nullopt},
        {"1", CameraRequest{640, 480, 30}},
        {"320x240@15", CameraRequest{320, 240, 15}},
        {"1280x720@29.97", CameraRequest{1280, 720, 29.97}},
        {"320x240", std::nullopt},
        {"320x240@15fps", std::nullopt},
        {"32x240@15", std::nullopt},    // narrower than a device delivers
        {"320x240@0", std::nullopt},    // no rate
        {"99999x240@15", std::nullopt}, // larger than any result
        {"-320x240@15", std::nullopt},
        {"yes", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = ParseCameraRequest(c.text);
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->width, c.expected->width);
        EXPECT_EQ(got->height, c.expected->height);
        EXPECT_DOUBLE_EQ(got->framesPerSecond, c.expected->framesPerSecond);
    }
}

TEST(EngineCamera, ResultsShowTheCameraFrameScaledTheFirstChannelInColourTheOthersGrey) {
    // A 4x2 frame, bottom-up rows padded to 12 bytes: the bottom row red, green, blue, white;
    // the top row black.
    std::vector<std::uint8_t> frame(12 * 2, 0);
    const std::uint8_t bottom[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    std::copy(std::begin(bottom), std::end(bottom), frame.begin());
    const SourceImage source{frame.data(), 4, 2, 12};

    ResultImages results;
    results.Render(1, 8, 4, 0b11, 0, &source); // scaled up twice
    void* colour = nullptr;
    void* grey = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(results.Get(1, &colour, &width, &height));
    ASSERT_TRUE(results.Get(2, &grey, &width, &height));
    ASSERT_EQ(width, 8);
    ASSERT_EQ(height, 4);
    // Result row 0 is the bottom one as well; each source pixel covers 2x2.
    const std::uint32_t expected[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int x = 0; x < 8; ++x) {
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(Pixel(colour, 8, x, row), expected[x / 2]) << x << "," << row;
            EXPECT_TRUE(Grey(Pixel(grey, 8, x, row)));
        }
        EXPECT_EQ(Pixel(colour, 8, x, 3), 0u);
    }
    EXPECT_EQ(Pixel(grey, 8, 6, 0), 0xFFFFFFu);
    EXPECT_LT(Pixel(grey, 8, 4, 0) & 0xFF, Pixel(grey, 8, 2, 0) & 0xFF) << "blue is darker than green";
    EXPECT_GT(results.Level(), 0.0f);

    // A frame that does not describe itself is not read: the core draws its own scene then.
    const SourceImage broken{frame.data(), 4, 2, 5};
    results.Render(2, 8, 4, 0b1, 0, &broken);
    ASSERT_TRUE(results.Get(1, &colour, &width, &height));
    EXPECT_NE(Pixel(colour, 8, 0, 3), 0u);
}

TEST(EngineCameraIntegration, ALiveCoreOnACameraAnalysesEveryFrameItsCameraProducesAtTheSizeItAskedFor) {
    ::zt::testing::TempDir folder;
    ::zt::testing::TempRegistry registry;
    const auto counters = folder.path() / "counters.txt";
    Environment environment({{"ZT_SYNTHETIC_DEVICES", "camera:Test Camera"},
                             {"ZT_ENGINE_CAMERA", "640x480@30"},
                             {"ZT_STATS_FILE", counters.string()}});
    RecordingBase base;
    CZtEngineExNS::CZtEngineExLD engine;
    script::SetRunFolder(engine, folder.path());
    engine.PutVar(ZT_INFO_CORE_ID, 0, COleVariant(0, VT_INT), 1);
    base.Connect(&engine);
    script::SetLive(engine, true);
    HWND frame = MakeFrame(320, 240);
    ASSERT_NE(engine.Start(frame), nullptr);
    engine.PutVar(13, 0, COleVariant(3, VT_INT), 1); // channels 1 and 2

    // The capture window starts its device once its thread takes its messages.
    const auto enough = [&] { return base.EventsOf(47).size() >= 12; };
    for (int wait = 0; wait < 10'000 && !enough(); ++wait) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(enough());
    EXPECT_NE(base.EventsOf(47).back().thread, GetCurrentThreadId());

    // The second channel is the camera's frame in grey: the drawn scene has no grey channel.
    CZtEngineLD* results = engine.GetEngine();
    void* handle = results->LockResult(true, nullptr);
    void* bits = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(results->GetResultPtr(2, &bits, &width, &height));
    bool allGrey = true;
    for (int row = 0; row < height; row += 7)
        for (int x = 0; x < width; x += 7)
            allGrey = allGrey && Grey(Pixel(bits, width, x, row));
    results->LockResult(false, handle);
    EXPECT_TRUE(allGrey);

    engine.Stop();
    DestroyWindow(frame);

    // Both sides counted every frame: what the device's capture pin produced, the core received,
    // and each was analysed or (had the core fallen behind) counted as dropped. The core pauses
    // its camera before stopping it, so that at most the one frame the device was making as it
    // paused can arrive once the capture window halts, which discards it.
    std::ifstream in(counters);
    std::map<std::string, std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines[line.substr(0, line.find(' '))] = line;
    long long produced = -1, received = -1, analysed = -1, paused = -1, dropped = -1;
    ASSERT_EQ(std::sscanf(lines["camera"].c_str(), "camera 0 Test_Camera capture produced %lld", &produced),
              1)
        << lines["camera"];
    ASSERT_EQ(std::sscanf(lines["core"].c_str(),
                          "core 0 Test_Camera 640x480 received %lld analysed %lld paused %lld dropped %lld",
                          &received, &analysed, &paused, &dropped),
              4)
        << lines["core"];
    EXPECT_LE(received, produced);
    EXPECT_GE(received, produced - 1);
    EXPECT_EQ(analysed + paused + dropped, received);
    EXPECT_EQ(paused, 0);
    EXPECT_GE(analysed, 11);
}

} // namespace
} // namespace camera_test
