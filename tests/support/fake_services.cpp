/*
 * Backs tests with a throwaway folder and a wallpaper backend that records what it is asked to
 * show. A draft tallies its rows, and ApplyDrafted copies the tally into the call Apply has just
 * recorded. FakeServices puts the previous services back when destroyed, so nested instances must
 * end in reverse order.
 */
#include "tests/support/fake_services.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

#include "platform/files.h"

namespace tavrel {

namespace {
class FakeDraft : public WallpaperDraft {
 public:
  explicit FakeDraft(FakeWallpaper::Call::Drafted seen) : seen_(seen) {}
  // Rows(0, 10) then Rows(10, 5) leaves 15; a following Rows(20, 5) gives -1, which no later call
  // undoes.
  void Rows(int Top, int Count, const unsigned char*, size_t) override {
    // Rows out of order make the count wrong for good.
    seen_.Rows = Top == seen_.Rows && seen_.Rows >= 0 ? Top + Count : -1;
  }
  FakeWallpaper::Call::Drafted seen_;
};
}  // namespace

std::unique_ptr<WallpaperDraft> FakeWallpaper::Draft(int Width, int Height, bool Stretch) {
  if (!Drafts) return nullptr;
  return std::make_unique<FakeDraft>(Call::Drafted{Width, Height, Stretch, 0});
}

bool FakeWallpaper::ApplyDrafted(const std::string& bmpFile, WallpaperStyle style,
                                 std::unique_ptr<WallpaperDraft> draft) {
  const bool result = Apply(bmpFile, style);
  // Apply has just appended its call, so back() is that one; a null draft or another type leaves
  // Draft empty.
  if (auto* ours = dynamic_cast<FakeDraft*>(draft.get())) Calls.back().Draft = ours->seen_;
  return result;
}

bool FakeWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  Call call;
  call.File = bmpFile;
  call.Style = style;
  call.Existed = FileExists(bmpFile) && ReadWholeFile(bmpFile, call.Bytes);
  Calls.push_back(std::move(call));
  if (Result && DesktopState) {
    const char* options = style == WallpaperStyle::Tiled      ? "tiled"
                          : style == WallpaperStyle::Stretched ? "stretched"
                                                               : "centred";
    DesktopState = DesktopSnapshot{Backend, {{"picture", bmpFile}, {"options", options}}};
  }
  return Result;
}

bool FakeWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  // Recorded before the checks, so refused snapshots are in Written too.
  Written.push_back(snapshot);
  if (snapshot.Backend != Backend || !WriteResult) return false;
  DesktopState = snapshot;
  return true;
}

FakeServices::FakeServices() {
  const char* tmp = getenv("TMPDIR");
  // mkdtemp replaces the X's in place, so pattern ends up as the real path; a relative TMPDIR
  // gives way to /tmp.
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/tavrel-test.XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = pattern;
  previous_ = InstallServices(this);
}

FakeServices::~FakeServices() {
  InstallServices(previous_);
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

std::string FakeServices::ConfigDir() {
  std::string folder = root_ + "/config/tavrel";
  MakeFolders(folder);
  return folder;
}

std::string FakeServices::DataDir() {
  std::string folder = root_ + "/data/tavrel";
  MakeFolders(folder);
  return folder;
}

std::string FakeServices::HomeDir() {
  std::string folder = root_ + "/home";
  MakeFolders(folder);
  return folder;
}

}  // namespace tavrel
