#include "charts/chart_font.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
// fontconfig loses a few hundred bytes while it parses its configuration
// files, once per process. That is not ours to mend, and LeakSanitizer would
// otherwise fail every sanitizer-built run that draws a chart; the notice
// of a used suppression would add lines to the engine's standard error.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
#endif

namespace chart {
namespace {

struct FontRequest {
    std::string family;   // preferred face
    std::string generic;  // fontconfig's generic family to fall back on
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    bool byPattern = false;  // family holds a whole fontconfig pattern
};

// Font file names of the common Windows faces name a style by suffix:
// times.ttf, timesbd.ttf, timesi.ttf, timesbi.ttf. Each maps to its
// metric-compatible Liberation face.
FontRequest ReadFontName(const std::string &name)
{
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char *ext : {".ttf", ".ttc", ".otf"}) {
        const std::string e = ext;
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) {
            lower.resize(lower.size() - e.size());
            break;
        }
    }
    struct Base {
        const char *prefix, *family, *generic;
    };
    static const Base bases[] = {{"times", "Liberation Serif", "serif"},
                                 {"arial", "Liberation Sans", "sans-serif"},
                                 {"cour", "Liberation Mono", "monospace"}};
    for (const Base &b : bases) {
        const std::string prefix = b.prefix;
        if (lower.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string style = lower.substr(prefix.size());
        FontRequest r{b.family, b.generic};
        if (style == "bd" || style == "bi")
            r.weight = FC_WEIGHT_BOLD;
        if (style == "i" || style == "bi")
            r.slant = FC_SLANT_ITALIC;
        if (style.empty() || style == "bd" || style == "i" || style == "bi")
            return r;
    }
    FontRequest r;
    r.family = name;
    r.byPattern = true;
    return r;
}

FcPattern *Match(const std::string &spec, const FontRequest &r, bool setStyle)
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>(spec.c_str()));
    if (!pattern)
        return nullptr;
    if (setStyle) {
        FcPatternAddInteger(pattern, FC_WEIGHT, r.weight);
        FcPatternAddInteger(pattern, FC_SLANT, r.slant);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

std::string Family(FcPattern *p)
{
    FcChar8 *family = nullptr;
    if (p && FcPatternGetString(p, FC_FAMILY, 0, &family) == FcResultMatch)
        return reinterpret_cast<const char *>(family);
    return {};
}

// fontconfig always answers with some face; only a face of the asked family
// counts, otherwise the generic family of the same kind is taken, so that a
// missing Liberation Serif gives another serif face rather than a sans one.
FcPattern *Resolve(const std::string &name)
{
    const FontRequest r = ReadFontName(name);
    if (r.byPattern)
        return Match(r.family, r, false);
    FcPattern *match = Match(r.family, r, true);
    if (match && strcasecmp(Family(match).c_str(), r.family.c_str()) == 0)
        return match;
    if (match)
        FcPatternDestroy(match);
    return Match(r.generic, r, true);
}

}  // namespace

FontFace::FontFace(const std::string &name)
{
    FcPattern *match = Resolve(name);
    if (match) {
        face_ = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);
    }
    if (!face_ || cairo_font_face_status(face_) != CAIRO_STATUS_SUCCESS) {
        if (face_)
            cairo_font_face_destroy(face_);
        const FontRequest r = ReadFontName(name);
        face_ = cairo_toy_font_face_create(r.byPattern ? "sans-serif" : r.generic.c_str(),
                                           r.slant == FC_SLANT_ROMAN ? CAIRO_FONT_SLANT_NORMAL
                                                                     : CAIRO_FONT_SLANT_ITALIC,
                                           r.weight >= FC_WEIGHT_BOLD ? CAIRO_FONT_WEIGHT_BOLD
                                                                      : CAIRO_FONT_WEIGHT_NORMAL);
    }
}

FontFace::~FontFace()
{
    cairo_font_face_destroy(face_);
}

ScaledFont::ScaledFont(const FontFace &face, double pixelSize) : size_(pixelSize)
{
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, pixelSize, pixelSize);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t *options = cairo_font_options_create();
    // Grey anti-aliasing: sub-pixel colour fringes would be baked into the PNG.
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    font_ = cairo_scaled_font_create(face.Get(), &fontMatrix, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(font_, &fe);
    ascent_ = fe.ascent;
    descent_ = fe.descent;
    cairo_text_extents_t te;
    cairo_scaled_font_text_extents(font_, "0", &te);
    digitHeight_ = -te.y_bearing;
}

ScaledFont::~ScaledFont()
{
    cairo_scaled_font_destroy(font_);
}

double ScaledFont::Width(const std::string &text) const
{
    cairo_text_extents_t te;
    cairo_scaled_font_text_extents(font_, text.c_str(), &te);
    return te.x_advance;
}

std::string ResolvedFontFamily(const std::string &name)
{
    FcPattern *match = Resolve(name);
    std::string family = Family(match);
    if (match)
        FcPatternDestroy(match);
    return family;
}

}  // namespace chart
