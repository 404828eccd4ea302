#include "Aboutform.h"

#include <QPlainTextEdit>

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
    Memo1->setPlainText(MemoLines().join(QLatin1Char('\n')));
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
