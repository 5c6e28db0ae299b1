// A host of the library as built: it derives from the exported class, embeds the two windows in
// its own frame, forwards the events of a stand-in engine core, and receives what a measurement
// hands out. The "hist" text is checked field by field against the histograms the engine gave;
// the images are read back with libpng.
#include <ZtStatHist.h>

#include "ZtEngineEx.h"
#include "standin/script.h"

#include <afxwin.h>
#include <testing/build_paths.h>
#include <testing/clock.h>
#include <testing/png_read.h>
#include <testing/tempdir.h>
#include <testing/ui.h>
#include <user/snapshot.h>

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using zt::standin::script::SetHistogram;
using Hist = std::array<float, 256>;

// The environment variable wins over the build path, so one binary can be pointed at another
// folder at run time. The folder is created on each call, and an existing one is no error, so
// callers can open files in it straight away.
std::filesystem::path OutputFolder() {
    const char* dir = std::getenv("ZT_TEST_BINARY_DIR");
    auto path = (dir ? std::filesystem::path(dir) : zt::testing::BuildPath("TEST_BINARY_DIR")) / "snapshots";
    std::filesystem::create_directories(path);
    return path;
}

// Pixels lie row by row from the top. A default Png is 0 by 0 with no pixels, which is what a
// failed read leaves behind, so size checks fail rather than the colour counts misleading.
struct Png {
    int width = 0, height = 0;
    std::vector<DWORD> pixels; // 0x00RRGGBB
    // No range check: x and y must lie inside the image. At(1598, 400) in an image 1600 wide reads
    // element 400 * 1600 + 1598 = 641598; the cast keeps the product in size_t.
    DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int Count(DWORD colour) const {
        int n = 0;
        for (DWORD p : pixels)
            n += p == colour;
        return n;
    }
    // Both ranges are half open, so x1 and y1 are not counted. A negative y1, the default, stands
    // for the bottom of the image.
    int CountIn(DWORD colour, int x0, int x1, int y0 = 0, int y1 = -1) const {
        int n = 0;
        for (int y = y0; y < (y1 < 0 ? height : y1); ++y)
            for (int x = x0; x < x1; ++x)
                n += At(x, y) == colour;
        return n;
    }
};

// Decoding asks for BGRA whatever the file holds, so the converted pixels cannot tell whether
// alpha was stored. The two checks therefore look at storedFormat. Bytes that do not decode give
// the empty Png.
Png ReadPng(const std::string& bytes) {
    Png png;
    const auto read = zt::testing::ReadPngBytes(bytes.data(), bytes.size(), PNG_FORMAT_BGRA);
    if (!read) return png;
    EXPECT_EQ(read->storedFormat & PNG_FORMAT_FLAG_COLOR, PNG_FORMAT_FLAG_COLOR);
    EXPECT_EQ(read->storedFormat & PNG_FORMAT_FLAG_ALPHA, 0u) << "24-bit pixels";
    png.width = read->width;
    png.height = read->height;
    png.pixels = zt::testing::RgbWords(*read);
    return png;
}

// One WriteFile call. The bytes are a copy, so the checks made after a measurement do not depend
// on how long the caller's buffer lives.
struct Written {
    std::wstring name;
    std::string bytes;
    bool first, onRequest;
};

// Records what the library hands out instead of storing it. The timer is atomic because one test
// advances it from a second thread while the measurement runs; written has its own mutex for the
// same reason, while clicks has none and is used from the window messages the tests send
// themselves.
class Host : public CZtStatHist {
public:
    explicit Host(CZtEngineLD* engine) : engine(engine) {}
    double GetTimer() override { return timer.load(); }
    CZtEngineLD* GetEngine() override { return engine; }
    bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool first,
                   bool onRequest) override {
        std::lock_guard hold(lock);
        // The call is recorded before the answer is given, so a write refused through accept =
        // false still shows up in written.
        written.push_back({name, std::string(static_cast<const char*>(data), size), first, onRequest});
        return accept;
    }
    void OnRClick(int what, POINT*) override { clicks.push_back(what); }
    bool GetLang(const wchar_t* key, wchar_t* buffer, int cch) override {
        const std::wstring text = std::wstring(key) == L"STR_UNITS_PSY" ? L"Psy" : L"Ekkal";
        // The buffer must hold the text and its terminator: "Ekkal" needs cch of at least 6, "Psy"
        // 4. With less, the buffer stays untouched and the answer is false.
        if (cch < static_cast<int>(text.size()) + 1) return false;
        std::wcscpy(buffer, text.c_str());
        return true;
    }

    // Returns copies, so the caller can walk them without the lock while further writes arrive.
    // Text goes through here and must not take the lock itself, because std::mutex cannot be
    // locked twice by one thread.
    std::vector<Written> Of(const std::wstring& name) {
        std::lock_guard hold(lock);
        std::vector<Written> out;
        for (auto& w : written)
            if (w.name == name) out.push_back(w);
        return out;
    }
    std::string Text(const std::wstring& name) {
        std::string text;
        for (auto& w : Of(name))
            text += w.bytes;
        return text;
    }
    // Folds runs of the same name into one entry: 543 lines of HIST_H followed by the T lines give
    // two names. A name that came back after another would appear again, so comparing the list
    // also proves that the records were not interleaved.
    std::vector<std::wstring> Names() {
        std::lock_guard hold(lock);
        std::vector<std::wstring> names;
        for (auto& w : written)
            if (names.empty() || names.back() != w.name) names.push_back(w.name);
        return names;
    }
    void Clear() {
        std::lock_guard hold(lock);
        written.clear();
    }

    CZtEngineLD* engine;
    std::atomic<double> timer{0};
    bool accept = true;
    std::vector<int> clicks;
    std::mutex lock; // guards written
    std::vector<Written> written;
};

// The program's base callback: every engine event goes to the plug-in, as a host forwards them;
// the histograms of each new frame are kept for the checks.
class Forwarder : public CZtEngineExNS::CZtEngineExBaseInterface {
public:
    void OnVarChanged(int id, int) override {
        // The fixture clears host before it destroys or replaces the object, and events that
        // arrive in between end here.
        if (host == nullptr) return;
        // The histograms are read before the event is forwarded, so the copy kept for the checks
        // and the plug-in's own reading belong to the same frame. Frames outside a measurement are
        // not kept, otherwise the expected sums would be too large.
        if (id == 47 && host->IsStarted()) {
            for (int var : {108, 120}) {
                std::array<int, 256> counts{};
                float range = 0;
                host->engine->GetStatHist(var, counts.data(), &range, 0);
                Hist h{};
                // Stops at bin 254, so h[255] stays 0. The records leave that bin out of their
                // sums too, and the expected values have to do the same.
                for (int k = 0; k < 255; ++k)
                    h[static_cast<size_t>(k)] = static_cast<float>(counts[static_cast<size_t>(k)]);
                seen[var].push_back(h);
                ranges[var] = range;
            }
        }
        // The event's own second argument is ignored; the value passed on is read back from the
        // engine.
        host->OnNewVar(id, host->engine->GetI1(id));
    }
    Host* host = nullptr;
    std::map<int, std::vector<Hist>> seen; // written on the thread raising the events
    std::map<int, float> ranges;
};

