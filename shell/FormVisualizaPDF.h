#pragma once
// The program's own PDF viewer, a page of the main window: the pages of one file under
// a top bar with the back button and the zoom buttons, and the file's full path below,
// so the employee knows where the file is. Used when no program of the system opens
// PDF files.
#include <QLabel>
#include <QToolButton>
#include <QWidget>

class QPdfDocument;
class QPdfView;

class TFormVisualizaPDF : public QWidget {
    Q_OBJECT
public:
    explicit TFormVisualizaPDF(QWidget *parent = nullptr);
    ~TFormVisualizaPDF() override;

    // Loads the file from its first page at 100 %. False, with nothing loaded, when it
    // cannot be read as a PDF.
    bool Abre(const QString &file);
    // Lets go of the file.
    void Fecha();
    QString Arquivo() const { return FvArquivo; }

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
