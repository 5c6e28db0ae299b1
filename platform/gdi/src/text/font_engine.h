// The font engine behind logical fonts: fontconfig maps a LOGFONT onto a face file, FreeType
// renders that face at one size into grey coverage glyphs, cached per (face, size, style).
// Lock order: a face's lock, then the engine's; the engine never waits for a face.
#pragma once

#include "gdi/dc.h"
#include "gdi/logfont.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zt::gdi::font {

struct Glyph {
    int left = 0;  // coverage's left edge from the pen position
    int top = 0;   // coverage's top row above the baseline
    int width = 0; // coverage columns
    int rows = 0;
    int advance = 0;            // whole pixels
    std::vector<BYTE> coverage; // rows x width, 0..255
};

struct Metrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int underlinePos = 0; // below the baseline (positive down), the line's top row
    int underlineThickness = 1;
    int strikeoutPos = 0; // above the baseline, the line's top row
    int strikeoutThickness = 1;
};

// One face file at one pixel size and style.
class SizedFace {
public:
    // Face `index` of a font file at a logical height (negative: the em size; positive: the
    // cell height); null when FreeType cannot open it as a scalable face.
    static std::shared_ptr<SizedFace> Open(const std::string& path, int index, bool embolden, bool oblique,
                                           LONG logicalHeight);
    ~SizedFace();
    SizedFace(const SizedFace&) = delete;
    SizedFace& operator=(const SizedFace&) = delete;

    const Metrics& metrics() const { return metrics_; }
    const std::string& family() const { return family_; }
    // The glyph of each character (the face's missing-glyph box for one it lacks). The pointers
    // stay valid while this face lives.
    std::vector<const Glyph*> Glyphs(std::wstring_view text);

private:
    SizedFace() = default;
    const Glyph* Render(char32_t ch); // with lock_ held
    // Draws ch into glyph from another installed face that has it; false when none has.
    bool RenderFallback(char32_t ch, Glyph& glyph); // with lock_ held
    void Rasterize(unsigned glyphIndex, Glyph& glyph);

    std::mutex lock_;         // guards library_, face_ and glyphs_: FreeType objects are single-threaded
    void* library_ = nullptr; // FT_Library, one per face so faces never share FreeType state
    void* face_ = nullptr;    // FT_Face
    bool embolden_ = false;
    bool oblique_ = false;
    LONG logicalHeight_ = 0;
    // Faces of other files that drew characters this face lacks; this face's own, so they are
    // only used under lock_. Keyed by file path and face index.
    std::unordered_map<std::string, std::shared_ptr<SizedFace>> fallbacks_;
    Metrics metrics_;
    std::string family_;
    std::unordered_map<char32_t, std::unique_ptr<Glyph>> glyphs_;
};

// The face for a logical font; never null while one sans-serif face is installed.
std::shared_ptr<SizedFace> Resolve(const LOGFONTW& font);

// The file and face index of an installed face that has ch, in the style asked; false if none.
bool FindFaceWith(char32_t ch, bool bold, bool italic, std::string& path, int& index);

// Process-private font files: answers the number of faces added (0: not a font file).
int AddPrivateFile(const std::string& path);
bool RemovePrivateFile(const std::string& path);

// The family name and style of face `index` of a font file, read by FreeType; false when the
// file cannot be read as a font or has no such face. collection: the file holds several faces.
struct FileFace {
    std::string family;
    int weight = 400;
    bool italic = false;
    bool collection = false;
};
bool DescribeFile(const std::string& path, int index, FileFace& out);

} // namespace zt::gdi::font