// Counts are cut to whole numbers, so the far tails become exactly 0. With centre 40, sigma 30 and
// peak 1000, bin 40 holds 1000 and bin 70 holds 1000 * exp(-0.5), cut to 606. Sigma must not be 0.
std::vector<int> Gaussian(double centre, double sigma, double peak) {
    std::vector<int> counts(256);
    for (int i = 0; i < 256; ++i)
        counts[static_cast<size_t>(i)] =
            static_cast<int>(peak * std::exp(-(i - centre) * (i - centre) / (2 * sigma * sigma)));
    return counts;
}

// The statistics of one histogram as the records define them, in single precision.
struct Stats {
    float M = 0, D = 0, S = 0, vMin = 0, vMax = 0;
    int xMax = 0;
};
// Bins are placed on the axis so that bin 255 lies at range: with a range of 25, bin 51 is at 5.0.
// The sums are kept in float on purpose, since double would round differently from the records
// they are compared with. D is divided by the total count, not by one less.
Stats StatsOf(const Hist& v, float range) {
    Stats s;
    s.vMin = s.vMax = v[0];
    float total = 0, first = 0;
    auto x = [&](int i) { return static_cast<float>(i) * range / 255.0f; };
    for (int i = 0; i < 256; ++i) {
        total += v[static_cast<size_t>(i)];
        first += x(i) * v[static_cast<size_t>(i)];
    }
    // A histogram without counts has no mean, and dividing by the total would give NaN. M, D, S
    // and xMax stay 0, while vMin and vMax keep the value of bin 0.
    if (!(total > 0)) return s;
    s.M = first / total;
    float acc = 0;
    for (int i = 0; i < 256; ++i) {
        const float vi = v[static_cast<size_t>(i)];
        // The strict comparison keeps the lowest bin when several share the maximum.
        if (vi > s.vMax) s.vMax = vi, s.xMax = i;
        if (vi < s.vMin) s.vMin = vi;
        acc += (x(i) - s.M) * (x(i) - s.M) * vi;
    }
    s.D = acc / total;
    s.S = std::sqrt(s.D);
    return s;
}

// The text between <tag> and </tag>, from pos on.
std::string Field(const std::string& text, const std::string& tag, size_t& pos) {
    // Searching starts at pos and moves it behind the closing tag, so fields that repeat in each
    // block must be asked for in the order the record writes them. A tag that is not found leaves
    // pos alone and returns a text that no expected value equals.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t a = text.find(open, pos);
    if (a == std::string::npos) return "<missing " + tag + ">";
    const size_t b = text.find(close, a);
    pos = b + close.size();
    return text.substr(a + open.size(), b - a - open.size());
}

// Takes its own copy, because a decimal comma is turned into a point before strtod reads it. Text
// without a leading number gives 0.
double Number(std::string text) {
    for (char& c : text)
        if (c == ',') c = '.';
    return std::strtod(text.c_str(), nullptr);
}

// Six decimals after the separator, as the record writes every float.
bool SixDecimals(const std::string& text, char separator) {
    // "12.500000" has 9 characters with the separator at 2, and 9 - 2 - 1 = 6. The npos test has
    // to come first: the unsigned arithmetic wraps, and "123456" without a separator would also
    // come out as 6.
    const size_t at = text.find(separator);
    return at != std::string::npos && text.size() - at - 1 == 6;
}

// A host that starts the next measurement from its WriteFile as the H record of a Stop ends.
class RestartingHost : public Host {
public:
    using Host::Host;
    bool WriteFile(const wchar_t* name, const void* data, unsigned size, bool first,
                   bool onRequest) override {
        // The base call records the line and gives up its lock on return. Only then may Start run,
        // because anything it wrote would come back through this method and need the same mutex.
        const bool result = Host::WriteFile(name, data, size, first, onRequest);
        // The closing line arrives as a call of its own, so the whole buffer is compared and not
        // just its end. This makes the Start happen at the very last H line, when the T record is
        // still to come.
        if (armed && std::wstring(name) == L"HIST_H" &&
            std::string(static_cast<const char*>(data), size) == "</hist>\r\n") {
            // Cleared before Start, so that a record ending inside that call could not start yet
            // another measurement. Tests also read it to see that the hook fired.
            armed = false;
            Start(false, false, 0, 0);
            startedInside = IsStarted();
        }
        return result;
    }
    bool armed = false;
    // Begins as true, so a test expecting false also fails when the hook was not reached.
    bool startedInside = true;
};

// Wires engine, forwarder and host together: Feed scripts an engine frame, the engine raises its
// events, the forwarder keeps the histograms and passes the event to the host, and the host
// records what comes out. Host time moves through Host::timer, while clock drives dates, delays
// and window timers, so a test can advance one without the other.
class StatHistHostIntegration : public ::testing::Test {
protected:
    void SetUp() override {
        zt::standin::script::SetRunFolder(engine, folder.path());
        engine.PutVar(ZT_INFO_CORE_ID, 0, COleVariant(0, VT_INT), 1);
        // Small result images keep the engine's frames cheap.
        zt::standin::script::SetValue(engine, 3, 0, 1, COleVariant(64, VT_INT));
        zt::standin::script::SetValue(engine, 3, 0, 2, COleVariant(48, VT_INT));
        forwarder.Connect(&engine);
        ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), L"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600,
                                   nullptr, nullptr));
        host = std::make_unique<Host>(engine.GetEngine());
        // The forwarder holds a plain pointer, so it must be set again whenever host is replaced,
        // and cleared before the object goes.
        forwarder.host = host.get();
        ASSERT_TRUE(host->Create(frame.GetSafeHwnd()));
        for (const wchar_t* which : {L"H", L"T"}) {
            CWnd* w = CWnd::FromHandle(host->GetWindow(which));
            ASSERT_NE(w, nullptr);
            // The right clicks in the tests use fixed coordinates such as (400, 100) and (400,
            // 590), which mean something only at this window size.
            w->MoveWindow(0, 0, 800, 600);
        }
        zt::testing::PumpUntilIdle();
    }
    void TearDown() override {
        // Cutting the forwarder off comes first, so that no engine event reaches a host that is
        // being taken down. The host then goes before the parent window its frames were created
        // in, and the final pump delivers messages still queued for the destroyed windows.
        forwarder.host = nullptr;
        host->Stop();
        host.reset();
        if (frame.GetSafeHwnd()) frame.DestroyWindow();
        zt::testing::PumpUntilIdle();
    }

    // One engine frame each `seconds` of host time, with the histograms script gives for it.
    void Feed(int frames, double seconds, const std::function<void(int)>& script = {}) {
        // The order matters: the histogram and the host time must be in place before the frame is
        // stepped, because the forwarder and the plug-in read them while the events are raised.
        // Without a script the engine keeps the histograms set last. The timer runs on across
        // measurements and is not reset.
        for (int i = 0; i < frames; ++i) {
            if (script) script(i);
            host->timer = host->timer + seconds;
            zt::standin::script::StepFrames(engine, 1);
        }
    }
    // Moving, narrowing histograms of both variables: the trajectory walks right and up.
    void KnownFrame(int i) {
        // Over frames 0 to 29 the first centre goes from bin 40 to 185 while its sigma shrinks
        // from 30 to 6.8, and the second centre falls from 180 to 122. The index must stay below
        // 37, since sigma reaches 0 at 37.5. The ranges differ, 25 against 20, so the second curve
        // has to be re-binned for a common axis.
        SetHistogram(engine, 108, Gaussian(40 + 5 * i, 30 - 0.8 * i, 1000), 25.0f);
        SetHistogram(engine, 120, Gaussian(180 - 2 * i, 12, 600), 20.0f);
    }

    // The host replaced by one that starts the next measurement from its WriteFile.
    RestartingHost& Restarting() {
        // Assigning to host destroys the previous one, so the forwarder is detached first. The
        // reference stays valid after the move, because only the pointer changes hands, and it
        // gives the test access to armed and startedInside, which the Host pointer does not show.
        forwarder.host = nullptr;
        auto restarting = std::make_unique<RestartingHost>(engine.GetEngine());
        RestartingHost& r = *restarting;
        host = std::move(restarting);
        forwarder.host = host.get();
        host->Create(frame.GetSafeHwnd());
        zt::testing::PumpUntilIdle();
        return r;
    }

    // The pictures are written for looking at; no test compares them with a stored image.
    static void Save(const std::string& bytes, const char* name) {
        std::ofstream(OutputFolder() / name, std::ios::binary) << bytes;
    }

    // Members are destroyed in reverse order: the frame and the forwarder go before the engine
    // they were connected to, and the manual clock goes last. Keep this order when adding members.
    zt::testing::ManualClock clock;
    zt::testing::TempDir folder;
    CZtEngineExNS::CZtEngineExLD engine;
    Forwarder forwarder;
    CWnd frame;
    std::unique_ptr<Host> host;
};

