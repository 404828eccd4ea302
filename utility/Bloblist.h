#pragma once
// The blob-list window: one grid of the listed blobs with their basic
// features. The blob window owns what the grid does: its handlers are
// connected here to the blob window's, so the blob window must exist first.

#include "ToolWindow.h"

class QFrame;
class QLabel;
class ResultGrid;

class TBlobListForm : public PlainWindow {
    Q_OBJECT
public:
    explicit TBlobListForm(QWidget* parent = nullptr);

    QLabel* Label1;  // "Click on first row to sort"
    QFrame* BlobList_ScrollBox;
    ResultGrid* BlobList;

    // Places the window at the blob window's right edge, level with its top,
    // kept inside the screen.
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};
