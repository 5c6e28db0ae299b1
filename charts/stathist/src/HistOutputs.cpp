/*
 * Reads the block vectors of a frame and turns them into UTF-8 record text, two averaged engine
 * values, and plain result records. The text path runs from WriteHistLines through
 * ForEachHistLine, which formats each statistic, localises its decimal point and passes the
 * encoded bytes straight to the host, so the whole text is never in memory. The readers take the
 * frame's lock, pick live or stored vectors through Source, drop unsuitable ones with Skipped and
 * PEAccepted, and copy values out. The functions that write to the host or the engine take no
 * lock, so the caller must have released it. The one state shared between calls is the cached
 * decimal separator.
 */
#include "HistOutputs.h"

#include "WndHistFrame.h"
#include "ZtEngine.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

// The user's decimal separator once known; 0 until then.
std::atomic<wchar_t> cachedSeparator{0};

// The name as XML attribute text: a name with quotes or angle brackets keeps the record
// well-formed. Tabs and line ends are written as references, so a reader's attribute
// normalisation keeps them; characters XML 1.0 forbids (most control characters, unpaired
// surrogates, U+FFFE, U+FFFF) become U+FFFD.
CString EscapeXml(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const auto c = static_cast<std::uint32_t>(text[i]);
        // One pass over the source characters: the ampersands of the references added here are not
        // looked at again, so nothing is escaped twice.
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&apos;";
            break;
        case 0x9:
            out += L"&#9;";
            break;
        case 0xA:
            out += L"&#10;";
            break;
        case 0xD:
            out += L"&#13;";
            break;
        default: {
            const bool allowed =
                (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
            out += allowed ? static_cast<wchar_t>(c) : L'\uFFFD';
        }
        }
    }
    return out;
}

class HistText {
public:
    explicit HistText(const std::function<void(const std::string&)>& line) : line(line) {}
    void Plain(const CString& text) { line(EncodeUtf8(text + L"\r\n")); }
    // Replaces every '.' in the text, not just the number's, so it suits only text whose other
    // parts hold none; names go through Plain.
    void Local(const CString& text) { Plain(LocalizeDecimal(text)); }
    // A reference, not a copy: the callable must outlive this object, as the parameter of
    // ForEachHistLine does.
    const std::function<void(const std::string&)>& line;
};

// Copies text to out; the end of the copy.
char* Put(char* out, std::string_view text) {
    // Neither checks the room nor adds a terminating zero; callers size the buffer and chain the
    // returned end into the next call.
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// Room for any number WriteNumber writes: a double in fixed notation has up to 309 integer digits.
constexpr size_t kNumberRoom = 400;

// Writes the number as "%f" writes it in the C locale, or the non-finite words, with separator
// (at most 8 bytes) for the '.', into out (kNumberRoom bytes); the end of what it wrote.
char* WriteNumber(char* out, double value, std::string_view separator) {
    // Non-finite values must leave before the digits are split: to_chars would write three or four
    // characters for them, and end - 7 would point before the buffer.
    if (std::isnan(value)) return Put(out, "nan");
    if (std::isinf(value)) return Put(out, value > 0 ? "inf" : "-inf");
    char digits[kNumberRoom - 16];
    // Histogram counts are whole numbers: their digits alone (a negative zero keeps its sign).
    if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0 && std::signbit(value))) {
        // Below 1e15 the value fits a long long exactly, and 24 bytes hold its digits and sign.
        // 25.0 gives "25", the separator and "000000"; -0.0 takes the longer way below and gives
        // "-0.000000".
        out = std::to_chars(out, out + 24, static_cast<long long>(value)).ptr;
        return Put(Put(out, separator), "000000");
    }
    // The longest result is a sign, 309 digits, the point and six decimals, 317 characters, so it
    // fits the 384 bytes and the error code needs no check. For 12.5 the text is "12.500000": end
    // - 7 is the point, and "12" and "500000" are copied around the separator.
    const char* end = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 6).ptr;
    const char* point = end - 7; // six decimals follow the point
    out = Put(out, std::string_view(digits, static_cast<size_t>(point - digits)));
    return Put(Put(out, separator), std::string_view(point + 1, 6));
}

