/*
 * Lists salary advances from the local adt_salario table, newest due date first, under a "Mês/Ano"
 * heading for each month, and shows one advance's details on a card that fades in over a dark
 * backdrop. The refresh button defers CarregaAdiantamentos, which rebuilds the list through
 * readList and emits listLoaded whether or not loading throws. Each entry's button looks up that
 * advance by its recnum key, fills the card labels, places the card and starts Timer1, which
 * raises both opacities step by step. The content area's resize events re-place the card, and a
 * left click on the backdrop or the card hides both.
 */
#include "screens/FormListaAdiantamentos.h"
#include "shell/CaptionLabel.h"

#include "routines/FormatSettings.h"
#include "routines/Seams.h"
#include "screens/ListScreenSupport.h"
#include "shell/FormPrincipal.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <cmath>

namespace {

// Error text passed to the query helpers by both the list load and the single-advance lookup.
const QString kErroAbrir = QStringLiteral("Erro ao Abrir Adiantamentos !!! ");

// Card geometry.
constexpr int kCardHeight = 283;
// Gap kept on each side of the card, so the card is the content width minus 20.
constexpr int kCardSide = 10;
constexpr qreal kCardRadius = 10;
constexpr int kRowTop = 15;
constexpr int kRowHeight = 50;
constexpr int kLabelMargin = 10;
constexpr int kWideLabel = 111;
constexpr int kNarrowLabel = 105;

// Room for an amount written in "###,##0.00" up to the billions.
constexpr int kAmountRoom = 16;

// Opacity that also paints a soft black shadow below and to the right of its widget
// (the card), so both fade in together.
class CardEffect : public QGraphicsOpacityEffect {
public:
    using QGraphicsOpacityEffect::QGraphicsOpacityEffect;

    // Grows the painted area by the blur on every side and by blur plus offset on the right and
    // bottom, so the shadow drawn outside the card is not clipped; a 300x283 card paints from
    // (-4,-4) to (310.12,293.12).
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        return rect.adjusted(-kBlur, -kBlur, kBlur + kOffset, kBlur + kOffset);
    }

protected:
    // Paints the shadow as five nested rounded rectangles, widest first, each grown by i units
    // with a radius of 10+i, so the overlaps darken towards the centre; the card pixmap is drawn
    // last, on top of them.
    void draw(QPainter *painter) override
    {
        // At zero opacity nothing is painted, so the card is fully invisible on the first tick of
        // its fade.
        if (opacity() <= 0)
            return;
        QPoint offset;
        // NoPad makes the pixmap cover only the widget's own rectangle, so offset is the card's
        // top-left corner and the shadow lines up with it.
        const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (pixmap.isNull())
            return;
        const QRectF card(offset, pixmap.deviceIndependentSize());
        painter->save();
        // Setting the effect's opacity on the painter fades the shadow and the card together.
        painter->setOpacity(opacity());
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        // Distance 3 at 45 degrees, opacity 0.6 at the centre, fading over kBlur units.
        const QRectF shadow = card.translated(kOffset, kOffset);
        // With kBlur at 4 this makes 5 layers, i running from 4 down to 0.
        const int layers = int(kBlur) + 1;
        for (int i = layers - 1; i >= 0; --i) {
            QPainterPath path;
            path.addRoundedRect(shadow.adjusted(-i, -i, i, i), kCardRadius + i, kCardRadius + i);
            painter->fillPath(path, QColor(0, 0, 0, int(0.6 * 255 / layers)));
        }
        painter->drawPixmap(offset, pixmap);
        painter->restore();
    }

private:
    static constexpr qreal kBlur = 4;
    static constexpr qreal kOffset = 2.12; // 3 * cos 45°
};

// A white bold card label whose carriage returns start a new line.
class CardLabel : public TCaptionLabel {
public:
    CardLabel(const QString &name, Qt::Alignment alignment, QWidget *parent)
        : TCaptionLabel(name, alignment, parent)
    {
        // A transparent background lets the card's colour and rounded corners show through the
        // labels.
        setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent;"));
    }
};

