#pragma once
// The program's QApplication: an exception that escapes an event handler is
// shown in a critical box captioned "Veyra_Utility" (its what(), empty for
// anything that is not a std::exception) and the event loop goes on.

#include <QApplication>

class VeyraApplication : public QApplication {
    Q_OBJECT
public:
    VeyraApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
