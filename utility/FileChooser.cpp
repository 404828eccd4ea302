#include "FileChooser.h"

#include <QFileDialog>

IFileChooser::~IFileChooser() = default;

QString QFileDialogChooser::OpenFileName(QWidget* parent, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString(), filter);
}

QString QFileDialogChooser::SaveFileName(QWidget* parent, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Save As"), QString(), filter);
}
