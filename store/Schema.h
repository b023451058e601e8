#pragma once
// The local database's schema.
#include <QString>

namespace zel {
// Twelve statements (tables and indexes, each "if not exists") as one batch: run in
// one transaction at every start, and into a new file.
QString schemaText();
} // namespace zel