// Linux keeps one entry per thread in this folder, the main thread included. Libraries may run
// threads of their own, so the tests compare differences between two counts and not the counts
// themselves.
int ThreadsOfProcess() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Checks one ordinary measurement from end to end, by computing the expected statistics from the
// histograms the forwarder kept and comparing them with the text, the result record, the engine
// values, the pictures and the BioTester array.
TEST_F(StatHistHostIntegration, LiveMeasurementHandsOutTextImagesAndEngineValues) {
    const CString started = COleDateTime::GetCurrentTime().Format(L"%Y%m%d%H%M%S");
    EXPECT_FALSE(host->Start(true, false, 0, 0)) << "Start answers false even when it worked";
    EXPECT_TRUE(host->IsStarted());
    Feed(40, 0.5);
    const int threadsMeasuring = ThreadsOfProcess();
    // Three seconds on the manual clock separate the two stamps, so a record that wrote the start
    // date in both places would be noticed.
    clock.Advance(3000);
    const CString stopped = COleDateTime::GetCurrentTime().Format(L"%Y%m%d%H%M%S");
    EXPECT_FALSE(host->Stop());
    EXPECT_FALSE(host->IsStarted());
    // Read straight after Stop returns, without pumping or waiting: Stop itself has to see the
    // sampling thread end.
    EXPECT_EQ(ThreadsOfProcess(), threadsMeasuring - 1) << "the sampling thread ends with the stop";

    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_T", L"HIST_IMG_H", L"HIST_IMG_T"}));
    const auto lines = host->Of(L"HIST_H");
    // Two blocks give 11 + 10 * 2 + 2 * 256 = 543 lines, whatever the number of frames.
    ASSERT_EQ(lines.size(), 543u) << "11 + 10 per block + 2 rows per bin";
    for (auto& w : lines)
        EXPECT_TRUE(w.first && !w.onRequest);

    // The H blocks: the sum of every frame's histogram, bin 255 left out.
    const std::string text = host->Text(L"HIST_H");
    ASSERT_EQ(forwarder.seen[108].size(), 40u);
    // Added up in float and in frame order, as StatsOf and the comparison with the record expect.
    std::map<int, Hist> sums;
    for (int var : {108, 120})
        for (const Hist& h : forwarder.seen[var])
            for (size_t k = 0; k < 256; ++k)
                sums[var][k] += h[k];
    const float range = forwarder.ranges[108];
    ASSERT_GT(range, 0);
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hist>\r\n<VER>7.0</VER>\r\n", 0),
              0u);
    // Carried through all the Field calls below. The header fields come first, then each block
    // moves pos forward to its own opening tag, so the second block cannot be checked against the
    // first one's fields.
    size_t pos = 0;
    EXPECT_DOUBLE_EQ(Number(Field(text, "mFPS", pos)), range);
    EXPECT_EQ(Field(text, "sDATE", pos), std::string(CStringA(started)));
    EXPECT_EQ(Field(text, "eDATE", pos), std::string(CStringA(stopped)));
    const char* names[] = {"ZT_HIST_AMP", "ZT_HIST_FREQ"};
    for (int i = 0; i < 2; ++i) {
        const int var = i == 0 ? 108 : 120;
        const Stats s = StatsOf(sums[var], range);
        // Block ids count from 1, while the h attribute of the rows further down counts from 0.
        const std::string open = "<BLOCK id=\"" + std::to_string(i + 1) + "\" name=\"";
        pos = text.find(open, pos);
        ASSERT_NE(pos, std::string::npos);
        const std::string name =
            text.substr(pos + open.size(), text.find('"', pos + open.size()) - pos - open.size());
        EXPECT_EQ(name, std::string(CStringA(CZtEngineLD::Tag(var)))) << names[i];
        SCOPED_TRACE(names[i]);
        EXPECT_DOUBLE_EQ(Number(Field(text, "cFPS", pos)), range);
        const std::string vMax = Field(text, "vMax", pos);
        EXPECT_TRUE(SixDecimals(vMax, '.')) << vMax;
        EXPECT_NEAR(Number(vMax), s.vMax, 1e-3);
        EXPECT_NEAR(Number(Field(text, "vMin", pos)), s.vMin, 1e-3);
        EXPECT_EQ(Field(text, "xMax", pos), std::to_string(s.xMax));
        EXPECT_EQ(Field(text, "xMaxA", pos), std::to_string(s.xMax)) << "one range: nothing to re-bin";
        // The tolerance is relative for values above 1 and absolute below: a mean of 12 may differ
        // by 0.0012, a mean of 0.5 by 0.0001.
        EXPECT_NEAR(Number(Field(text, "M", pos)), s.M, 1e-4 * std::max(1.0f, s.M));
        EXPECT_NEAR(Number(Field(text, "S", pos)), s.S, 1e-4 * std::max(1.0f, s.S));
        EXPECT_NEAR(Number(Field(text, "D", pos)), s.D, 1e-4 * std::max(1.0f, s.D));
    }
    // Rows: one line per bin holding both blocks' values, aligned and not.
    const std::regex element("\t<V h=\"(\\d)\" n=\"(\\d+)\">(-?\\d+\\.\\d{6})</V>\r\n");
    for (const char* section : {"<ALIGNED>\r\n", "<UNALIGNED>\r\n"}) {
        size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos);
        size_t index = 0;
        // Rows are addressed as WriteFile calls, not by searching the text, which also proves that
        // a row is handed out as one call. index becomes the line after the section's opening tag.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].bytes == section) index = i + 1;
        for (int n = 0; n < 256; ++n) {
            const std::string& row = lines[index + static_cast<size_t>(n)].bytes;
            auto it = std::sregex_iterator(row.begin(), row.end(), element);
            int h = 0;
            for (; it != std::sregex_iterator(); ++it, ++h) {
                EXPECT_EQ(std::stoi((*it)[1]), h);
                EXPECT_EQ(std::stoi((*it)[2]), n);
                // Both sections are held to the same values here, because the two variables share
                // one range and aligning moves nothing.
                const float want = sums[h == 0 ? 108 : 120][static_cast<size_t>(n)];
                EXPECT_NEAR(std::stod((*it)[3]), want, 1e-3) << section << " bin " << n;
            }
            EXPECT_EQ(h, 2) << row;
        }
    }
    EXPECT_EQ(text.substr(text.size() - 9), "</hist>\r\n");

    // The record of the first block carries the same numbers, its first six bins cleared.
    CZtStatHist::tagHIST_RESULT r{};
    // A negative first argument asks for the number of measurements, a negative second one for the
    // number of variables in a measurement. With both in range the record is filled and the number
    // of variables returned.
    EXPECT_EQ(host->GetHistR(-1, 0, nullptr), 1);
    EXPECT_EQ(host->GetHistR(0, -1, nullptr), 2);
    EXPECT_EQ(host->GetHistR(0, 0, &r), 2);
    const Stats s = StatsOf(sums[108], range);
    EXPECT_FLOAT_EQ(r.M, s.M);
    EXPECT_EQ(r.xMax, s.xMax);
    // The mean and the maximum above come from the full sums; only the stored curve has bins 0 to
    // 5 set to zero.
    for (int k = 0; k < 256; ++k)
        EXPECT_FLOAT_EQ(r.UNALIGNED[k], k < 6 ? 0.0f : sums[108][static_cast<size_t>(k)]) << k;
    CZtStatHist::tagHIST_RESULT untouched{};
    untouched.M = 42;
    // An index out of range answers 0 and leaves the caller's record as it was, which the 42 put
    // in beforehand shows.
    EXPECT_EQ(host->GetHistR(0, 5, &untouched), 0);
    EXPECT_EQ(untouched.M, 42);

    // The T text: one block per time window of the first variable, dated by the start alone.
    const auto tLines = host->Of(L"HIST_T");
    const std::string tText = host->Text(L"HIST_T");
    size_t tPos = 0;
    EXPECT_EQ(Field(tText, "sDATE", tPos), std::string(CStringA(started)));
    EXPECT_EQ(Field(tText, "eDATE", tPos), std::string(CStringA(started)));
    std::list<CZtStatHist::tagPE_LIST> groups;
    ASSERT_EQ(host->GetPE(groups, true), 1);
    // The T text has the same layout with one block per window, while its rows stay at 2 * 256
    // lines. One window gives 533 lines, and (533 - 11 - 512) / 10 = 1. The next check multiplies
    // back, so a remainder lost in the division would show.
    const size_t windows = (tLines.size() - 11 - 512) / 10;
    EXPECT_EQ(tLines.size(), 11 + 10 * windows + 512);
    // Rounded up, because the first window counts: five windows give points for windows 0, 2 and
    // 4.
    EXPECT_EQ(groups.front().points.size(), (windows + 1) / 2) << "every second window";
    EXPECT_EQ(groups.front().colour, -1) << "markers off";

    // The engine's two summary values are the T frame's, written last.
    double sumX = 0, sumY = 0;
    for (auto& p : groups.front().points)
        sumX += p.x, sumY += p.y;
    const double count = static_cast<double>(groups.front().points.size());
    CZtEngineLD* e = engine.GetEngine();
    // The means are scaled by 1 / 0.8 and limited to 0..1, and the x value is then turned round. A
    // mean y of 0.4 gives 0.5; a mean x of 0.2 gives 1 - 0.25 = 0.75.
    EXPECT_NEAR(e->GetF1(214), std::clamp(sumY / count / 0.8, 0.0, 1.0), 1e-5);
    EXPECT_NEAR(e->GetF1(215), 1 - std::clamp(sumX / count / 0.8, 0.0, 1.0), 1e-5);

    // Images: 1600 x 800, white around the drawing.
    for (const wchar_t* name : {L"HIST_IMG_H", L"HIST_IMG_T"}) {
        auto images = host->Of(name);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_TRUE(images[0].first && !images[0].onRequest);
        const Png png = ReadPng(images[0].bytes);
        EXPECT_EQ(png.width, 1600);
        EXPECT_EQ(png.height, 800);
        EXPECT_EQ(png.At(1598, 400), 0xFFFFFFu);
        Save(images[0].bytes,
             name == std::wstring(L"HIST_IMG_H") ? "stathist_live_h.png" : "stathist_live_t.png");
    }

    // BioTester: every window (step 0 counts as 1), numbered in order.
    int n = -1;
    CZtStatHist::tagPE* records = host->GetBioTester(&n);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(n, static_cast<int>(windows));
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(records[i].index, i);
        EXPECT_EQ(records[i].kind, -1);
        EXPECT_GE(records[i].y, 0.0f);
        EXPECT_LE(records[i].y, 1.0f);
    }
    // The array belongs to the caller and is released with LocalFree, not with delete or free.
    LocalFree(records);
}

