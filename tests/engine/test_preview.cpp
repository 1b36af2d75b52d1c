// Loading pictures, the thumbnail's drawing and previewing.
#include <QFile>

#include <filesystem>

#include "engine/image.h"
#include "engine/paper.h"
#include "jpegconv/convert.h"
#include "tests/support/fifo_rescue.h"
#include "tests/engine/preview_fixture.h"

namespace tavrel {
namespace {

// The colour expected wherever the thumbnail shows desktop rather than picture.
const QColor Brush(0x00, 0x80, 0x80);

// The limit is sixteen characters: a longer name keeps its first thirteen and gets three dots, so
// the result is sixteen long again.
TEST(ShortenCaption, CutsLongNamesToThirteenCharactersAndDots) {
  EXPECT_EQ(ShortenCaption("sunset_over_the_sea.jpg"), "sunset_over_t...");
  EXPECT_EQ(ShortenCaption("exactly16chars.j"), "exactly16chars.j");
  EXPECT_EQ(ShortenCaption("seventeen_chars.j"), "seventeen_cha...");
  EXPECT_EQ(ShortenCaption(""), "");
  // Characters, not bytes: sixteen two-byte letters stay whole, and a cut never splits one.
  const std::string e = "\xc3\xa9";
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += e;
  seventeen = sixteen + e;
  EXPECT_EQ(ShortenCaption(sixteen), sixteen);
  // Thirteen letters of two bytes each are 26 bytes, so the cut has to fall there and not after
  // byte 13.
  EXPECT_EQ(ShortenCaption(seventeen), sixteen.substr(0, 26) + "...");
}

// A picture's size and flags with the layout they must give. The rectangles are x, y, width and
// height in thumbnail pixels, and first and last are the ends of the cell list, which also pins
// the order in which cells are laid out.
struct LayoutCase {
  const char* what;
  int w, h;
  bool asPaper, tile, stretch;
  bool fill;
  size_t cells;
  QRect first;
  QRect last;
};

// The thumbnail is 152 x 114, so lengths shrink by 152 / 1024. A centred 640 x 480 becomes 95 x 71
// at (57 / 2, 43 / 2) = (28, 21). A tiled 100 x 100 becomes cells of 15, and 11 columns by 8 rows
// cover the thumbnail with 88 cells. With asPaper false the tile and stretch flags have no effect,
// as the plain landscape row shows. In the plain 1000 x 900 row the height works out at 136.8 and
// is expected as 136, not 137.
TEST(ThumbnailLayout, WorkedExamplesOnA1024By768Screen) {
  const std::vector<LayoutCase> cases = {
      {"centred", 640, 480, true, false, false, true, 1, {28, 21, 95, 71}, {28, 21, 95, 71}},
      {"tiled, 47.5 rounds to 48", 320, 240, true, true, false, false, 16, {0, 0, 48, 36},
       {144, 108, 48, 36}},
      {"tiled small", 100, 100, true, true, false, false, 88, {0, 0, 15, 15}, {150, 105, 15, 15}},
      {"stretched", 1280, 1024, true, false, true, true, 1, {0, 0, 152, 114}, {0, 0, 152, 114}},
      {"centred, larger than the screen", 1600, 900, true, false, false, true, 1,
       {-43, -10, 238, 134}, {-43, -10, 238, 134}},
      {"plain landscape", 800, 600, false, true, false, true, 1, {0, 0, 152, 114},
       {0, 0, 152, 114}},
      {"plain portrait", 600, 800, false, false, true, true, 1, {33, 0, 86, 114},
       {33, 0, 86, 114}},
      {"plain, taller than 152:114", 1000, 900, false, false, false, true, 1, {0, -11, 152, 136},
       {0, -11, 152, 136}},
      {"plain square", 50, 50, false, false, false, true, 1, {19, 0, 114, 114},
       {19, 0, 114, 114}},
  };
  for (const LayoutCase& c : cases) {
    ThumbnailLayout layout = LayOutThumbnail(c.w, c.h, 1024, 768, c.asPaper, c.tile, c.stretch);
    EXPECT_EQ(layout.Fill, c.fill) << c.what;
    // This must stop the test on a mismatch, since front and back of an empty list are undefined.
    ASSERT_EQ(layout.Cells.size(), c.cells) << c.what;
    EXPECT_EQ(layout.Cells.front(), c.first) << c.what;
    EXPECT_EQ(layout.Cells.back(), c.last) << c.what;
  }
}

// A side of 3 scales to 3 x 152 / 1024 = 0.45, which rounds to 0 and leaves no cell to repeat,
// whichever side it is. A side of 4 gives 0.59, rounds to 1 and is the smallest that can be tiled
// on this screen. A 0 x 0 picture fails even without tiling.
TEST(ThumbnailLayout, PicturesThatScaleToNothingCannotBeTiledOrDrawn) {
  EXPECT_THROW(LayOutThumbnail(3, 100, 1024, 768, true, true, false), TavrelError);
  EXPECT_THROW(LayOutThumbnail(100, 3, 1024, 768, true, true, false), TavrelError);
  EXPECT_NO_THROW(LayOutThumbnail(4, 4, 1024, 768, true, true, false));
  EXPECT_THROW(LayOutThumbnail(0, 0, 1024, 768, false, false, false), TavrelError);
}

// The arguments are a numerator and a denominator: 125 over 10 is 12.5 and goes down to 12, while
// 135 over 10 is 13.5 and goes up to 14. Values beside a half, such as 2.6 and 2.4, go to the
// nearest whole number.
TEST(RoundHalfEven, ExactHalvesGoToTheEvenNeighbour) {
  EXPECT_EQ(RoundHalfEven(125, 10), 12);
  EXPECT_EQ(RoundHalfEven(135, 10), 14);
  EXPECT_EQ(RoundHalfEven(25, 10), 2);
  EXPECT_EQ(RoundHalfEven(26, 10), 3);
  EXPECT_EQ(RoundHalfEven(24, 10), 2);
  EXPECT_EQ(RoundHalfEven(0, 7), 0);
}

TEST_F(EngineTest, ThumbnailPixelsShowTheDesktopAtItsScale) {
  // Centred: background around the picture's 95 x 71 rectangle at (28, 21).
  TPaper centred{Picture("red.bmp", 640, 480, {Qt::red}), "", "", false, false};
  // For a bitmap the picture and the file to draw from are the same, as PreviewFile sets them. The
  // path is copied here because Picture returns it only while the paper is being built.
  centred.BMP = centred.Paper;
  DrawThumbnail(page_, centred);
  // The rectangle covers columns 28 to 122 and rows 21 to 91, so these four points lie just inside
  // and just outside its edges.
  EXPECT_EQ(page_.Canvas.pixelColor(27, 50), Brush);
  EXPECT_EQ(page_.Canvas.pixelColor(28, 21), QColor(Qt::red));
  EXPECT_EQ(page_.Canvas.pixelColor(122, 91), QColor(Qt::red));
  EXPECT_EQ(page_.Canvas.pixelColor(123, 92), Brush);

  // Tiled: cells of 48 x 36 from (0, 0); each cell starts with the picture's top-left quadrant.
  TPaper tiled{Picture("quad.bmp", 320, 240, {Qt::red, Qt::green, Qt::blue, Qt::yellow}), "", "",
               true, false};
  tiled.BMP = tiled.Paper;
  DrawThumbnail(page_, tiled);
  for (QPoint cell : {QPoint(0, 0), QPoint(48, 36), QPoint(144, 108), QPoint(96, 0)}) {
    EXPECT_EQ(page_.Canvas.pixelColor(cell), QColor(Qt::red)) << cell.x() << "," << cell.y();
  }
  // This is the last pixel of the first cell, where the picture's bottom-right quadrant belongs.
  EXPECT_EQ(page_.Canvas.pixelColor(47, 35), QColor(Qt::yellow));
  // The cell at (144, 108) has only 8 x 6 of its 48 x 36 pixels on the canvas, all of them from
  // the red quadrant.
  EXPECT_EQ(page_.Canvas.pixelColor(151, 113), QColor(Qt::red)) << "the last cells are clipped";

  // Plain portrait: the picture fills the height, the background shows left and right.
  page_.AsPaper = false;
  // Stretch is set on purpose: with AsPaper off it must not widen the picture, which keeps its
  // shape and covers columns 33 to 118.
  TPaper portrait{Picture("tall.bmp", 600, 800, {Qt::blue}), "", "", false, true};
  portrait.BMP = portrait.Paper;
  DrawThumbnail(page_, portrait);
  EXPECT_EQ(page_.Canvas.pixelColor(32, 50), Brush);
  EXPECT_EQ(page_.Canvas.pixelColor(33, 50), QColor(Qt::blue));
  EXPECT_EQ(page_.Canvas.pixelColor(118, 50), QColor(Qt::blue));
  EXPECT_EQ(page_.Canvas.pixelColor(119, 50), Brush);
}

TEST_F(EngineTest, RedrawOfAMissingBitmapRaises) {
  TPaper gone{pics_ + "/gone.bmp", pics_ + "/gone.bmp", "", false, false};
  try {
    DrawThumbnail(page_, gone);
    // Reached only when nothing was thrown; without it a silent return from DrawThumbnail would
    // pass.
    FAIL() << "no error";
  } catch (const TavrelError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file " + gone.BMP);
  }
}

TEST_F(EngineTest, PreviewMakesThePictureThePreviewPaper) {
  const std::string path = Picture("a_rather_long_name.bmp", 800, 600, {Qt::red});
  // A paper already on show is needed to see it move to PreviousPaper when the new one takes its
  // place.
  State.PreviewPaper = TPaper{"/old.bmp", "/old.bmp", "old", true, false};
  TPaper paper;
  PreviewFile(page_, path, paper);

  EXPECT_EQ(State.PreviewPaper, paper);
  EXPECT_EQ(paper.Paper, path);
  EXPECT_EQ(paper.BMP, path);
  // The caption carries the full path and the size, while the label under the thumbnail has only
  // the shortened file name.
  EXPECT_EQ(paper.Caption, path + " (800 x 600)");
  EXPECT_FALSE(paper.Tile);
  // The margins are 28 both ways, under the 50 needed to tile, and the gap is 0, so the picture is
  // stretched.
  EXPECT_TRUE(paper.Stretch) << "800 x 600 has the screen's shape";
  EXPECT_EQ(State.PreviousPaper.Paper, "/old.bmp");
  EXPECT_EQ(page_.PreviewLabel, "a_rather_long...");
  EXPECT_EQ(page_.DimensionsLabel, "800 x 600");
  EXPECT_EQ(page_.Shown.Stretch, true);
  EXPECT_EQ(page_.Canvas.pixelColor(76, 57), QColor(Qt::red));
}

// Paper keeps naming the JPEG that was picked, while BMP names the converted bitmap. Code that
// needs pixels has to use BMP, and code that reloads the picture has to use Paper.
TEST_F(EngineTest, JpegPicturesAreConvertedIntoThePreviewBitmap) {
  const std::string jpeg = Picture("sea.jpg", 1000, 700, {Qt::blue}, "JPG");
  TPaper paper;
  PreviewFile(page_, jpeg, paper);
  EXPECT_EQ(paper.Paper, jpeg);
  EXPECT_EQ(paper.BMP, State.PreviewBmpPath);
  EXPECT_EQ(page_.DimensionsLabel, "1000 x 700");
  EXPECT_FALSE(paper.Tile || paper.Stretch) << "a gap of 9.52 rounds to 10, not below 10";
  EXPECT_TRUE(FileExists(State.PreviewBmpPath));
  // JPEG loses some colour, so the pixel is compared within a tolerance.
  EXPECT_TRUE(Near(LoadBitmap(State.PreviewBmpPath).pixelColor(500, 350), Qt::blue));
}

// The pixels a conversion hands back are the image that reading its file would give, colour and
// grey alike, so the preview need not read the file back.
TEST_F(EngineTest, AConvertedPictureIsAtHandInMemoryAsItsFileHoldsIt) {
  // A width of 37 makes rows of 111 bytes, which a bitmap file pads to 112, so a mistake in the
  // row length would shift the pixels.
  const std::string colour = Picture("colour.jpg", 37, 23, {Qt::red, Qt::green, Qt::blue, Qt::yellow}, "JPG");
  QImage grey(30, 20, QImage::Format_Grayscale8);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) grey.setPixel(x, y, qRgb(x * 8, x * 8, x * 8));
  const std::string greyPath = pics_ + "/grey.jpg";
  ASSERT_TRUE(grey.save(QString::fromStdString(greyPath), "JPG"));
  for (const std::string& jpeg : {colour, greyPath}) {
    // A new one for each picture, so pixels left from the colour picture cannot stand in for the
    // grey one's. The converted file is read through its Path while the object is still alive.
    PendingBitmap pending;
    std::string bmp;
    ASSERT_TRUE(LoadPicture(jpeg, bmp, &pending)) << jpeg;
    ASSERT_FALSE(pending.UpsideDownPixels().isNull()) << jpeg;
    const QImage read = LoadBitmap(pending.Path());
    EXPECT_EQ(pending.UpsideDownPixels().format(), read.format()) << jpeg;
    // The rows in memory lie bottom first, so they are flipped top to bottom before being compared
    // with the image read from the file.
    EXPECT_EQ(pending.UpsideDownPixels().mirrored(false, true), read) << jpeg;
  }
}

// The thumbnail of a converted picture is drawn from the file's own rows, which lie bottom row
// first: it is the same drawing as from the bitmap read back, the right way up, in every
// placement and without "Preview as Wallpaper".
TEST_F(EngineTest, AConvertedPicturesThumbnailIsTheBitmapsTheRightWayUp) {
  // Four different quadrants reveal a drawing that is upside down or mirrored, which a single
  // colour would hide.
  const std::string jpeg = Picture("quad.jpg", 300, 230, {Qt::red, Qt::green, Qt::blue, Qt::yellow}, "JPG");
  for (bool asPaper : {true, false}) {
    page_.AsPaper = asPaper;
    TPaper paper;
    PreviewFile(page_, jpeg, paper);
    ASSERT_EQ(State.PreviewPaper.Paper, jpeg);
    const QImage fromPreview = page_.Canvas.copy();
    EXPECT_TRUE(Near(fromPreview.pixelColor(asPaper ? 1 : 40, asPaper ? 1 : 20), Qt::red))
        << "the picture's top-left quadrant is at the thumbnail's top left";
    // Tiled, centred and stretched in turn, whatever placement the preview itself chose.
    for (auto [tile, stretch] : {std::pair{true, false}, {false, false}, {false, true}}) {
      TPaper placed = State.PreviewPaper;
      placed.Tile = tile;
      placed.Stretch = stretch;
      const QImage bitmap = LoadBitmap(State.PreviewBmpPath);
      page_.Canvas.fill(Qt::black);
      DrawThumbnail(page_, placed, &bitmap);
      const QImage expected = page_.Canvas.copy();
      // The canvas is wiped between the two drawings, so the second cannot match merely because
      // the first one's pixels are still there.
      page_.Canvas.fill(Qt::black);
      PendingBitmap pending;
      std::string bmp;
      ASSERT_TRUE(LoadPicture(jpeg, bmp, &pending));
      // The last argument says that the rows are bottom first. Without it the same pixels would be
      // drawn upside down.
      DrawThumbnail(page_, placed, &pending.UpsideDownPixels(), true);
      EXPECT_EQ(page_.Canvas, expected) << "as paper " << asPaper << ", tile " << tile << ", stretch " << stretch;
    }
  }
}

// Makes a small baseline JPEG claim 16148 x 65498 pixels: a bitmap of 3 GB from 8 x 8 of data.
std::string Bomb(const std::string& jpeg) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(jpeg, bytes));
  // Looks for the baseline frame marker. After it come two bytes of length and one of precision,
  // so the height starts at offset 5 and the width at offset 7, both high byte first: ff da is
  // 65498 and 3f 14 is 16148.
  const size_t frame = bytes.find("\xff\xc0");
  EXPECT_NE(frame, std::string::npos);
  // The helper returns a value, so it cannot use a fatal assertion; this test keeps replace from
  // running at a position that was not found.
  if (frame != std::string::npos) bytes.replace(frame + 5, 4, "\xff\xda\x3f\x14");
  EXPECT_TRUE(WriteFileAtomic(jpeg, bytes));
  return jpeg;
}

