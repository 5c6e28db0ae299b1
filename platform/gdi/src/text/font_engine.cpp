/*
 * Maps a LOGFONT to a font file with fontconfig and renders its characters with FreeType. One
 * Engine keeps the process-wide state under a lock: the private files, and caches of the files
 * found by name, the sized faces, and the faces that cover a character. The caches are emptied
 * when the private files change, because old answers may no longer hold. A SizedFace owns its
 * FreeType library and face, computes its GDI metrics on opening and caches glyphs under a lock of
 * its own, asking the Engine for another face when a character is missing.
 */
#include "font_engine.h"

#include "win/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace zt::gdi::font {

namespace {

// The largest em size rendered: text of a bigger font is drawn at this size. It bounds what a
// computed height (a window's size divided by something) can ask of the glyph cache.
constexpr int kMaxPixels = 1024;
// Sized faces kept for reuse; charts re-create their fonts on every resize.
constexpr size_t kCachedSizes = 48;
// The cell height of a font whose height is 0: that of the system font.
constexpr int kDefaultCellHeight = 16;

// The answer of a font search. The two flags travel to SizedFace, whose Rasterize imitates the
// style the file lacks.
struct FaceFile {
    std::string path;
    int index = 0;
    bool embolden = false; // the style asks for bold and the face is not
    bool oblique = false;  // the style asks for italic and the face is upright
    bool operator==(const FaceFile&) const = default;
};

// Only ASCII letters change, whatever the locale. Bytes of multi-byte UTF-8 characters pass
// through, so accented letters still have to agree in case.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The scan is bounded by the field, so a name without a terminator is read up to its end and no
// further.
std::string FaceName(const LOGFONTW& font) {
    size_t n = 0;
    while (n < LF_FACESIZE && font.lfFaceName[n])
        ++n;
    return zt::win::WideToUtf8(std::wstring_view(font.lfFaceName, n));
}

// Converts font units to pixels, rounding to nearest: 1854 units at 16 pixels in a 2048-unit em
// are 14.48, so 14. unitsPerEm must not be 0; SizedFace::Open checks that before its first call.
long Scale(long units, int pixels, int unitsPerEm) {
    return std::lround(double(units) * pixels / unitsPerEm);
}

// The public methods take lock_, the private ones run with it held. The mutex is not recursive, so
// a private method must not call a public one.
class Engine {
public:
    Engine() {
#if defined(__SANITIZE_ADDRESS__)
        // fontconfig loses a few bytes of its configuration while parsing it, once a process.
        __lsan_disable();
        FcInit();
        __lsan_enable();
#else
        FcInit();
#endif
        // Rescanning would rebuild the configuration and drop the process's private fonts.
        FcConfigSetRescanInterval(FcConfigGetCurrent(), 0);
    }

    std::shared_ptr<SizedFace> Resolve(const LOGFONTW& font) {
        // Locals are destroyed in reverse order, so this has to stand above the guard for the lock
        // to go first.
        std::vector<std::shared_ptr<SizedFace>> dropped; // released after the lock
        std::lock_guard hold(lock_);
        // Weights collapse to two classes: 300 and 500 share the regular face, 600 and up ask for
        // bold.
        const bool bold = font.lfWeight >= 600;
        const bool italic = font.lfItalic != 0;
        const std::string name = Lower(FaceName(font));
        // Bold upright Arial at height -11 gets the key "arial", a zero byte, then "10-11". The
        // zero byte keeps a name ending in digits apart from the style. LOGFONT fields outside the
        // key, such as width or underline, do not influence the face.
        std::string key = name;
        key += '\0';
        key += char('0' + bold) + std::string(1, char('0' + italic)) + std::to_string(font.lfHeight);
        if (auto it = sizes_.find(key); it != sizes_.end()) {
            it->second.used = ++tick_;
            return it->second.face;
        }
        const std::optional<FaceFile> file = FindFile(name, bold, italic);
        if (!file) return nullptr;
        std::shared_ptr<SizedFace> face = Open(*file, font.lfHeight);
        // A failed open is not stored in sizes_, so a later call tries the file again.
        if (!face) return nullptr;
        if (sizes_.size() >= kCachedSizes) {
            // The smallest tick marks the least recently used face. A caller still holding that
            // face keeps it alive through its shared_ptr.
            auto oldest = std::min_element(sizes_.begin(), sizes_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            });
            dropped.push_back(std::move(oldest->second.face));
            sizes_.erase(oldest);
        }
        sizes_[key] = Cached{face, ++tick_};
        return face;
    }

