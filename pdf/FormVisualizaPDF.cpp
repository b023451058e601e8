/*
 * Builds a viewer page: a fixed-height top bar with back, zoom-out, zoom label and zoom-in; a
 * multi-page QPdfView over a QPdfDocument the page owns; and a footer showing the open file's
 * path. Abre closes what was shown, loads a file, resets zoom to 100% and jumps to the first page;
 * Fecha empties document and footer. Zoom moves only between the fixed steps in kZooms: the two
 * click handlers pick the neighbouring step and setZoom clamps the factor, updates the label and
 * enables the buttons. The plugin Factory creates viewers and links each one's voltar signal to
 * the caller's back callback.
 */
#include "pdf/FormVisualizaPDF.h"
#include "shell/FormPadrao.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
// The zoom steps, from the smallest to the largest.
constexpr qreal kZooms[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
// Tolerance for comparing floating zoom factors, so a factor within 0.001 of a step counts as that
// step.
constexpr qreal kSlack = 0.001;
} // namespace

TFormVisualizaPDF::TFormVisualizaPDF(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormVisualizaPDF"));
    setAttribute(Qt::WA_StyledBackground, true);
    // WA_StyledBackground is needed for a plain QWidget to paint the stylesheet background
    // selected by its object name.
    setStyleSheet(QStringLiteral("#FormVisualizaPDF { background: %1; }"
                                 "QLabel { color: white; }")
                      .arg(QLatin1String(zel::kPageColour)));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    LayTopo = new QWidget(this);
    LayTopo->setObjectName(QStringLiteral("LayTopoPDF"));
    LayTopo->setFixedHeight(50);
    auto *top = new QHBoxLayout(LayTopo);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    btnVoltarPDF = zel::makeToolButton(QStringLiteral("btnVoltarPDF"), QStringLiteral("back"), LayTopo);
    btnVoltarPDF->setToolTip(QStringLiteral("Voltar"));
    btnZoomMenos = zel::makeToolButton(QStringLiteral("btnZoomMenos"), QStringLiteral("zoom-out"), LayTopo);
    btnZoomMenos->setToolTip(QStringLiteral("Diminuir"));
    lbZoom = new QLabel(LayTopo);
    lbZoom->setObjectName(QStringLiteral("lbZoom"));
    lbZoom->setAlignment(Qt::AlignCenter);
    lbZoom->setMinimumWidth(56);
    lbZoom->setStyleSheet(QStringLiteral("font-weight: bold;"));
    btnZoomMais = zel::makeToolButton(QStringLiteral("btnZoomMais"), QStringLiteral("zoom-in"), LayTopo);
    btnZoomMais->setToolTip(QStringLiteral("Aumentar"));
    top->addWidget(btnVoltarPDF);
    top->addStretch(1);
    top->addWidget(btnZoomMenos);
    top->addWidget(lbZoom);
    top->addWidget(btnZoomMais);
    page->addWidget(LayTopo);

    Documento = new QPdfDocument(this);
    pdfView = new QPdfView(this);
    pdfView->setObjectName(QStringLiteral("pdfView"));
    pdfView->setDocument(Documento);
    pdfView->setPageMode(QPdfView::PageMode::MultiPage);
    // Custom mode makes the view use the factor given by setZoomFactor.
    pdfView->setZoomMode(QPdfView::ZoomMode::Custom);
    pdfView->setPageSpacing(8);
    pdfView->setDocumentMargins(QMargins(8, 8, 8, 8));
    pdfView->setFrameShape(QFrame::NoFrame);
    // The view paints around the pages with the palette's dark colour.
    QPalette around = pdfView->palette();
    around.setColor(QPalette::Dark, QColor(0x4b, 0x64, 0x72));
    pdfView->setPalette(around);
    // Stretch 1 gives the view all the height left between the two 50 px bars.
    page->addWidget(pdfView, 1);

    LayRodape = new QWidget(this);
    LayRodape->setObjectName(QStringLiteral("LayRodapePDF"));
    LayRodape->setFixedHeight(50);
    auto *bottom = new QHBoxLayout(LayRodape);
    bottom->setContentsMargins(10, 0, 10, 0);
    lbArquivo = new QLabel(LayRodape);
    lbArquivo->setObjectName(QStringLiteral("lbArquivo"));
    lbArquivo->setAlignment(Qt::AlignCenter);
    // Selectable so the path can be copied.
    lbArquivo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long path must not widen the window.
    lbArquivo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(lbArquivo);
    page->addWidget(LayRodape);

    connect(btnVoltarPDF, &QToolButton::clicked, this, &TFormVisualizaPDF::voltar);
    connect(btnZoomMais, &QToolButton::clicked, this, &TFormVisualizaPDF::btnZoomMaisClick);
    connect(btnZoomMenos, &QToolButton::clicked, this, &TFormVisualizaPDF::btnZoomMenosClick);
    // The label and buttons start in the 100% state before any file is open.
    setZoom(1.0);
}

