#pragma once
// The drawing surface of an image window: one widget holding a stack of
// layers, each a rectangle at (0, 0) with its own paint and mouse handlers.
// The widget is at least as large as its visible layers together.
//
// The canvas paints the visible layers bottom to top, each clipped to its
// own rectangle. A press goes to the topmost layer that is visible, enabled
// and contains the point; that layer keeps the mouse until every button is
// up and meanwhile receives the moves wherever they are. Moves without a
// button go to the layer under the mouse, whose cursor the canvas shows.

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

enum class Btn { Left, Right, Middle };

class ImageCanvas;

class ImageLayer : public QObject {
    Q_OBJECT
public:
    using PaintHandler = std::function<void(QPainter& painter)>;
    using ButtonHandler = std::function<void(Btn button, Qt::KeyboardModifiers mods, int x, int y)>;
    using MoveHandler = std::function<void(Qt::KeyboardModifiers mods, int x, int y)>;
    using ClickHandler = std::function<void()>;

    // Creates the layer on top of the canvas's stack; the canvas owns it.
    // `name` becomes the objectName.
    ImageLayer(const QString& name, ImageCanvas* canvas);
    ~ImageLayer() override;

    ImageCanvas* Canvas() const { return canvas_; }

    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    // The cursor shown while the mouse is over (or held by) this layer;
    // none means the canvas's default cursor.
    std::optional<QCursor> Cursor() const { return cursor_; }
    void SetCursor(const QCursor& cursor);
    void UnsetCursor();

    void BringToFront();
    void SendToBack();

    QSize Size() const { return size_; }
    int Width() const { return size_.width(); }
    int Height() const { return size_.height(); }
    QRect Rect() const { return QRect(QPoint(0, 0), size_); }
    // Negative sides count as 0.
    void SetSize(int width, int height);

    // Schedules a repaint of the layer's rectangle.
    void Refresh();

    PaintHandler OnPaint;
    ButtonHandler OnMouseDown;
    MoveHandler OnMouseMove;
    ButtonHandler OnMouseUp;
    // A left press and release on this layer: called before OnMouseUp.
    ClickHandler OnClick;

private:
    ImageCanvas* canvas_;
    bool visible_ = true;
    bool enabled_ = true;
    std::optional<QCursor> cursor_;
    QSize size_{0, 0};
};

class ImageCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ImageCanvas(QWidget* parent = nullptr);
    ~ImageCanvas() override;

    // Bottom to top.
    const std::vector<ImageLayer*>& Layers() const { return layers_; }
    // The topmost visible and enabled layer containing the point, or null.
    ImageLayer* LayerAt(QPoint point) const;
    // The layer that holds the mouse while a button is down, or null.
    ImageLayer* MouseLayer() const { return grab_.data(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class ImageLayer;
    void Add(ImageLayer* layer);
    void Remove(ImageLayer* layer);
    void Restack(ImageLayer* layer, bool toFront);
    void LayerChanged(ImageLayer* layer);
    void Fit();
    void ShowCursorOf(ImageLayer* layer);

    std::vector<ImageLayer*> layers_;
    QPointer<ImageLayer> grab_;        // holds the mouse while a button is down
    QPointer<ImageLayer> hover_;       // under the mouse while no button is down
    QPointer<ImageLayer> leftPressed_; // received the last left press
};
