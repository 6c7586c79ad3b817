// The banner's placement arithmetic and the embedded image files.

#include "platform/linux/embedded_resources.h"
#include "src/image_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

TEST(AlignedOffsetTest, CentresWithTruncationAndPrefersTheCentreFlags) {
    const wxSize logo(500, 120);
    const struct {
        wxSize area;
        int align;
        wxPoint offset;
    } cases[] = {
        {{500, 120}, wxALIGN_CENTER, {0, 0}},
        {{501, 121}, wxALIGN_CENTER, {0, 0}},
        {{503, 123}, wxALIGN_CENTER, {1, 1}},
        {{497, 117}, wxALIGN_CENTER, {-1, -1}},
        {{496, 116}, wxALIGN_CENTER, {-2, -2}},
        {{700, 120}, wxALIGN_CENTER, {100, 0}},
        {{510, 130}, wxALIGN_RIGHT | wxALIGN_BOTTOM, {10, 10}},
        {{490, 110}, wxALIGN_RIGHT | wxALIGN_BOTTOM, {-10, -10}},
        {{510, 130}, wxALIGN_CENTER | wxALIGN_RIGHT | wxALIGN_BOTTOM, {5, 5}},
        {{510, 130}, wxALIGN_CENTER_HORIZONTAL | wxALIGN_BOTTOM, {5, 10}},
        {{510, 130}, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AlignedOffset(c.area, logo, c.align), c.offset)
            << c.area.x << "x" << c.area.y << " align " << c.align;
    }
}

std::uint32_t U32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t U16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::int32_t I32(const unsigned char* p) {
    return static_cast<std::int32_t>(U32(p));
}