    int AddPrivate(const std::string& path) {
        std::vector<std::shared_ptr<SizedFace>> dropped;
        std::lock_guard hold(lock_);
        // Counting first means a file FreeType cannot open is refused before fontconfig is told of
        // it.
        const int faces = CountFaces(path);
        if (faces <= 0) return 0;
        // A new path starts here with a count of 0, which the failure branch erases again. A path
        // already present is only counted, since fontconfig has it.
        int& count = private_[path];
        if (count == 0 && !FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) {
            private_.erase(path);
            return 0;
        }
        ++count;
        // The new faces may suit names and characters that were answered with some other face
        // before.
        Forget(dropped);
        return faces;
    }

    bool RemovePrivate(const std::string& path) {
        std::vector<std::shared_ptr<SizedFace>> dropped;
        std::lock_guard hold(lock_);
        auto it = private_.find(path);
        if (it == private_.end()) return false;
        if (--it->second == 0) {
            // fontconfig forgets application fonts only all at once: re-add the others.
            private_.erase(it);
            FcConfigAppFontClear(nullptr);
            // Each remaining path is added once, whatever its count, just as AddPrivate did.
            for (const auto& [other, n] : private_)
                FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(other.c_str()));
            Forget(dropped);
        }
        return true;
    }

    // A face with ch, found once per character and style.
    bool FaceWith(char32_t ch, bool bold, bool italic, std::string& path, int& index) {
        std::lock_guard hold(lock_);
        // The two low bits hold the style: 'A' (0x41) in bold gives 0x104 | 2 = 0x106.
        const unsigned long long key = (unsigned long long)ch << 2 | (bold ? 2 : 0) | (italic ? 1 : 0);
        auto it = covering_.find(key);
        // A failed search is stored as an empty optional, so a character without a face is not
        // searched again until Forget runs.
        if (it == covering_.end()) it = covering_.emplace(key, Covering(ch, bold, italic)).first;
        if (!it->second) return false;
        path = it->second->path;
        index = it->second->index;
        return true;
    }