TEST_F(EngineTest, AFailedPreviewChangesNothing) {
  const std::string good = Picture("good.jpg", 640, 480, {Qt::green}, "JPG");
  TPaper paper;
  PreviewFile(page_, good, paper);
  ASSERT_EQ(State.PreviewPaper.Paper, good);
  // Set after the good preview, because that preview writes PreviousPaper itself. The made-up path
  // shows whether a later failure touches it.
  State.PreviousPaper = TPaper{"/before.bmp", "", "", false, false};
  const QImage canvas = page_.Canvas;
  std::string previewBytes;
  ASSERT_TRUE(ReadWholeFile(State.PreviewBmpPath, previewBytes));

  auto write = [&](const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(pics_ + "/" + name, bytes));
    return pics_ + "/" + name;
  };
  // The rows fail at different stages. The 2 x 2 and 3 x 3 pictures can be decoded, but their size
  // calls for tiling and their cells round to 0, so the failure comes only at the layout. For the
  // JPEG that is after its conversion, and the bitmap already on show must still survive.
  const std::vector<std::pair<const char*, std::string>> failures = {
      {"missing file", pics_ + "/none.bmp"},
      {"not a picture type", write("anim.gif", "GIF89a\x01\x00\x01\x00\x00\x00\x00;")},
      {"a .jpeg name", write("photo.jpeg", "")},
      {"no extension", write("My.Pics", "")},
      {"JPEG that fails to convert", write("broken.jpg", "not a jpeg at all")},
      {"bitmap with garbage", write("broken.bmp", "BM garbage")},
      {"too small to tile", Picture("dot.bmp", 2, 2, {Qt::red})},
      {"JPEG too small to tile", Picture("dot.jpg", 3, 3, {Qt::red}, "JPG")},
      {"JPEG converted to Targa", Picture("targa.jpg", 64, 48, {Qt::red}, "JPG")},
      {"a decompression bomb", Bomb(Picture("bomb.jpg", 8, 8, {Qt::red}, "JPG"))},
  };
  for (const auto& [what, file] : failures) {
    TPaper out;
    // The row is recognised by the word "Targa" in its description, so rewording that description
    // would silently change what it tests.
    const bool targa = std::string(what).find("Targa") != std::string::npos;
    // Assigned for every row, so the Targa option does not carry over to the row that follows.
    State.Conversion.ConversionArguments = targa ? std::vector<std::string>{"tavrel", "-targa"}
                                                 : std::vector<std::string>{};
    PreviewFile(page_, file, out);
    EXPECT_EQ(State.PreviewPaper.Paper, good) << what;
    EXPECT_EQ(State.PreviousPaper.Paper, "/before.bmp") << what;
    // On failure the caller's paper is filled with the one still on show and is not left empty.
    EXPECT_EQ(out, State.PreviewPaper) << what;
    EXPECT_EQ(page_.Canvas, canvas) << what;
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(State.PreviewBmpPath, bytes) && bytes == previewBytes)
        << what << ": the preview's pixels stay";
  }
  // The test pictures lie elsewhere, so this folder should hold just the preview bitmap. A
  // temporary file from any of the failed conversions would appear as a second name.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(State.DataDir)) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"$Preview.bmp"}) << "no converted file is left behind";
}