TFormVisualizaPDF::~TFormVisualizaPDF()
{
    // The document goes before the view among the children: the view lets go first.
    pdfView->setDocument(nullptr);
}

// Returns false, with nothing shown, when loading fails or the file has no pages; closing first
// means a failed load never leaves the previous file on screen.
bool TFormVisualizaPDF::Abre(const QString &file)
{
    Fecha();
    if (Documento->load(file) != QPdfDocument::Error::None || Documento->pageCount() <= 0) {
        Documento->close();
        return false;
    }
    // The footer shows the absolute path with the platform's separators.
    FvArquivo = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
    lbArquivo->setText(QStringLiteral("Arquivo: ") + FvArquivo);
    lbArquivo->setToolTip(FvArquivo);
    setZoom(1.0);
    // Jumps to the top of page 0 so a new file never opens at the previous scroll position.
    pdfView->pageNavigator()->jump(0, QPointF(), 0);
    return true;
}

void TFormVisualizaPDF::Fecha()
{
    Documento->close();
    FvArquivo.clear();
    lbArquivo->clear();
    lbArquivo->setToolTip(QString());
}

void TFormVisualizaPDF::focusPages() { pdfView->setFocus(Qt::OtherFocusReason); }

qreal TFormVisualizaPDF::zoom() const { return pdfView->zoomFactor(); }

void TFormVisualizaPDF::setZoom(qreal factor)
{
    // Clamped to [0.25, 4.0]; the label rounds, e.g. 0.333 shows "33%".
    factor = std::clamp(factor, kZooms[0], kZooms[std::size(kZooms) - 1]);
    pdfView->setZoomFactor(factor);
    lbZoom->setText(QStringLiteral("%1%").arg(std::lround(factor * 100)));
    // Each button is disabled at its end of the range, with slack so 3.9995 still counts as the
    // top.
    btnZoomMenos->setEnabled(factor > kZooms[0] + kSlack);
    btnZoomMais->setEnabled(factor < kZooms[std::size(kZooms) - 1] - kSlack);
}

// Picks the first step above current plus slack: 1.0 goes to 1.25, and an off-step 1.1 also to
// 1.25; at 4.0 nothing is found and the zoom stays.
void TFormVisualizaPDF::btnZoomMaisClick()
{
    const qreal current = zoom();
    const auto next = std::find_if(std::begin(kZooms), std::end(kZooms),
                                   [current](qreal z) { return z > current + kSlack; });
    if (next != std::end(kZooms))
        setZoom(*next);
}

// Walks the steps backwards for the largest one below current minus slack: 1.1 goes to 1.0; at
// 0.25 nothing is found.
void TFormVisualizaPDF::btnZoomMenosClick()
{
    const qreal current = zoom();
    const auto previous = std::find_if(std::rbegin(kZooms), std::rend(kZooms),
                                       [current](qreal z) { return z < current - kSlack; });
    if (previous != std::rend(kZooms))
        setZoom(*previous);
}

namespace {

// Loaded as a Qt plugin by its interface id; each viewer belongs to the given parent.
class Factory : public QObject, public PdfViewerFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZEL_PDF_VIEWER_FACTORY_IID)
    Q_INTERFACES(PdfViewerFactory)
public:
    PdfViewer *createViewer(QWidget *parent, std::function<void()> back) override
    {
        auto *viewer = new TFormVisualizaPDF(parent);
        // With the viewer as context, the connection ends when the viewer is destroyed.
        QObject::connect(viewer, &TFormVisualizaPDF::voltar, viewer, std::move(back));
        return viewer;
    }
};

} // namespace

#include "FormVisualizaPDF.moc"