private:
    struct Cached {
        std::shared_ptr<SizedFace> face;
        unsigned long long used = 0;
    };

    // Drops every mapping made before the set of faces changed.
    void Forget(std::vector<std::shared_ptr<SizedFace>>& dropped) {
        // The faces move to the caller's vector, which outlives the lock, instead of being
        // destroyed here. private_ stays, because it records files and not answers.
        for (auto& [key, cached] : sizes_)
            dropped.push_back(std::move(cached.face));
        sizes_.clear();
        files_.clear();
        covering_.clear();
    }

    static int CountFaces(const std::string& path) {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library)) return 0;
        FT_Face face = nullptr;
        int faces = 0;
        // FreeType returns 0 on success, hence the negation. Index -1 only opens the file to
        // report how many faces it has.
        if (!FT_New_Face(library, path.c_str(), -1, &face)) {
            faces = int(face->num_faces);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return faces;
    }

    // fontconfig's best face for a family and style, with whether one of its names is `family`.
    static std::optional<FaceFile> Match(const std::string& family, bool bold, bool italic, bool& named) {
        FcPattern* pattern = FcPatternCreate();
        if (!pattern) return std::nullopt;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Both substitutions have to come before the match: the first applies the configured
        // aliases and fallbacks, the second fills in defaults for what is still unset.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // The match is a pattern of its own and is destroyed separately. The strings read from it
        // below belong to it, so they are copied before it goes.
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match) return std::nullopt;
        std::optional<FaceFile> out;
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FaceFile f;
            f.path = reinterpret_cast<const char*>(file);
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(match, FC_SLANT, 0, &slant);
            f.index = index & 0xFFFF; // the upper bits name an instance of a variable face
            // A demibold face already counts as bold and is not thickened further. Likewise only
            // an upright face is slanted; one that is oblique is left alone.
            f.embolden = bold && weight < FC_WEIGHT_DEMIBOLD;
            f.oblique = italic && slant == FC_SLANT_ROMAN;
            // Written only when a file was found, so a caller has to test the result before
            // reading it.
            named = false;
            FcChar8* name = nullptr;
            // A face can list several family names and any of them counts. They are lowered before
            // the comparison, so family must arrive in lower case.
            for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
                named = named || Lower(reinterpret_cast<const char*>(name)) == family;
            out = f;
        }
        FcPatternDestroy(match);
        return out;
    }

    // The named face, else "Arial Unicode MS", else "Arial", else the sans-serif face. A name
    // counts as found when fontconfig matches it by name or maps it (a metric alias) onto a face
    // other than the sans-serif default.
    std::optional<FaceFile> FindFile(const std::string& name, bool bold, bool italic) {
        std::string key = name + char('0' + bold) + char('0' + italic);
        // An empty optional can be stored too, meaning that not even the sans-serif search gave a
        // face.
        if (auto it = files_.find(key); it != files_.end()) return it->second;
        bool named = false;
        // The default face serves as a yardstick. fontconfig answers an unknown name with a
        // substitute, so getting this same face under a different name means the candidate was not
        // found, and the loop moves on.
        const std::optional<FaceFile> generic = Match("sans-serif", bold, italic, named);
        std::optional<FaceFile> found;
        for (const std::string& candidate : {name, std::string("arial unicode ms"), std::string("arial")}) {
            // A LOGFONT without a name goes straight to the substitutes.
            if (candidate.empty()) continue;
            std::optional<FaceFile> f = Match(candidate, bold, italic, named);
            if (f && (named || !generic || f->path != generic->path || f->index != generic->index)) {
                found = f;
                break;
            }
        }
        if (!found) found = generic;
        files_[key] = found;
        return found;
    }

    static std::optional<FaceFile> Covering(char32_t ch, bool bold, bool italic) {
        std::optional<FaceFile> found;
        FcPattern* pattern = FcPatternCreate();
        FcCharSet* chars = FcCharSetCreate();
        if (pattern && chars && FcCharSetAddChar(chars, FcChar32(ch))) {
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
            FcPatternAddCharSet(pattern, FC_CHARSET, chars);
            FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
            FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
            FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
            FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result = FcResultNoMatch;
            if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
                FcCharSet* has = nullptr;
                FcChar8* file = nullptr;
                int index = 0;
                // The character set in the pattern is a wish and not a filter, so the winner is
                // asked whether it really has the character.
                if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch &&
                    FcCharSetHasChar(has, FcChar32(ch)) &&
                    FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
                    FcPatternGetInteger(match, FC_INDEX, 0, &index);
                    // embolden and oblique stay unset: FaceWith passes on only path and index, and
                    // RenderFallback applies the flags of the asking face.
                    FaceFile f;
                    f.path = reinterpret_cast<const char*>(file);
                    f.index = index & 0xFFFF;
                    found = f;
                }
                FcPatternDestroy(match);
            }
        }
        if (chars) FcCharSetDestroy(chars);
        if (pattern) FcPatternDestroy(pattern);
        return found;
    }

    static std::shared_ptr<SizedFace> Open(const FaceFile& f, LONG logicalHeight) {
        return SizedFace::Open(f.path, f.index, f.embolden, f.oblique, logicalHeight);
    }

    std::mutex lock_; // guards fontconfig, files_, sizes_, covering_, private_ and tick_
    std::unordered_map<std::string, std::optional<FaceFile>> files_;
    std::unordered_map<std::string, Cached> sizes_;
    std::unordered_map<unsigned long long, std::optional<FaceFile>> covering_; // char and style -> face
    std::map<std::string, int> private_;                                       // path -> times added
    unsigned long long tick_ = 0;
};

