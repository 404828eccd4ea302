// The GUI tests run in one process with one application object, created
// here before any test, headless on a 1920 x 1080 screen unless the
// environment says otherwise.

#include "VeyraApplication.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no windows

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", VY_TEST_PLATFORM);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    VeyraApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    app.setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
