/*
 * Supplies the magnifier frame: a fixed-size panel with two labels and a paint box that copies its
 * stored image to the screen, while the image content is drawn by whoever uses Picture().
 */
#include "Helpclick.h"

#include <QLabel>
#include <QPainter>

HelpClickPaintBox::HelpClickPaintBox(QWidget* parent)
    : QWidget(parent), picture_(210, 210, QImage::Format_RGB32)
{
    setFixedSize(210, 210);
    picture_.fill(Qt::black);
}

void HelpClickPaintBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn unscaled. Changing the image does not repaint the widget, so a writer must call
    // update() afterwards.
    painter.drawImage(QPoint(0, 0), picture_);
}

THelpClickFrame::THelpClickFrame(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("HelpClickFrame"));
    // Leaves a 10-pixel border beyond the picture: 9 + 210 + 10 = 229 and 64 + 210 + 10 = 284.
    setFixedSize(229, 284);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    // The frame follows the mouse over the picture; it must never take the
    // mouse away from the layers below it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);

    Label2 = new QLabel(QStringLiteral("Current Pixel："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(9, 8, 210, 20);
    Label1 = new QLabel(QStringLiteral("X = , Y = "), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(9, 32, 210, 20);
    HelpClickPaint = new HelpClickPaintBox(this);
    HelpClickPaint->setObjectName(QStringLiteral("HelpClickPaint"));
    HelpClickPaint->move(9, 64);
    hide();
}
