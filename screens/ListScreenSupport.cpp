/*
 * Holds helpers shared by the list screens. They queue work on the event loop, rebuild a list
 * between BeginUpdate and EndUpdate, and run local read queries that turn any error into a message
 * and a failure result. Other helpers turn cursor columns into text or numbers without going
 * through QVariant where the column type allows, and build the refresh button and list page
 * widgets. In CarregaPedidos the order is: RunDeferred, then RebuildList around ReadLocalQuery,
 * whose callback reads rows with FieldText, AppendFieldText and FieldNumber.
 */
#include "screens/ListScreenSupport.h"

#include "routines/FormatSettings.h"
#include "routines/Seams.h"
#include "shell/FormPadrao.h"
#include "shell/ListViewZel.h"
#include "store/DM.h"

#include <QDate>
#include <QDateTime>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <exception>

namespace zel {

void RunDeferred(QObject *guard, const std::function<void()> &body)
{
    // With guard as the context object, the queued call is dropped if guard is destroyed before
    // the event loop reaches it; errors in body are handled by Guarded.
    QMetaObject::invokeMethod(guard, [body] { Guarded(body); }, Qt::QueuedConnection);
}

void RebuildList(TListViewZel *list, const std::function<void()> &fill)
{
    list->BeginUpdate();
    // Any exception from fill is held so EndUpdate always pairs with BeginUpdate, then rethrown
    // unchanged.
    std::exception_ptr failure;
    try {
        fill();
    } catch (...) {
        failure = std::current_exception();
    }
    list->EndUpdate();
    list->setItemIndex(1);
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<ResultSet> OpenLocalQuery(const QString &sql, const Params &params, const QString &message)
{
    try {
        if (!DM)
            throw Error(QStringLiteral("database is not open"));
        return DM->Leitura().query(sql, params);
    } catch (const std::exception &e) {
        ShowMessage(message + errorText(e));
        return std::nullopt;
    }
}

bool ReadLocalQuery(const QString &sql, const Params &params, const QString &message,
                    const std::function<void(Cursor &)> &read)
{
    try {
        if (!DM)
            throw Error(QStringLiteral("database is not open"));
        Cursor rows(DM->Leitura(), sql, params);
        // Exceptions thrown by the read callback are caught here too, so a failure midway shows
        // the message and returns false.
        read(rows);
        return true;
    } catch (const std::exception &e) {
        ShowMessage(message + errorText(e));
        return false;
    }
}

namespace {
// The decimal digits of an integer column, written into digits.
QLatin1StringView integerText(const Cursor &rows, int column, char (&digits)[24])
{
    const auto end = std::to_chars(digits, digits + sizeof digits, rows.integer(column)).ptr;
    return QLatin1StringView(digits, end - digits);
}
} // namespace

QString FieldText(const Cursor &rows, int column)
{
    char digits[24];
    switch (rows.type(column)) {
    case Cursor::Type::Null:
        return {};
    case Cursor::Type::Integer:
        return integerText(rows, column, digits);
    case Cursor::Type::Text:
        // Text columns that hold dates fall through to the QVariant overload so they are formatted
        // by DateToStr.
        if (!rows.isDateColumn(column))
            return rows.text(column);
        break;
    default:
        break;
    }
    return FieldText(rows.value(column));
}

void AppendFieldText(QString &out, const Cursor &rows, int column)
{
    // Integer columns are appended as digits written straight into the output, with no temporary
    // QString.
    if (rows.type(column) == Cursor::Type::Integer) {
        char digits[24];
        out += integerText(rows, column, digits);
    } else {
        out += FieldText(rows, column);
    }
}

void AppendFieldText(NumberFormat::Text &out, const Cursor &rows, int column)
{
    if (rows.type(column) == Cursor::Type::Integer) {
        char digits[24];
        // The digits are ASCII, so each char is appended as a Latin-1 character.
        for (const char c : integerText(rows, column, digits))
            out.append(QLatin1Char(c));
    } else {
        const QString text = FieldText(rows, column);
        out.append(text.constData(), text.size());
    }
}

double FieldNumber(const Cursor &rows, int column)
{
    switch (rows.type(column)) {
    case Cursor::Type::Null:
        // Null reads as 0, so an empty amount is shown as zero instead of failing.
        return 0;
    case Cursor::Type::Integer:
        return double(rows.integer(column));
    case Cursor::Type::Float:
        return rows.real(column);
    default:
        return rows.value(column).toDouble();
    }
}

QString FieldText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDate:
        return DateToStr(value.toDate());
    case QMetaType::QDateTime:
        return DateTimeToStr(value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
        // An empty format string is passed to FormatFloat for floating values.
        return FormatFloat(QString(), value.toDouble());
    default:
        return value.toString();
    }
}

QToolButton *MakeRefreshButton(QWidget *bar)
{
    QToolButton *button = makeToolButton(QStringLiteral("btnAtualizar"), QStringLiteral("refresh"), bar);
    button->setText(QStringLiteral("Atualizar"));
    button->setToolTip(button->text());
    return button;
}

TListViewZel *MakeListPage(QWidget *page, const QString &listName)
{
    page->setAttribute(Qt::WA_StyledBackground, true);
    // The style rule is matched by the page's object name, so the name must be set before this
    // call, as both callers do. WA_StyledBackground lets a plain QWidget paint that background.
    page->setStyleSheet(QStringLiteral("#%1 { background: %2; }")
                            .arg(page->objectName(), QLatin1String(kBlanchedAlmond)));
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(3, 3, 3, 3);
    auto *list = new TListViewZel(page);
    list->setObjectName(listName);
    box->addWidget(list);
    return list;
}

} // namespace zel