// One step of a fade: up by a tenth, kept on whole tenths and at most `limit`.
qreal stepUp(qreal value, qreal limit)
{
    // Rounding to whole tenths stops floating-point drift from adding up; from 0.3 it gives 0.4,
    // and with limit 0.5 a value of 0.4 steps to 0.5 and stays there.
    return std::min(limit, std::round(value * 10 + 1) / 10);
}

} // namespace

TFormListaAdiantamentos::TFormListaAdiantamentos(QWidget *parent)
    : TFormPadrao(parent)
{
    btnAtualizar = zel::MakeRefreshButton(Layout1);
    Layout1Box->addWidget(btnAtualizar);

    TabControl1 = new QStackedWidget(MainLayout1);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    tbListaAdt = new QWidget(TabControl1);
    tbListaAdt->setObjectName(QStringLiteral("tbListaAdt"));
    lvListaAdt = zel::MakeListPage(tbListaAdt, QStringLiteral("lvListaAdt"));
    lvListaAdt->setDetailMode(TListViewZel::DetailBelow);
    lvListaAdt->setButtonVisible(true);
    TabControl1->addWidget(tbListaAdt);
    Content->addWidget(TabControl1, 1);

    buildCard();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Every 20 ms tick raises the card by a tenth, so the card reaches full opacity in ten ticks,
    // about 200 ms.
    Timer1->setInterval(20);

    connect(btnAtualizar, &QToolButton::clicked, this, [this] { btnAtualizarClick(this); });
    connect(lvListaAdt, &TListViewZel::buttonClick, this, [this](int index) {
        zel::Guarded([this, index] { lvListaAdtButtonClick(index); });
    });
    connect(Timer1, &QTimer::timeout, this, &TFormListaAdiantamentos::Timer1Timer);
    // Resizes of the content area re-place the card and backdrop through eventFilter.
    MainLayout1->installEventFilter(this);

    FormCreate();
}

TFormListaAdiantamentos::~TFormListaAdiantamentos()
{
    // The check lets the destructor skip the call when MainLayout1 is already gone.
    if (MainLayout1)
        MainLayout1->removeEventFilter(this);
}

QWidget *TFormListaAdiantamentos::initialFocus() const { return lvListaAdt->listView(); }

void TFormListaAdiantamentos::buildCard()
{
    // Both float over the whole content, outside its layout.
    rctFundoAdt = new QFrame(MainLayout1);
    rctFundoAdt->setObjectName(QStringLiteral("rctFundoAdt"));
    rctFundoAdt->setStyleSheet(QStringLiteral("#rctFundoAdt { background: #2F2B26; border: none; }"));
    m_fundoEffect = new QGraphicsOpacityEffect(rctFundoAdt);
    rctFundoAdt->setGraphicsEffect(m_fundoEffect);

    rctAdt = new QFrame(MainLayout1);
    rctAdt->setObjectName(QStringLiteral("rctAdt"));
    // The corner radius matches kCardRadius, so the card's corners follow the rounded shadow drawn
    // by CardEffect.
    rctAdt->setStyleSheet(QStringLiteral("#rctAdt { background: %1; border: none; border-radius: %2px; }")
                              .arg(QLatin1String(zel::kPageColour))
                              .arg(int(kCardRadius)));
    m_cardEffect = new CardEffect(rctAdt);
    rctAdt->setGraphicsEffect(m_cardEffect);

    lbDtLanc = new CardLabel(QStringLiteral("lbDtLanc"), Qt::AlignLeft, rctAdt);
    lbFilial = new CardLabel(QStringLiteral("lbFilial"), Qt::AlignHCenter, rctAdt);
    lbDtVenc = new CardLabel(QStringLiteral("lbDtVenc"), Qt::AlignRight, rctAdt);
    lbHistorico1 = new CardLabel(QStringLiteral("lbHistorico1"), Qt::AlignHCenter, rctAdt);
    lbHistorico = new CardLabel(QStringLiteral("lbHistorico"), Qt::AlignHCenter, rctAdt);
    lbHistorico2 = new CardLabel(QStringLiteral("lbHistorico2"), Qt::AlignHCenter, rctAdt);
    lbNumVale = new CardLabel(QStringLiteral("lbNumVale"), Qt::AlignLeft, rctAdt);
    lbValor = new CardLabel(QStringLiteral("lbValor"), Qt::AlignRight, rctAdt);

    // Mouse releases on either frame reach eventFilter, which closes the card.
    rctFundoAdt->installEventFilter(this);
    rctAdt->installEventFilter(this);
}

