#pragma once
// The two shapes of synchronisation with the server, each written once:
//
// Incremental download: the local maximum of a column as the download key, one server
// call, exactly one dataset in the answer, every row inserted with one prepared
// statement inside one transaction. At the first failed insert the whole run is
// rolled back and, after a 1000 ms pause (and a message where one is given), the
// download returns normally. Any other error (a missing field, a value that cannot be
// read) rolls back what the run inserted and reaches the caller. The server call is
// made before the transaction starts: the database is never locked while waiting for
// the server, nor while a message is shown.
//
// Pruning: the rows of a recent window, one server question per row, and a delete
// (outside any transaction) of each row the server answers true for.
#include "server/DataSets.h"
#include "store/Database.h"

#include <functional>
#include <vector>

namespace zel {

// How a server value is read (store/FieldValue.h) and how it is bound.
enum class ReadAs { Integer, Float, Text, DateTime };
enum class BindAs { Integer, Float, Text, Date, DateTime };

// One statement parameter and the server field that fills it.
struct FieldMapping {
    const char *parameter;
    const char *field;
    ReadAs read;
    BindAs bind;
};

enum class KeyType {
    None,    // no download key
    Text,    // the scalar as text
    Int64,   // the scalar as a 64-bit integer, written in decimal
};

struct IncrementalDownload {
    const char *keyQuery;                  // scalar query; nullptr with KeyType::None
    KeyType keyType;
    std::vector<const char *> statement;   // insert statement, line by line
    std::vector<FieldMapping> mapping;     // in binding order
    const char *failedInsertMessage;       // shown before the error text; nullptr: silent
};

// The server call: receives the key text (empty without a key) and returns the
// proxy's dataset list, which stays the proxy's.
using DownloadCall = std::function<const TFDJSONDataSets *(const QString &key)>;

void runIncrementalDownload(Database &db, const IncrementalDownload &download, const DownloadCall &call);

struct Pruning {
    std::vector<const char *> selection;   // selection query, line by line
    const char *keyField;                  // column of the selection sent to the server
    const char *openFailureMessage;        // shown before the error text
    const char *deleteStatement;
    const char *deleteParameter;
};

// The server question: true when the row is to be deleted locally.
using PruningCall = std::function<bool(qint32 key)>;

void runPruning(Database &db, const Pruning &pruning, const PruningCall &call);

// A statement's lines joined as one command text, each ending with a line break.
QString commandText(const std::vector<const char *> &lines);

} // namespace zel
