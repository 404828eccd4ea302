/*
 * Builds the notes window in its constructor: a fixed-size, stay-on-top window with one read-only
 * memo. The notes come from MemoLines, FittingFont picks a face narrow enough for the widest of
 * them, and the font and text are set last, once the memo has the geometry and scroll bar policy
 * the measurement relies on.
 */
#include "Aboutform.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

TAbout_Form::TAbout_Form(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(QStringLiteral("Veyra Utility Information"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(296, 243);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(11, 25, 273, 193);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each line of the notes is one line of the memo: none wraps, and the
    // face is made small enough for the widest to fit.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Polishing may change the memo's font, so it is forced before FittingFont starts from
    // memo->font().
    Memo1->ensurePolished();
    const QStringList lines = MemoLines();
    Memo1->setFont(FittingFont(Memo1, lines));
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
}

QFont TAbout_Form::FittingFont(const QPlainTextEdit* memo, const QStringList& lines)
{
    // With a frame of 1, a bar of 16 and a margin of 4, the 273-pixel memo leaves 273 - 2 - 16 - 8
    // - 1 = 246 pixels.
    const int scrollBar = memo->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, memo);
    const int margin = static_cast<int>(std::ceil(memo->document()->documentMargin()));
    // The text runs between the document margins, left of the scroll bar; one
    // pixel is kept for the cursor.
    const int room = memo->width() - 2 * memo->frameWidth() - scrollBar - 2 * margin - 1;
    QFont font = memo->font();
    // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() would
    // return -1.
    int size = QFontInfo(font).pixelSize();
    // Size 6 is the floor and is taken without measuring, so a line may still be too wide there.
    for (; size > 6; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
        if (widest <= room) break;
    }
    font.setPixelSize(size);
    return font;
}

QStringList TAbout_Form::MemoLines()
{
    return {
        QStringLiteral("若對本utility有任何疑問或者建議，可將碰到的"),
        QStringLiteral("問題或者您寶貴的建議Email至："),
        QStringLiteral("veyra-support@example.com"),
        QString(),
        QStringLiteral("您的任何回饋都將使Veyra Utility更加完整實"),
        QStringLiteral("用。"),
        QString(),
        QStringLiteral("========================================="),
        QStringLiteral("Patch Note 2011/9/2"),
        QStringLiteral("1.加入部分Hint"),
        QStringLiteral("2.確認各個功能頁面的起始點。"),
        QString(),
        QStringLiteral("Patch Note 2011/8/15"),
        QStringLiteral("1.Veyra Utility release初版，確認於compiler中"),
        QStringLiteral("以"),
        QStringLiteral("release重新編譯過。"),
        QStringLiteral("2.各項介面視窗開啟正常。"),
        QStringLiteral("3.加入About Form，顯示Veyra Utility相關資訊"),
        QStringLiteral("、改"),
        QStringLiteral("版與更新。"),
        QStringLiteral("4.Release 版號 v1.0。"),
    };
}
