/*
 * Builds the always-on-top window with the blob grid and leaves the grid's behaviour to the blob
 * window: painting, cell picks and header clicks are forwarded to TBlobForm through lambdas set
 * once in the constructor. The blob window is looked up through the application object; if there
 * is none at that moment, the grid stays without handlers. On show, the window docks beside it.
 */
#include "Bloblist.h"

#include "Blob_form.h"
#include "ResultGrid.h"
#include "UtilityApp.h"
#include "WindowPlacement.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

TBlobListForm::TBlobListForm(QWidget* parent) : PlainWindow(QStringLiteral("Blob Analysis List"), parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* column = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Click on first row to sort"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    column->addWidget(Label1);

    BlobList_ScrollBox = new QFrame(this);
    BlobList_ScrollBox->setObjectName(QStringLiteral("BlobList_ScrollBox"));
    auto* box = new QVBoxLayout(BlobList_ScrollBox);
    box->setContentsMargins(0, 0, 0, 0);
    BlobList = new ResultGrid(QStringLiteral("BlobList"), BlobListHeaders(kBlobBasicColumns), 0, BlobList_ScrollBox);
    // Every column at least 64 wide and wide enough for its header.
    const int total = BlobList->FitColumnsToHeaders(64);
    BlobList->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    box->addWidget(BlobList);
    column->addWidget(BlobList_ScrollBox, 1);
    // The columns' total plus 40 is capped at 1200: 700 opens 740 wide, 1300 opens 1200 wide.
    resize(std::min(total + 40, 1200), 500);

    // The grid's handlers are the blob window's.
    UtilityApp* app = UtilityApp::Instance();
    TBlobForm* blob = app != nullptr ? app->BlobForm : nullptr;
    if (blob != nullptr) {
        // The raw pointer is captured, so the blob window must outlive the grid's painting.
        BlobList->DrawCell = [blob](QPainter& painter, const QRect& rect, int row, int col) {
            return blob->BlobListDrawCell(painter, rect, row, col);
        };
        BlobList->ConnectHandlers(
            blob, [blob](int row, int col) { blob->BlobListSelectCell(row, col); },
            [blob](int col) { blob->BlobListMouseDown(col); }, [blob](int col) { blob->BlobListMouseUp(col); });
    }
}

void TBlobListForm::FormShow()
{
    const UtilityApp* app = UtilityApp::Instance();
    const TBlobForm* blob = app != nullptr ? app->BlobForm : nullptr;
    if (blob == nullptr) return;
    const QRect frame = blob->frameGeometry();
    PlaceWindow(this, QPoint(frame.x() + frame.width(), frame.y()));
}

void TBlobListForm::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as a restore after minimising;
    // skipping them leaves a moved window where it is.
    if (!event->spontaneous()) FormShow();
    PlainWindow::showEvent(event);
}