TEST_F(EngineTest, NamedPipesFailLikeMissingFilesWithoutBlocking) {
  for (const char* name : {"pipe.bmp", "pipe.jpg"}) {
    // Opening a pipe to read normally waits until someone opens it to write, which would hang the
    // whole test run. The helper gets a blocked open going again and reports through Rescued that
    // it had to.
    FifoRescue pipe(pics_ + "/" + name);
    ASSERT_TRUE(pipe.Made());
    const QImage canvas = page_.Canvas;
    TPaper out;
    PreviewFile(page_, pics_ + "/" + name, out);
    EXPECT_FALSE(pipe.Rescued()) << name << ": opening the pipe blocked";
    // Nothing has been previewed in this test, so the paper must still be the empty one.
    EXPECT_EQ(State.PreviewPaper.Paper, "") << name;
    EXPECT_EQ(page_.Canvas, canvas) << name;
  }
}

// The plain 32-bit layout that Windows writes: blue, green, red and an unused byte of 0.
std::string Bmp32(int w, int h, QRgb colour) {
  // Appends the lowest bytes of a number, low byte first, as bitmap headers store them: 54 in four
  // bytes becomes 36 00 00 00 in hexadecimal.
  auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i) & 0xff);
  };
  std::string file = "BM";
  // File size, reserved field and offset of the pixels. The offset is 54 because a 14-byte file
  // header and a 40-byte information header come first.
  le(file, 54 + 4u * w * h, 4), le(file, 0, 4), le(file, 54, 4);
  le(file, 40, 4), le(file, uint32_t(w), 4), le(file, uint32_t(h), 4), le(file, 1, 2);
  le(file, 32, 2);
  // The remaining 24 bytes of the information header. Compression is among them, and 0 there means
  // plain pixels.
  for (int i = 0; i < 6; ++i) le(file, 0, 4);
  // The mask clears the top byte that qRgb sets to 255, so red is written as 00 00 ff 00. Rows of
  // four-byte pixels need no padding.
  for (int i = 0; i < w * h; ++i) le(file, colour & 0x00ffffff, 4);
  return file;
}

