#pragma once
#include <QString>

#include <string>

#include "platform/display.h"

namespace tavrel {

// A byte-string text as the caption of a button or menu item: shown as Display shows it, with "&"
// doubled so that it shows as itself instead of marking a shortcut key.
inline QString CaptionText(const std::string& text) {
  return Display(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace tavrel