TEST(EmbeddedImageTest, TheLogoIsAnUncompressed8BitBottomUpDib) {
    const EmbeddedResource* logo = FindEmbeddedResource("BMP_LOGO");
    ASSERT_NE(logo, nullptr);
    const unsigned char* file = logo->data;
    ASSERT_EQ(std::memcmp(file, "BM", 2), 0);
    const unsigned char* info = file + 14;
    EXPECT_EQ(U32(info), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(I32(info + 4), 500);
    EXPECT_EQ(I32(info + 8), 120) << "positive: bottom-up";
    EXPECT_EQ(U16(info + 12), 1) << "planes";
    EXPECT_EQ(U16(info + 14), 8) << "bits per pixel";
    EXPECT_EQ(U32(info + 16), 0u) << "BI_RGB";
    EXPECT_EQ(U32(info + 32), 256u) << "a full colour table";
    const std::uint32_t pixels = U32(file + 10);
    EXPECT_EQ(pixels, 14u + 40u + 256u * 4u);
    EXPECT_EQ(logo->size, pixels + 500u * 120u) << "rows of exactly 500 bytes";
    // Some pixels are light grey, the colour that becomes transparent.
    const unsigned char* table = info + 40;
    bool grey = false;
    for (std::size_t i = pixels; i < logo->size && !grey; ++i) {
        const unsigned char* entry = table + 4 * file[i];
        grey = entry[0] == 192 && entry[1] == 192 && entry[2] == 192;
    }
    EXPECT_TRUE(grey);
}

struct Rgb {
    int r, g, b;
};

bool operator==(const Rgb& a, const Rgb& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << ")";
}

const Rgb kTransparentGrey{192, 192, 192};

// WCAG 2 relative luminance and contrast ratio of sRGB colours.
double Luminance(const Rgb& c) {
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

double Contrast(const Rgb& a, const Rgb& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The embedded logo's pixels, top row first, each looked up in its colour table.
class Logo {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 120;

    explicit Logo(const EmbeddedResource& resource) {
        const unsigned char* file = resource.data;
        const unsigned char* info = file + 14;
        const std::uint32_t offset = U32(file + 10);
        if (resource.size < offset + std::size_t(kWidth) * kHeight || I32(info + 4) != kWidth ||
            I32(info + 8) != kHeight || U16(info + 14) != 8 || offset < 54 + 256 * 4) {
            return;
        }
        const unsigned char* table = info + 40;
        for (int y = 0; y < kHeight; ++y) {
            const unsigned char* row = file + offset + std::size_t(kHeight - 1 - y) * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                const unsigned char* entry = table + 4 * row[x];
                m_pixels.push_back({entry[2], entry[1], entry[0]});
            }
        }
    }

    bool IsOk() const { return !m_pixels.empty(); }
    static bool Inside(int x, int y) { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }
    const Rgb& At(int x, int y) const { return m_pixels[std::size_t(y) * kWidth + x]; }
    bool Transparent(int x, int y) const { return At(x, y) == kTransparentGrey; }
    // The colour the window shows: the background where the toolkit's mask is.
    Rgb Shown(int x, int y, const Rgb& background) const {
        return Transparent(x, y) ? background : At(x, y);
    }

private:
    std::vector<Rgb> m_pixels;
};

// Where make_art.py writes the two lines of the name: the letters' colour, the
// top left of the first letter, the size of a font pixel and the letters, each
// 5 x 7 font pixels one font pixel apart.
struct WordmarkLine {
    Rgb ink;
    int left, top, scale;
    const char* text;
};
const WordmarkLine kWordmark[] = {
    {{20, 42, 84}, 132, 16, 8, "VELMOR"},
    {{18, 72, 120}, 134, 84, 3, "PASSWORD ENCRYPT"},
};

// The button-face colours of the themes the window is drawn with: light,
// Adwaita, Adwaita-dark, a darker GTK theme, Windows dark and high contrast.
const Rgb kWindowBackgrounds[] = {{240, 240, 240}, {246, 245, 244}, {53, 53, 53},   {48, 48, 48},
                                  {32, 32, 32},    {0, 0, 0},       {255, 255, 255}};

// An opaque pixel whose colour lies between its neighbour's and the
// transparent grey is an edge smoothed toward the grey: the window never shows
// that grey, so on a dark window the pixel is a light seam around the shape.
bool BlendedTowardTheGrey(const Rgb& pixel, const Rgb& neighbour) {
    const double d[] = {double(kTransparentGrey.r - neighbour.r),
                        double(kTransparentGrey.g - neighbour.g),
                        double(kTransparentGrey.b - neighbour.b)};
    const double e[] = {double(pixel.r - neighbour.r), double(pixel.g - neighbour.g),
                        double(pixel.b - neighbour.b)};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd < 48 * 48) {
        return false; // the neighbour itself is close to the grey: nothing to tell apart
    }
    const double t = (e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / dd;
    double off = 0;
    for (int i = 0; i < 3; ++i) {
        off += (e[i] - t * d[i]) * (e[i] - t * d[i]);
    }
    return t >= 0.15 && t <= 1.05 && std::sqrt(off) <= 0.1 * std::sqrt(dd);
}

// Every letter pixel of the name, on every window background, against every
// pixel touching it (diagonals too) that is not part of the letters: the
// outline, other artwork or the window showing through. 4.5:1 is WCAG's
// minimum for text.
TEST(EmbeddedImageTest, TheWordmarkReadsOnLightAndDarkWindows) {
    const EmbeddedResource* resource = FindEmbeddedResource("BMP_LOGO");
    ASSERT_NE(resource, nullptr);
    const Logo logo(*resource);
    ASSERT_TRUE(logo.IsOk()) << "not the 500 x 120, 8-bit logo";

    for (const WordmarkLine& line : kWordmark) {
        SCOPED_TRACE(line.text);
        const int cell = 6 * line.scale;
        // The letters are where make_art.py draws them, so the contrast below
        // is measured on them and not on an empty box.
        const std::size_t letters = std::strlen(line.text);
        for (std::size_t i = 0; i < letters; ++i) {
            if (line.text[i] == ' ') {
                continue;
            }
            int ink = 0;
            for (int y = line.top; y < line.top + 7 * line.scale; ++y) {
                for (int x = line.left + int(i) * cell; x < line.left + int(i) * cell + cell; ++x) {
                    ink += logo.At(x, y) == line.ink;
                }
            }
            EXPECT_GE(ink, 7 * line.scale * line.scale)
                << "letter " << i << " '" << line.text[i] << "' is missing";
        }
        for (const Rgb& background : kWindowBackgrounds) {
            double worst = 100;
            int worstX = 0, worstY = 0;
            Rgb worstNeighbour{};
            for (int y = line.top; y < line.top + 7 * line.scale; ++y) {
                for (int x = line.left; x < line.left + int(letters) * cell; ++x) {
                    if (!(logo.At(x, y) == line.ink)) {
                        continue;
                    }
                    for (int dy = -1; dy <= 1; ++dy) {
                        for (int dx = -1; dx <= 1; ++dx) {
                            if (!Logo::Inside(x + dx, y + dy) ||
                                logo.At(x + dx, y + dy) == line.ink) {
                                continue;
                            }
                            const Rgb shown = logo.Shown(x + dx, y + dy, background);
                            const double ratio = Contrast(line.ink, shown);
                            if (ratio < worst) {
                                worst = ratio;
                                worstX = x;
                                worstY = y;
                                worstNeighbour = shown;
                            }
                        }
                    }
                }
            }
            EXPECT_GE(worst, 4.5) << "on background " << background << ": the letter pixel at "
                                  << worstX << "," << worstY << " against " << worstNeighbour;
        }
    }

    // Where the artwork meets the window, no pixel is smoothed toward the grey.
    int fringe = 0;
    std::ostringstream first;
    for (int y = 0; y < Logo::kHeight; ++y) {
        for (int x = 0; x < Logo::kWidth; ++x) {
            if (logo.Transparent(x, y)) {
                continue;
            }
            bool rim = false;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    rim |= Logo::Inside(x + dx, y + dy) && logo.Transparent(x + dx, y + dy);
                }
            }
            bool blended = false;
            for (int dy = -1; dy <= 1 && rim; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    blended |= Logo::Inside(x + dx, y + dy) && !logo.Transparent(x + dx, y + dy) &&
                               BlendedTowardTheGrey(logo.At(x, y), logo.At(x + dx, y + dy));
                }
            }
            if (blended && fringe++ == 0) {
                first << x << "," << y << " " << logo.At(x, y);
            }
        }
    }
    EXPECT_EQ(fringe, 0) << "pixels blended toward the transparent grey, the first at "
                         << first.str();
}