// A reader that took the unused 0 for transparency would show the desktop's colour at the
// thumbnail's centre instead of red.
TEST_F(EngineTest, A32BitBitmapShowsInTheThumbnailWhateverItsUnusedByte) {
  const std::string path = pics_ + "/wide32.bmp";
  ASSERT_TRUE(WriteFileAtomic(path, Bmp32(640, 480, qRgb(0xff, 0x00, 0x00))));
  for (bool asPaper : {true, false}) {
    page_.AsPaper = asPaper;
    TPaper out;
    PreviewFile(page_, path, out);
    ASSERT_EQ(State.PreviewPaper.Paper, path);
    EXPECT_EQ(page_.Canvas.pixelColor(76, 57), QColor(Qt::red)) << "as paper " << asPaper;
  }
}

TEST_F(EngineTest, ReloadDecidesAgainWithTheCurrentSettings) {
  const std::string path = Picture("wide.bmp", 700, 400, {Qt::red});
  TPaper paper;
  PreviewFile(page_, path, paper);
  EXPECT_TRUE(paper.Tile) << "tiled by height at a margin of 50";
  // The picture's height leaves a margin of 368 / 400 = 92 percent, which tiles at 50 but not at
  // 100. Its gap of 42 is too wide to stretch, so it ends up centred.
  page_.Margin = 100;
  PreviewFile(page_, State.PreviewPaper.Paper, paper);
  EXPECT_FALSE(paper.Tile);
  EXPECT_EQ(State.PreviousPaper.Paper, path) << "the previous picture is the same one";
}

