#include "ImageChooser.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QWidget>

#include <utility>

ImageChooser::ImageChooser(QComboBox* box, Handler handler)
    : QObject(box), box_(box), handler_(std::move(handler))
{
    setObjectName(box_->objectName());
    connect(box_, &QComboBox::activated, this, [this](int) { CallHandler(box_); });
}

int ImageChooser::Slot() const
{
    const int index = box_->currentIndex();
    if (index < 0) return -2;
    bool ok = false;
    const int slot = box_->itemData(index).toInt(&ok);
    return ok ? slot : -2;
}

QWidget* ImageChooser::Window() const
{
    const int index = box_->currentIndex();
    if (index < 0 || static_cast<size_t>(index) >= windows_.size()) return nullptr;
    return windows_[static_cast<size_t>(index)].data();
}

void ImageChooser::Clear()
{
    const QSignalBlocker blocker(box_);
    box_->clear();
    box_->setCurrentIndex(-1);
    windows_.clear();
}

void ImageChooser::AddEntry(const QString& caption, int slot, QWidget* window)
{
    const QSignalBlocker blocker(box_);
    const int previous = box_->currentIndex();
    box_->addItem(caption, slot);
    windows_.emplace_back(window);
    // Adding to an empty box would choose the new entry; a refill chooses
    // only what it means to.
    if (box_->currentIndex() != previous) box_->setCurrentIndex(previous);
}

int ImageChooser::Count() const { return box_->count(); }

void ImageChooser::Choose(int index)
{
    const QSignalBlocker blocker(box_);
    box_->setCurrentIndex(index >= 0 && index < box_->count() ? index : -1);
}

void ImageChooser::CallHandler(QObject* sender)
{
    const int slot = Slot();
    QWidget* window = Window();
    // A window destroyed since the last call leaves lastWindow_ null, so a
    // new window in the same slot still counts as a change.
    windowChanged_ = slot != lastSlot_ || window != lastWindow_.data();
    lastSlot_ = slot;
    lastWindow_ = window;
    const bool changed = windowChanged_;
    if (handler_) handler_(sender);
    emit handled(slot, changed);
}
