#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <clocale>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.load(QUrl(QStringLiteral("qrc:/Tesmora/app/Main.qml")));
    return app.exec();
}
