#include "QPainterDeviceContext.h"

#include "qDrawLimits.h"

#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cmath>
#include <utility>

// Every primitive accepts any argument values: coordinates far outside the
// device are clipped or skipped here before Qt sees them, so that Qt's
// fixed-point rasteriser never overflows. Nothing throws.

namespace {

using vy::ClipSegment;
using vy::InSafeRange;
using vy::kMaxCellHeight;
using vy::kMaxRadius;
using vy::kSafeCoordinate;
using vy::PenWidth;

QColor ToColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// The device's extent in the painter's coordinates; an empty rectangle
// when there is no device.
QRect DeviceRect(const QPainter* painter)
{
    const QPaintDevice* device = painter->device();
    if (device == nullptr) return {};
    const QRect deviceRect(0, 0, device->width(), device->height());
    bool invertible = false;
    const QTransform inverse = painter->deviceTransform().inverted(&invertible);
    if (!invertible) return {};
    return inverse.mapRect(deviceRect);
}

long long ClampLL(long long v, long long lo, long long hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

QPainterDeviceContext::QPainterDeviceContext(QPainter* painter) : painter_(painter)
{
    if (painter_ != nullptr && painter_->isActive()) painter_->setRenderHint(QPainter::Antialiasing, false);
}

void QPainterDeviceContext::ApplyPen(const qPen& pen)
{
    const int width = PenWidth(pen);
    // One-pixel lines keep both end pixels (square caps); wider ones get
    // round ends as the raster context draws them.
    QPen qpen(ToColor(pen.colour), width, Qt::SolidLine, width > 1 ? Qt::RoundCap : Qt::SquareCap,
              width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
    painter_->setPen(qpen);
}

void QPainterDeviceContext::Line(int x1, int y1, int x2, int y2, const qPen& pen)
{
    try {
        if (painter_ == nullptr || !painter_->isActive()) return;
        QPoint p1(x1, y1);
        QPoint p2(x2, y2);
        if (!InSafeRange(x1) || !InSafeRange(y1) || !InSafeRange(x2) || !InSafeRange(y2)) {
            const QRect box = DeviceRect(painter_);
            if (box.isEmpty()) return;
            const double margin = PenWidth(pen) + 2.0;
            double ax = x1, ay = y1, bx = x2, by = y2;
            if (!ClipSegment(ax, ay, bx, by, box.left() - margin, box.top() - margin, box.right() + margin,
                             box.bottom() + margin))
                return;
            p1 = QPoint(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)));
            p2 = QPoint(static_cast<int>(std::lround(bx)), static_cast<int>(std::lround(by)));
        }
        painter_->save();
        painter_->setRenderHint(QPainter::Antialiasing, false);
        ApplyPen(pen);
        if (p1 == p2)
            painter_->drawPoint(p1);
        else
            painter_->drawLine(p1, p2);
        painter_->restore();
    } catch (...) {
    }
}

void QPainterDeviceContext::Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen)
{
    try {
        if (painter_ == nullptr || !painter_->isActive()) return;
        if (r <= 0 || r > kMaxRadius || !std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
        const int width = PenWidth(pen);
        const QRect box = DeviceRect(painter_);
        const long long reach = static_cast<long long>(r) + width;
        if (box.isEmpty() || cx + reach < box.left() || cx - reach > box.right() || cy + reach < box.top() ||
            cy - reach > box.bottom())
            return;
        // Qt's angles are sixteenths of a degree, counter-clockwise on screen
        // from three o'clock, as ours.
        int start16 = 0;
        int sweep16 = 360 * 16;
        if (std::fabs(static_cast<double>(sweepDeg)) < 360.0) {
            start16 = static_cast<int>(std::lround(std::fmod(static_cast<double>(startDeg), 360.0) * 16.0));
            sweep16 = static_cast<int>(std::lround(static_cast<double>(sweepDeg) * 16.0));
        }
        painter_->save();
        painter_->setRenderHint(QPainter::Antialiasing, false);
        ApplyPen(pen);
        painter_->setBrush(Qt::NoBrush);
        painter_->drawArc(QRect(cx - r, cy - r, 2 * r, 2 * r), start16, sweep16);
        painter_->restore();
    } catch (...) {
    }
}

void QPainterDeviceContext::Rectangle(int left, int top, int right, int bottom, const qPen& pen)
{
    try {
        if (painter_ == nullptr || !painter_->isActive()) return;
        long long l = left, t = top, r = right, b = bottom;
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        const QRect box = DeviceRect(painter_);
        if (box.isEmpty()) return;
        // Sides further outside than this are invisible; pulling them in
        // changes no visible pixel.
        const long long margin = PenWidth(pen) + 2LL;
        const long long minX = box.left() - margin, maxX = box.right() + margin;
        const long long minY = box.top() - margin, maxY = box.bottom() + margin;
        if (r < minX || l > maxX || b < minY || t > maxY) return;
        l = ClampLL(l, minX, maxX);
        r = ClampLL(r, minX, maxX);
        t = ClampLL(t, minY, maxY);
        b = ClampLL(b, minY, maxY);
        const QRect outline(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                            static_cast<int>(b - t));
        painter_->save();
        painter_->setRenderHint(QPainter::Antialiasing, false);
        if (HasBrush())
            painter_->fillRect(QRect(outline.topLeft(), QSize(outline.width() + 1, outline.height() + 1)),
                               ToColor(BrushColour()));
        ApplyPen(pen);
        painter_->setBrush(Qt::NoBrush);
        // A one-pixel outline of a w x h QRect covers w + 1 x h + 1 pixels:
        // both corners are inside, as on the raster context.
        painter_->drawRect(outline);
        painter_->restore();
    } catch (...) {
    }
}

QFont QPainterDeviceContext::CellFont(int cellHeightPx)
{
    QFont font(QStringLiteral("Arial"));
    if (cellHeightPx < 1) cellHeightPx = 1;
    // The em size for each cell height found so far (fonts are GUI-thread
    // objects, so one thread fills this).
    static QHash<int, int> emForCell;
    if (const auto known = emForCell.constFind(cellHeightPx); known != emForCell.constEnd()) {
        font.setPixelSize(known.value());
        return font;
    }
    // Start from the em size whose line height would be the cell, then step
    // down until ascent plus descent fit.
    font.setPixelSize(cellHeightPx);
    const int full = QFontMetrics(font).height();
    int px = full > cellHeightPx ? std::max(1, cellHeightPx * cellHeightPx / full) : cellHeightPx;
    for (;;) {
        font.setPixelSize(px);
        const int height = QFontMetrics(font).height();
        if (height <= cellHeightPx || px == 1) break;
        --px;
    }
    if (emForCell.size() < 256) emForCell.insert(cellHeightPx, px);
    return font;
}

void QPainterDeviceContext::Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour)
{
    try {
        if (painter_ == nullptr || !painter_->isActive()) return;
        if (cellHeightPx <= 0 || cellHeightPx > kMaxCellHeight || !InSafeRange(x) || !InSafeRange(y)) return;
        const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (text.isEmpty()) return;
        const QFont font = CellFont(cellHeightPx);
        const QFontMetrics metrics(font);
        painter_->save();
        painter_->setFont(font);
        if (TextOpaque())
            painter_->fillRect(QRect(x, y, metrics.horizontalAdvance(text), cellHeightPx),
                               ToColor(TextBackground()));
        painter_->setPen(ToColor(colour));
        painter_->drawText(QPoint(x, y + metrics.ascent()), text);
        painter_->restore();
    } catch (...) {
    }
}