TEST_F(StatHistHostIntegration, KnownHistogramsDrawPanelsAndTrajectory) {
    // Two measurements of the same variables: two H panels.
    for (int m = 0; m < 2; ++m) {
        host->Start(false, false, 0, 0);
        // The second measurement plays the same 30 frames backwards. Its summed histograms match
        // the first, while its trajectory runs the other way.
        Feed(30, 1.0, [&](int i) { KnownFrame(m == 0 ? i : 29 - i); });
        host->Stop();
    }
    EXPECT_EQ(host->GetHistR(-1, 0, nullptr), 2) << "the same pair keeps earlier measurements";

    host->Clear();
    // Argument 1 asks for the H picture alone here, and 0 further down for both. Requested
    // pictures are 1280 wide, where those of a Stop are 1600, and they carry the onRequest flag.
    ASSERT_TRUE(host->SaveAsImage(1));
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_IMG_H"}))
        << "the T frame holds one vector only";
    const auto panel = host->Of(L"HIST_IMG_H");
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_TRUE(panel[0].onRequest);
    Save(panel[0].bytes, "stathist_panel.png");
    const Png h = ReadPng(panel[0].bytes);
    ASSERT_EQ(h.width, 1280);
    ASSERT_EQ(h.height, 800);
    const DWORD first = 0x007F00, second = 0x7F0000; // the curves' pens as pixels
    EXPECT_GT(h.Count(first), 1000);
    EXPECT_GT(h.Count(second), 1000);
    // The second variable's range is 20 of 25: its curve ends at 4/5 of the width (the labels
    // beside it take the upper half).
    EXPECT_GT(h.CountIn(second, 900, 1020, 400, 800), 0);
    EXPECT_EQ(h.CountIn(second, 1030, 1280, 400, 800), 0);
    EXPECT_GT(h.CountIn(first, 1030, 1280, 400, 800), 0);

    host->Clear();
    ASSERT_TRUE(host->SaveAsImage(0));
    // On request the T picture comes first, the reverse of the order at a Stop.
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_IMG_T", L"HIST_IMG_H"}));
    const auto trajectory = host->Of(L"HIST_IMG_T");
    Save(trajectory[0].bytes, "stathist_trajectory.png");
    const Png t = ReadPng(trajectory[0].bytes);
    ASSERT_EQ(t.width, 1280);
    EXPECT_GT(t.Count(0xE00000), 0) << "the first point in red";
    EXPECT_GT(t.Count(0xC0C0C0), 50) << "its grey dot";
    int coloured = 0;
    for (DWORD p : t.pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        // The spread between the strongest and weakest channel is 0 for white, black and grey, so
        // axes and dots drop out. The red first point has a spread of 224 and would pass, so it is
        // excluded by its exact colour.
        coloured += std::max({r, g, b}) - std::min({r, g, b}) > 120 && p != 0xE00000;
    }
    EXPECT_GT(coloured, 500) << "segments in the palette's direction colours";

    // The live windows as the host shows them.
    CWnd* hWnd = CWnd::FromHandle(host->GetWindow(L"Hist"));
    hWnd->ShowWindow(SW_SHOW);
    // Lets the window that was just shown paint before the snapshot reads it.
    zt::testing::AdvanceAndPump(clock, 100);
    EXPECT_EQ(zt::user::SaveSnapshotPng(*hWnd, (OutputFolder() / "stathist_h_window.png").wstring().c_str()),
              S_OK);

    // Right clicks: panel 1 of 2, below the panels nothing.
    host->clicks.clear();
    ::SendMessage(::GetWindow(hWnd->GetSafeHwnd(), GW_CHILD), WM_RBUTTONUP, 0, MAKELPARAM(400, 100));
    ::SendMessage(::GetWindow(hWnd->GetSafeHwnd(), GW_CHILD), WM_RBUTTONUP, 0, MAKELPARAM(400, 590));
    EXPECT_EQ(host->clicks, std::vector<int>{-1});
}