TEST(EmbeddedImageTest, TheIconsAre32BitDibsWithMasksInTheirOrder) {
    const struct {
        const char* name;
        std::vector<int> sizes;
    } icons[] = {{"_ICO_MAIN", {128, 48, 32, 16}}, {"_ICO_TRAY", {16}}};
    for (const auto& icon : icons) {
        SCOPED_TRACE(icon.name);
        const EmbeddedResource* resource = FindEmbeddedResource(icon.name);
        ASSERT_NE(resource, nullptr);
        const unsigned char* file = resource->data;
        EXPECT_EQ(U16(file + 2), 1) << "an icon, not a cursor";
        ASSERT_EQ(U16(file + 4), icon.sizes.size());
        for (std::size_t i = 0; i < icon.sizes.size(); ++i) {
            const unsigned char* entry = file + 6 + 16 * i;
            const int size = icon.sizes[i];
            EXPECT_EQ(entry[0], size % 256);
            EXPECT_EQ(entry[1], size % 256);
            EXPECT_EQ(U16(entry + 4), 1) << "planes";
            EXPECT_EQ(U16(entry + 6), 32) << "bits per pixel";
            const unsigned char* dib = file + U32(entry + 12);
            EXPECT_EQ(U32(dib), 40u) << "a DIB, not PNG";
            EXPECT_EQ(I32(dib + 4), size);
            EXPECT_EQ(I32(dib + 8), 2 * size) << "colour rows and mask rows";
            const std::uint32_t maskRow = (size + 31) / 32 * 4;
            EXPECT_EQ(U32(entry + 8), 40u + 4u * size * size + maskRow * size);
        }
    }
    EXPECT_NE(FindEmbeddedResource("MANIFEST_1"), nullptr);
    EXPECT_EQ(FindEmbeddedResource("NO_SUCH_RESOURCE"), nullptr);
}

} // namespace
