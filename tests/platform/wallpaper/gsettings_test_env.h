#pragma once
// A private GSettings world for one test process: the keyfile backend under a temporary
// XDG_CONFIG_HOME, empty system and user data folders, and a schema folder the test compiles
// itself. GIO caches the schema source and GLib the data folders at first use, so this runs
// before anything touches GLib's settings; each variant of the schema therefore lives in its own
// process. Leaks() checks that nothing of the machine's got in.
#include <gio/gio.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/files.h"

namespace tavrel::gsettings_test {

// The desktop background schema as GNOME-family desktops install it (the keys Tavrel uses).
inline std::string BackgroundSchema(bool withDarkUri) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<schemalist>
  <enum id="org.gnome.desktop.GDesktopBackgroundStyle">
    <value nick="none" value="0"/>
    <value nick="wallpaper" value="1"/>
    <value nick="centered" value="2"/>
    <value nick="scaled" value="3"/>
    <value nick="stretched" value="4"/>
    <value nick="zoom" value="5"/>
    <value nick="spanned" value="6"/>
  </enum>
  <schema id="org.gnome.desktop.background" path="/org/gnome/desktop/background/">
    <key name="picture-options" enum="org.gnome.desktop.GDesktopBackgroundStyle">
      <default>'zoom'</default>
    </key>
    <key name="picture-uri" type="s">
      <default>'file:///usr/share/backgrounds/default.png'</default>
    </key>
)";
  if (withDarkUri)
    xml += R"(    <key name="picture-uri-dark" type="s">
      <default>'file:///usr/share/backgrounds/default-dark.png'</default>
    </key>
)";
  xml += R"(    <key name="primary-color" type="s">
      <default>'#023c88'</default>
    </key>
  </schema>
</schemalist>
)";
  return xml;
}

// Compiles the schema text into the test's schema folder. GIO reads that folder once, at its
// first use of settings, so this must come before it.
inline void CompileSchema(const std::string& root, const std::string& schemaXml) {
  const std::string schemas = root + "/schemas";
  if (!WriteFileAtomic(schemas + "/org.gnome.desktop.background.gschema.xml", schemaXml))
    throw std::runtime_error("cannot write the schema");
  gchar* argv[] = {const_cast<gchar*>("glib-compile-schemas"), const_cast<gchar*>(schemas.c_str()),
                   nullptr};
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                    nullptr, &status, &error) ||
      !g_spawn_check_wait_status(status, nullptr)) {
    if (error) g_error_free(error);
    throw std::runtime_error("glib-compile-schemas failed (package libglib2.0-bin)");
  }
}

// Sets the environment up; an empty schema text leaves the schema out (no desktop schema at all,
// also none from the system's folders).
inline std::string Prepare(const std::string& schemaXml) {
  char pattern[] = "/tmp/tavrel-gsettings.XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
  const std::string root = pattern;
  MakeFolders(root + "/schemas");
  MakeFolders(root + "/config");
  MakeFolders(root + "/share");
  MakeFolders(root + "/xdg-data");
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("GSETTINGS_SCHEMA_DIR", (root + "/schemas").c_str(), 1);
  // Keep the machine's own schemas out, so that the test sees only its own: GIO reads them from
  // the system's data folders and from the user's (~/.local/share/glib-2.0/schemas) as well.
  setenv("XDG_DATA_DIRS", (root + "/xdg-data").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
  if (!schemaXml.empty()) CompileSchema(root, schemaXml);
  return root;
}

// What GIO takes from the machine instead of the test's folders: data folders other than the
// test's (GLib keeps the values it read first, so a use of GLib before Prepare brings the
// machine's in) and any schema but the test's own. Empty when the test sees only its own world;
// withSchema tells whether it compiled the desktop schema.
inline std::string Leaks(const std::string& root, bool withSchema) {
  std::string leaks;
  if (g_get_user_data_dir() != root + "/share")
    leaks += std::string("user data folder ") + g_get_user_data_dir() + "; ";
  const gchar* const* dirs = g_get_system_data_dirs();
  for (int i = 0; dirs[i]; ++i)
    if (i > 0 || dirs[i] != root + "/xdg-data")
      leaks += std::string("data folder ") + dirs[i] + "; ";
  bool ownSchema = false;
  int others = 0;
  if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
    gchar** lists[2] = {nullptr, nullptr};
    g_settings_schema_source_list_schemas(source, TRUE, &lists[0], &lists[1]);
    for (gchar** list : lists) {
      for (gchar** id = list; *id; ++id) {
        if (withSchema && !ownSchema && std::string(*id) == "org.gnome.desktop.background")
          ownSchema = true;
        else if (++others <= 3)
          leaks += std::string("schema ") + *id + "; ";
      }
      g_strfreev(list);
    }
  }
  if (others > 3) leaks += std::to_string(others) + " schemas besides the test's own; ";
  if (withSchema && !ownSchema) leaks += "the test's own schema is not found; ";
  return leaks;
}

// Prepares the environment at construction (make it a global of the test program) and removes
// the temporary folder at exit.
class Environment {
 public:
  explicit Environment(const std::string& schemaXml) : Root(Prepare(schemaXml)) {}
  ~Environment() {
    std::error_code error;
    std::filesystem::remove_all(Root, error);
  }
  const std::string Root;
};

// A second, independent view of the settings, as the desktop would read them.
inline GSettings* OpenBackground() {
  GSettingsSchema* schema = g_settings_schema_source_lookup(
      g_settings_schema_source_get_default(), "org.gnome.desktop.background", TRUE);
  if (!schema) return nullptr;
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  return settings;
}

inline std::string Get(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string result = value ? value : "";
  g_free(value);
  return result;
}

}  // namespace tavrel::gsettings_test
