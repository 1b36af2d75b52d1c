#include "engine/preview.h"

#include <QPainter>

#include <cstdio>
#include <memory>
#include <optional>

#include "engine/image.h"
#include "engine/placement/placement.h"
#include "engine/state.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/services.h"

namespace tavrel {

namespace {
constexpr int TW = 152;
constexpr int TH = 114;

QRect FromEdges(int left, int top, int right, int bottom) {
  return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

// A converted picture's rows for a draft of the desktop, placed as the preview will place the
// picture once its size is known, and for a stretched picture not of the screen's size for its
// stretched copy too: the install that follows then finds its pixels drawn and its file made. A
// tiled picture is not drawn ahead.
class DraftRows : public ConvertedRowObserver {
 public:
  explicit DraftRows(const PreviewInput& input) : input_(input) {}

  bool Begin(int Width, int Height) override {
    try {
      const Placement placement =
          DecidePlacement(Width, Height, input_.Screen.Width, input_.Screen.Height, input_.Margin,
                          input_.StretchAllow, input_.SmartStretch);
      if (placement.Tile) return false;
      Stretch = placement.Stretch;
      Draft = Os().Wallpaper().Draft(Width, Height, Stretch);
      const ScreenSize screen = input_.Screen;
      if (Stretch && (Width != screen.Width || Height != screen.Height))
        Copy = std::make_unique<StretchedCopyRows>(Width, Height, screen.Width, screen.Height,
                                                   State.InstallBmpPath);
    } catch (...) {
      Draft.reset();
      Copy.reset();
    }
    return Draft || Copy;
  }
  void Rows(int Top, int Count, const unsigned char* BottomFirst, size_t Stride) override {
    if (Draft) Draft->Rows(Top, Count, BottomFirst, Stride);
    if (Copy) Copy->Rows(Top, Count, BottomFirst, Stride);
  }

  std::unique_ptr<WallpaperDraft> Draft;
  std::unique_ptr<StretchedCopyRows> Copy;
  bool Stretch = false;

 private:
  const PreviewInput& input_;
};
}  // namespace

long long RoundHalfEven(long long a, long long b) {
  long long q = a / b, r = a % b;
  if (r < 0) {  // make the remainder non-negative so that q is the floor
    r += b;
    --q;
  }
  if (2 * r > b || (2 * r == b && (q % 2 != 0))) ++q;
  return q;
}

ThumbnailLayout LayOutThumbnail(int W, int H, int SW, int SH, bool ViewAsPaper, bool Tile,
                                bool Stretch) {
  if (W <= 0 || H <= 0) throw TavrelError("Bitmap image is not valid");
  ThumbnailLayout layout;
  if (ViewAsPaper) {
    if (SW <= 0 || SH <= 0) throw TavrelError("The screen has no size");
    const int tw = static_cast<int>(RoundHalfEven(static_cast<long long>(W) * TW, SW));
    const int th = static_cast<int>(RoundHalfEven(static_cast<long long>(H) * TH, SH));
    if (Tile) {
      // The grid starts at the top-left corner and its last row and column reach past the edges.
      if (tw < 1 || th < 1) throw TavrelError("The picture is too small to tile in the preview");
      for (int row = 0; row <= TH / th; ++row) {
        for (int col = 0; col <= TW / tw; ++col) layout.Cells.emplace_back(col * tw, row * th, tw, th);
      }
      return layout;
    }
    layout.Fill = true;
    if (Stretch) {
      layout.Cells.push_back(FromEdges(0, 0, TW, TH));
    } else {
      layout.Cells.emplace_back((TW - tw) / 2, (TH - th) / 2, tw, th);
    }
    return layout;
  }
  layout.Fill = true;
  if (W > H) {
    const int h = static_cast<int>(static_cast<long long>(H) * TW / W);
    const int m = (TH - h) / 2;
    layout.Cells.push_back(FromEdges(0, m, TW, TH - m));
  } else {
    const int w = static_cast<int>(static_cast<long long>(W) * TH / H);
    const int m = (TW - w) / 2;
    layout.Cells.push_back(FromEdges(m, 0, TW - m, TH));
  }
  return layout;
}

void DrawThumbnail(QImage& Canvas, QColor Brush, ScreenSize Screen, bool ViewAsPaper,
                   const TPaper& Paper, const QImage* B, bool UpsideDown) {
  QImage loaded;
  if (!B) {
    loaded = LoadBitmap(Paper.BMP);
    B = &loaded;
  }
  const ThumbnailLayout layout = LayOutThumbnail(B->width(), B->height(), Screen.Width,
                                                 Screen.Height, ViewAsPaper, Paper.Tile,
                                                 Paper.Stretch);
  // The desktop ignores an alpha channel, and so does the thumbnail.
  QImage opaque;
  const QImage* picture = B;
  if (B->hasAlphaChannel()) {
    opaque = B->convertToFormat(QImage::Format_RGB32);
    picture = &opaque;
  }
  QPainter painter(&Canvas);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  if (layout.Fill) painter.fillRect(0, 0, TW, TH, Brush);
  for (const QRect& cell : layout.Cells) {
    if (!UpsideDown) {
      painter.drawImage(cell, *picture);
      continue;
    }
    // Turned over within the cell.
    painter.save();
    painter.translate(0, 2 * cell.top() + cell.height());
    painter.scale(1, -1);
    painter.drawImage(cell, *picture);
    painter.restore();
  }
  painter.end();
}

PreviewResult PreviewFile(const PreviewInput& Input, const std::string& FileName) {
  const std::string fileName = FileName;  // the name may live in a paper this call replaces
  PreviewResult result;
  State.PreviewDraft = {};
  try {
    TPaper paper;
    paper.Paper = fileName;
    std::optional<DraftRows> draft;
    if (Input.InstallNext) draft.emplace(Input);
    PendingBitmap converted;
    if (!LoadPicture(fileName, paper.BMP, &converted, Input.AllPictureTypes,
                     draft ? &*draft : nullptr)) {
      throw TavrelError("Could not generate .BMP");
    }
    // A picture converted just now is at hand in memory; only other bitmaps are read from disk.
    const bool upsideDown = !converted.UpsideDownPixels().isNull();
    const QImage B = upsideDown ? converted.UpsideDownPixels()
                     : LoadBitmap(converted.Path().empty() ? paper.BMP : converted.Path());
    const Placement placement =
        DecidePlacement(B.width(), B.height(), Input.Screen.Width, Input.Screen.Height,
                        Input.Margin, Input.StretchAllow, Input.SmartStretch);
    paper.Tile = placement.Tile;
    paper.Stretch = placement.Stretch;
    result.PreviewLabel = ShortenCaption(FileNamePart(paper.Paper));
    char dimensions[32];
    std::snprintf(dimensions, sizeof dimensions, "%d x %d", B.width(), B.height());
    result.DimensionsLabel = dimensions;
    result.Placement = paper;
    result.Reached = PreviewResult::Step::Labelled;
    paper.Caption = paper.Paper + " (" + result.DimensionsLabel + ")";
    QImage canvas = Input.Canvas;
    DrawThumbnail(canvas, Input.Brush, Input.Screen, Input.ViewAsPaper, paper, &B, upsideDown);
    // Only now, with the whole preview done, does a converted picture replace the working
    // bitmap of the picture on show; until then the thumbnail keeps its last drawing.
    if (!converted.Commit()) throw TavrelError("Could not generate .BMP");
    State.PreviousPaper = State.PreviewPaper;
    State.PreviewPaper = paper;
    if (draft && !paper.Tile && paper.Stretch == draft->Stretch)
      State.PreviewDraft = {std::move(draft->Draft), std::move(draft->Copy), paper.Paper, paper.Stretch};
    result.Canvas = canvas;
    result.Reached = PreviewResult::Step::Drawn;
  } catch (...) {
    // A preview that fails changes nothing and says nothing.
  }
  result.Paper = State.PreviewPaper;
  ReturnFreeMemory();
  return result;
}

}  // namespace tavrel