Engine& TheEngine() {
    // Built on first use; the language makes this initialization happen once even when several
    // threads arrive together.
    static Engine engine;
    return engine;
}

} // namespace

std::shared_ptr<SizedFace> SizedFace::Open(const std::string& path, int index, bool embolden, bool oblique,
                                           LONG logicalHeight) {
    // The library and face are stored in the object as soon as they exist, so on each early return
    // the destructor frees whatever was reached.
    std::shared_ptr<SizedFace> sized(new SizedFace());
    FT_Library library = nullptr;
    // Each sized face has a library to itself. FreeType needs opening and closing of faces on a
    // shared library to be serialized, and here faces can be closed outside the Engine's lock.
    if (FT_Init_FreeType(&library)) return nullptr;
    sized->library_ = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &face)) return nullptr;
    sized->face_ = face;
    // Bitmap-only faces cannot be scaled to any size, and units_per_EM is a divisor below.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;
    sized->embolden_ = embolden;
    sized->oblique_ = oblique;
    sized->logicalHeight_ = logicalHeight;
    sized->family_ = face->family_name ? face->family_name : "";

    // The cell is the face's Windows ascent and descent where it has them.
    const int upem = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType's descender is negative below the baseline, while the Windows descent is positive.
    long winAscent = face->ascender, winDescent = -face->descender;
    // FreeType marks a missing OS/2 table with version 0xFFFF. Zero ascent and descent are ignored
    // as well.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    if (winAscent + winDescent <= 0) {
        winAscent = face->bbox.yMax;
        winDescent = -face->bbox.yMin;
    }
    // At least 1, because the cell height branch divides by it.
    const long cell = std::max(1L, winAscent + winDescent);

    Metrics& m = sized->metrics_;
    // Widened so that negating the smallest LONG cannot overflow.
    long long height = logicalHeight == 0 ? kDefaultCellHeight : logicalHeight;
    int ppem = 0;
    if (height < 0) {
        // A negative height is the em itself. For -16, with 1854 and 434 units above and below the
        // baseline in a 2048-unit em, ppem is 16, the ascent 14 and the descent 3, a cell of 17.
        ppem = int(std::clamp(-height, 1LL, (long long)kMaxPixels));
        m.ascent = int(Scale(winAscent, ppem, upem));
        m.descent = int(Scale(winDescent, ppem, upem));
    } else {
        // A cell height: the em follows from the face's cell, and the cell is exactly that high.
        const long long cellPixels = std::clamp(height, 1LL, (long long)kMaxPixels * 2);
        // The same face with height 16 has a cell of 2288 units: ppem is 16 * 2048 / 2288 = 14.3,
        // so 14, and the ascent 12.97, so 13. The descent takes the remaining 3, which keeps the
        // sum at 16 however the ascent is rounded.
        ppem = int(std::clamp(std::llround(double(cellPixels) * upem / cell), 1LL, (long long)kMaxPixels));
        m.ascent = int(std::lround(double(winAscent) * double(cellPixels) / double(cell)));
        m.descent = int(cellPixels) - m.ascent;
    }
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem))) return nullptr;
    m.height = m.ascent + m.descent;
    m.internalLeading = std::max(0, m.height - ppem);
    if (hhea) {
        // Whatever the hhea line height has beyond the cell becomes external leading. 1854, -434
        // and a gap of 67 against a cell of 2288 leave 67 units, one pixel at 32 ppem. A negative
        // rest counts as 0.
        const long gap = long(hhea->Ascender) - hhea->Descender + hhea->Line_Gap - cell;
        m.externalLeading = int(std::max(0L, Scale(gap, ppem, upem)));
    }
    m.maxCharWidth = int(Scale(face->max_advance_width, ppem, upem));
    // Without a usable OS/2 average, the width of 'x' stands in. Its advance is in 1/64 pixel, so
    // adding 32 and shifting by 6 rounds to nearest: 470 gives 7.
    if (os2 && os2->version != 0xFFFF && os2->xAvgCharWidth > 0)
        m.aveCharWidth = int(Scale(os2->xAvgCharWidth, ppem, upem));
    else if (!FT_Load_Char(face, 'x', FT_LOAD_DEFAULT))
        m.aveCharWidth = int((face->glyph->advance.x + 32) >> 6);
    // Allows one pixel for the thickening that Rasterize applies to each glyph.
    if (embolden) {
        ++m.aveCharWidth;
        ++m.maxCharWidth;
    }
    // Underline below the baseline, strike-out above it, each at least a pixel and inside the cell.
    m.underlineThickness = int(std::max(1L, Scale(face->underline_thickness, ppem, upem)));
    // FreeType gives the middle of the line, positive upwards. The sign change and half the
    // thickness turn that into the upper edge, counted down from the baseline.
    m.underlinePos = int(Scale(-face->underline_position, ppem, upem)) - m.underlineThickness / 2;
    // With a descent of 3 and a thickness of 1 the result stays within 1 to 2. The inner max keeps
    // the upper bound from falling below the lower one when the descent is tiny.
    m.underlinePos = std::clamp(m.underlinePos, 1, std::max(1, m.descent - m.underlineThickness));
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        m.strikeoutThickness = int(std::max(1L, Scale(os2->yStrikeoutSize, ppem, upem)));
        m.strikeoutPos = int(Scale(os2->yStrikeoutPosition, ppem, upem));
    } else {
        m.strikeoutThickness = m.underlineThickness;
        // Three tenths of the em above the baseline, for instance 4 pixels at 16 ppem.
        m.strikeoutPos = ppem * 3 / 10;
    }
    return sized;
}

