// One gtest main for every test binary: it owns the Qt application that the code under test needs.
#include "toolkit/toolkit.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tesmora"));
    QGuiApplication::setOrganizationName(QStringLiteral("tesmora"));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    Toolkit::registerQmlTypes(); // the module is static: its QML types register only when asked
    return RUN_ALL_TESTS();
}
