#pragma once
// A device context over a QPainter: the kit's drawing calls on a widget
// during its paint event, or on a persistent QImage (thumbnails, the
// magnifier). Antialiasing is off, so lines and outlines land on whole pixels
// as on the raster context.

#include "qDeviceContext.h"

#include <QFont>

class QPainter;

class QPainterDeviceContext : public qDeviceContext {
public:
    // `painter` must be active and outlive the context; a null painter draws
    // nothing.
    explicit QPainterDeviceContext(QPainter* painter);

    void Line(int x1, int y1, int x2, int y2, const qPen& pen) override;
    void Arc(int cx, int cy, int r, float startDeg, float sweepDeg, const qPen& pen) override;
    void Rectangle(int left, int top, int right, int bottom, const qPen& pen) override;
    void Text(int x, int y, const std::string& utf8, int cellHeightPx, COLORREF colour) override;
    // The rows are wrapped in a QImage without a copy and drawn under the
    // painter's clip; bottom-up rows go through a vertical flip.
    void Blit(int x, int y, int w, int h, int bpp, int stride, bool bottomUp,
              const std::uint8_t* pixels) override;

    // The "Arial" font whose ascent plus descent fills a cell of the given
    // height, as Text uses it.
    static QFont CellFont(int cellHeightPx);

private:
    void ApplyPen(const qPen& pen);
    QPainter* painter_;
};