// A histogram with one count in bin 100: the sum of a measurement counts its snapshots.
std::vector<int> OneCount() {
    // After a measurement, bin 100 holds the number of frames that were summed, so 20 frames give
    // 20.0. The bin must lie above the six that the result record clears.
    std::vector<int> counts(256);
    counts[100] = 1;
    return counts;
}

bool Complete(const std::string& text) {
    // The length test guards the subtraction: with fewer than 9 characters size() - 9 would wrap
    // and substr would throw. Nine is the length of the closing line with its line break.
    return text.rfind("<?xml", 0) == 0 && text.size() > 9 && text.substr(text.size() - 9) == "</hist>\r\n";
}

// Runs four measurements on one host: stopped under load, empty, normal, and with another variable
// pair. Each relies on the results the earlier ones left stored.
TEST_F(StatHistHostIntegration, StopDuringFramesThenEmptyThenSecondMeasurement) {
    host->Start(true, false, 0, 0);
    // Frames keep coming from the engine's own thread while the host stops.
    std::atomic<bool> feeding{true};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        // The limit of 150 lets the feeder end by itself even if Stop took long.
        while (feeding && fed < 150) { // the stop comes after 60 frames, while more arrive
            host->timer = host->timer + 0.04;
            zt::standin::script::StepFrames(engine, 1, true);
            ++fed;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // a frame rate, not a wait
        }
    });
    while (fed < 60)
        std::this_thread::yield();
    const int threadsMeasuring = ThreadsOfProcess(); // with the sampling thread and the feeder
    // Called while the feeder is still raising frames; feeding is cleared only afterwards. The
    // feeder is joined before threads are counted again, so the difference of 2 is the feeder and
    // the sampling thread.
    host->Stop();
    feeding = false;
    feeder.join();
    EXPECT_FALSE(host->IsStarted());
    const int threadsStopped = ThreadsOfProcess();
    EXPECT_EQ(threadsStopped, threadsMeasuring - 2) << "the sampling thread ended with the stop";
    EXPECT_EQ(host->Of(L"HIST_H").size(), 543u);
    EXPECT_TRUE(Complete(host->Text(L"HIST_H")));
    EXPECT_TRUE(Complete(host->Text(L"HIST_T")));
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_T", L"HIST_IMG_H", L"HIST_IMG_T"}))
        << "events after the stop add nothing";
    CZtStatHist::tagHIST_RESULT first{};
    // Kept for the byte comparison further down, after two more measurements have been made.
    ASSERT_EQ(host->GetHistR(0, 0, &first), 2);

    // A measurement without frames: zero blocks for H, no time window, so no T text, but both
    // pictures, at the Stop and on request.
    host->Clear();
    host->Start(false, false, 0, 0);
    host->Stop();
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_IMG_H", L"HIST_IMG_T"}));
    EXPECT_TRUE(Complete(host->Text(L"HIST_H")));
    host->Clear();
    EXPECT_TRUE(host->SaveAsImage(0));
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_IMG_T", L"HIST_IMG_H"}));
    const auto emptyT = host->Of(L"HIST_IMG_T");
    ASSERT_EQ(emptyT.size(), 1u);
    Save(emptyT[0].bytes, "stathist_trajectory_empty.png");
    EXPECT_EQ(ReadPng(emptyT[0].bytes).width, 1280);
    CZtStatHist::tagHIST_RESULT empty{};
    ASSERT_EQ(host->GetHistR(-1, 0, nullptr), 2);
    EXPECT_EQ(host->GetHistR(1, 0, &empty), 2);
    EXPECT_EQ(empty.M, 0);
    EXPECT_EQ(empty.S, 0);
    EXPECT_EQ(empty.vMax, 0);
    std::list<CZtStatHist::tagPE_LIST> groups;
    EXPECT_EQ(host->GetPE(groups, true), 0);
    int n = -1;
    EXPECT_EQ(host->GetBioTester(&n), nullptr);
    EXPECT_EQ(n, 0);
    // The empty measurement must overwrite the values the first one left in the engine.
    EXPECT_EQ(engine.GetEngine()->GetF1(214), 0.0f);
    EXPECT_EQ(engine.GetEngine()->GetF1(215), 0.0f);

    // A second measurement of the same pair keeps the earlier results; the other pair drops them.
    host->Clear();
    host->Start(false, false, 0, 0);
    Feed(20, 0.5, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    host->Stop();
    EXPECT_EQ(host->GetHistR(-1, 0, nullptr), 3);
    CZtStatHist::tagHIST_RESULT again{};
    ASSERT_EQ(host->GetHistR(0, 0, &again), 2);
    EXPECT_EQ(std::memcmp(&again, &first, sizeof again), 0) << "the first measurement is unchanged";
    ASSERT_EQ(host->GetHistR(2, 0, &again), 2);
    EXPECT_EQ(again.UNALIGNED[100], 20.0f) << "every frame once";
    EXPECT_TRUE(Complete(host->Text(L"HIST_T")));
    // With this value set, the next Start measures 109/121, and results of a different pair are
    // not kept side by side.
    zt::standin::script::SetValue(engine, 15, 0, 1, COleVariant(1, VT_INT));
    host->Start(false, false, 0, 0);
    host->Stop();
    EXPECT_EQ(host->GetHistR(-1, 0, nullptr), 1) << "the pair 109/121 replaces the results of 108/120";
    EXPECT_EQ(ThreadsOfProcess(), threadsStopped) << "no measurement leaves a thread behind";
}