// A statistic's element: its "%f" holds the value, or "nan" when it is no number.
CString Formatted(const wchar_t* format, double value) {
    CString s(format);
    // The number goes in by replacement, not by printf formatting, so non-finite values get the
    // words of WriteNumber. It still has a '.', which Local turns into the user's separator.
    s.Replace(L"%f", HistNumberText(value));
    return s;
}

CString Formatted(const wchar_t* format, int value) {
    CString s;
    s.Format(format, value);
    return s;
}

// One line per bin holding every block's element, made in one buffer reused from row to row.
void AppendRows(HistText& text, const HistVector& blocks, bool aligned, uint64_t bins) {
    text.Plain(aligned ? L"<ALIGNED>" : L"<UNALIGNED>");
    // The elements hold no '.' but the number's, which takes the user's separator.
    std::string separator = EncodeUtf8(LocalizeDecimal(CString(L".")));
    // Keeps the promise WriteNumber relies on, a separator of at most 8 bytes; the size of element
    // counts on it.
    if (separator.size() > 8) separator = ".";
    std::string row;
    // The 64 extra bytes cover the rest of an element: 20 characters of fixed text and two indices
    // of at most 20 digits each.
    char element[kNumberRoom + 64];
    for (uint64_t n = 0; n < bins; ++n) {
        row.clear();
        for (size_t h = 0; h < blocks.size(); ++h) {
            const mmx_array<float>& values = aligned ? blocks[h].ALIGNED : blocks[h].UNALIGNED;
            // A block with fewer bins than the row count is filled up with zeros, so every row has
            // one element for each block.
            const double v = n < values.count ? values.data[n] : 0.0;
            char* end = Put(element, "\t<V h=\"");
            end = std::to_chars(end, end + 24, h).ptr;
            end = Put(end, "\" n=\"");
            end = std::to_chars(end, end + 24, n).ptr;
            end = Put(end, "\">");
            end = WriteNumber(end, v, separator);
            end = Put(end, "</V>\r\n");
            row.append(element, static_cast<size_t>(end - element));
        }
        // Already UTF-8 and localised, so it bypasses Plain and Local. Each element ends in its
        // own CR LF: with three blocks, one call hands over three text lines.
        text.line(row);
    }
    text.Plain(aligned ? L"</ALIGNED>" : L"</UNALIGNED>");
}

// Running statistics of the PE points of one vector.
struct PERunning {
    int m = 0;
    float sumX = 0, sumY = 0;
    // Start values beyond the expected range, so the first point replaces both ends and its spread
    // is 0.
    float minX = 1000, minY = 1000, maxX = -1000, maxY = -1000;
};

// A block whose statistics are no number gives no point and no share of the engine values.
bool PEAccepted(const tagHIST_BLOCK& b) {
    // mFPS above 0 protects the divisions by it in PEPoint and ComputePEResults. M >= 0 already
    // turns away NaN; isfinite also turns away infinity.
    return b.mFPS > 0 && b.M >= 0 && std::isfinite(b.M) && std::isfinite(b.S);
}

// Adds the block to the running statistics and returns its point, so the result depends on the
// blocks before it: call it once per accepted block, in order, with one PERunning per vector. The
// block must have passed PEAccepted.
CZtStatHist::tagPE PEPoint(const tagHIST_BLOCK& b, bool useMean, bool clampY, PERunning& r) {
    CZtStatHist::tagPE p{};
    p.x = useMean ? b.M / b.mFPS : static_cast<float>(b.xMax) / 255.0f;
    // With mFPS 30 and S 1.5 this is (30 - 7.5) / 30 = 0.75; from S 6 upwards it is held at 0.
    p.y = (b.mFPS - 5.0f * b.S) / b.mFPS;
    p.y = clampY ? std::clamp(p.y, 0.0f, 1.0f) : std::max(p.y, 0.0f);
    ++r.m;
    r.sumX += p.x;
    r.sumY += p.y;
    r.minX = std::min(r.minX, p.x);
    r.maxX = std::max(r.maxX, p.x);
    r.minY = std::min(r.minY, p.y);
    r.maxY = std::max(r.maxY, p.y);
    const float m = static_cast<float>(r.m);
    // The statistics already include this point. A first point x 0.5, y 0.75 has no spread, so B
    // is 1.25 and the ratio 0.75 / 1.25 = 0.6. A second point x 0.7, y 0.25 gives B = 2.2 / 2 +
    // 0.5 + 0.2 = 1.8 and the ratio 1.0 / 3.6, about 0.28.
    const float B = (r.sumX + r.sumY) / m + (r.maxY - r.minY) + (r.maxX - r.minX);
    p.ratio = B != 0 ? r.sumY / (B * m) : 0.0f;
    const float spread = static_cast<float>(static_cast<double>(b.M) + 0.5);
    p.variation = spread != 0 ? b.S / spread : 0.0f;
    p.time = b.time;
    p.question = b.question;
    return p;
}

