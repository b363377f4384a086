// One gtest main for every test binary: it owns the Qt application that the code under test needs.
#include "toolkit/toolkit.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The render loop the program sets before its first thread (VideoSurfaceLayer::prepareGraphics):
    // set here, before any thread of a test, so that the real start-up run inside a test does not
    // write the environment while another thread (OpenSSL's, the X connection's) reads it.
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication::setApplicationName(QStringLiteral("tesmora"));
    QGuiApplication::setOrganizationName(QStringLiteral("tesmora"));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    Toolkit::registerQmlTypes(); // the module is static: its QML types register only when asked
    return RUN_ALL_TESTS();
}
