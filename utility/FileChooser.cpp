#include "FileChooser.h"

#include <QFileDialog>

IFileChooser::~IFileChooser() = default;

std::pair<bool, QString> IFileChooser::FolderName(QWidget*, const QString&) { return {false, QString()}; }

QString QFileDialogChooser::OpenFileName(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(), filter);
}

QString QFileDialogChooser::SaveFileName(QWidget* parent, const QString& filter, const QString& defaultName)
{
    // A file name as the starting place opens the current folder with that
    // name filled in.
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), defaultName, filter);
}

std::pair<bool, QString> QFileDialogChooser::FolderName(QWidget* parent, const QString& title)
{
    // Folders only, as the shell's folder browser offers them.
    const QString path = QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
    if (path.isEmpty()) return {false, QString()};
    return {true, path};
}