void TFormListaAdiantamentos::FormCreate()
{
    TabControl1->setCurrentWidget(tbListaAdt);
    // The card and backdrop stay hidden until an entry's button is pressed.
    rctFundoAdt->setVisible(false);
    rctAdt->setVisible(false);
}

qreal TFormListaAdiantamentos::fundoOpacity() const { return m_fundoEffect->opacity(); }

qreal TFormListaAdiantamentos::cardOpacity() const { return m_cardEffect->opacity(); }

// The backdrop covers the whole content area and the card is centred vertically; an 800x400 area
// gives a card at (10,258) that is 380x283. Returns early while the content area does not exist.
void TFormListaAdiantamentos::placeCard()
{
    if (!MainLayout1)
        return;
    const QSize area = MainLayout1->size();
    rctFundoAdt->setGeometry(0, 0, area.width(), area.height());
    rctAdt->setGeometry(kCardSide, (area.height() - kCardHeight) / 2, std::max(0, area.width() - 2 * kCardSide),
                        kCardHeight);
    layoutCardLabels();
}

void TFormListaAdiantamentos::layoutCardLabels()
{
    const int w = rctAdt->width();
    auto row = [](int n) { return kRowTop + n * kRowHeight; };
    // Width of the three full-width rows; it is never negative on a card narrower than both
    // margins together.
    const int full = std::max(0, w - 2 * kLabelMargin);
    // A label is as wide as its design or as its text, whichever is wider, so that no
    // text is cut short; it keeps its side (left, centre or right) of the card.
    auto width = [](QLabel *label, int design) {
        // Polishing first applies the style sheet's bold font, so sizeHint measures the text as it
        // will be drawn.
        label->ensurePolished(); // the bold font comes with the style sheet
        return std::max(design, label->sizeHint().width());
    };
    const int lanc = width(lbDtLanc, kWideLabel);
    const int filial = width(lbFilial, kWideLabel);
    const int venc = width(lbDtVenc, kNarrowLabel);
    const int vale = width(lbNumVale, kWideLabel);
    const int valor = width(lbValor, kNarrowLabel);
    lbDtLanc->setGeometry(kLabelMargin, row(0), lanc, kRowHeight);
    // Row 0 holds three labels: one kept at the left, one centred on the card and one kept at the
    // right. The five rows start at 15, 65, 115, 165 and 215, and the last ends at 265, inside the
    // 283-unit card.
    lbFilial->setGeometry((w - filial) / 2, row(0), filial, kRowHeight);
    lbDtVenc->setGeometry(w - kLabelMargin - venc, row(0), venc, kRowHeight);
    lbHistorico1->setGeometry(kLabelMargin, row(1), full, kRowHeight);
    lbHistorico->setGeometry(kLabelMargin, row(2), full, kRowHeight);
    lbHistorico2->setGeometry(kLabelMargin, row(3), full, kRowHeight);
    lbNumVale->setGeometry(kLabelMargin, row(4), vale, kRowHeight);
    lbValor->setGeometry(w - kLabelMargin - valor, row(4), valor, kRowHeight);
}

bool TFormListaAdiantamentos::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MainLayout1.data() && event->type() == QEvent::Resize) {
        placeCard();
    } else if ((watched == rctFundoAdt || watched == rctAdt) && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        // Only a left release inside the widget counts, so a press that is dragged off the card
        // does not close it. The click is consumed so nothing else sees it.
        if (me->button() == Qt::LeftButton && static_cast<QWidget *>(watched)->rect().contains(me->position().toPoint())) {
            rctFundoAdtClick(watched);
            return true;
        }
    }
    return TFormPadrao::eventFilter(watched, event);
}

