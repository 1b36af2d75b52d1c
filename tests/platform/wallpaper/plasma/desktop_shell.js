// The part of Plasma's desktop scripting that wallpaper scripts use, for the stand-in plasmashell:
// runs a script (standard input) against the desktops of a state file (JSON, argument 1), prints
// what the script prints and writes the state back. A script error exits with status 1.
//
// State: {"desktops": [{"id": 1, "screen": 0, "wallpaperPlugin": "org.kde.image",
//                       "config": {"Wallpaper/org.kde.image/General": {"Image": "file:///..."}}}]}
"use strict";
const fs = require("fs");
const vm = require("vm");

const stateFile = process.argv[2];
const state = JSON.parse(fs.readFileSync(stateFile, "utf8"));
const script = fs.readFileSync(0, "utf8");
let printed = "";

class Desktop {
  constructor(data) {
    this._data = data;
    this._group = [];
  }
  get screen() { return this._data.screen; }
  get id() { return this._data.id; }
  get wallpaperPlugin() { return this._data.wallpaperPlugin; }
  set wallpaperPlugin(plugin) { this._data.wallpaperPlugin = String(plugin); }
  set currentConfigGroup(group) {
    if (!Array.isArray(group)) throw new TypeError("currentConfigGroup takes an array");
    this._group = group.map(String);
  }
  get currentConfigGroup() { return this._group.slice(); }
  _config() {
    const name = this._group.join("/");
    this._data.config = this._data.config || {};
    return (this._data.config[name] = this._data.config[name] || {});
  }
  writeConfig(key, value) {
    if (arguments.length !== 2) throw new TypeError("writeConfig takes a key and a value");
    this._config()[String(key)] = value;
  }
  // The keys the current group holds, as an array-like list (Plasma hands over a QStringList).
  get configKeys() {
    const keys = Object.keys(this._config());
    const list = { length: keys.length };
    keys.forEach((key, i) => { list[i] = key; });
    return list;
  }
  readConfig(key, defaultValue) {
    const config = this._config();
    return Object.prototype.hasOwnProperty.call(config, key) ? config[key] : defaultValue;
  }
}

const sandbox = {
  desktops: () => {
    if (state.failDesktops) throw new Error("desktops() failed");
    return state.desktops.map((d, i) => {
      if (d.id === undefined) d.id = i + 1;
      return new Desktop(d);
    });
  },
  print: (text) => { printed += String(text) + "\n"; },
};
try {
  vm.runInNewContext(script, sandbox, { timeout: 5000 });
} catch (error) {
  process.stderr.write(String(error) + "\n");
  process.exit(1);
}
fs.writeFileSync(stateFile, JSON.stringify(state, null, 1));
process.stdout.write(printed);