SizedFace::~SizedFace() {
    // The face goes first, because closing the library also destroys the faces opened from it.
    // Either pointer can be null after a failed Open.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

void SizedFace::Rasterize(unsigned index, Glyph& glyph) {
    auto face = static_cast<FT_Face>(face_);
    // Embedded bitmaps are declined so that slanting and thickening have an outline to work on. A
    // glyph that fails to load is left as it came in.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) return;
    FT_GlyphSlot slot = face->glyph;
    if (oblique_) FT_GlyphSlot_Oblique(slot);
    if (embolden_) FT_GlyphSlot_Embolden(slot);
    // Read after the thickening, which widens the advance, and before rendering, so a glyph that
    // cannot be rendered still moves the text on.
    glyph.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) || slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return;
    const FT_Bitmap& b = slot->bitmap;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int(b.width);
    glyph.rows = int(b.rows);
    glyph.coverage.resize(size_t(b.width) * b.rows);
    for (unsigned r = 0; r < b.rows; ++r) {
        // Rows are packed top first, without padding. A negative pitch means the bottom row comes
        // first in memory: of 10 rows, the top one then starts 9 strides in.
        const unsigned char* src = b.pitch >= 0 ? b.buffer + size_t(r) * size_t(b.pitch)
                                                : b.buffer + size_t(b.rows - 1 - r) * size_t(-b.pitch);
        std::memcpy(glyph.coverage.data() + size_t(r) * b.width, src, b.width);
    }
}