void TFormListaAdiantamentos::btnVoltarClick(QObject *sender)
{
    // The main form's action is triggered before the base class handles the back button.
    if (formPrincipal)
        formPrincipal->actPrincipal->trigger();
    TFormPadrao::btnVoltarClick(sender);
}

void TFormListaAdiantamentos::btnAtualizarClick(QObject *)
{
    zel::SetDecimalSeparator(QLatin1Char(','));
    // The deferred body runs later; the guarded pointer lets it skip the load if the form was
    // destroyed in the meantime.
    QPointer<TFormListaAdiantamentos> self(this);
    zel::RunDeferred(this, [self] {
        if (self && self->MainLayout1)
            self->CarregaAdiantamentos();
    });
}

void TFormListaAdiantamentos::CarregaAdiantamentos()
{
    try {
        zel::RebuildList(lvListaAdt, [this] {
            QString sql;
            sql += QStringLiteral("select a.* ");
            sql += QStringLiteral("  from adt_salario a ");
            sql += QStringLiteral(" order by dtvenc desc ");
            // On failure the list keeps its entries.
            QVector<TListItemZel> items;
            // The current entry count is only used to reserve room. The list is replaced only when
            // the query succeeds.
            if (zel::ReadLocalQuery(sql, {}, kErroAbrir, [&](zel::Cursor &rows) { items = readList(rows, lvListaAdt->Count()); }))
                lvListaAdt->SetItems(std::move(items));
        });
    } catch (...) {
        // listLoaded is emitted on failure too, before the exception is passed on, so anything
        // waiting for it always gets it.
        emit listLoaded();
        throw;
    }
    emit listLoaded();
}

QVector<TListItemZel> TFormListaAdiantamentos::readList(zel::Cursor &rows, qsizetype expected)
{
    const int cDtVenc = rows.column(QStringLiteral("dtvenc"));
    const int cHistorico1 = rows.column(QStringLiteral("historico1"));
    const int cHistorico = rows.column(QStringLiteral("historico"));
    const int cValor = rows.column(QStringLiteral("valor"));
    const int cNumVale = rows.column(QStringLiteral("numvale"));
    const int cRecNum = rows.column(QStringLiteral("recnum"));
    const zel::FormatSettings settings = zel::formatSettings();
    const zel::NumberFormat amount(QStringLiteral("###,##0.00"));
    const QString amountLabel = QStringLiteral(" - R$: ");
    QVector<TListItemZel> items;
    items.reserve(expected);
    QString heading;
    QDate headingDate;
    for (bool first = true; rows.next(); first = false) {
        // The month text is the same for every day of a month.
        const QDate due = rows.date(cDtVenc);
        // Rows in the same month as the last heading date skip formatting the month text. The
        // first row, rows with an invalid date and rows from another month recompute it, but a
        // heading is only added when the text actually changes.
        if (first || !due.isValid() || !headingDate.isValid() || due.year() != headingDate.year()
            || due.month() != headingDate.month()) {
            const QString month = zel::MonthYearText(due, settings);
            if (first || month != heading) {
                heading = month;
                TListItemZel item;
                item.Text = QStringLiteral("Mês/Ano: ") + heading;
                item.Heading = true;
                items.append(std::move(item));
            }
            headingDate = due;
        }
        TListItemZel item;
        item.Text = zel::FieldText(rows, cHistorico1);
        const QString historico = zel::FieldText(rows, cHistorico);
        // Reserving for the history text, the label and a formatted amount avoids reallocating
        // while the detail text is built.
        item.Detail.reserve(historico.size() + amountLabel.size() + kAmountRoom);
        item.Detail += historico;
        item.Detail += amountLabel;
        amount.appendTo(item.Detail, zel::FieldNumber(rows, cValor), settings);
        item.ButtonText = zel::FieldText(rows, cNumVale);
        // The row's own key: installments of one voucher share its number.
        item.TagString = zel::FieldText(rows, cRecNum);
        items.append(std::move(item));
    }
    return items;
}

