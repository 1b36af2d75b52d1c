#include "platform/wallpaper/gsettings_wallpaper.h"

#include <gio/gio.h>

#include "platform/files.h"

namespace tavrel {

namespace {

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
GSettingsSchema* UsableSchema(const GSettingsBackground& background) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, background.Schema, TRUE) : nullptr;
  if (schema && !(g_settings_schema_get_path(schema) &&
                  HasStringKey(schema, background.PictureKey) &&
                  HasStringKey(schema, background.OptionsKey))) {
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

// Applies what was set, or forgets it all when a step failed.
bool Finish(GSettings* settings, bool ok) {
  if (ok) {
    g_settings_apply(settings);
  } else {
    g_settings_revert(settings);
  }
  g_settings_sync();
  return ok;
}

std::string TakeString(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

// The local file the picture setting names, as a byte path; empty when it names none. A plain
// path is UTF-8 text in the setting, and GLib's file name encoding says how it maps to bytes.
std::string FileOfSetting(const GSettingsBackground& background, const std::string& value) {
  if (value.empty()) return {};
  gchar* file = background.PlainPath
                    ? g_filename_from_utf8(value.c_str(), -1, nullptr, nullptr, nullptr)
                    : g_filename_from_uri(value.c_str(), nullptr, nullptr);
  std::string path = TakeString(file);
  return !path.empty() && path[0] == '/' ? path : std::string();
}

// The setting's text for a file; empty when the setting cannot name it.
std::string SettingOfFile(const GSettingsBackground& background, const std::string& file) {
  return TakeString(background.PlainPath
                        ? g_filename_to_utf8(file.c_str(), -1, nullptr, nullptr, nullptr)
                        : g_filename_to_uri(file.c_str(), nullptr, nullptr));
}

}  // namespace

GSettingsWallpaper::GSettingsWallpaper(std::string dataDir, const GSettingsBackground& background)
    : copies_(std::move(dataDir)), background_(background) {
  // g_settings_new would abort the process on a missing schema, so look it up first.
  if (GSettingsSchema* schema = UsableSchema(background_)) {
    settings_ = g_settings_new_full(schema, nullptr, nullptr);
    // Older schemas lack the dark-style picture; one of another type is left alone as well.
    hasDarkPicture_ = background_.DarkPictureKey && HasStringKey(schema, background_.DarkPictureKey);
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

bool GSettingsWallpaper::Available(const GSettingsBackground& background) {
  GSettingsSchema* schema = UsableSchema(background);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

bool GSettingsWallpaper::Apply(const std::string& bmpFile, WallpaperStyle style) {
  if (!settings_) return false;
  GSettings* settings = settings_;

  if (bmpFile.empty()) {
    return Finish(settings, background_.HasNoneOption
                      ? SetString(settings, background_.OptionsKey, "none")
                      : SetString(settings, background_.PictureKey, ""));
  }

  // A file the setting cannot name (a plain path that is not UTF-8) is shown as a copy too.
  const std::string source = FullPathName(bmpFile);
  const std::string current = FileOfSetting(
      background_, TakeString(g_settings_get_string(settings, background_.PictureKey)));
  const std::string shown =
      copies_.Prepare(source, current, SettingOfFile(background_, source).empty());
  if (shown.empty()) return false;

  const std::string value = SettingOfFile(background_, shown);
  bool ok = !value.empty() && SetString(settings, background_.PictureKey, value.c_str());
  if (ok && hasDarkPicture_) ok = SetString(settings, background_.DarkPictureKey, value.c_str());
  if (ok) ok = SetString(settings, background_.OptionsKey, OptionsFor(style));
  Finish(settings, ok);
  copies_.Finish(shown, ok);
  return ok;
}

std::optional<DesktopWallpaper> GSettingsWallpaper::Current() {
  if (!settings_) return std::nullopt;
  const std::string options = TakeString(g_settings_get_string(settings_, background_.OptionsKey));
  const std::string value = TakeString(g_settings_get_string(settings_, background_.PictureKey));
  if ((background_.HasNoneOption && options == "none") ||
      (!background_.HasNoneOption && value.empty()))
    return DesktopWallpaper{};
  const std::string file = FileOfSetting(background_, value);
  if (file.empty()) return std::nullopt;
  return DesktopWallpaper{file, StyleOf(options), copies_.IsCopy(file)};
}

std::vector<const char*> GSettingsWallpaper::SnapshotKeys() const {
  std::vector<const char*> keys{background_.PictureKey};
  if (hasDarkPicture_) keys.push_back(background_.DarkPictureKey);
  keys.push_back(background_.OptionsKey);
  return keys;
}

std::string GSettingsWallpaper::BackendId() const {
  return std::string("gsettings:") + background_.Schema;
}

std::optional<DesktopSnapshot> GSettingsWallpaper::ReadSnapshot() {
  if (!settings_) return std::nullopt;
  DesktopSnapshot snapshot{BackendId(), {}};
  for (const char* key : SnapshotKeys()) {
    std::optional<std::string> text;
    if (GVariant* value = g_settings_get_user_value(settings_, key)) {
      text = TakeString(g_variant_print(value, FALSE));
      g_variant_unref(value);
    }
    snapshot.Values.emplace_back(key, std::move(text));
  }
  return snapshot;
}

bool GSettingsWallpaper::WriteSnapshot(const DesktopSnapshot& snapshot) {
  if (!settings_ || snapshot.Backend != BackendId()) return false;
  GSettingsSchema* schema = nullptr;
  g_object_get(settings_, "settings-schema", &schema, nullptr);
  if (!schema) return false;

  // Every value is checked before the first is written: half a snapshot is no user's state.
  const std::vector<const char*> keys = SnapshotKeys();
  std::vector<std::pair<const char*, GVariant*>> writes;  // nullptr: reset
  auto dropWrites = [&writes] {
    for (auto& write : writes)
      if (write.second) g_variant_unref(write.second);
  };
  bool ok = true;
  for (const auto& [name, text] : snapshot.Values) {
    const char* key = nullptr;
    for (const char* known : keys)
      if (name == known) key = known;
    if (!key || !g_settings_is_writable(settings_, key)) {
      ok = false;
      break;
    }
    GVariant* value = nullptr;
    if (text) {
      GSettingsSchemaKey* schemaKey = g_settings_schema_get_key(schema, key);
      value = g_variant_parse(g_settings_schema_key_get_value_type(schemaKey), text->c_str(),
                              nullptr, nullptr, nullptr);
      // A reference of our own (not floating): set_value leaves it to us.
      if (value) {
        if (!g_settings_schema_key_range_check(schemaKey, value)) {
          g_variant_unref(value);
          value = nullptr;
        }
      }
      g_settings_schema_key_unref(schemaKey);
      if (!value) {
        ok = false;
        break;
      }
    }
    // A key that holds the value already is left alone; with none to write, nothing is applied.
    GVariant* now = g_settings_get_user_value(settings_, key);
    const bool same = now && value ? g_variant_equal(now, value) : !now && !value;
    if (now) g_variant_unref(now);
    if (same) {
      if (value) g_variant_unref(value);
      continue;
    }
    writes.emplace_back(key, value);
  }
  g_settings_schema_unref(schema);
  if (!ok) {
    dropWrites();
    return false;
  }
  for (const auto& [key, value] : writes) {
    if (value) {
      ok = ok && g_settings_set_value(settings_, key, value);
    } else {
      g_settings_reset(settings_, key);
    }
  }
  dropWrites();
  if (writes.empty()) return true;
  return Finish(settings_, ok);
}

}  // namespace tavrel
