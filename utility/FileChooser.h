#pragma once
// Where the program asks the operator for file names. The program uses the
// QFileDialog implementation; tests inject a double that returns paths.

#include <QString>

class QWidget;

class IFileChooser {
public:
    virtual ~IFileChooser();
    // The chosen path, or an empty string when the operator cancels.
    // `filter` is in QFileDialog's form ("Name (*.a *.b);;Other (*)").
    virtual QString OpenFileName(QWidget* parent, const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& filter) = 0;
};

class QFileDialogChooser : public IFileChooser {
public:
    QString OpenFileName(QWidget* parent, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& filter) override;
};
