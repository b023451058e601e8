/*
 * Shows the user's stored payslips on two pages: a list of months grouped by year, and the chosen
 * month's events with totals and a kind selector. Loads are queued through startLoader and run
 * from the event loop after the starting handler returns, oldest first. They read through the read
 * connection and skip work when the Loaded key is unchanged. The bottom bar deletes a month
 * locally, fetches the payslip PDF from the server and opens it, or signs it on the server and
 * stores the signature. A month item carries date plus codi_emp in TagString, its kind in Tag, and
 * its signed state in ButtonText.
 */
#include "screens/FormHolerite.h"
#include "shell/CaptionLabel.h"
#include "routines/FormatSettings.h"
#include "routines/AwaitTask.h"
#include "routines/Seams.h"
#include "routines/ZelError.h"
#include "server/CM.h"
#include "shell/FormPrincipal.h"
#include "store/DM.h"
#include "store/FieldValue.h"

#include <QDateTime>
#include <QFile>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>
#include <limits>

// TabControl1Change compares a month's button text with kNaoAssinado, so CarregaMesAno must set
// button text from these same constants.
const QString TFormHolerite::kAssinado = QStringLiteral("Assinado");
const QString TFormHolerite::kNaoAssinado = QStringLiteral("Não Ass.");
// Has a trailing space; tipoCalculoEscolhido trims the text before matching kEscolhas, so it still
// maps to kind 0.
const QString TFormHolerite::kTodos = QStringLiteral("TODOS ");

namespace {

const QString kErroMesAno = QStringLiteral("Erro ao Abrir Lista Mes / Ano !!! ");
const QString kErroEventos = QStringLiteral("Erro ao Abrir Eventos !!! ");
const QString kConfirmaExcluir = QStringLiteral("Confirma Excluir o Holerite ???");
const QString kDesejaAssinar = QStringLiteral("Deseja assinar o Holerite ???");
const QString kSemConexaoPDF = QStringLiteral("Verifique sua conexão com a internet !!! ");
const QString kSemConexaoAss = QStringLiteral("Verifique sua conexão com a internet !!!");
const QString kPDFInexistente = QStringLiteral("Arquivo PDF inexistente !!! ");
const QString kHoleriteAssinado = QStringLiteral("Holerite assinado com sucesso !!! ");
const QString kErroPDF = QStringLiteral("Erro ao Gerar Arq. PDF !!!");
const QString kErroMD5 = QStringLiteral("erro ao gravar MD5 !!! ");
const QString kNenhumHolerite = QStringLiteral("Nenhum holerite selecionado !!!");
const QString kHoleriteNaoEncontrado = QStringLiteral("Holerite não encontrado !!!");

// The two patterns differ only by the leading minus, which the events list uses for discounts.
const char *const kFormatoValor = "###,##0.00";
const char *const kFormatoDesconto = "-###,##0.00";

// Entries of the kind selector (trimmed) and the kind each stands for.
struct Escolha {
    QString texto;
    int tipo;
};
// Kind 0 stands for all kinds: condicaoTipo adds no condition for it. Matching uses the trimmed
// text, e.g. NomeTipoProces(11) gives 'FOLHA MENSAL ' with padding, which trims to 'FOLHA MENSAL'
// and maps back to 11.
const Escolha kEscolhas[] = {
    {QStringLiteral("TODOS"), 0},
    {QStringLiteral("FOLHA MENSAL"), 11},
    {QStringLiteral("RECISAO"), 42},
    {QStringLiteral("ADIANT. 13º"), 51},
    {QStringLiteral("13º SALARIO"), 52},
    {QStringLiteral("FERIAS"), 60},
};

// Only these codes get a selector entry; any other kind found for a month is left out of the
// combo.
bool tipoConhecido(qint64 code)
{
    return code == 11 || code == 42 || code == 51 || code == 52 || code == 60;
}

// The writable connection, used for the delete and the signature insert; throws when the data
// module is absent.
zel::Database &dbZel()
{
    if (!DM)
        throw zel::Error(QStringLiteral("Banco de dados local indisponível"));
    return DM->DBZel;
}

// The lists' queries: the last committed state, without waiting for a download.
zel::Database &dbLeitura()
{
    if (!DM)
        throw zel::Error(QStringLiteral("Banco de dados local indisponível"));
    return DM->Leitura();
}

// Throws when CM is absent, so a server call inside a task fails with an error its caller catches.
TSMClient &servidor()
{
    if (!CM)
        throw zel::Error(QStringLiteral("Conexão com o servidor indisponível"));
    return *CM->SMClient();
}

// The CPF column of the current row of DM->Usuarios; throws when either is absent.
QString cpfUsuario()
{
    if (!DM || !DM->Usuarios)
        throw zel::Error(QStringLiteral("Usuário indisponível"));
    return DM->Usuarios->FieldByName(QStringLiteral("CPF")).toString();
}

// A stored payslip date as YYYY-MM-DD.
QString textoData(const QVariant &value) { return zel::readString(value).left(10); }

// The readers of FieldValue.h over a column of a cursor's current row.
QString lerTexto(const zel::Cursor &rows, int c)
{
    // Integer and plain text columns are read directly; date text columns and any other type go
    // through readString on the variant.
    switch (rows.type(c)) {
    case zel::Cursor::Type::Null:
        return QString();
    case zel::Cursor::Type::Integer:
        return QString::number(rows.integer(c));
    case zel::Cursor::Type::Text:
        if (!rows.isDateColumn(c))
            return rows.text(c);
        break;
    default:
        break;
    }
    return zel::readString(rows.value(c));
}

qint64 lerInt64(const zel::Cursor &rows, int c, const QString &field)
{
    if (rows.type(c) == zel::Cursor::Type::Integer)
        return rows.integer(c);
    if (rows.type(c) == zel::Cursor::Type::Null)
        return 0;
    return zel::readInt64(rows.value(c), field);
}

qint32 lerInteger(const zel::Cursor &rows, int c, const QString &field)
{
    // The direct path applies only when the integer fits in 32 bits; e.g. 3000000000 falls through
    // to readInteger, which decides.
    if (rows.type(c) == zel::Cursor::Type::Integer) {
        const qint64 n = rows.integer(c);
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return qint32(n);
    }
    return zel::readInteger(rows.value(c), field);
}

double lerFloat(const zel::Cursor &rows, int c, const QString &field)
{
    // Null reads as 0, which is what sum() gives over no rows in CarregaTotais.
    switch (rows.type(c)) {
    case zel::Cursor::Type::Null:
        return 0.0;
    case zel::Cursor::Type::Integer:
        return double(rows.integer(c));
    case zel::Cursor::Type::Float:
        return rows.real(c);
    default:
        return zel::readFloat(rows.value(c), field);
    }
}

// textoData of a column of a cursor's current row: a YYYY-MM-DD date as it is stored.
QString lerData(const zel::Cursor &rows, int c)
{
    // A 10-character date text that parses as a date is returned exactly as stored; anything else
    // goes through textoData.
    if (rows.isDateColumn(c) && rows.type(c) == zel::Cursor::Type::Text) {
        const QString text = rows.text(c);
        if (text.size() == 10 && rows.date(c).isValid())
            return text;
    }
    return textoData(rows.value(c));
}

// A selector that reports the closing of its drop-down list.
class TComboBoxZel : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> onClosePopup;

