/*
 * Builds the common page frame: Rectangle1 holds MainLayout1, which stacks a 50-px top bar with a
 * back button, a stretching Content layout and a 50-px bottom bar. Subclasses put their widgets
 * into Content and the two bars. The back button and the Back key set ModalResult to 1.
 * TFormPadrao2 adds a cancel button, which sets 2, and a list whose rows are widgets. MainLayout1
 * may be moved out of the page, so the destructor and FindComponent look for it wherever it is.
 */
#include "shell/FormPadrao.h"

#include <QCloseEvent>
#include <QIcon>
#include <QKeyEvent>

void TFormPadrao::focusInitial()
{
    // Does nothing while the page's content is gone or not shown.
    if (!MainLayout1 || !MainLayout1->isVisible())
        return;
    if (QWidget *w = initialFocus())
        w->setFocus(Qt::OtherFocusReason);
}

TFormPadrao::TFormPadrao(QWidget *parent) : QWidget(parent)
{
    // Named after the class whose constructor is running, less its first letter: here
    // "FormPadrao".
    setObjectName(QString::fromLatin1(metaObject()->className()).mid(1));
    // Closing still deletes the page, through deleteLater in closeEvent.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Rectangle1 = new QFrame(this);
    Rectangle1->setObjectName(QStringLiteral("Rectangle1"));
    outer->addWidget(Rectangle1);
    auto *rectBox = new QVBoxLayout(Rectangle1);
    rectBox->setContentsMargins(0, 0, 0, 0);

    MainLayout1 = new QWidget(Rectangle1);
    MainLayout1->setObjectName(QStringLiteral("MainLayout1"));
    // A plain QWidget paints a style sheet background only with this attribute. The #MainLayout1
    // selector keeps the colour off its children.
    MainLayout1->setAttribute(Qt::WA_StyledBackground, true);
    MainLayout1->setStyleSheet(QStringLiteral("#MainLayout1 { background: %1; }").arg(QLatin1String(zel::kPageColour)));
    rectBox->addWidget(MainLayout1);

    auto *main = new QVBoxLayout(MainLayout1);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);

    Layout1 = new QWidget(MainLayout1);
    Layout1->setObjectName(QStringLiteral("Layout1"));
    Layout1->setFixedHeight(50);
    Layout1Box = new QHBoxLayout(Layout1);
    Layout1Box->setContentsMargins(0, 0, 0, 0);
    btnVoltar = zel::makeToolButton(QStringLiteral("btnVoltar"), QStringLiteral("back"), Layout1);
    btnVoltar->setFixedSize(48, 50);
    Layout1Box->addWidget(btnVoltar);
    Layout1Box->addStretch(1);
    main->addWidget(Layout1);

    Content = new QVBoxLayout();
    Content->setContentsMargins(0, 0, 0, 0);
    Content->setSpacing(0);
    // Stretch 1 gives Content all the height the two 50-px bars leave.
    main->addLayout(Content, 1);

    Layout2 = new QWidget(MainLayout1);
    Layout2->setObjectName(QStringLiteral("Layout2"));
    Layout2->setFixedHeight(50);
    Layout2Box = new QHBoxLayout(Layout2);
    Layout2Box->setContentsMargins(0, 0, 0, 0);
    main->addWidget(Layout2);

    // Goes through btnVoltarClick, as the Back key's release does, so both set the same result.
    connect(btnVoltar, &QToolButton::clicked, this, [this] { btnVoltarClick(this); });
}

TFormPadrao::~TFormPadrao()
{
    // MainLayout1 may live in the main window's container by now; it belongs to us.
    if (MainLayout1 && MainLayout1->parent() != Rectangle1)
        delete MainLayout1.data();
}

QObject *TFormPadrao::FindComponent(const QString &name) const
{
    // Looks at the page itself first, then at MainLayout1 and its descendants, which may sit
    // outside the page once moved, and then at the page's own children.
    if (objectName() == name)
        return const_cast<TFormPadrao *>(this);
    if (MainLayout1) {
        if (MainLayout1->objectName() == name)
            return MainLayout1.data();
        if (auto *o = MainLayout1->findChild<QObject *>(name))
            return o;
    }
    return findChild<QObject *>(name);
}

void TFormPadrao::btnVoltarClick(QObject *)
{
    ModalResult = 1;
}

void TFormPadrao::keyPressEvent(QKeyEvent *event)
{
    // Back and Backspace presses stop here. Back acts on its release instead.
    if (event->key() == Qt::Key_Back || event->key() == Qt::Key_Backspace) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return and Enter move the focus to the next field, as Tab does.
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TFormPadrao::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Back) {
        event->accept();
        btnVoltarClick(this);
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void TFormPadrao::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Deletion waits for the event loop, so whoever sent the close event still holds a live page.
    deleteLater();
}

TFormPadrao2::TFormPadrao2(QWidget *parent) : TFormPadrao(parent)
{
    btnCancelar = zel::makeToolButton(QStringLiteral("btnCancelar"), QStringLiteral("cancel"), Layout1);
    Layout1Box->addWidget(btnCancelar);

    Layout4 = new QWidget(MainLayout1);
    Layout4->setObjectName(QStringLiteral("Layout4"));
    auto *box = new QVBoxLayout(Layout4);
    box->setContentsMargins(0, 0, 0, 0);
    ListBox1 = new QListWidget(Layout4);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // Rows are widgets, not selectable items, so the list neither selects nor takes the focus.
    ListBox1->setSelectionMode(QAbstractItemView::NoSelection);
    ListBox1->setFocusPolicy(Qt::NoFocus);
    ListBox1->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows span the list's whole width, also after the list was resized.
    ListBox1->setResizeMode(QListView::Adjust);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; }"
                                           "QListWidget::item { border-bottom: 1px solid #d9c9a8; }")
                                .arg(QLatin1String(zel::kBlanchedAlmond)));
    box->addWidget(ListBox1);
    Content->addWidget(Layout4, 1);
}

QListWidgetItem *TFormPadrao2::addRow(QWidget *row, int height)
{
    // The width hint is 0 because Adjust mode stretches each row to the list's width. Only the
    // height given here is kept.
    auto *item = new QListWidgetItem(ListBox1);
    item->setSizeHint(QSize(0, height));
    // Enabled only: the row can't be selected.
    item->setFlags(Qt::ItemIsEnabled);
    ListBox1->setItemWidget(item, row);
    return item;
}

void TFormPadrao2::btnCancelarClick(QObject *)
{
    // Cancel sets 2, where back sets 1.
    ModalResult = 2;
}
