#include "ImageCanvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

std::optional<Btn> ToBtn(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return Btn::Left;
    case Qt::RightButton: return Btn::Right;
    case Qt::MiddleButton: return Btn::Middle;
    default: return std::nullopt;
    }
}

// The pixel under the event position; positions beyond the canvas stay as
// they are (negative included).
QPoint PixelOf(const QMouseEvent* event)
{
    const QPointF p = event->position();
    return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

}  // namespace

// ---------------------------------------------------------------- ImageLayer

ImageLayer::ImageLayer(const QString& name, ImageCanvas* canvas) : QObject(canvas), canvas_(canvas)
{
    setObjectName(name);
    canvas_->Add(this);
}

ImageLayer::~ImageLayer() { canvas_->Remove(this); }

void ImageLayer::SetVisible(bool on)
{
    if (visible_ == on) return;
    visible_ = on;
    canvas_->Fit();
    canvas_->LayerChanged(this);
}

void ImageLayer::SetEnabled(bool on)
{
    if (enabled_ == on) return;
    enabled_ = on;
    canvas_->LayerChanged(this);
}

void ImageLayer::SetCursor(const QCursor& cursor)
{
    cursor_ = cursor;
    canvas_->LayerChanged(this);
}

void ImageLayer::UnsetCursor()
{
    cursor_.reset();
    canvas_->LayerChanged(this);
}

void ImageLayer::BringToFront() { canvas_->Restack(this, true); }

void ImageLayer::SendToBack() { canvas_->Restack(this, false); }

void ImageLayer::SetSize(int width, int height)
{
    const QSize size(std::max(width, 0), std::max(height, 0));
    if (size == size_) return;
    const QRect before = Rect();
    size_ = size;
    canvas_->Fit();
    canvas_->update(before.united(Rect()));
}

void ImageLayer::Refresh() { canvas_->update(Rect()); }

// --------------------------------------------------------------- ImageCanvas

ImageCanvas::ImageCanvas(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    resize(0, 0);
}

ImageCanvas::~ImageCanvas()
{
    // The layers go while the canvas is still whole.
    std::vector<ImageLayer*> layers;
    layers.swap(layers_);
    for (ImageLayer* layer : layers) delete layer;
}

void ImageCanvas::Add(ImageLayer* layer) { layers_.push_back(layer); }

void ImageCanvas::Remove(ImageLayer* layer)
{
    // Not found while the canvas itself goes: nothing to re-fit then.
    const auto it = std::find(layers_.begin(), layers_.end(), layer);
    if (it == layers_.end()) return;
    layers_.erase(it);
    Fit();
    update();
}

void ImageCanvas::Restack(ImageLayer* layer, bool toFront)
{
    auto it = std::find(layers_.begin(), layers_.end(), layer);
    if (it == layers_.end()) return;
    layers_.erase(it);
    if (toFront)
        layers_.push_back(layer);
    else
        layers_.insert(layers_.begin(), layer);
    update(layer->Rect());
}

void ImageCanvas::LayerChanged(ImageLayer* layer)
{
    update(layer->Rect());
    ShowCursorOf(grab_ != nullptr ? grab_.data() : hover_.data());
}

void ImageCanvas::Fit()
{
    // The canvas covers what can be painted or clicked: the visible layers.
    QSize extent(0, 0);
    for (const ImageLayer* layer : layers_)
        if (layer->Visible()) extent = extent.expandedTo(layer->Size());
    // Inside a resizable scroll area the canvas may grow beyond this to fill
    // the viewport; the minimum is what the scroll bars are measured by.
    setMinimumSize(extent);
    resize(extent);
}

void ImageCanvas::ShowCursorOf(ImageLayer* layer)
{
    if (layer != nullptr && layer->Cursor().has_value())
        setCursor(*layer->Cursor());
    else
        unsetCursor();
}

ImageLayer* ImageCanvas::LayerAt(QPoint point) const
{
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        ImageLayer* layer = *it;
        if (layer->Visible() && layer->Enabled() && layer->Rect().contains(point)) return layer;
    }
    return nullptr;
}

void ImageCanvas::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Copy the stack: a paint handler may restack layers.
    const std::vector<ImageLayer*> stack = layers_;
    for (ImageLayer* layer : stack) {
        if (!layer->Visible() || !layer->OnPaint) continue;
        const QRect area = layer->Rect();
        if (area.isEmpty() || !event->region().intersects(area)) continue;
        painter.save();
        painter.setClipRect(area, Qt::IntersectClip);
        layer->OnPaint(painter);
        painter.restore();
    }
}

void ImageCanvas::mousePressEvent(QMouseEvent* event)
{
    const std::optional<Btn> button = ToBtn(event->button());
    const QPoint p = PixelOf(event);
    // A press with no other button held starts a new grab. (A release can
    // be lost to a pop-up menu, so an old grab is not trusted here.)
    if (grab_ == nullptr || (event->buttons() & ~event->button()) == Qt::NoButton) grab_ = LayerAt(p);
    ImageLayer* target = grab_.data();
    if (target == nullptr || !button) return;
    if (*button == Btn::Left) leftPressed_ = target;
    ShowCursorOf(target);
    if (target->OnMouseDown) target->OnMouseDown(*button, event->modifiers(), p.x(), p.y());
}

void ImageCanvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = PixelOf(event);
    ImageLayer* target = nullptr;
    if (event->buttons() != Qt::NoButton) {
        target = grab_.data();  // the layer holding the mouse, if any
    } else {
        grab_ = nullptr;
        hover_ = LayerAt(p);
        target = hover_.data();
        ShowCursorOf(target);
    }
    if (target != nullptr && target->OnMouseMove) target->OnMouseMove(event->modifiers(), p.x(), p.y());
}

void ImageCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    const std::optional<Btn> button = ToBtn(event->button());
    const QPoint p = PixelOf(event);
    QPointer<ImageLayer> target = grab_ != nullptr ? grab_.data() : LayerAt(p);
    if (event->buttons() == Qt::NoButton) grab_ = nullptr;
    if (target != nullptr && button) {
        if (*button == Btn::Left && leftPressed_ == target && target->Rect().contains(p)) {
            leftPressed_ = nullptr;
            if (target->OnClick) target->OnClick();
        }
        if (target != nullptr && target->OnMouseUp) target->OnMouseUp(*button, event->modifiers(), p.x(), p.y());
    }
    if (grab_ == nullptr) {
        hover_ = LayerAt(p);
        ShowCursorOf(hover_.data());
    }
}
