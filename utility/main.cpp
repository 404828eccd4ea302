// Veyra_Utility: the operator's program.

#include "Main.h"
#include "MessageBoxSink.h"
#include "UtilityApp.h"
#include "VeyraApplication.h"

#include <QGuiApplication>

#include <clocale>

int main(int argc, char** argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
    VeyraApplication app(argc, argv);
    // Comes after the QApplication constructor, which on Unix adopts the user's locale, possibly
    // with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    app.setQuitOnLastWindowClosed(false);
    InstallMessageBoxHandler();

    // Declared after app, so the windows are destroyed while the QApplication still exists.
    UtilityApp utility;
    utility.Start();
    app.exec();
    return 0;
}