TEST_F(StatHistHostIntegration, StartFromWriteFileDuringStopBeginsOnceTheStopEnds) {
    RestartingHost& r = Restarting();
    ASSERT_TRUE(host->GetWindow(L"T"));
    const std::vector<std::wstring> whole{L"HIST_H", L"HIST_T", L"HIST_IMG_H", L"HIST_IMG_T"};
    auto windowsOf = [&] {
        const size_t lines = host->Of(L"HIST_T").size();
        // The guard covers a missing T text: 0 - 523 would wrap to a huge unsigned number. With
        // 533 lines the result is 1.
        return lines < 11 + 512 ? 0 : (lines - 11 - 512) / 10;
    };

    host->Start(true, false, 0, 0);
    Feed(20, 0.5, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    // Set just before the Stop, so that the hook acts on this measurement's closing H line.
    r.armed = true;
    host->Stop();
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(host->Names(), whole) << "the stopped measurement's records and pictures, whole";
    EXPECT_TRUE(Complete(host->Text(L"HIST_T")));
    EXPECT_GT(windowsOf(), 0u);
    EXPECT_FALSE(r.startedInside) << "the next measurement begins once the Stop has ended";
    EXPECT_TRUE(host->IsStarted()) << "and then it runs";

    // The new measurement's own frames, and its own records at its own Stop.
    host->Clear();
    Feed(12, 0.5, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    host->Stop();
    EXPECT_FALSE(host->IsStarted());
    EXPECT_EQ(host->Names(), whole);
    EXPECT_TRUE(Complete(host->Text(L"HIST_H")));
    EXPECT_TRUE(Complete(host->Text(L"HIST_T")));
    EXPECT_GT(windowsOf(), 0u);
    CZtStatHist::tagHIST_RESULT first{}, second{};
    ASSERT_EQ(host->GetHistR(-1, 0, nullptr), 2);
    ASSERT_EQ(host->GetHistR(0, 0, &first), 2);
    ASSERT_EQ(host->GetHistR(1, 0, &second), 2);
    EXPECT_EQ(first.UNALIGNED[100], 20.0f);
    // 12 and not 32: the restarted measurement begins with an empty sum, although its Start was
    // called while the first was still being handed out.
    EXPECT_EQ(second.UNALIGNED[100], 12.0f) << "only the new measurement's frames";
    host->Clear();
    // Three seconds of timer ticks pass after the Stop; a timer left behind by the deferred Start
    // would write something here.
    zt::testing::AdvanceAndPump(clock, 3000);
    EXPECT_TRUE(host->Names().empty()) << "nothing runs on after the Stop";
}

// The frames end on their own timer ticks, H first: a Start made as its record ends waits for the
// T frame, which still runs, and both records come whole.
TEST_F(StatHistHostIntegration, StartFromWriteFileAsTheDurationEndsWaitsForBothFrames) {
    RestartingHost& r = Restarting();
    ASSERT_TRUE(host->GetWindow(L"T"));

    host->Start(true, false, 0, 1);
    // Feed moves host time only. The clock that decides the one-second duration stands still, so
    // 20 frames of half a second each fit in before the measurement ends.
    Feed(20, 0.5, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    r.armed = true;
    zt::testing::AdvanceAndPump(clock, 2100); // more than the one whole second
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_T"}));
    EXPECT_TRUE(Complete(host->Text(L"HIST_H")));
    EXPECT_TRUE(Complete(host->Text(L"HIST_T"))) << "the T frame's record is not lost";
    EXPECT_TRUE(host->IsStarted()) << "the next measurement runs once both have ended";

    host->Clear();
    Feed(4, 0.5, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    host->Stop();
    CZtStatHist::tagHIST_RESULT second{};
    ASSERT_EQ(host->GetHistR(-1, 0, nullptr), 2);
    ASSERT_EQ(host->GetHistR(1, 0, &second), 2);
    EXPECT_EQ(second.UNALIGNED[100], 4.0f) << "only the new measurement's frames";
}

// On the manual clock, three frames come at 0 ms and are held back by the delay, four come at 1000
// ms and count, at 2000 ms the measurement still runs, and at 3000 ms it is over. The duration is
// thus counted from the Start and includes the delay.
TEST_F(StatHistHostIntegration, DurationEndsTheMeasurementOnceAndDelayHoldsSamplesBack) {
    host->Start(true, false, 1, 2);
    Feed(3, 0.1, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); }); // within the delay
    clock.Advance(1000);
    // No script: the one-count histogram set for the three earlier frames is still in place, so
    // bin 100 can only reach 4 through these frames.
    Feed(4, 0.1);
    zt::testing::AdvanceAndPump(clock, 1000);
    EXPECT_TRUE(host->IsStarted()) << "two whole seconds are not more than the duration";
    zt::testing::AdvanceAndPump(clock, 1000);
    EXPECT_FALSE(host->IsStarted()) << "the frames' timers ended it";
    EXPECT_EQ(host->Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_T"})) << "no images without Stop";
    host->Clear();
    EXPECT_FALSE(host->Stop());
    EXPECT_TRUE(host->Names().empty()) << "nothing is finished twice";
    CZtStatHist::tagHIST_RESULT r{};
    ASSERT_EQ(host->GetHistR(-1, 0, nullptr), 1);
    ASSERT_EQ(host->GetHistR(0, 0, &r), 2);
    EXPECT_EQ(r.UNALIGNED[100], 4.0f) << "only the frames after the delay";
}

TEST_F(StatHistHostIntegration, SlidingWindowKeepsTheLastSecondsOfHistograms) {
    // Pairs of maximum age and expected count, with one frame per second. Ten seconds keep the
    // frames aged 0 to 10, which is 11. Zero means no limit, so all 20 stay. Half a second would
    // leave one, but two are kept at least.
    const std::pair<double, float> windows[] = {{10.0, 11.0f}, {0.0, 20.0f}, {0.5, 2.0f}};
    for (auto [maxT, kept] : windows) {
        host->SetMaxT(maxT);
        host->Start(true, false, 0, 0);
        Feed(20, 1.0, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
        host->Stop();
        CZtStatHist::tagHIST_RESULT r{};
        ASSERT_EQ(host->GetHistR(0, 0, &r), 2);
        EXPECT_EQ(r.UNALIGNED[100], kept) << "maxT " << maxT << ": never fewer than 2";
    }
}

TEST_F(StatHistHostIntegration, MarkersGroupTheTimeWindowsByColour) {
    host->Start(true, true, 0, 0);
    int frameNumber = 0;
    // Ten frames for each state: no marker yet, then -5 (green), then -4 (red). Sending -3 after
    // each change must not alter the colour in force.
    for (int marker : {0, -5, -4}) {
        if (marker != 0) host->OnNewVar(10124, marker);
        host->OnNewVar(10124, -3); // not a marker code: ignored
        Feed(10, 1.0, [&](int) { KnownFrame(frameNumber++); });
    }
    host->Stop();
    std::list<CZtStatHist::tagPE_LIST> marked;
    ASSERT_EQ(host->GetPE(marked, false), 2) << "only green, then red; grey windows left out";
    // Colours in the groups are COLORREF values with red in the lowest byte, so 0x4040FF is red
    // and appears as pixel 0xFF4040. The green 0x40FF40 reads the same both ways.
    EXPECT_EQ(marked.front().colour, 0x40FF40);
    EXPECT_EQ(marked.back().colour, 0x4040FF);
    EXPECT_EQ(marked.front().points.front().kind, 2);
    EXPECT_EQ(marked.back().points.front().kind, 1);
    std::list<CZtStatHist::tagPE_LIST> all;
    ASSERT_EQ(host->GetPE(all, true), 3);
    EXPECT_EQ(all.front().colour, 0x808080) << "windows before the first marker code";
    // The list already holds three groups and three more are added. The return value is the size
    // of the list, not the number added, so a host that wants a fresh result passes an empty list.
    EXPECT_EQ(host->GetPE(all, true), 6) << "appends to the host's list";

    host->Clear();
    ASSERT_TRUE(host->SaveAsImage(0));
    const auto images = host->Of(L"HIST_IMG_T");
    ASSERT_EQ(images.size(), 1u);
    Save(images[0].bytes, "stathist_trajectory_markers.png");
    const Png t = ReadPng(images[0].bytes);
    EXPECT_GT(t.Count(0x40FF40), 50) << "green segments";
    EXPECT_GT(t.Count(0xFF4040), 50) << "red segments (the marker colour 0x4040FF as a pixel)";
    EXPECT_GT(t.Count(0x808080), 50) << "grey segments before the first marker";
    EXPECT_FALSE(host->SaveAsImage(5));
    // WriteFile now answers false, and that answer has to come back through SaveAsImage.
    host->accept = false;
    EXPECT_FALSE(host->SaveAsImage(0)) << "an image the host refused is not reported as saved";
}

TEST_F(StatHistHostIntegration, FacadeAnswersWithoutFramesAndThroughItsWindows) {
    // Create is not called with a valid parent for this host, so it has no frames and each call
    // must answer from the facade alone.
    Host bare(engine.GetEngine());
    int n = -1;
    EXPECT_FALSE(bare.Start(true, true, 0, 0));
    EXPECT_FALSE(bare.IsStarted()) << "Start before Create starts nothing";
    EXPECT_FALSE(bare.Stop());
    EXPECT_EQ(bare.GetHistR(-1, 0, nullptr), 0);
    EXPECT_EQ(bare.GetBioTester(&n), nullptr);
    EXPECT_EQ(n, 0) << "the count is written also without frames";
    EXPECT_EQ(bare.GetMaxT(), 0.0);
    EXPECT_FALSE(bare.Create(nullptr)) << "a child frame needs a parent";
    EXPECT_EQ(bare.GetWindow(L"T"), nullptr);

    const HWND h = host->GetWindow(L"H");
    EXPECT_TRUE(host->Create(frame.GetSafeHwnd()));
    EXPECT_EQ(host->GetWindow(L"Hist"), h) << "a second Create makes nothing";
    EXPECT_NE(host->GetWindow(L"T"), nullptr);
    EXPECT_NE(host->GetWindow(L"T"), h);
    // Names are compared exactly: "H", "Hist" and "T" are known, a lower-case "h" is not.
    for (const wchar_t* which : {L"h", L"", L"x"})
        EXPECT_EQ(host->GetWindow(which), nullptr) << std::wstring(which).c_str();
    EXPECT_EQ(host->GetWindow(nullptr), nullptr);

    // Codes outside the known ones get the plain grey of -3. The greys of -1 and -2 differ from it
    // in a single channel by one, so the states stay distinct as numbers while looking alike.
    const std::pair<int, unsigned long> colours[] = {{-1, 0x80807F}, {-2, 0x807F80}, {-3, 0x808080},
                                                     {-4, 0x4040FF}, {-5, 0x40FF40}, {-6, 0xFF4040},
                                                     {-7, 0xFF40C0}, {0, 0x808080},  {5, 0x808080}};
    for (auto [code, colour] : colours)
        EXPECT_EQ(host->GetMarkerColor(code), colour) << code;
    host->SetMaxT(12.5);
    EXPECT_EQ(host->GetMaxT(), 12.5);

    // The toggles and the query message; a close only hides.
    for (auto [command, what] : {std::pair{44361, "second"}, std::pair{44362, "first"}}) {
        // The query message answers whether the curve is on. Toggling twice checks both directions
        // and leaves the window as it was found.
        EXPECT_EQ(::SendMessage(h, 0x465, command, 0), 1) << what;
        ::SendMessage(h, WM_COMMAND, command, 0);
        EXPECT_EQ(::SendMessage(h, 0x465, command, 0), 0) << what;
        ::SendMessage(h, WM_COMMAND, command, 0);
        EXPECT_EQ(::SendMessage(h, 0x465, command, 0), 1) << what;
    }
    ::ShowWindow(h, SW_SHOW);
    ::SendMessage(h, WM_CLOSE, 0, 0);
    EXPECT_TRUE(::IsWindow(h));
    EXPECT_FALSE(::IsWindowVisible(h));

    // An empty H view reports a right click as -1000; the T view as 0.
    host->clicks.clear();
    ::SendMessage(::GetWindow(h, GW_CHILD), WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    ::SendMessage(::GetWindow(host->GetWindow(L"T"), GW_CHILD), WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
    EXPECT_EQ(host->clicks, (std::vector<int>{-1000, 0}));
    EXPECT_TRUE(host->RemoveHist(9));

    // Copies share the frames and never release them.
    struct Copy : CZtStatHist {
        explicit Copy(const CZtStatHist& other) : CZtStatHist(other) {}
        CZtEngineLD* GetEngine() override { return nullptr; }
    };
    {
        Copy copy(*host);
        EXPECT_EQ(copy.GetWindow(L"H"), h);
        Copy assigned(bare);
        // The cast picks the assignment of CZtStatHist itself. Copy has no assignment from a Host,
        // because its converting constructor is explicit.
        static_cast<CZtStatHist&>(assigned) = *host;
        EXPECT_EQ(assigned.GetWindow(L"H"), h);
    }
    // Checked after both copies have been destroyed: the frames belong to the host that created
    // them.
    EXPECT_TRUE(::IsWindow(h));
    EXPECT_EQ(host->GetWindow(L"H"), h);
}

TEST_F(StatHistHostIntegration, HostWithoutEngineMeasuresNothingAndStopsCleanly) {
    struct NoEngine : Host {
        NoEngine() : Host(nullptr) {}
        CZtEngineLD* GetEngine() override { return nullptr; }
    } none;
    ASSERT_TRUE(none.Create(frame.GetSafeHwnd()));
    none.Start(true, false, 0, 0);
    for (int i = 0; i < 5; ++i)
        none.OnNewVar(47, i);
    none.Stop();
    EXPECT_EQ(none.Names(), (std::vector<std::wstring>{L"HIST_H", L"HIST_IMG_H", L"HIST_IMG_T"}));
    CZtStatHist::tagHIST_RESULT r{};
    EXPECT_EQ(none.GetHistR(0, 0, &r), 2);
    EXPECT_EQ(r.vMax, 0.0f);
}

TEST_F(StatHistHostIntegration, CloneTakesHalfOfARunningMeasurement) {
    host->Start(true, false, 0, 0);
    Feed(20, 1.0, [&](int) { SetHistogram(engine, 108, OneCount(), 25.0f); });
    std::vector<std::pair<int, float>> halves;
    // -1 and 1 take the two halves of the 20 frames, 10 each, and 0 takes them all. The forwarder
    // does not know the copies, so no later frame can add to their counts, and stopping them must
    // leave the source running.
    for (int half : {-1, 1, 0}) {
        Host copy(engine.GetEngine());
        ASSERT_TRUE(copy.Create(frame.GetSafeHwnd()));
        copy.Clone(*host, half);
        EXPECT_TRUE(copy.IsStarted()) << "a copy of a running measurement runs";
        copy.Stop();
        CZtStatHist::tagHIST_RESULT r{};
        ASSERT_EQ(copy.GetHistR(0, 0, &r), 2);
        halves.emplace_back(half, r.UNALIGNED[100]);
        EXPECT_TRUE(Complete(copy.Text(L"HIST_H")));
    }
    EXPECT_EQ(halves, (std::vector<std::pair<int, float>>{{-1, 10.0f}, {1, 10.0f}, {0, 20.0f}}));
    EXPECT_TRUE(host->IsStarted()) << "the source runs on";
    host->Stop();
    Host copy(engine.GetEngine());
    ASSERT_TRUE(copy.Create(frame.GetSafeHwnd()));
    // The return value counts the stored vectors of both frames together: 1 + 1.
    EXPECT_EQ(copy.Clone(*host, 0), 2) << "one stored vector in each frame";
    EXPECT_FALSE(copy.IsStarted());
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // Text after the last line break is dropped, so "a\r\nb\r\n" gives two lines and no empty
    // third one.
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

bool Localised(const std::string& line) {
    // The lines whose numbers follow the locale. The XML declaration is not among them, so its
    // version="1.0" must keep the point. The blank after "<V" matters: it picks out the rows of
    // values.
    for (const char* start : {"<VER>", "<mFPS>", "<sDATE>", "<eDATE>", "\t<cFPS>", "\t<vMax>", "\t<vMin>",
                              "\t<xMaxA>", "\t<M>", "\t<S>", "\t<D>", "\t<V "})
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

TEST_F(StatHistHostIntegration, DecimalCommaChangesOnlyTheLocalisedNumbers) {
    if (std::system("command -v localedef >/dev/null && test -e /usr/share/i18n/locales/de_DE") != 0)
        GTEST_SKIP() << "localedef or the de_DE locale source is missing";
    const char* names[] = {"HIST_H", "HIST_T", "HIST_IMG_H", "HIST_IMG_T"};
    // Shared by both processes so that they measure the same frames. The parent must not call it
    // before EXPECT_EXIT: the child repeats the test from its start, and would then have looked up
    // the separator before the locale is set.
    auto run = [&] {
        host->Start(true, false, 0, 0);
        Feed(12, 1.0, [&](int i) { KnownFrame(i); });
        host->Stop();
    };
    // The separator is looked up once a process: the comma measurement runs in a process of its own.
    const auto dir = OutputFolder() / "comma";
    std::filesystem::create_directories(dir);
    // In this style the child is a fresh run of the test program and not a fork of the running
    // one, so nothing looked up earlier in the parent carries over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit code 2 means localedef failed, 3 that the new locale could not be set, 0 that the files
    // were written. _Exit runs no destructors, so the inner block closes before it to let the
    // temporary locale folder be removed.
    EXPECT_EXIT(
        {
            {
                zt::testing::TempDir locales;
                const std::string make = "localedef -i de_DE -f UTF-8 '" +
                                         (locales / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
                if (std::system(make.c_str()) != 0) std::_Exit(2);
                setenv("LOCPATH", locales.path().c_str(), 1);
                if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) std::_Exit(3);
                run();
                for (const char* name : names)
                    std::ofstream(dir / name, std::ios::binary) << host->Text(std::wstring(CStringW(name)));
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    run();
    std::map<std::string, std::string> comma;
    for (const char* name : names) {
        std::ifstream in(dir / name, std::ios::binary);
        comma[name].assign(std::istreambuf_iterator<char>(in), {});
    }
    // The pictures must match byte for byte: the locale may not reach what is drawn.
    for (const char* image : {"HIST_IMG_H", "HIST_IMG_T"})
        EXPECT_TRUE(comma[image] == host->Text(std::wstring(CStringW(image)))) << image << " differs";
    EXPECT_NE(comma["HIST_H"].find("<VER>7,0</VER>"), std::string::npos);
    for (const char* text : {"HIST_H", "HIST_T"}) {
        const auto c = Lines(host->Text(std::wstring(CStringW(text))));
        const auto de = Lines(comma[text]);
        // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
        // The next line rules out two empty texts passing as equal; even a T text without blocks
        // would have 523 lines.
        ASSERT_EQ(c.size(), de.size()) << text;
        ASSERT_GT(c.size(), 500u);
        for (size_t i = 0; i < c.size(); ++i) {
            std::string want = c[i];
            // The expected line is made from the parent's: "<VER>7.0</VER>" becomes
            // "<VER>7,0</VER>", and lines that are not localised must be identical.
            if (Localised(want)) std::replace(want.begin(), want.end(), '.', ',');
            EXPECT_EQ(de[i], want) << text << " line " << i;
        }
    }
}

} // namespace