// What LoadPicture must return for a name, and whether it sets the bitmap path. The two are
// separate: an existing file of an unsuitable type fails and still has its path handed back.
struct LoadCase {
  const char* name;
  bool create;
  bool result;
  bool bmpIsPath;  // else BmpFile is left as it was
};

// The files hold no real bitmap, yet the .bmp names succeed: at this stage the extension and the
// file's presence decide, and bad content shows up only when the bitmap is read. The dot in
// "My.Pics" belongs to the folder and does not count as an extension.
TEST_F(EngineTest, LoadPictureAcceptsBmpAndJpgExtensionsOnly) {
  const std::vector<LoadCase> cases = {
      {"a.bmp", true, true, true},    {"b.Bmp", true, true, true},  {"c.BMP", true, true, true},
      {"d.jpeg", true, false, true},  {"e", true, false, true},     {"gone.bmp", false, false, false},
      {"My.Pics/sun", true, false, true},
  };
  for (const LoadCase& c : cases) {
    const std::string path = pics_ + "/" + c.name;
    if (c.create) {
      MakeFolders(FolderPart(path));
      ASSERT_TRUE(WriteFileAtomic(path, "garbage"));
    }
    // A marker value that tells an untouched string from one that was set or cleared.
    std::string bmp = "unchanged";
    EXPECT_EQ(LoadPicture(path, bmp), c.result) << c.name;
    EXPECT_EQ(bmp, c.bmpIsPath ? path : "unchanged") << c.name;
  }
}

