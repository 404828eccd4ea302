#pragma once
// The about window: release notes in a read-only memo. Hidden until the main
// window's about button shows it.

#include <QFont>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

class TAbout_Form : public QWidget {
    Q_OBJECT
public:
    explicit TAbout_Form(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;

    // The memo's lines, in order.
    static QStringList MemoLines();
    // The memo's face at the largest pixel size (at most its own) at which
    // the widest of `lines` fits the memo beside its scroll bar.
    static QFont FittingFont(const QPlainTextEdit* memo, const QStringList& lines);
};
