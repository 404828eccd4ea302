/*
 * Keeps a black square image that Show draws a scaled picture into and paintEvent copies to the
 * screen.
 */
#include "ThumbnailBox.h"

#include "QPainterDeviceContext.h"
#include "qCImage.h"

#include <QPainter>

ThumbnailBox::ThumbnailBox(int side, QWidget* parent)
    : QWidget(parent), side_(side), picture_(side, side, QImage::Format_RGB32)
{
    setFixedSize(side, side);
    picture_.fill(Qt::black);
}

void ThumbnailBox::Clear()
{
    picture_.fill(Qt::black);
    update();
}

void ThumbnailBox::Show(qCImage* image)
{
    // Blackening first means that each early return below leaves an empty box and no remains of
    // the previous picture.
    Clear();
    if (image == nullptr || image->IsBlank()) return;
    const int width = image->GetWidth();
    const int height = image->GetHeight();
    if (width <= 0 || height <= 0) return;
    // The longer side fills the box: with side 150, a 300 x 200 picture gets 0.5 and becomes 150 x
    // 100.
    const float scale = height < width ? static_cast<float>(side_) / static_cast<float>(width)
                                       : static_cast<float>(side_) / static_cast<float>(height);
    QPainter painter(&picture_);
    QPainterDeviceContext dc(&painter);
    // Draw refuses (and draws nothing) when a side would shrink to 0.
    image->Draw(&dc, scale, scale);
}

void ThumbnailBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}
