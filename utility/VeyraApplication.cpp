/*
 * Wraps Qt's event delivery in a catch-all, because an exception must not unwind through Qt's
 * event loop.
 */
#include "VeyraApplication.h"

#include "MessageBoxSink.h"

#include <exception>

VeyraApplication::VeyraApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VeyraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {  // cv::Exception included
        ShowBox(QStringLiteral("Veyra_Utility"), QString::fromUtf8(e.what()), kIconCritical);
    } catch (...) {
        ShowBox(QStringLiteral("Veyra_Utility"), QString(), kIconCritical);
    }
    // Reached only after an exception; the event is reported as not handled.
    return false;
}
