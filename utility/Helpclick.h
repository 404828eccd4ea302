#pragma once
// The magnifier frame of an image window: 21 x 21 pixels around the mouse
// drawn ten times enlarged, with a red cross hair that leaves the centre
// pixel free, and the position below "Current Pixel：".

#include <QFrame>
#include <QImage>

class QLabel;

// Shows its 210 x 210 picture.
class HelpClickPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit HelpClickPaintBox(QWidget* parent = nullptr);
    QImage& Picture() { return picture_; }
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};

class THelpClickFrame : public QFrame {
    Q_OBJECT
public:
    explicit THelpClickFrame(QWidget* parent = nullptr);

    HelpClickPaintBox* HelpClickPaint;
    QLabel* Label2;  // "Current Pixel："
    QLabel* Label1;  // "X = <x>, Y = <y>"
};
