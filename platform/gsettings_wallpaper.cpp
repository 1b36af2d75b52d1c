#include "platform/gsettings_wallpaper.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <climits>

#include "platform/bmp_file.h"
#include "platform/files.h"

namespace tavrel {

namespace {

constexpr const char* kSchema = "org.gnome.desktop.background";
constexpr const char* kPictureUri = "picture-uri";
constexpr const char* kPictureUriDark = "picture-uri-dark";
constexpr const char* kPictureOptions = "picture-options";

bool HasStringKey(GSettingsSchema* schema, const char* name) {
  if (!g_settings_schema_has_key(schema, name)) return false;
  GSettingsSchemaKey* key = g_settings_schema_get_key(schema, name);
  const bool isString =
      g_variant_type_equal(g_settings_schema_key_get_value_type(key), G_VARIANT_TYPE_STRING);
  g_settings_schema_key_unref(key);
  return isString;
}

// The desktop's schema, when it is one the backend can use. GIO aborts the process on a schema
// without a fixed path (g_settings_new) and on a key the schema lacks (every get and set), and a
// key of another type only gives criticals and failed writes; any of these on a desktop's own
// configuration must leave the backend unavailable, never take Tavrel down.
GSettingsSchema* UsableSchema() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (schema && !(g_settings_schema_get_path(schema) && HasStringKey(schema, kPictureUri) &&
                  HasStringKey(schema, kPictureOptions))) {
    g_settings_schema_unref(schema);
    schema = nullptr;
  }
  return schema;
}

const char* OptionsFor(WallpaperStyle style) {
  switch (style) {
    case WallpaperStyle::Tiled: return "wallpaper";
    case WallpaperStyle::Centred: return "centered";
    case WallpaperStyle::Stretched: return "stretched";
  }
  return "centered";
}

WallpaperStyle StyleOf(const std::string& options) {
  if (options == "wallpaper") return WallpaperStyle::Tiled;
  if (options == "stretched") return WallpaperStyle::Stretched;
  return WallpaperStyle::Centred;
}

// In delay-apply mode a write to a locked key would only be dropped at apply time, so the lock is
// checked here.
bool SetString(GSettings* settings, const char* key, const char* value) {
  return g_settings_is_writable(settings, key) && g_settings_set_string(settings, key, value);
}

std::string TakeString(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// The local file a URI names, as a byte path; empty when it names none.
std::string FileOfUri(const std::string& uri) {
  if (uri.empty()) return {};
  gchar* file = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  return TakeString(file);
}

bool Readable(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return FileExists(path);
}

bool IsValidBitmap(const std::string& path) {
  QImage image;
  return ReadBmpFile(path, image) == BmpReadResult::Ok;
}

// Gives the desktop a name of its own for the file. Tavrel never rewrites a working bitmap in
// place (it replaces them by renaming), so a second link keeps the picture as it is now at no
// cost; where links are not possible, the bytes are copied.
bool KeepCopy(const std::string& source, const std::string& copy) {
  DeleteFileQuiet(copy);
  if (link(source.c_str(), copy.c_str()) == 0) return true;
  std::string bytes;
  return ReadWholeFile(source, bytes) && WriteFileAtomic(copy, bytes);
}

}  // namespace

GSettingsWallpaper::GSettingsWallpaper(std::string dataDir) : dataDir_(std::move(dataDir)) {
  // g_settings_new would abort the process on a missing schema, so look it up first.
  if (GSettingsSchema* schema = UsableSchema()) {
    settings_ = g_settings_new_full(schema, nullptr, nullptr);
    // Older schemas lack the dark-style picture; one of another type is left alone as well.
    hasDarkUri_ = HasStringKey(schema, kPictureUriDark);
    g_settings_schema_unref(schema);
    // Every change is applied as one: the desktop never sees a new picture with old options.
    g_settings_delay(settings_);
  }
}

GSettingsWallpaper::~GSettingsWallpaper() {
  if (settings_) {
    g_settings_sync();
    g_object_unref(settings_);
  }
}

bool GSettingsWallpaper::Available() {
  GSettingsSchema* schema = UsableSchema();
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

bool GSettingsWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  if (!settings_) return false;
  GSettings* settings = settings_;

  if (bmpFile.empty()) {
    const bool ok = SetString(settings, kPictureOptions, "none");
    if (ok) {
      g_settings_apply(settings);
    } else {
      g_settings_revert(settings);
    }
    g_settings_sync();
    return ok;
  }

  const std::string source = FullPathName(bmpFile);
  if (!Readable(source)) return false;

  const std::string copies[2] = {dataDir_ + "/" + CopyNames[0], dataDir_ + "/" + CopyNames[1]};
  std::string shown = source;
  if (FolderPart(source) == dataDir_) {
    if (!IsValidBitmap(source)) return false;
    // Take the name the desktop does not show now, so that the URI changes.
    const std::string current = FileOfUri(TakeString(g_settings_get_string(settings, kPictureUri)));
    shown = current == copies[0] ? copies[1] : copies[0];
    if (!MakeFolders(dataDir_) || !KeepCopy(source, shown)) return false;
  }

  gchar* uri = g_filename_to_uri(shown.c_str(), nullptr, nullptr);
  if (!uri) return false;
  bool ok = SetString(settings, kPictureUri, uri);
  if (ok && hasDarkUri_)
    ok = SetString(settings, kPictureUriDark, uri);
  if (ok) ok = SetString(settings, kPictureOptions, OptionsFor(style));
  if (ok) {
    g_settings_apply(settings);
  } else {
    g_settings_revert(settings);
  }
  g_free(uri);
  g_settings_sync();

  for (const auto& copy : copies) {
    // The picture shown before is no longer needed once the desktop names the new one; on
    // failure the new copy is the one that is not needed.
    if (ok ? copy != shown : (copy == shown && shown != source)) DeleteFileQuiet(copy);
  }
  return ok;
}

std::optional<DesktopWallpaper> GSettingsWallpaper::Current() {
  if (!settings_) return std::nullopt;
  const std::string options = TakeString(g_settings_get_string(settings_, kPictureOptions));
  if (options == "none") return DesktopWallpaper{};
  const std::string file = FileOfUri(TakeString(g_settings_get_string(settings_, kPictureUri)));
  if (file.empty()) return std::nullopt;
  DesktopWallpaper current{file, StyleOf(options), false};
  for (const char* name : CopyNames)
    if (file == dataDir_ + "/" + name) current.Own = true;
  return current;
}

}  // namespace tavrel
