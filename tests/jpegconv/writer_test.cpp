// The written files, byte for byte: headers, palettes, fill bytes and row order, built here
// from the formats' field lists and from a plain libjpeg decode of the same JPEG.
#include <gtest/gtest.h>

#include <algorithm>

#include "jpegconv/convert.h"
#include "tests/jpegconv/fixtures.h"

namespace tavrel::test {
namespace {

enum class Format { Windows, Os2, Targa };

// Switches and Reference must describe the same decoding, since one drives the program and the
// other the libjpeg decode it is compared with. FileSize is worked out by hand as a check on the
// code that builds the expected bytes.
struct WriterCase {
    const char* Name;
    JpegFixture Jpeg;
    std::vector<std::string> Switches;
    DecodeOptions Reference; // the same decoding parameters, set directly
    Format Kind;
    std::size_t FileSize;
    int Colours = 0;         // colours the quantizer must have made; 0: not quantized
    // Read only for Windows files. A density per centimetre is multiplied by 100, so 28 becomes
    // 2800; the other density units in the table leave 0.
    std::uint32_t XPelsPerMeter = 0;
    std::uint32_t YPelsPerMeter = 0;
};

void PrintTo(const WriterCase& Case, std::ostream* Out) { *Out << Case.Name; }

bool GreyOutput(const Decoded& D) {
    // Rows of a quantized picture hold one index per pixel even in colour, so Components would be
    // 1 for both kinds. The colour map's own component count tells them apart.
    return D.ColorCount > 0 ? D.ColormapComponents == 1 : D.Components == 1;
}

// 256 entries of EntrySize bytes: the colour map (blue, green, red) or the grey ramp.
Bytes BmpPalette(const Decoded& D, int EntrySize) {
    // Starts as zeros, which is what entries past the last colour and the fourth byte of a Windows
    // entry keep.
    Bytes palette(static_cast<std::size_t>(256 * EntrySize), 0);
    for (int i = 0; i < 256; ++i) {
        unsigned char* entry = &palette[static_cast<std::size_t>(i * EntrySize)];
        if (D.ColorCount == 0) {
            entry[0] = entry[1] = entry[2] = static_cast<unsigned char>(i);
        } else if (i < D.ColorCount && D.ColormapComponents == 3) {
            // The map holds red, green, blue triples, and the file wants them reversed: entry 1
            // takes Colormap[5], [4] and [3].
            entry[0] = D.Colormap[3 * i + 2];
            entry[1] = D.Colormap[3 * i + 1];
            entry[2] = D.Colormap[3 * i + 0];
        } else if (i < D.ColorCount) {
            // A grey map has one sample per entry, repeated here for all three colours.
            entry[0] = entry[1] = entry[2] = D.Colormap[i];
        }
    }
    return palette;
}

// One decoded row as stored: blue, green, red for colour, then zeros to a multiple of 4.
Bytes BmpRow(const Decoded& D, const Bytes& Row) {
    Bytes out;
    for (int x = 0; x < D.Width; ++x) {
        if (D.Components == 3) {
            out.push_back(Row[3 * x + 2]);
            out.push_back(Row[3 * x + 1]);
            out.push_back(Row[3 * x + 0]);
        } else {
            // One sample per pixel is either a grey level or a palette index; both are stored
            // unchanged.
            out.push_back(Row[x]);
        }
    }
    // A colour row 3 pixels wide has 9 bytes and is filled to 12; one of 37 pixels goes from 111
    // to 112.
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

Bytes ExpectedBmp(const WriterCase& Case, const Decoded& D) {
    const bool os2 = Case.Kind == Format::Os2;
    const bool trueColour = D.Components == 3;
    // A quantized colour picture has one sample per pixel, so it gets a palette just as a grey one
    // does.
    const Bytes palette = trueColour ? Bytes{} : BmpPalette(D, os2 ? 3 : 4);
    // Also the offset of the pixels written below. With a palette it is 14 + 40 + 1024 = 1078 for
    // Windows and 14 + 12 + 768 = 794 for OS/2; without one, 54 and 26.
    const std::uint32_t headerSize = 14 + (os2 ? 12 : 40) + static_cast<std::uint32_t>(palette.size());
    const std::uint32_t rowWidth = static_cast<std::uint32_t>(BmpRow(D, D.Rows[0]).size());
    Bytes out = {'B', 'M'};
    AppendLe32(out, headerSize + rowWidth * static_cast<std::uint32_t>(D.Height));
    AppendLe16(out, 0);
    AppendLe16(out, 0);
    AppendLe32(out, headerSize);
    // The OS/2 header stores width and height in 16 bits and has no fields for density or colour
    // count.
    if (os2) {
        AppendLe32(out, 12);
        AppendLe16(out, static_cast<unsigned>(D.Width));
        AppendLe16(out, static_cast<unsigned>(D.Height));
        AppendLe16(out, 1);
        AppendLe16(out, trueColour ? 24 : 8);
    } else {
        AppendLe32(out, 40);
        AppendLe32(out, static_cast<std::uint32_t>(D.Width));
        AppendLe32(out, static_cast<std::uint32_t>(D.Height));
        AppendLe16(out, 1);
        AppendLe16(out, trueColour ? 24 : 8);
        AppendLe32(out, 0); // uncompressed
        AppendLe32(out, 0); // image size
        AppendLe32(out, Case.XPelsPerMeter);
        AppendLe32(out, Case.YPelsPerMeter);
        // The full 256 even when the quantizer made fewer, because the palette is always written
        // with 256 entries.
        AppendLe32(out, trueColour ? 0 : 256);
        AppendLe32(out, 0);
    }
    out.insert(out.end(), palette.begin(), palette.end());
    for (auto row = D.Rows.rbegin(); row != D.Rows.rend(); ++row) { // bottom row first
        const Bytes stored = BmpRow(D, *row);
        out.insert(out.end(), stored.begin(), stored.end());
    }
    return out;
}

Bytes ExpectedTarga(const Decoded& D) {
    const bool grey = GreyOutput(D);
    // Grey pictures get no map even when quantized; the row loop below stores their levels
    // directly.
    const int mapLength = grey ? 0 : D.ColorCount;
    // No identification field, then whether there is a colour map, then the image type: 1 for
    // mapped, 2 for true colour, 3 for grey.
    Bytes out = {0, static_cast<unsigned char>(mapLength > 0 ? 1 : 0),
                 static_cast<unsigned char>(grey ? 3 : mapLength > 0 ? 1 : 2)};
    AppendLe16(out, 0);
    AppendLe16(out, static_cast<unsigned>(mapLength));
    out.push_back(mapLength > 0 ? 24 : 0);
    AppendLe16(out, 0);
    AppendLe16(out, 0);
    AppendLe16(out, static_cast<unsigned>(D.Width));
    AppendLe16(out, static_cast<unsigned>(D.Height));
    out.push_back(grey || mapLength > 0 ? 8 : 24);
    // This descriptor bit marks the first stored row as the top one, matching the row loop below.
    out.push_back(0x20);
    // Only the colours in use are written, unlike the BMP palette: 16 colours take 48 bytes.
    for (int i = 0; i < mapLength; ++i)
        for (int c : {2, 1, 0})
            out.push_back(D.Colormap[3 * i + c]);
    for (const Bytes& row : D.Rows) { // top row first, no fill
        for (int x = 0; x < D.Width; ++x) {
            if (D.Components == 3) {
                for (int c : {2, 1, 0})
                    out.push_back(row[3 * x + c]);
            } else if (grey && D.ColorCount > 0) {
                out.push_back(D.Colormap[row[x]]); // the grey level, not the index
            } else {
                out.push_back(row[x]);
            }
        }
    }
    return out;
}

JpegFixture Picture(int Width, int Height, int Components = 3) {
    JpegFixture fixture;
    fixture.Width = Width;
    fixture.Height = Height;
    fixture.Components = Components;
    return fixture;
}

JpegFixture WithDensity(JpegFixture Fixture, int Unit, int X, int Y) {
    Fixture.DensityUnit = Unit;
    Fixture.XDensity = X;
    Fixture.YDensity = Y;
    return Fixture;
}

// Dithering and the number of quantizer passes keep the DecodeOptions defaults, which have to
// match what -colors alone leaves in force.
DecodeOptions Quantized(int Colours) {
    DecodeOptions options;
    options.Colors = Colours;
    return options;
}

DecodeOptions GreyQuantized(int Colours) {
    DecodeOptions options = Quantized(Colours);
    options.Grayscale = true;
    return options;
}

DecodeOptions Scaled(unsigned Num, unsigned Denom) {
    DecodeOptions options;
    options.ScaleNum = Num;
    options.ScaleDenom = Denom;
    return options;
}

// The -fast switch also selects one-pass quantization, ordered dithering and 216 colours. Those
// matter only when quantizing, which the case using this does not do, so two settings are enough.
DecodeOptions Fast() {
    DecodeOptions options;
    options.Dct = JDCT_IFAST;
    options.Fancy = false;
    return options;
}

DecodeOptions Grey() {
    DecodeOptions options;
    options.Grayscale = true;
    return options;
}

// Sizes are headers plus filled rows: colour_3x2 is 54 + 2 * 12 = 78, and grey_5x1 is 1078 + 8 =
// 1086. Targa rows have no fill, so targa_colour_7x3 is 18 + 63, and targa_grey_mapped counts no
// map bytes.
const WriterCase WriterCases[] = {
    {"colour_1x1", Picture(1, 1), {}, {}, Format::Windows, 58},
    {"colour_3x2", Picture(3, 2), {}, {}, Format::Windows, 78},
    {"colour_37x23", Picture(37, 23), {}, {}, Format::Windows, 54 + 112 * 23},
    // Rows of more than a megabyte are written in batches, the last one short.
    {"colour_701x1003_in_batches", Picture(701, 1003), {}, {}, Format::Windows, 54 + 2104 * 1003},
    {"grey_2051x1100_in_batches", Picture(2051, 1100, 1), {}, {}, Format::Windows, 1078 + 2052 * 1100},
    {"grey_5x1", Picture(5, 1, 1), {}, {}, Format::Windows, 1086},
    {"quantized_100_colours", Picture(24, 24), {"-colors", "100"}, Quantized(100), Format::Windows,
     1078 + 24 * 24, 100},
    {"grey_quantized", Picture(8, 2, 1), {"-colors", "8"}, Quantized(8), Format::Windows,
     1078 + 8 * 2, 8},
    {"grayscale_switch", Picture(7, 3), {"-grayscale"}, Grey(), Format::Windows, 1078 + 8 * 3},
    {"scale_half", Picture(16, 16), {"-scale", "1/2"}, Scaled(1, 2), Format::Windows, 54 + 24 * 8},
    {"fast", Picture(9, 9), {"-fast"}, Fast(), Format::Windows, 54 + 28 * 9},
    {"density_28_per_cm", WithDensity(Picture(2, 2), 2, 28, 28), {}, {}, Format::Windows, 70, 0,
     2800, 2800},
    {"density_28_by_30_per_cm", WithDensity(Picture(2, 2), 2, 28, 30), {}, {}, Format::Windows, 70,
     0, 2800, 3000},
    {"density_72_dpi", WithDensity(Picture(2, 2), 1, 72, 72), {}, {}, Format::Windows, 70},
    {"os2_colour_1x1", Picture(1, 1), {"-os2"}, {}, Format::Os2, 30},
    {"os2_grey_5x1", Picture(5, 1, 1), {"-os2"}, {}, Format::Os2, 26 + 768 + 8},
    {"os2_quantized", Picture(8, 8), {"-os2", "-colors", "16"}, Quantized(16), Format::Os2,
     26 + 768 + 64, 16},
    {"os2_density_ignored", WithDensity(Picture(1, 1), 2, 28, 28), {"-os2"}, {}, Format::Os2, 30},
    {"targa_colour_7x3", Picture(7, 3), {"-targa"}, {}, Format::Targa, 18 + 3 * 7 * 3},
    {"targa_grey_5x2", Picture(5, 2, 1), {"-targa"}, {}, Format::Targa, 18 + 5 * 2},
    {"targa_colour_mapped", Picture(8, 8), {"-targa", "-colors", "16"}, Quantized(16),
     Format::Targa, 18 + 3 * 16 + 64, 16},
    {"targa_grey_mapped", Picture(6, 4), {"-targa", "-grayscale", "-colors", "8"},
     GreyQuantized(8), Format::Targa, 18 + 6 * 4, 8},
};

class WriterBytes : public testing::TestWithParam<WriterCase> {};

TEST_P(WriterBytes, FileHoldsExactlyTheFormatsBytes) {
    const WriterCase& c = GetParam();
    TempFolder folder;
    const std::string in = folder.File("in.jpg"), out = folder.File("out.bmp");
    WriteFile(in, EncodeJpeg(c.Jpeg));
    ConvertedPixels pixels;
    {
        ConversionArgs args(c.Switches);
        ASSERT_NO_THROW(ConvertJpegToBmp(in, out, args.Run, &pixels));
    }
    const Decoded reference = ReferenceDecode(in, c.Reference);
    // Confirms that the quantizer really made the number of colours on which the hand-computed
    // sizes rest.
    EXPECT_EQ(reference.ColorCount, c.Colours);
    const Bytes expected = c.Kind == Format::Targa ? ExpectedTarga(reference) : ExpectedBmp(c, reference);
    const Bytes actual = ReadFile(out);
    // Checked apart from the program's file, so a mistake in the expected bytes is not taken for
    // one in the writer.
    EXPECT_EQ(expected.size(), c.FileSize) << "the expected file itself is off";
    ASSERT_EQ(actual.size(), c.FileSize);
    for (std::size_t i = 0; i < actual.size(); ++i)
        ASSERT_EQ(int(actual[i]), int(expected[i])) << "first difference at byte " << i;

    // The pixels handed back are the file's rows; only a Windows BMP file gives them.
    if (c.Kind != Format::Windows) {
        EXPECT_FALSE(pixels.Rows);
        return;
    }
    ASSERT_TRUE(pixels.Rows);
    auto le32 = [&](std::size_t at) {
        // Each byte is widened before it is shifted; as a plain int, a high byte of 128 or more
        // would be shifted into the sign bit.
        return std::uint32_t(actual[at]) | std::uint32_t(actual[at + 1]) << 8 |
               std::uint32_t(actual[at + 2]) << 16 | std::uint32_t(actual[at + 3]) << 24;
    };
    const std::uint32_t offBits = le32(10);
    // Width and height follow the 14-byte file header and the 4-byte header size, at 18 and 22;
    // the bit count's low byte is at 28.
    EXPECT_EQ(pixels.Width, int(le32(18)));
    EXPECT_EQ(pixels.Height, int(le32(22)));
    EXPECT_EQ(pixels.BitsPerPixel, actual[28]);
    // RowBytes includes the fill bytes: for colour_37x23 it is (2630 - 54) / 23 = 112.
    EXPECT_EQ(pixels.RowBytes, (actual.size() - offBits) / std::size_t(pixels.Height));
    for (int y = 0; y < pixels.Height; ++y) {
        // Row(y) counts from the top while the file starts at the bottom, so with 23 rows, y = 0
        // is compared with stored row 22.
        const unsigned char* file = &actual[offBits + std::size_t(pixels.Height - 1 - y) * pixels.RowBytes];
        ASSERT_TRUE(std::equal(file, file + pixels.RowBytes, pixels.Row(y)))
            << "row " << y;
    }
    // A 24-bit file has pixels, not a palette, at byte 54. Palette packs an entry as red, green,
    // blue from the high byte down: the bytes 0, 0, 255, 0 become 0xff0000.
    if (pixels.BitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) {
            const unsigned char* entry = &actual[54 + 4 * i];
            EXPECT_EQ(pixels.Palette[i], std::uint32_t(entry[2]) << 16 | entry[1] << 8 | entry[0]) << i;
        }
    }
}

// Case names become part of the test names, so each must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, WriterBytes, testing::ValuesIn(WriterCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
} // namespace tavrel::test
