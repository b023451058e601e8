#pragma once
// The program's own PDF viewer, a page of the main window: the pages of one file under
// a top bar with the back button and the zoom buttons, and the file's full path below,
// so the employee knows where the file is. Used when no program of the system opens
// PDF files. It makes up the module zel_pdf (see shell/PdfViewer.h), the only part of
// the program linked to Qt PDF; the tests link to the module and look into the page.
#include "shell/PdfViewer.h"

#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QPdfDocument;
class QPdfView;

class Q_DECL_EXPORT TFormVisualizaPDF : public QWidget, public PdfViewer {
    Q_OBJECT
public:
    explicit TFormVisualizaPDF(QWidget *parent = nullptr);
    ~TFormVisualizaPDF() override;

    QWidget *page() override { return this; }
    bool Abre(const QString &file) override;
    void Fecha() override;
    QString Arquivo() const override { return FvArquivo; }
    void focusPages() override;

    QWidget *LayTopo = nullptr;
    QToolButton *btnVoltarPDF = nullptr;
    QToolButton *btnZoomMenos = nullptr;
    QLabel *lbZoom = nullptr;
    QToolButton *btnZoomMais = nullptr;
    QPdfView *pdfView = nullptr;
    QPdfDocument *Documento = nullptr;
    QWidget *LayRodape = nullptr;
    QLabel *lbArquivo = nullptr;

    qreal zoom() const;

public Q_SLOTS:
    void btnZoomMaisClick();
    void btnZoomMenosClick();

Q_SIGNALS:
    // The back button was pressed: the main window closes the viewer.
    void voltar();

private:
    void setZoom(qreal factor);

    QString FvArquivo;
};