    // Visibility is taken before the base call hides the view, so the callback runs only when a
    // list that was shown actually closes.
    void hidePopup() override
    {
        const bool wasShown = view() && view()->isVisible();
        QComboBox::hidePopup();
        if (wasShown && onClosePopup)
            onClosePopup();
    }
};

QWidget *pagina(QWidget *parent, const QString &name)
{
    auto *page = new QWidget(parent);
    page->setObjectName(name);
    // Lets a plain QWidget paint its stylesheet background; the selector by object name keeps that
    // background off the child widgets.
    page->setAttribute(Qt::WA_StyledBackground, true);
    page->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(name, QLatin1String(zel::kBlanchedAlmond)));
    return page;
}

QPushButton *botaoBarra(QWidget *parent, const QString &name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFixedSize(145, 40);
    // NoFocus keeps the keyboard focus in the lists when a bar button is clicked.
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #2f5d73; color: white; font-weight: bold; border: 1px solid #24495a;"
        "  border-radius: 5px; }"
        "QPushButton:pressed { background: #24495a; }"
        "QPushButton:disabled { background: #7d98a6; color: #c9d4da; border-color: #6f8794; }"));
    return b;
}

QLabel *rotuloTotal(QWidget *parent, const QString &name)
{
    // A fixed width of 100 lets the three totals stack at the right edge with the same width.
    auto *l = new TCaptionLabel(name, Qt::AlignRight, parent);
    l->setFixedWidth(100);
    l->setStyleSheet(QStringLiteral("color: #1e3440; font-weight: bold;"));
    return l;
}

} // namespace

QString TFormHolerite::NomeTipoProces(qint64 code)
{
    // Names are padded to a common length so the month texts line up; an unknown code shows as its
    // number.
    switch (code) {
    case 11: return QStringLiteral("FOLHA MENSAL ");
    case 42: return QStringLiteral("RECISAO      ");
    case 51: return QStringLiteral("ADIANT. 13º  ");
    case 52: return QStringLiteral("13º SALARIO  ");
    case 60: return QStringLiteral("FERIAS       ");
    default: return QString::number(code);
    }
}

QString TFormHolerite::NomeMes(int month)
{
    static const char *const nomes[] = {"JANEIRO", "FEVEREIRO", "MARÇO", "ABRIL", "MAIO", "JUNHO", "JULHO",
                                        "AGOSTO", "SETEMBRO", "OUTUBRO", "NOVEMBRO", "DEZEMBRO"};
    // A month outside 1–12, e.g. 0 from a malformed date, gives an empty name.
    return (month >= 1 && month <= 12) ? QString::fromUtf8(nomes[month - 1]) : QString();
}

// buildLayout has to run first, because FormCreate switches pages and starts the timer on widgets
// that it creates.
TFormHolerite::TFormHolerite(QWidget *parent) : TFormPadrao(parent)
{
    buildLayout();
    FormCreate();
}

TFormHolerite::~TFormHolerite()
{
    // Stopping first means no further timeout runs Timer1Timer while the screen is being
    // destroyed.
    Timer1->stop();
}

