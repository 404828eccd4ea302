#pragma once
// A black square picture of a tool window showing an image window's picture
// scaled to fit: side / width when the picture is wider than high, else
// side / height. A picture that cannot be drawn at that scale leaves it black.

#include <QImage>
#include <QWidget>

class qCImage;

class ThumbnailBox : public QWidget {
    Q_OBJECT
public:
    // `side` is 150 or 130 in the tool windows.
    explicit ThumbnailBox(int side, QWidget* parent = nullptr);

    int Side() const { return side_; }
    const QImage& Picture() const { return picture_; }

    void Show(qCImage* image);
    void Clear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    QImage picture_;
};
