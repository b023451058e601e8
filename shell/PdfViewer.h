#pragma once
// The program's own PDF viewer, a page of the main window. It lives in a module of its
// own (zel_pdf), which the window loads the first time a PDF is to be shown: Qt PDF is
// mapped into the program then, and not on the way to the login page.
#include <QtPlugin>
#include <functional>

class QString;
class QWidget;

class PdfViewer {
public:
    virtual ~PdfViewer() = default;
    // The viewer's page.
    virtual QWidget *page() = 0;
    // Loads the file from its first page at 100 %. False, with nothing loaded, when it
    // cannot be read as a PDF.
    virtual bool Abre(const QString &file) = 0;
    // Lets go of the file.
    virtual void Fecha() = 0;
    // The full path of the file shown; empty when none is.
    virtual QString Arquivo() const = 0;
    // Gives the focus to the pages.
    virtual void focusPages() = 0;
};

class PdfViewerFactory {
public:
    virtual ~PdfViewerFactory() = default;
    // Builds the viewer's page as a child of parent; back runs when its back button is
    // pressed.
    virtual PdfViewer *createViewer(QWidget *parent, std::function<void()> back) = 0;
};

#define ZEL_PDF_VIEWER_FACTORY_IID "br.com.tivoran.Zel.PdfViewerFactory/1.0"
Q_DECLARE_INTERFACE(PdfViewerFactory, ZEL_PDF_VIEWER_FACTORY_IID)
