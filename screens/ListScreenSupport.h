#pragma once
// Pieces shared by the advances and orders screens.
#include "routines/FormatSettings.h"
#include "store/Database.h"

#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

class QToolButton;
class QWidget;
class TListViewZel;

namespace zel {

// Runs body on the user-interface thread after the caller has returned, from the
// event loop. Nothing runs when guard has gone by then; errors that escape body are
// reported.
void RunDeferred(QObject *guard, const std::function<void()> &body);

// Runs fill while the list's redraw is suspended, then redraws it and selects the
// entry at position 1 (the first entry under the first heading). An error escaping
// fill is passed on after that.
void RebuildList(TListViewZel *list, const std::function<void()> &fill);

// Runs a query on the local database's read connection (the last committed state; it
// never waits for a download). On failure shows the message followed directly by the
// error's text and gives nothing.
std::optional<ResultSet> OpenLocalQuery(const QString &sql, const Params &params, const QString &message);

// Runs read over a query on the local database's read connection, row by row. On a
// failure of the query or of read, shows the message followed directly by the error's
// text and gives false.
bool ReadLocalQuery(const QString &sql, const Params &params, const QString &message,
                    const std::function<void(Cursor &)> &read);

// A stored value as text: dates in the short date format, whole numbers without
// decimals, NULL as empty text.
QString FieldText(const QVariant &value);
// FieldText of a column of the cursor's current row.
QString FieldText(const Cursor &rows, int column);
// Appends that text to out.
void AppendFieldText(QString &out, const Cursor &rows, int column);
void AppendFieldText(NumberFormat::Text &out, const Cursor &rows, int column);
// QVariant::toDouble of a column of the cursor's current row (0 for NULL and text
// that is no number).
double FieldNumber(const Cursor &rows, int column);

// The refresh button at the right of a screen's top bar.
QToolButton *MakeRefreshButton(QWidget *bar);

// A page with a blanched-almond background holding a list view with margins of 3.
TListViewZel *MakeListPage(QWidget *page, const QString &listName);

} // namespace zel