// The vectors results are read from: the live one while there is one, else the stored ones.
const HistVectors& Source(const CWndHistFrame& frame) {
    // Returns a reference into the frame, so the caller must hold the frame's lock for as long as
    // it uses the result.
    return frame.live.empty() ? frame.stored : frame.live;
}

// A vector left out of the summaries: empty, or a single block among several vectors.
bool Skipped(const HistVectors* source, size_t i, size_t n) {
    if (source == nullptr || i >= source->size()) return true;
    const HistVector& v = *(*source)[i];
    // A vector with a single block still counts when it is the only one.
    return v.empty() || (n > 1 && v.size() == 1);
}

} // namespace

CString HistNumberText(double value) {
    char text[kNumberRoom];
    *WriteNumber(text, value, ".") = 0;
    return CString(text);
}

std::string EncodeUtf8(const CString& line) {
    // Built from the explicit length, so a zero character inside the text does not cut it short.
    std::wstring wide(line.GetString(), static_cast<size_t>(line.GetLength()));
    return zt::win::WideToUtf8(wide);
}

CString LocalizeDecimal(const CString& text) {
    wchar_t separator = cachedSeparator.load();
    if (separator == 0) {
        wchar_t buffer[32] = {};
        const int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, L"0.0", nullptr, buffer, 32);
        // A failure is not cached: the text goes out with its '.', and the next call asks again.
        if (n <= 0) return text;
        separator = L'.';
        // The first character that is no zero is taken as the separator: "0,00" and ",00" both
        // give ','. A format without decimals shows only "0" and leaves '.'.
        for (const wchar_t* c = buffer; *c; ++c)
            if (*c != L'0') {
                separator = *c;
                break;
            }
        cachedSeparator = separator;
    }
    CString out(text);
    if (separator != L'.') out.Replace(L'.', separator);
    return out;
}

void ResetDecimalSeparator() {
    cachedSeparator = 0;
}