// A 24-bit bitmap is stretched from file to file row by row: the copy holds the pixels that
// stretching the loaded picture gives, scaled down, up or both, and a picture cut short fails.
TEST_F(EngineTest, StretchToFileOfA24BitBitmapGivesTheStretchedPixels) {
  // The colours change with both column and row, so a pixel taken from the wrong place is very
  // likely to differ.
  QImage source(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < 23; ++y)
    for (int x = 0; x < 37; ++x) source.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
  const std::string from = pics_ + "/rgb.bmp", to = pics_ + "/out.bmp";
  ASSERT_TRUE(source.save(QString::fromStdString(from), "BMP"));
  const QImage loaded = LoadBitmap(from);
  ASSERT_EQ(loaded.format(), QImage::Format_BGR888) << "the fixture is a 24-bit bitmap";
  // Smaller, larger, narrower but taller, unchanged, and a single pixel.
  const QSize sizes[] = {{5, 3}, {100, 61}, {12, 40}, {37, 23}, {1, 1}};
  for (QSize size : sizes) {
    ASSERT_TRUE(StretchToFile(from, to, size.width(), size.height()));
    const QImage copy = LoadBitmap(to);
    // Both sides are brought to one format so that only the colours are compared.
    EXPECT_EQ(copy.convertToFormat(QImage::Format_RGB32),
              StretchBitmap(loaded, size.width(), size.height()).convertToFormat(QImage::Format_RGB32))
        << size.width() << "x" << size.height();
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(from, bytes));
  // The headers stay intact and still promise all the rows, so the failure has to be noticed while
  // the pixels are read.
  ASSERT_TRUE(WriteFileAtomic(from, bytes.substr(0, bytes.size() / 2)));
  EXPECT_THROW(StretchToFile(from, to, 5, 3), TavrelError);
}