void QPainterDeviceContext::Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
                                 const std::uint8_t* pixels)
{
    try {
        if (painter_ == nullptr || !painter_->isActive() || pixels == nullptr || w <= 0 || h <= 0) return;
        QImage::Format format;
        switch (bpp) {
        case 8: format = QImage::Format_Grayscale8; break;
        case 24: format = QImage::Format_BGR888; break;
        case 32: format = QImage::Format_RGB32; break;  // the 4th byte is ignored
        default: return;
        }
        if (stride < static_cast<long long>(w) * (bpp / 8)) return;
        // The block must stay within int coordinates on both sides.
        if (!InSafeRange(x) || !InSafeRange(y) || w > kSafeCoordinate || h > kSafeCoordinate) return;

        // A read-only view of the caller's rows: this constructor never copies.
        const QImage view(pixels, w, h, stride, format);
        if (view.isNull()) return;
        if (!bottomUp) {
            painter_->drawImage(QPoint(x, y), view);
            return;
        }
        // Memory row 0 is the lowest device row: mirror the block about its
        // own horizontal centre line.
        painter_->save();
        painter_->translate(0.0, 2.0 * y + h);
        painter_->scale(1.0, -1.0);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter_->drawImage(QPoint(x, y), view);
        painter_->restore();
    } catch (...) {
    }
}