void ForEachHistLine(const HistVector& blocks, const std::function<void(const std::string&)>& line) {
    HistText text(line);
    if (blocks.empty()) return;
    // The rate and the two dates of the record's head come from the first block alone.
    const tagHIST_BLOCK& first = blocks.front();
    text.Plain(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    text.Plain(L"<hist>");
    text.Local(L"<VER>7.0</VER>");
    text.Local(Formatted(L"<mFPS>%f</mFPS>", static_cast<double>(first.mFPS)));
    text.Local(L"<sDATE>" + first.sDATE.Format(L"%Y%m%d%H%M%S") + L"</sDATE>");
    text.Local(L"<eDATE>" + first.eDATE.Format(L"%Y%m%d%H%M%S") + L"</eDATE>");
    for (size_t i = 0; i < blocks.size(); ++i) {
        const tagHIST_BLOCK& b = blocks[i];
        CString open;
        // The id counts from 1, while the h of the rows counts from 0: block id 1 belongs to h 0.
        open.Format(L"<BLOCK id=\"%i\" name=\"%s\">", static_cast<int>(i + 1), EscapeXml(b.name).GetString());
        text.Plain(open);
        text.Local(Formatted(L"\t<cFPS>%f</cFPS>", static_cast<double>(b.cFPS)));
        text.Local(Formatted(L"\t<vMax>%f</vMax>", static_cast<double>(b.vMax)));
        text.Local(Formatted(L"\t<vMin>%f</vMin>", static_cast<double>(b.vMin)));
        text.Plain(Formatted(L"\t<xMax>%i</xMax>", b.xMax));
        text.Local(Formatted(L"\t<xMaxA>%i</xMaxA>", b.xMaxA));
        text.Local(Formatted(L"\t<M>%f</M>", static_cast<double>(b.M)));
        text.Local(Formatted(L"\t<S>%f</S>", static_cast<double>(b.S)));
        text.Local(Formatted(L"\t<D>%f</D>", static_cast<double>(b.D)));
        text.Plain(L"</BLOCK>");
    }
    // The first block's unaligned count sets the number of rows in both sections.
    const uint64_t bins = first.UNALIGNED.count;
    AppendRows(text, blocks, true, bins);
    AppendRows(text, blocks, false, bins);
    text.Plain(L"</hist>");
}

void WriteHistLines(CWndHistFrame& frame, const wchar_t* name, const HistVector& blocks) {
    try {
        ForEachHistLine(blocks, [&](const std::string& line) {
            frame.owner->WriteFile(name, line.data(), static_cast<unsigned>(line.size()), true, false);
        });
    } catch (CFileException* e) {
        e->ReportError(MB_OK);
        // MFC throws exceptions by pointer, so the handler that ends one must also delete it.
        e->Delete();
    }
}

HistPEResults ComputePEResults(CWndHistFrame& frame) {
    // FinishBlock calls this with the lock already held; that works because a CCriticalSection can
    // be entered again by its own thread.
    CSingleLock hold(&frame.lock, TRUE);
    const size_t n = frame.stored.size();
    const HistVectors& source = Source(frame);
    int j = 0;
    double sumE = 0, sumF = 0;
    for (size_t i = 0; i < n; ++i) {
        if (Skipped(&source, i, n)) continue;
        const HistVector& v = *source[i];
        // Takes every second block, 0, 2, 4 and so on, as GetPeGroups does.
        for (size_t k = 0; k < v.size(); k += 2) {
            const tagHIST_BLOCK& b = v[k];
            if (!PEAccepted(b)) continue;
            const double e =
                frame.useMean ? static_cast<double>(b.M / b.mFPS) : static_cast<double>(b.xMax) / 255.0;
            const double f = std::clamp((static_cast<double>(b.mFPS) - 5.0 * static_cast<double>(b.S)) /
                                            static_cast<double>(b.mFPS),
                                        0.0, 1.0);
            ++j;
            sumE += e;
            sumF += f;
        }
    }
    HistPEResults r;
    if (j > 0) {
        // An average of 0.8 already counts as full scale: 0.6 gives 0.75, and 0.8 or more gives 1.
        // The second value runs the other way, so an average of 0.2 gives 1 - 0.25 = 0.75. Without
        // an accepted block both stay 0.
        r.value214 = static_cast<float>(std::clamp(sumF / j / 0.8, 0.0, 1.0));
        r.value215 = static_cast<float>(1.0 - std::clamp(sumE / j / 0.8, 0.0, 1.0));
    }
    return r;
}

void PutPEResults(CWndHistFrame& frame, const HistPEResults& values) {
    CZtEngineLD* engine = frame.owner->GetEngine();
    // Without an engine the values are dropped; nothing here keeps them for a later try.
    if (engine == nullptr) return;
    engine->PutF1(214, values.value214);
    engine->PutF1(215, values.value215);
}

// The return value depends on the arguments. With two vectors, the second holding three blocks:
// vector -1 returns 2; vector 1 with block -1 returns 3; vector 1 with block 2 fills out and
// returns 3; block 3 returns 0 and leaves out untouched.
int GetHistResult(CWndHistFrame& frame, int vector, int block, CZtStatHist::tagHIST_RESULT* out) {
    CSingleLock hold(&frame.lock, TRUE);
    const HistVectors& source = Source(frame);
    if (vector < 0) return static_cast<int>(source.size());
    if (static_cast<size_t>(vector) >= source.size() || source[static_cast<size_t>(vector)]->empty())
        return 0;
    const HistVector& v = *source[static_cast<size_t>(vector)];
    const int blocks = static_cast<int>(v.size());
    if (block < 0) return blocks;
    if (block >= blocks) return 0;
    if (out != nullptr) {
        const tagHIST_BLOCK& b = v[static_cast<size_t>(block)];
        // Writes all 256 places of the target: a shorter source leaves zeros behind it, a longer
        // one is cut, and the first six bins are set to 0 in any case.
        auto copy = [](float* to, const mmx_array<float>& from) {
            const uint64_t n = std::min<uint64_t>(from.count, 256);
            std::fill(to, to + 256, 0.0f);
            std::copy(from.data, from.data + n, to);
            std::fill(to, to + 6, 0.0f);
        };
        out->time = b.time;
        copy(out->UNALIGNED, b.UNALIGNED);
        copy(out->ALIGNED, b.ALIGNED);
        out->M = b.M;
        out->D = b.D;
        out->S = b.S;
        out->vMin = b.vMin;
        out->vMax = b.vMax;
        out->xMax = b.xMax;
        out->xMaxA = b.xMaxA;
        out->cFPS = b.cFPS;
        out->mFPS = b.mFPS;
    }
    return blocks;
}

// Joins neighbouring points of equal colour into one group: colours A, A, B, A give three groups.
// Groups are appended to out, which is not cleared, and a group can run on from one vector into
// the next, although the running statistics restart with each vector.
int GetPeGroups(CWndHistFrame& frame, std::list<CZtStatHist::tagPE_LIST>& out, bool all) {
    constexpr int kRed = 0x4040FF, kGreen = 0x40FF40;
    CSingleLock hold(&frame.lock, TRUE);
    const HistVectors& source = Source(frame);
    const size_t n = source.size();
    if (n == 0) return 0;
    const bool onlyMarked = frame.maxT == 0 && !all;
    for (size_t i = 0; i < n; ++i) {
        if (Skipped(&source, i, n)) continue;
        const HistVector& v = *source[i];
        PERunning running;
        for (size_t k = 0; k < v.size(); k += 2) {
            const tagHIST_BLOCK& b = v[k];
            const int col = b.colour;
            const bool marked = col == kGreen || col == kRed;
            // With only marked blocks wanted, the first group must be green: red, green, unmarked,
            // red yields a green group and then a red one, as the leading red is passed over while
            // out is empty.
            if (onlyMarked && !(marked && (!out.empty() || col == kGreen))) continue;
            if (!PEAccepted(b)) continue;
            CZtStatHist::tagPE p = PEPoint(b, frame.useMean, false, running);
            // The block's position within its own vector, unlike BuildBioTester, which numbers its
            // records across all vectors.
            p.index = static_cast<int>(k);
            p.kind = col == kRed ? 1 : col == kGreen ? 2 : 3;
            if (out.empty() || out.back().colour != col) out.push_back({{}, col});
            out.back().points.push_back(p);
        }
    }
    return static_cast<int>(out.size());
}

std::vector<CZtStatHist::tagPE> BuildBioTester(CWndHistFrame& frame) {
    std::vector<CZtStatHist::tagPE> records;
    CZtEngineLD* engine = frame.owner->GetEngine();
    // At least 1, since a step of 0 would keep the block loop from ending. The engine is asked
    // before the lock is taken, because the host must not be called while it is held.
    const int step = std::max(1, engine ? engine->GetI1(24) : 1);
    CSingleLock hold(&frame.lock, TRUE);
    const size_t n = frame.stored.size();
    const HistVectors& source = Source(frame);
    for (size_t i = 0; i < n; ++i) {
        if (Skipped(&source, i, n)) continue;
        const HistVector& v = *source[i];
        PERunning running;
        for (size_t k = 0; k < v.size(); k += static_cast<size_t>(step)) {
            const tagHIST_BLOCK& b = v[k];
            if (!PEAccepted(b) || b.time < 0) continue;
            CZtStatHist::tagPE p = PEPoint(b, frame.useMean, true, running);
            p.index = static_cast<int>(records.size());
            p.kind = -1;
            records.push_back(p);
        }
    }
    return records;
}