void TFormListaAdiantamentos::lvListaAdtButtonClick(int index)
{
    zel::SetDecimalSeparator(QLatin1Char(','));
    // Indices out of range and heading entries are ignored, so only advance rows open the card.
    if (index < 0 || index >= lvListaAdt->Count() || lvListaAdt->Item(index).Heading)
        return;
    const QString key = lvListaAdt->Item(index).TagString;
    bool numeric = false;
    const qint64 recNum = key.toLongLong(&numeric);

    QString sql;
    sql += QStringLiteral("select a.* ");
    sql += QStringLiteral("  from adt_salario a ");
    sql += QStringLiteral("where 1 = 1 ");
    sql += QStringLiteral("  and a.recnum = :vRecNum ");
    const auto result = zel::OpenLocalQuery(
        sql, {{QStringLiteral("vRecNum"), numeric ? QVariant(recNum) : QVariant(key)}}, kErroAbrir);
    if (!result)
        return; // the card stays hidden
    const zel::ResultSet &rows = *result;

    // With no row (the advance was pruned since) the card shows its captions only.
    auto field = [&rows](const char *name) {
        return rows.isEmpty() ? QVariant() : rows.value(0, QString::fromLatin1(name));
    };
    // Dates show as dates, whatever time of day the server stored with them.
    auto date = [&field](const char *name) {
        const QVariant value = field(name);
        return value.isNull() ? QString() : zel::DateToStr(value.toDate());
    };
    // CardLabel turns the carriage return into a line break, putting each caption above its value.
    const QString cr = QStringLiteral("\r");
    lbDtLanc->setText(QStringLiteral("Dt. Lanc.  ") + cr + date("dtlanc"));
    lbDtVenc->setText(QStringLiteral("Dt. Venc.  ") + cr + date("dtvenc"));
    lbFilial->setText(QStringLiteral("Cod. Filial") + cr + zel::FieldText(field("codfilial")));
    lbHistorico1->setText(zel::FieldText(field("historico1")));
    lbHistorico->setText(zel::FieldText(field("historico")));
    lbHistorico2->setText(zel::FieldText(field("historico2")));
    lbNumVale->setText(QString::fromUtf8("Nº Vale    ") + cr + zel::FieldText(field("numvale")));
    lbValor->setText(QStringLiteral("Valor R$   ") + cr
                     + zel::FormatFloat(QStringLiteral("###,##0.00"), field("valor").toDouble()));

    // placeCard runs after the new texts are set, so each label is sized to its new content before
    // the card is shown.
    placeCard();
    m_fundoEffect->setOpacity(0);
    rctFundoAdt->setVisible(true);
    rctFundoAdt->raise();
    // Both frames start at zero opacity and are raised above the list, the backdrop first so that
    // the card ends up on top of it.
    m_cardEffect->setOpacity(0);
    rctAdt->setVisible(true);
    rctAdt->raise();
    Timer1->start();
}

void TFormListaAdiantamentos::Timer1Timer()
{
    // The backdrop stops at half opacity after five ticks, before the card reaches full opacity at
    // ten ticks.
    if (m_fundoEffect->opacity() < 0.5)
        m_fundoEffect->setOpacity(stepUp(m_fundoEffect->opacity(), 0.5));
    m_cardEffect->setOpacity(stepUp(m_cardEffect->opacity(), 1.0));
    // The timer stops once the card is fully opaque, which ends the fade.
    if (m_cardEffect->opacity() >= 1.0)
        Timer1->stop();
}

void TFormListaAdiantamentos::rctFundoAdtClick(QObject *)
{
    // The opacities are left as they are, because the next button press resets them to zero before
    // showing the frames again.
    rctFundoAdt->setVisible(false);
    rctAdt->setVisible(false);
}
