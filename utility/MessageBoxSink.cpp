#include "MessageBoxSink.h"

#include "Main.h"
#include "UtilityApp.h"

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QPointer>

#include <string>

void ShowBox(const QString& caption, const QString& text, vy::MessageIcon icon)
{
    const QByteArray c = caption.toUtf8();
    const QByteArray t = text.toUtf8();
    vy::ShowMessage(std::string_view(c.constData(), static_cast<size_t>(c.size())),
                    std::string_view(t.constData(), static_cast<size_t>(t.size())), icon);
}

void InstallMessageBoxHandler()
{
    vy::SetMessageHandler([](const std::string& caption, const std::string& text, vy::MessageIcon icon) {
        QMessageBox::Icon shown = QMessageBox::NoIcon;
        if (icon == vy::MessageIcon::Warning) shown = QMessageBox::Warning;
        if (icon == kIconCritical) shown = QMessageBox::Critical;
        QWidget* parent = QApplication::activeWindow();
        if (parent == nullptr && UtilityApp::Instance() != nullptr) parent = UtilityApp::Instance()->MainForm;
        QMessageBox box(shown, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok,
                        parent);
        box.exec();
    });
}
