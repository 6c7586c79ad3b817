// The banner's placement arithmetic and the embedded image files.

#include "embedded_resources.h"
#include "image_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