void TFormHolerite::buildLayout()
{
    btnAtualizar = zel::makeToolButton(QStringLiteral("btnAtualizar"), QStringLiteral("refresh"), Layout1);
    btnAtualizar->setText(QStringLiteral("Atualizar"));
    btnAtualizar->setToolTip(QStringLiteral("Atualizar"));
    Layout1Box->addWidget(btnAtualizar);

    TabControl1 = new QStackedWidget(MainLayout1);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    Content->addWidget(TabControl1, 1);

    // Month list.
    tbMesAno = pagina(TabControl1, QStringLiteral("tbMesAno"));
    auto *mesBox = new QVBoxLayout(tbMesAno);
    mesBox->setContentsMargins(3, 3, 3, 3);
    lvListaMesAno = new TListViewZel(tbMesAno);
    lvListaMesAno->setObjectName(QStringLiteral("lvListaMesAno"));
    // Months show their signed state as a button 77 wide that cannot be clicked; events show their
    // value as right-hand detail with no button.
    lvListaMesAno->setDetailMode(TListViewZel::DetailNone);
    lvListaMesAno->setButtonWidth(77);
    lvListaMesAno->setButtonClickable(false);
    mesBox->addWidget(lvListaMesAno);

    // Events page: kind bar, events, totals.
    tbEventos = pagina(TabControl1, QStringLiteral("tbEventos"));
    auto *evBox = new QVBoxLayout(tbEventos);
    evBox->setContentsMargins(0, 0, 0, 0);
    evBox->setSpacing(0);

    rctTipoCalculo = new QFrame(tbEventos);
    rctTipoCalculo->setObjectName(QStringLiteral("rctTipoCalculo"));
    rctTipoCalculo->setFixedHeight(41);
    rctTipoCalculo->setStyleSheet(QStringLiteral("#rctTipoCalculo { background: #e9d8b8; border-radius: 4px; }"));
    auto *rctBox = new QHBoxLayout(rctTipoCalculo);
    rctBox->setContentsMargins(6, 0, 5, 0);
    Label1 = new QLabel(QStringLiteral("Tipo do Calculo: "), rctTipoCalculo);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedWidth(134);
    Label1->setStyleSheet(QStringLiteral("color: #1e3440; font-weight: bold;"));
    auto *combo = new TComboBoxZel(rctTipoCalculo);
    cbxTipoCalculo = combo;
    cbxTipoCalculo->setObjectName(QStringLiteral("cbxTipoCalculo"));
    cbxTipoCalculo->setFixedSize(277, 32);
    cbxTipoCalculo->addItem(QStringLiteral("Todos"));
    cbxTipoCalculo->setCurrentIndex(0);
    rctBox->addWidget(Label1);
    rctBox->addStretch(1);
    rctBox->addWidget(cbxTipoCalculo);
    auto *rctHolder = new QWidget(tbEventos);
    auto *rctHolderBox = new QVBoxLayout(rctHolder);
    rctHolderBox->setContentsMargins(3, 3, 3, 0);
    rctHolderBox->addWidget(rctTipoCalculo);
    evBox->addWidget(rctHolder);
    // Stays hidden until CarregaTipoProces finds at least two kinds for the month.
    rctTipoCalculo->setVisible(false);

    auto *lvHolder = new QWidget(tbEventos);
    auto *lvHolderBox = new QVBoxLayout(lvHolder);
    lvHolderBox->setContentsMargins(3, 3, 3, 3);
    lvEventos = new TListViewZel(lvHolder);
    lvEventos->setObjectName(QStringLiteral("lvEventos"));
    lvEventos->setDetailMode(TListViewZel::DetailRight);
    lvEventos->setButtonVisible(false);
    lvHolderBox->addWidget(lvEventos);
    evBox->addWidget(lvHolder, 1);

    LayTotais = new QWidget(tbEventos);
    LayTotais->setObjectName(QStringLiteral("LayTotais"));
    LayTotais->setFixedHeight(53);
    auto *totBox = new QHBoxLayout(LayTotais);
    totBox->setContentsMargins(3, 0, 6, 3);
    totBox->setSpacing(3);
    lbVenc = rotuloTotal(LayTotais, QStringLiteral("lbVenc"));
    lbDesc = rotuloTotal(LayTotais, QStringLiteral("lbDesc"));
    lbLiquid = rotuloTotal(LayTotais, QStringLiteral("lbLiquid"));
    totBox->addStretch(1);
    totBox->addWidget(lbVenc);
    totBox->addWidget(lbDesc);
    totBox->addWidget(lbLiquid);
    evBox->addWidget(LayTotais);

    TabControl1->addWidget(tbMesAno);
    TabControl1->addWidget(tbEventos);
    TabControl1->setCurrentWidget(tbEventos); // as laid out; creation brings the month list

    // Pages change only through these two actions; each switch emits currentChanged, which
    // refreshes the buttons and the focus.
    actTabMesAno = new QAction(this);
    actTabMesAno->setObjectName(QStringLiteral("actTabMesAno"));
    actTabEventos = new QAction(this);
    actTabEventos->setObjectName(QStringLiteral("actTabEventos"));
    connect(actTabMesAno, &QAction::triggered, this, [this] { TabControl1->setCurrentWidget(tbMesAno); });
    connect(actTabEventos, &QAction::triggered, this, [this] { TabControl1->setCurrentWidget(tbEventos); });

    // Bottom bar: PDF at the left, delete in the middle, signing at the right.
    Layout2Box->setContentsMargins(3, 0, 3, 0);
    btnGerarHolerite = botaoBarra(Layout2, QStringLiteral("btnGerarHolerite"), QStringLiteral("Gerar Holerite"));
    btnExcluir = zel::makeToolButton(QStringLiteral("btnExcluir"), QStringLiteral("delete"), Layout2);
    btnExcluir->setText(QStringLiteral("Excluir"));
    btnExcluir->setToolTip(QStringLiteral("Excluir"));
    btnAssHolerite = botaoBarra(Layout2, QStringLiteral("btnAssHolerite"), QStringLiteral("Assinar Holerite"));
    btnGerarHolerite->setEnabled(false);
    btnAssHolerite->setEnabled(false);
    Layout2Box->addWidget(btnGerarHolerite);
    Layout2Box->addStretch(1);
    Layout2Box->addWidget(btnExcluir);
    Layout2Box->addStretch(1);
    Layout2Box->addWidget(btnAssHolerite);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Every 500 ms Timer1Timer enables the PDF button only while DM reports a connection.
    Timer1->setInterval(500);

    connect(btnAtualizar, &QToolButton::clicked, this, [this] { zel::Guarded([this] { btnAtualizarClick(btnAtualizar); }); });
    connect(btnExcluir, &QToolButton::clicked, this, [this] { zel::Guarded([this] { btnExcluirClick(btnExcluir); }); });
    connect(btnGerarHolerite, &QPushButton::clicked, this,
            [this] { zel::Guarded([this] { btnGerarHoleriteClick(btnGerarHolerite); }); });
    connect(btnAssHolerite, &QPushButton::clicked, this,
            [this] { zel::Guarded([this] { btnAssHoleriteClick(btnAssHolerite); }); });
    connect(lvListaMesAno, &TListViewZel::itemClick, this,
            [this](int) { zel::Guarded([this] { lvListaMesAnoItemClick(lvListaMesAno); }); });
    // The filter on the inner view catches the Delete key for the month list.
    lvListaMesAno->listView()->installEventFilter(this);
    // Index changes, popup close and focus loss all end in tipoCalculoEscolhido, which drops
    // repeats of the same choice, so a single pick loads only once.
    connect(cbxTipoCalculo, &QComboBox::currentIndexChanged, this,
            [this](int) { zel::Guarded([this] { cbxTipoCalculoChange(cbxTipoCalculo); }); });
    combo->onClosePopup = [this] { zel::Guarded([this] { cbxTipoCalculoClosePopup(cbxTipoCalculo); }); };
    cbxTipoCalculo->installEventFilter(this);
    // The buttons are updated before focusInitial picks the list of the page now shown.
    connect(TabControl1, &QStackedWidget::currentChanged, this, [this](int) {
        TabControl1Change();
        focusInitial();
    });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TFormHolerite::FormCreate()
{
    // Kind 0: the events and totals cover every kind of the month.
    FvTipoProces = 0;
    RotGer = std::make_unique<TRotinasGerais>();
    // The page control shows no headers: pages change only through the actions.
    TabControl1->setCurrentWidget(tbMesAno);
    // From here on, Timer1Timer keeps the PDF button in step with the connection.
    Timer1->start();
}

// ---------------------------------------------------------------- deferred loading

void TFormHolerite::startLoader(Loader body)
{
    // Loader is a member-function pointer; each call queues one invocation of runPendingLoaders,
    // and a later invocation finds the queue already empty or a run in progress.
    m_pending.push_back(body);
    // The body runs once the starting handler has returned, from this thread's event
    // loop; a call that arrives after the screen is gone is dropped.
    QMetaObject::invokeMethod(this, &TFormHolerite::runPendingLoaders, Qt::QueuedConnection);
}

void TFormHolerite::runPendingLoaders()
{
    // The waiting bodies run one after another, oldest first, including those that a
    // body starts. A call that arrives while a body is still running (inside a message
    // box) leaves them to that body's loop, which runs them after it.
    if (m_running)
        return;
    // m_running blocks re-entry when a body's nested event loop delivers another queued call.
    m_running = true;
    QPointer<TFormHolerite> self(this);
    // self is checked on every round because a body may show a message box during which the screen
    // is destroyed; m_pending and m_running are then left alone.
    while (self && !m_pending.empty()) {
        const Loader body = m_pending.front();
        m_pending.pop_front();
        // Each body runs inside Guarded so that one failing loader does not stop the ones after
        // it.
        zel::Guarded([this, body] { (this->*body)(); });
    }
    if (self) {
        m_running = false;
        // Emitted only once the queue is empty and the screen still exists.
        emit loadersDone();
    }
}

// Null when no month is selected; every caller checks for that.
const TListItemZel *TFormHolerite::mesSelecionado() const { return lvListaMesAno->Selected(); }

// ---------------------------------------------------------------- month list

void TFormHolerite::btnAtualizarClick(QObject *) { startLoader(&TFormHolerite::CarregaMesAno); }

void TFormHolerite::CarregaMesAno()
{
    // While the events page shows a month, that month stays the selected one.
    const TListItemZel *atual = mesSelecionado();
    // Holds date plus codi_emp of the shown month; it is empty on the month-list page, so a
    // refresh there falls back to index 1.
    const QString manter = (TabControl1->currentWidget() == tbEventos && atual) ? atual->TagString : QString();

    std::optional<QVector<TListItemZel>> entradas;
    try {
        // Grouping by date alone gives one row per payslip date; tipo_proces and codi_emp come
        // from one row of that date, and ass_digital from the signature matching that row's kind
        // and company.
        const QString sql = QStringLiteral("select o.tipo_proces, o.codi_emp, o.data ")
            + QStringLiteral("     , (select ass_digital from ass_holerite ass ")
            + QStringLiteral("         where ass.codi_emp = o.codi_emp ")
            + QStringLiteral("           and ass.tipo_proces = o.tipo_proces ")
            + QStringLiteral("           and ass.data = o.data ) ass_digital ")
            + QStringLiteral("  from olerite o ")
            + QStringLiteral(" group by o.data ")
            + QStringLiteral(" order by o.data desc ");
        zel::Cursor rs(dbLeitura(), sql);
        const int cData = rs.column(QStringLiteral("data"));
        const int cTipoProces = rs.column(QStringLiteral("tipo_proces"));
        const int cCodiEmp = rs.column(QStringLiteral("codi_emp"));
        const int cAssDigital = rs.column(QStringLiteral("ass_digital"));
        QVector<TListItemZel> lista;
        QString ano;
        // Rows arrive newest first, so each year's 'Ano: YYYY' heading is added once, before its
        // first month.
        for (bool primeira = true; rs.next(); primeira = false) {
            const QString data = lerData(rs, cData);
            if (primeira || QStringView(data).left(4) != ano) {
                ano = data.left(4);
                TListItemZel cabecalho;
                cabecalho.Text = QStringLiteral("Ano: ") + ano;
                cabecalho.Heading = true;
                lista.append(std::move(cabecalho));
            }
            const qint64 tipo = lerInt64(rs, cTipoProces, QStringLiteral("tipo_proces"));
            const qint64 codiEmp = lerInt64(rs, cCodiEmp, QStringLiteral("codi_emp"));
            TListItemZel mes;
            // Characters 5–6 of the date are the month, e.g. '03' with kind 11 gives 'MARÇO -
            // FOLHA MENSAL ' plus padding.
            mes.Text = NomeMes(QStringView(data).mid(5, 2).toInt()) + QStringLiteral(" - ") + NomeTipoProces(tipo);
            // Any non-empty ass_digital marks the month as signed.
            mes.ButtonText = lerTexto(rs, cAssDigital).isEmpty() ? kNaoAssinado : kAssinado;
            // TagString is the 10-character date followed by codi_emp; other methods split it
            // again with left(10) and mid(10).
            mes.TagString = data + QString::number(codiEmp);
            mes.Tag = int(tipo);
            lista.append(std::move(mes));
        }
        entradas = std::move(lista);
    } catch (const std::exception &e) {
        zel::ShowMessage(kErroMesAno + zel::errorText(e));
    }

    lvListaMesAno->BeginUpdate();
    // When the query failed, the list keeps its previous items.
    if (entradas)
        lvListaMesAno->SetItems(std::move(*entradas));
    lvListaMesAno->EndUpdate();
    // Index 1 is the first month, right after the first year heading; a month whose TagString
    // matches manter takes its index instead.
    int alvo = 1;
    if (!manter.isEmpty()) {
        const auto &itens = lvListaMesAno->Items();
        for (int i = 0; i < itens.size(); ++i)
            if (!itens[i].Heading && itens[i].TagString == manter)
                alvo = i;
    }
    lvListaMesAno->setItemIndex(alvo);
    // The buttons follow the month as it now reads: a month just signed is not offered
    // for signing again.
    TabControl1Change();
}

QWidget *TFormHolerite::initialFocus() const
{
    // Focus goes to the inner view of the list on the page that is showing.
    return (TabControl1->currentWidget() == tbEventos ? lvEventos : lvListaMesAno)->listView();
}

void TFormHolerite::lvListaMesAnoItemClick(QObject *)
{
    lvEventos->searchBox()->clear();   // a month's events open unfiltered
    // The three loaders run in this order after the page switch below has finished.
    startLoader(&TFormHolerite::CarregaEventos);
    startLoader(&TFormHolerite::CarregaTotais);
    startLoader(&TFormHolerite::CarregaTipoProces);
    actTabEventos->trigger();
}

void TFormHolerite::btnExcluirClick(QObject *) { ExcluirHolerite(); }

void TFormHolerite::lvListaMesAnoDeleteItem(QObject *) { ExcluirHolerite(); }

void TFormHolerite::ExcluirHolerite()
{
    // The month is taken when the question is asked: the box runs its own event loop,
    // and a refresh while it is open may move the selection.
    std::optional<std::pair<QString, qint64>> alvo;
    // alvo splits TagString into date and codi_emp; with no selection it stays empty, and even a
    // yes answer does nothing.
    if (const TListItemZel *mes = mesSelecionado())
        alvo.emplace(mes->TagString.left(10), mes->TagString.mid(10).toLongLong());
    QPointer<TFormHolerite> self(this);
    // AskYesNo calls back with the answer; self covers the case where the screen is gone by then.
    zel::AskYesNo(kConfirmaExcluir, [self, alvo](int answer) {
        if (!self || answer != zel::mrYes || !alvo)
            return;
        try {
            const QString sql = QStringLiteral("delete from olerite ")
                + QStringLiteral(" where data = :data ")
                + QStringLiteral("   and codi_emp = :codi_emp ");
            // Deletes every kind of that date for that company, not just the kind currently shown.
            const zel::Params params{{QStringLiteral("data"), alvo->first}, {QStringLiteral("codi_emp"), alvo->second}};
            // A download's transaction may hold the connection: wait for it off this thread.
            zel::Database *db = &dbZel();
            zel::AwaitTask([db, sql, params] { db->exec(sql, params); });
        } catch (const zel::Ending &) {
            return;
        } catch (const std::exception &e) {
            zel::ReportError(e);
            return;
        }
        if (!self)
            return;
        // After a delete the month list is reloaded and its page shown.
        self->btnAtualizarClick(self);
        self->actTabMesAno->trigger();
    });
}

// ---------------------------------------------------------------- events page

namespace {

// With no month selected the date is empty, and the queries below match no rows.
QString dataDoMes(const TListItemZel *mes) { return mes ? mes->TagString.left(10) : QString(); }

// The kind condition: only when one kind is chosen.
QString condicaoTipo(int tipo)
{
    // The kind is concatenated, not bound: 42 gives '   and TIPO_PROCES = 42', while 0 gives
    // nothing, so all kinds are included.
    return tipo > 0 ? QStringLiteral("   and TIPO_PROCES = ") + QString::number(tipo) : QString();
}

} // namespace

TFormHolerite::Loaded TFormHolerite::loadedNow(const QString &date)
{
    // The key holds everything the result and its formatting depend on: date, kind, the read
    // connection's data version and both separators; any change forces a new read.
    const zel::FormatSettings settings = zel::formatSettings();
    return {date, FvTipoProces, dbLeitura().dataVersion(), settings.DecimalSeparator, settings.ThousandSeparator};
}

QVector<TListItemZel> TFormHolerite::lerEventos(const QString &data) const
{
    // Grouping by event, name, sign and value shows an event only once when it appears with the
    // same value under several kinds; ordering by PROV_DESC descending puts P rows before D rows.
    const QString sql = QStringLiteral("select i_empregados, i_eventos, nome_evento, prov_desc, valor ")
        + QStringLiteral("  from olerite ")
        + QStringLiteral(" where 1 = 1 ")
        + condicaoTipo(FvTipoProces)
        + QStringLiteral("   and DATA = :vData  ")
        + QStringLiteral("   and PROV_DESC in ('P','D') ")
        + QStringLiteral(" group by i_eventos, nome_evento, prov_desc, valor ")
        + QStringLiteral(" order by PROV_DESC desc ");
    zel::Cursor rs(dbLeitura(), sql, {{QStringLiteral("vData"), data}});
    const int cEvento = rs.column(QStringLiteral("i_eventos"));
    const int cValor = rs.column(QStringLiteral("valor"));
    const int cProvDesc = rs.column(QStringLiteral("prov_desc"));
    const int cNomeEvento = rs.column(QStringLiteral("nome_evento"));
    const int cEmpregado = rs.column(QStringLiteral("i_empregados"));
    const zel::FormatSettings settings = zel::formatSettings();
    const zel::NumberFormat formatoValor{QLatin1String(kFormatoValor)};
    const zel::NumberFormat formatoDesconto{QLatin1String(kFormatoDesconto)};
    const QString separador = QStringLiteral(" - ");
    QVector<TListItemZel> lista;
    while (rs.next()) {
        const QString evento = lerTexto(rs, cEvento);
        const double valor = lerFloat(rs, cValor, QStringLiteral("valor"));
        // Within the P/D filter, anything other than P is a discount and gets the minus pattern.
        const bool provento = lerTexto(rs, cProvDesc) == QLatin1String("P");
        TListItemZel e;
        e.Text = evento + separador + lerTexto(rs, cNomeEvento);
        e.Detail = (provento ? formatoValor : formatoDesconto).format(valor, settings);
        e.TagString = evento;
        // Tag keeps the employee number; numeroEmpregado reuses it when the list holds the events
        // of the date being asked about.
        e.Tag = lerInteger(rs, cEmpregado, QStringLiteral("i_empregados"));
        lista.append(std::move(e));
    }
    return lista;
}

void TFormHolerite::CarregaEventos()
{
    const QString data = dataDoMes(mesSelecionado());
    std::optional<QVector<TListItemZel>> entradas;
    try {
        // The same query over the same data gives the entries the list already holds.
        const Loaded agora = loadedNow(data);
        // The key is cleared before the read, so a read that fails forces the next call to read
        // again.
        if (!m_eventsLoaded || *m_eventsLoaded != agora) {
            m_eventsLoaded.reset();
            entradas = lerEventos(data);
            m_eventsLoaded = agora;
        }
    } catch (const std::exception &e) {
        zel::ShowMessage(kErroEventos + zel::errorText(e));
    }

    lvEventos->BeginUpdate();
    if (entradas) {
        // Cleared when the month has no events, so numeroEmpregado queries the database instead of
        // using the list.
        m_eventsDate = entradas->isEmpty() ? QString() : data;
        lvEventos->SetItems(std::move(*entradas));
    }
    lvEventos->EndUpdate();
    // The first event is selected whenever there is one.
    if (lvEventos->Count() > 0)
        lvEventos->setItemIndex(0);
}

void TFormHolerite::CarregaTotais()
{
    const QString data = dataDoMes(mesSelecionado());
    try {
        // The same query over the same data gives the texts the labels already show.
        const Loaded agora = loadedNow(data);
        // Same key as the last successful load: the labels already show these totals.
        if (m_totalsLoaded && *m_totalsLoaded == agora)
            return;
        m_totalsLoaded.reset();
        const QString sql = QStringLiteral("select sum(case when prov_desc = 'P' then valor else 0 end) as valor_P ")
            + QStringLiteral("     , sum(case when prov_desc = 'D' then valor else 0 end) as valor_D  ")
            + QStringLiteral("  from olerite ")
            + QStringLiteral(" where 1 = 1 ")
            + condicaoTipo(FvTipoProces)
            + QStringLiteral("   and DATA = :vData  ")
            + QStringLiteral("   and PROV_DESC in ('P','D') ");
        double proventos = 0;
        double descontos = 0;
        {
            zel::Cursor rs(dbLeitura(), sql, {{QStringLiteral("vData"), data}});
            // With no matching rows, both sums are null and read as 0.
            if (rs.next()) {
                proventos = lerFloat(rs, rs.column(QStringLiteral("valor_P")), QStringLiteral("valor_P"));
                descontos = lerFloat(rs, rs.column(QStringLiteral("valor_D")), QStringLiteral("valor_D"));
            }
        }
        // Each label joins its caption and its amount with this carriage return.
        const QString quebra = QStringLiteral("\r");
        lbVenc->setText(QStringLiteral("Vencim. ") + quebra + zel::FormatFloat(QLatin1String(kFormatoValor), proventos));
        lbDesc->setText(QStringLiteral("Desc.   ") + quebra + zel::FormatFloat(QLatin1String(kFormatoValor), descontos));
        lbLiquid->setText(QStringLiteral("Líquid. ") + quebra
                          + zel::FormatFloat(QLatin1String(kFormatoValor), proventos - descontos));
        // The key is stored only after all three labels are set, so a failure part way through
        // makes the next call reload.
        m_totalsLoaded = agora;
    } catch (const std::exception &e) {
        zel::ShowMessage(kErroEventos + zel::errorText(e));
    }
}

void TFormHolerite::CarregaTipoProces()
{
    const QString data = dataDoMes(mesSelecionado());
    std::optional<QVector<qint64>> tipos;
    try {
        const QString sql = QStringLiteral("select TIPO_PROCES ")
            + QStringLiteral("  from olerite ")
            + QStringLiteral(" where 1 = 1 ")
            + QStringLiteral("   and DATA = :vData  ")
            + QStringLiteral(" group by TIPO_PROCES ")
            + QStringLiteral(" order by TIPO_PROCES ");
        zel::Cursor rs(dbLeitura(), sql, {{QStringLiteral("vData"), data}});
        const int cTipo = rs.column(QStringLiteral("TIPO_PROCES"));
        QVector<qint64> lista;
        while (rs.next())
            lista.append(lerInt64(rs, cTipo, QStringLiteral("TIPO_PROCES")));
        tipos = std::move(lista);
    } catch (const std::exception &e) {
        zel::ShowMessage(kErroEventos + zel::errorText(e));
    }

    if (tipos) {
        // With fewer than two kinds the bar hides and the selector keeps its entries and current
        // choice.
        rctTipoCalculo->setVisible(tipos->size() >= 2);
        if (tipos->size() >= 2) {
            // Signals stay blocked while the combo is refilled, so clearing and adding never run
            // the handler with entries half built.
            const QSignalBlocker quiet(cbxTipoCalculo);
            cbxTipoCalculo->clear();
            cbxTipoCalculo->addItem(kTodos);
            for (qint64 tipo : *tipos)
                if (tipoConhecido(tipo))
                    cbxTipoCalculo->addItem(NomeTipoProces(tipo));
            cbxTipoCalculo->setCurrentIndex(-1);
            m_handledChoice.reset();
        }
    }
    // Selecting the first entry runs the selector's handler when the selection changes.
    cbxTipoCalculo->setCurrentIndex(0);
}

void TFormHolerite::tipoCalculoEscolhido()
{
    // Index and text together identify a choice; the same pair reported again by another event is
    // dropped.
    const QPair<int, QString> escolha(cbxTipoCalculo->currentIndex(), cbxTipoCalculo->currentText());
    if (m_handledChoice && *m_handledChoice == escolha)
        return; // the same choice, reported again by another event
    m_handledChoice = escolha;
    const QString texto = escolha.second.trimmed();
    // A text that matches no entry leaves FvTipoProces as it was.
    for (const Escolha &e : kEscolhas) {
        if (texto == e.texto) {
            FvTipoProces = e.tipo;
            break;
        }
    }
    // Events and totals reload with the new kind once this handler has returned.
    startLoader(&TFormHolerite::CarregaEventos);
    startLoader(&TFormHolerite::CarregaTotais);
}

void TFormHolerite::cbxTipoCalculoChange(QObject *) { tipoCalculoEscolhido(); }
void TFormHolerite::cbxTipoCalculoClosePopup(QObject *) { tipoCalculoEscolhido(); }
void TFormHolerite::cbxTipoCalculoExit(QObject *) { tipoCalculoEscolhido(); }

void TFormHolerite::TabControl1Change()
{
    const bool eventos = TabControl1->currentWidget() == tbEventos;
    const TListItemZel *mes = mesSelecionado();
    // Signing is offered only on the events page, for a month whose button reads kNaoAssinado.
    btnAssHolerite->setEnabled(eventos && mes && mes->ButtonText == kNaoAssinado);
    btnExcluir->setEnabled(eventos);
    // Delete is shown and enabled only on the events page.
    btnExcluir->setVisible(eventos);
}

void TFormHolerite::Timer1Timer() { btnGerarHolerite->setEnabled(DM && DM->vConectado()); }

bool TFormHolerite::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cbxTipoCalculo && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus lost to the combo's own popup, or through window activation, is not counted as
        // leaving the selector.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            zel::Guarded([this] { cbxTipoCalculoExit(cbxTipoCalculo); });
    } else if (watched == lvListaMesAno->listView() && event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete && mesSelecionado()) {
        zel::Guarded([this] { lvListaMesAnoDeleteItem(lvListaMesAno); });
        return true;
    }
    return TFormPadrao::eventFilter(watched, event);
}

