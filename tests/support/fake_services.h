#pragma once
// Services for tests: a temporary home with its own config and data folders, a settable screen
// size and a wallpaper backend that records what it is asked to show.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace tavrel {

class FakeWallpaper : public WallpaperBackend {
 public:
  struct Call {
    std::string File;
    WallpaperStyle Style = WallpaperStyle::Centred;
    bool Existed = false;  // whether File named an existing file at the moment of the call
    std::string Bytes;     // its contents at that moment (empty when it did not exist)
    // Through ApplyDrafted with a draft of this fake's: the draft's picture and placement and the
    // rows it saw, given in order from the top.
    struct Drafted {
      int Width = 0, Height = 0;
      bool Stretch = false;
      int Rows = 0;
      bool operator==(const Drafted&) const = default;
    };
    std::optional<Drafted> Draft;
  };

  // Records the call, copying the file's bytes then (the caller may move or delete it later).
  // When it succeeds and the fake has a desktop state, that becomes the state of the picture
  // shown: {"picture" = bmpFile, "options" = "tiled"/"centred"/"stretched"} of Backend.
  bool Apply(const std::string& bmpFile, WallpaperStyle style) override;
  // Drafts only when Drafts is set; they record the rows they see.
  std::unique_ptr<WallpaperDraft> Draft(int Width, int Height, bool Stretch) override;
  // As Apply, the draft recorded in the call.
  bool ApplyDrafted(const std::string& bmpFile, WallpaperStyle style,
                    std::unique_ptr<WallpaperDraft> draft) override;
  std::optional<DesktopWallpaper> Current() override { return CurrentWallpaper; }
  std::optional<DesktopSnapshot> ReadSnapshot() override { return DesktopState; }
  // Records the snapshot; one of Backend becomes the desktop state when WriteResult says so.
  bool WriteSnapshot(const DesktopSnapshot& snapshot) override;

  std::vector<Call> Calls;
  bool Result = true;                                  // what Apply returns
  std::optional<DesktopWallpaper> CurrentWallpaper;    // what Current returns
  std::optional<DesktopSnapshot> DesktopState;         // what ReadSnapshot returns
  std::vector<DesktopSnapshot> Written;                // every WriteSnapshot, in order
  bool WriteResult = true;                             // WriteSnapshot of Backend returns it
  std::string Backend = "fake";                        // the only backend WriteSnapshot takes
  bool Way = true;                                     // what OffersAWay returns
  bool Drafts = false;                                 // whether Draft makes drafts
  bool OffersAWay() const override { return Way; }
};

// Records every file or folder handed to the desktop, in order.
class RecordingShell : public ShellOpener {
 public:
  struct Call {
    std::string Verb;  // "open" or "explore"
    std::string Path;
    bool operator==(const Call&) const = default;
  };
  void Open(const std::string& path) override { Calls.push_back({"open", path}); }
  void Explore(const std::string& path) override { Calls.push_back({"explore", path}); }
  std::vector<Call> Calls;
};

// Creates a fresh temporary folder (removed again by the destructor) and installs itself as the
// services in use (Os()) for its lifetime; afterwards the services installed before it, or none,
// are in use again.
class FakeServices : public Services {
 public:
  FakeServices();
  ~FakeServices() override;
  FakeServices(const FakeServices&) = delete;
  FakeServices& operator=(const FakeServices&) = delete;

  std::string ConfigDir() override;  // <Root>/config/tavrel, created when missing
  std::string DataDir() override;    // <Root>/data/tavrel, created when missing
  ScreenSize PrimaryScreenSize() override { return Screen; }
  WallpaperBackend& Wallpaper() override { return Paper; }
  std::string HomeDir() override;  // <Root>/home, created when missing
  std::vector<std::string> MountedVolumes() override { return Volumes; }
  ShellOpener& Shell() override { return Opener; }
  void ShowCursor(ScreenCursor cursor) override {
    Cursors.push_back(cursor);
    if (OnCursor) OnCursor(cursor);
  }

  // The temporary folder itself, for the test's own files.
  const std::string& Root() const { return root_; }

  ScreenSize Screen{1024, 768};
  FakeWallpaper Paper;
  std::vector<std::string> Volumes;  // what MountedVolumes returns
  RecordingShell Opener;
  std::vector<ScreenCursor> Cursors;            // every cursor shown, in order
  std::function<void(ScreenCursor)> OnCursor;  // called as each is shown

 private:
  std::string root_;
  Services* previous_ = nullptr;
};

}  // namespace tavrel