// A stretched copy made from a picture's rows as a conversion hands them over (top to bottom,
// each batch bottom row first) holds the very bytes of StretchToFile's copy, whatever the batches;
// one that misses rows never takes the name, and nothing of it stays behind.
TEST_F(EngineTest, AStretchedCopyFromRowsIsTheFileToFileCopyByteForByte) {
  const int w = 37, h = 23;
  QImage source(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) source.setPixel(x, y, qRgb(x * 7, y * 11, (x * y) % 256));
  const std::string from = pics_ + "/rgb.bmp", expected = pics_ + "/expected.bmp";
  ASSERT_TRUE(source.save(QString::fromStdString(from), "BMP"));
  std::string picture;
  ASSERT_TRUE(ReadWholeFile(from, picture));
  // Rows are padded to a multiple of four bytes: 37 x 3 = 111 becomes 112.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const auto* rows = reinterpret_cast<const unsigned char*>(picture.data()) + 54;
  // Hands over the picture's rows from the top down, in batches, until upTo is reached. With upTo
  // below h the copy stays incomplete, which the failure checks further down rely on.
  const auto feed = [&](StretchedCopyRows& copy, int batch, int upTo) {
    for (int top = 0; top < upTo; top += batch) {
      const int count = std::min(batch, h - top);
      // The file stores the bottom row first, so a batch starts at file row h - top - count. For
      // the first batch of 4 that is row 19, which is the picture's row 3, and the rows after it
      // run up to row 0.
      copy.Rows(top, count, rows + size_t(h - top - count) * stride, stride);
    }
  };
  const std::string to = State.DataDir + "/copy.bmp";
  // Down, up, both, one row or column, and bands of the copy (a megabyte) several times over.
  const QSize sizes[] = {{5, 3}, {100, 61}, {12, 40}, {1, 1}, {37, 23}, {2000, 300}};
  for (QSize size : sizes) {
    // One row at a time, batches that do not divide 23 evenly and end with 3 rows, and the whole
    // picture at once.
    for (int batch : {1, 4, 23}) {
      SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << ", batches of " << batch);
      ASSERT_TRUE(StretchToFile(from, expected, size.width(), size.height()));
      std::string want, got;
      ASSERT_TRUE(ReadWholeFile(expected, want));
      StretchedCopyRows copy(w, h, size.width(), size.height(), to);
      feed(copy, batch, h);
      ASSERT_TRUE(copy.Commit(to));
      ASSERT_TRUE(ReadWholeFile(to, got));
      EXPECT_TRUE(got == want);
    }
  }
  // The target already exists, so a failed commit can be seen to leave the old content alone.
  ASSERT_TRUE(WriteFileAtomic(to, "before"));
  {
    // An inner block, so that both unfinished copies are destroyed before the folder is listed.
    // The first gets only rows 0 to 11 of 23.
    StretchedCopyRows cut(w, h, 100, 61, to);
    feed(cut, 4, 12);
    EXPECT_FALSE(cut.Commit(to));
    StretchedCopyRows gap(w, h, 100, 61, to);
    feed(gap, 4, 8);
    // Rows 8 to 11 are skipped, though the last row does arrive. Commit must therefore notice a
    // hole and not just check that the end was reached.
    gap.Rows(12, 11, rows, stride);
    EXPECT_FALSE(gap.Commit(to));
  }
  std::string left;
  ASSERT_TRUE(ReadWholeFile(to, left));
  EXPECT_EQ(left, "before");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(State.DataDir))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"copy.bmp"});
}

