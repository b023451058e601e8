// A bare Qt Widgets window, the floor bench_startup measures the program against:
// a QApplication and an empty window of the main window's size, linked to Qt Widgets
// only.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(1024, 720);
    window.show();
    return app.exec();
}