bool SizedFace::RenderFallback(char32_t ch, Glyph& glyph) {
    std::string path;
    int index = 0;
    // The style asked for is what this face had to imitate, so a face that is bold by itself
    // requests a regular fallback.
    if (!FindFaceWith(ch, embolden_, oblique_, path, index)) return false;
    const std::string key = path + '#' + std::to_string(index);
    auto it = fallbacks_.find(key);
    // The other face is opened at this face's logical height, so its glyphs fit the same line.
    if (it == fallbacks_.end())
        it = fallbacks_.emplace(key, Open(path, index, embolden_, oblique_, logicalHeight_)).first;
    SizedFace* other = it->second.get();
    // A face that could not be opened stays in the map as null, so later characters do not try the
    // file again.
    if (!other) return false;
    const FT_UInt found = FT_Get_Char_Index(static_cast<FT_Face>(other->face_), FT_ULong(ch));
    if (!found) return false;
    // other was opened for this map alone, so the lock Glyphs holds on this face covers it and its
    // own lock is not needed.
    other->Rasterize(found, glyph);
    return true;
}

// Call with lock_ held, as Glyphs does, and only for a character not yet in glyphs_.
const Glyph* SizedFace::Render(char32_t ch) {
    auto glyph = std::make_unique<Glyph>();
    auto face = static_cast<FT_Face>(face_);
    // Index 0 is the missing-glyph box. Control characters without a glyph and values above
    // 0x10FFFF take it directly, with no search for another face.
    const FT_UInt index = ch <= 0x10FFFF ? FT_Get_Char_Index(face, FT_ULong(ch)) : 0;
    // A character this face lacks comes from another face, else it is this face's missing box.
    if (index || ch < 0x20 || ch > 0x10FFFF || !RenderFallback(ch, *glyph)) Rasterize(index, *glyph);
    const Glyph* out = glyph.get();
    // The map holds a pointer to the glyph, so addresses handed out earlier stay good while it
    // grows.
    glyphs_.emplace(ch, std::move(glyph));
    return out;
}

// Gives one glyph per wchar_t in text order, and repeated characters share a pointer. The glyphs
// belong to this face, so the caller must keep the face alive while using them.
std::vector<const Glyph*> SizedFace::Glyphs(std::wstring_view text) {
    std::vector<const Glyph*> out;
    out.reserve(text.size());
    std::lock_guard hold(lock_);
    for (wchar_t c : text) {
        const char32_t ch = char32_t(c);
        auto it = glyphs_.find(ch);
        out.push_back(it != glyphs_.end() ? it->second.get() : Render(ch));
    }
    return out;
}

std::shared_ptr<SizedFace> Resolve(const LOGFONTW& font) {
    return TheEngine().Resolve(font);
}

// Reached from RenderFallback with a face's lock held, so the order is face first, then Engine.
// Code running under the Engine's lock must not call Glyphs, or two threads could block each
// other.
bool FindFaceWith(char32_t ch, bool bold, bool italic, std::string& path, int& index) {
    return TheEngine().FaceWith(ch, bold, italic, path, index);
}

int AddPrivateFile(const std::string& path) {
    return TheEngine().AddPrivate(path);
}

bool RemovePrivateFile(const std::string& path) {
    return TheEngine().RemovePrivate(path);
}

// Reads the file directly, without the Engine or its lock, so it works for a file that was never
// registered. out is changed only when the result is true.
bool DescribeFile(const std::string& path, int index, FileFace& out) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return false;
    FT_Face face = nullptr;
    bool ok = false;
    if (index >= 0 && !FT_New_Face(library, path.c_str(), index, &face)) {
        ok = face->family_name != nullptr;
        if (ok) {
            out.family = face->family_name;
            out.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            // Without a weight class in the OS/2 table, the style flag decides between 700 and
            // 400.
            out.weight = os2 && os2->version != 0xFFFF && os2->usWeightClass
                             ? os2->usWeightClass
                             : ((face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400);
            out.collection = false;
            // A collection may hold a single face, so the face count cannot tell it from a plain
            // font; the "ttcf" tag at the start can. If the file cannot be read again, it counts
            // as a plain font.
            if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
                char tag[4] = {};
                out.collection = std::fread(tag, 1, 4, f) == 4 && std::memcmp(tag, "ttcf", 4) == 0;
                std::fclose(f);
            }
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

} // namespace zt::gdi::font