TEST_F(EngineTest, StretchToFileDropsAndRepeatsPixelsAndKeepsThePalette) {
  // Each pixel has its own palette index, so the index alone tells which source pixel was copied.
  QImage source(2, 2, QImage::Format_Indexed8);
  source.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)});
  source.setPixel(0, 0, 0);
  source.setPixel(1, 0, 1);
  source.setPixel(0, 1, 2);
  source.setPixel(1, 1, 3);
  const std::string from = pics_ + "/pal.bmp", to = pics_ + "/big.bmp";
  SaveBitmap(source, from);

  ASSERT_TRUE(StretchToFile(from, to, 5, 3));
  const QImage big = LoadBitmap(to);
  EXPECT_EQ(big.size(), QSize(5, 3));
  EXPECT_EQ(big.format(), QImage::Format_Indexed8);
  // Only the first four entries are compared, as the table read back may be longer than the one
  // saved.
  EXPECT_EQ(big.colorTable().mid(0, 4), source.colorTable());
  // Columns 0,0,0,1,1 and rows 0,0,1 of the source: no blending anywhere.
  const int expected[3][5] = {{0, 0, 0, 1, 1}, {0, 0, 0, 1, 1}, {2, 2, 2, 3, 3}};
  for (int y = 0; y < 3; ++y) {
    // Indices are compared, not colours, which shows that the copy stayed a palette picture and
    // took whole source pixels.
    for (int x = 0; x < 5; ++x) EXPECT_EQ(big.pixelIndex(x, y), expected[y][x]) << x << "," << y;
  }

  ASSERT_TRUE(StretchToFile(from, to, 2, 2));
  EXPECT_EQ(LoadBitmap(to).pixelIndex(1, 1), 3) << "the same size gives an unscaled copy";
  EXPECT_THROW(StretchToFile(pics_ + "/none.bmp", to, 4, 4), TavrelError);
}

}  // namespace
}  // namespace tavrel
