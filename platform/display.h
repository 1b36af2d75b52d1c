#pragma once
#include <QFile>
#include <QString>

#include <string>

namespace tavrel {

// A byte-string path as text for the screen; the bytes themselves are never round-tripped.
inline QString Display(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace tavrel