// ---------------------------------------------------------------- commands

std::optional<QString> TFormHolerite::numeroEmpregado(const QString &data, const QString &codiEmp) const
{
    // The selected event's Tag is used only when the list holds the events of this same date;
    // otherwise the row of the lowest kind gives the number, and no row at all gives nullopt.
    const TListItemZel *evento = lvEventos->Selected();
    if (evento && !m_eventsDate.isEmpty() && m_eventsDate == data)
        return QString::number(evento->Tag);
    const QVariant numero = dbLeitura().scalar(QStringLiteral("select i_empregados from olerite "
                                                              " where data = :data and codi_emp = :codi_emp "
                                                              " order by tipo_proces limit 1"),
                                               {{QStringLiteral("data"), data}, {QStringLiteral("codi_emp"), codiEmp.toLongLong()}});
    if (!numero.isValid() || numero.isNull())
        return std::nullopt;
    return zel::readString(numero);
}

void TFormHolerite::btnGerarHoleriteClick(QObject *)
{
    if (formPrincipal)
        formPrincipal->lbiCarregaURLClick(this);
    const TListItemZel *mes = mesSelecionado();
    if (!mes) {
        zel::ShowMessage(kNenhumHolerite);
        return;
    }
    // TagString splits into the date and codi_emp.
    const QString data = mes->TagString.left(10);
    const QString codiEmp = mes->TagString.mid(10);
    // CPF and date are stored before the connection check, so they are set even when the request
    // is refused.
    FvCPF = cpfUsuario();
    FvData = data;
    if (!DM || !DM->vConectado()) {
        zel::ShowMessage(kSemConexaoPDF);
        return;
    }
    const std::optional<QString> empregado = numeroEmpregado(data, codiEmp);
    if (!empregado) {
        zel::ShowMessage(kHoleriteNaoEncontrado);
        return;
    }
    const QString pasta = DM->vDirLocalPDF();
    // E.g. employee 123, kind 11 gives '123-<date>-11.pdf'; the folder is joined directly, with no
    // separator added.
    const QString nome = *empregado + QStringLiteral("-") + data + QStringLiteral("-")
        + QString::number(FvTipoProces) + QStringLiteral(".pdf");
    const QString arquivo = pasta + nome;

    QPointer<TFormHolerite> self(this);
    bool falhou = false;
    // An old copy goes first, so that a failed request never opens it.
    if (QFile::exists(arquivo) && !QFile::remove(arquivo))
        falhou = true;
    if (!falhou) {
        // The request and the writing wait off this thread; the window keeps painting.
        TRotinasGerais *rotinas = RotGer.get();
        // Copied so that the task never reads members of the screen.
        const QString cpf = FvCPF, dataPDF = FvData, tipo = QString::number(FvTipoProces);
        falhou = zel::AwaitTask([rotinas, cpf, dataPDF, tipo, pasta, nome] {
            try {
                const QJsonArray form = servidor().ExportPDF(cpf, dataPDF, tipo);
                // Only the name computed here is written; a file of another name counts
                // as missing (checked below) and is not written at all.
                rotinas->pJSONParaArquivo(form, pasta, nome);
            } catch (const zel::UnexpectedFileName &) {
            } catch (const zel::Ending &) {
                // Ending passes on unchanged; every other failure counts as a failed download.
                throw;
            } catch (const std::exception &) {
                return true;
            }
            return false;
        });
        if (!self)
            return;
    }
    if (falhou) {
        zel::ShowMessage(kErroPDF);
        return;
    }
    // A request that succeeded but wrote no file under this name lands here.
    if (!QFile::exists(arquivo)) {
        zel::ShowMessage(kPDFInexistente);
        return;
    }
    RotGer->OpenPDF(arquivo, 1);
}

