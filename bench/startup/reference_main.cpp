// The reference: the least a Qt Quick program does to show a plain window.
#include <QGuiApplication>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setColor(QColor(0xFF0F0F23));
    view.resize(1280, 720);
    view.show();
    return app.exec();
}
