#pragma once
// Where the program asks the operator for file and folder names. The program
// uses the QFileDialog implementation; tests inject a double that returns
// paths.

#include <QString>

#include <utility>

class QWidget;

class IFileChooser {
public:
    virtual ~IFileChooser();
    // The chosen path, or an empty string when the operator cancels.
    // `filter` is in QFileDialog's form ("Name (*.a *.b);;Other (*)").
    virtual QString OpenFileName(QWidget* parent, const QString& filter) = 0;
    // The save dialog starts with `defaultName` in its name field (empty:
    // none).
    virtual QString SaveFileName(QWidget* parent, const QString& filter, const QString& defaultName) = 0;
    // Whether a folder was chosen, and its path (empty when cancelled). A
    // chooser that offers no folders cancels.
    virtual std::pair<bool, QString> FolderName(QWidget* parent, const QString& title);
};

class QFileDialogChooser : public IFileChooser {
public:
    QString OpenFileName(QWidget* parent, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& filter, const QString& defaultName) override;
    std::pair<bool, QString> FolderName(QWidget* parent, const QString& title) override;
};