void TFormHolerite::btnAssHoleriteClick(QObject *)
{
    if (formPrincipal)
        formPrincipal->lbiCarregaURLClick(this);
    QPointer<TFormHolerite> self(this);
    TRotinasGerais *rotinas = RotGer.get();
    // The connection test waits off the UI thread; a false result, or a screen that is gone, ends
    // the click here.
    if (!zel::AwaitTask([rotinas] { return rotinas->TestaConexao(); }) || !self)
        return;
    const TListItemZel *mes = mesSelecionado();
    if (!mes) {
        zel::ShowMessage(kNenhumHolerite);
        return;
    }
    const QString data = mes->TagString.left(10);
    const QString codiEmp = mes->TagString.mid(10);
    // The kind comes from the month item's Tag, not from the selector's FvTipoProces.
    const QString tipo = QString::number(mes->Tag);
    const std::optional<QString> empregado = numeroEmpregado(data, codiEmp);
    if (!empregado) {
        zel::ShowMessage(kHoleriteNaoEncontrado);
        return;
    }
    const QString cpf = cpfUsuario();
    // The server takes the date as DD/MM/YYYY, rebuilt here from the stored YYYY-MM-DD.
    const QString dataServidor = data.mid(8, 2) + QLatin1Char('/') + data.mid(5, 2) + QLatin1Char('/') + data.left(4);
    const QString momento = zel::DateTimeToStr(QDateTime::currentDateTime());
    if (!DM || !DM->vConectado()) {
        zel::ShowMessage(kSemConexaoAss);
        return;
    }

    QString codigo;
    try {
        // Ending passes on; any other error is reported and nothing is stored.
        codigo = zel::AwaitTask([=] { return servidor().AssHolerite(cpf, codiEmp, tipo, dataServidor, momento); });
    } catch (const zel::Ending &) {
        throw;
    } catch (const std::exception &e) {
        zel::ReportError(e);
        return;
    }
    // An empty code means no signature was issued, so nothing is stored.
    if (codigo.isEmpty() || !self)
        return;

    std::optional<QString> erro;
    try {
        // The not-exists test makes a repeated signature of the same employee, company, kind and
        // date insert nothing.
        const QString sql = QStringLiteral("insert into ass_holerite ( i_empregado, codi_emp, data, tipo_proces, ass_digital ) ")
            + QStringLiteral("  select  :vi_empregado, :vcodi_emp, :vdata, :vtipo_proces, :vass_digital ")
            + QStringLiteral(" where not exists (select 1 from ass_holerite a1 ")
            + QStringLiteral("                    where a1.i_empregado = :vi_empregado ")
            + QStringLiteral("                      and a1.codi_emp = :vcodi_emp ")
            + QStringLiteral("                      and a1.tipo_proces = :vtipo_proces ")
            + QStringLiteral("                      and a1.data = :vdata )");
        const zel::Params params{{QStringLiteral("vass_digital"), codigo},
                                 {QStringLiteral("vI_Empregado"), *empregado},
                                 {QStringLiteral("vCodi_Emp"), codiEmp},
                                 {QStringLiteral("vTipo_Proces"), tipo},
                                 {QStringLiteral("vData"), data}};
        // A download's transaction may hold the connection: wait for it off this thread.
        zel::Database *db = &dbZel();
        zel::AwaitTask([db, sql, params] { db->exec(sql, params); });
    } catch (const zel::Ending &) {
        throw;
    } catch (const std::exception &e) {
        erro = zel::errorText(e);
    }
    // The database's error text is appended to the fixed message.
    if (erro)
        zel::ShowMessage(kErroMD5 + *erro);
    else
        zel::ShowMessage(kHoleriteAssinado);
    // The refresh reloads the month, now marked as signed, and TabControl1Change then turns off
    // signing.
    if (self)
        btnAtualizarClick(this);
}

void TFormHolerite::btnVoltarClick(QObject *sender)
{
    // From the month list, back goes to the main page; from the events page it offers signing when
    // signing is enabled, and otherwise returns to the month list.
    if (TabControl1->currentWidget() != tbEventos) {
        if (formPrincipal)
            formPrincipal->actPrincipal->trigger();
    } else if (btnAssHolerite->isEnabled()) {
        QPointer<TFormHolerite> self(this);
        zel::AskYesNo(kDesejaAssinar, [self](int answer) {
            if (!self)
                return;
            if (answer == zel::mrYes) {
                // Yes returns to the month list and signs the month still selected; No only
                // returns; any other answer stays on the events page.
                self->actTabMesAno->trigger();
                zel::Guarded([self] { self->btnAssHoleriteClick(self); });
            } else if (answer == zel::mrNo) {
                self->actTabMesAno->trigger();
            }
        });
    } else {
        actTabMesAno->trigger();
    }
    TFormPadrao::btnVoltarClick(sender);
}
