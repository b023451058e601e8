#pragma once
// A new database file, whole: made by the build from the schema (see Schema.h), so
// that a first start copies it instead of parsing and running the schema.
#include <QByteArray>

namespace zel {
// The file's content; empty when the build made none.
QByteArray newDatabaseImage();
} // namespace zel
