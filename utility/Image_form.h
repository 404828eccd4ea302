#pragma once
// An image window: three pictures with fixed roles (as loaded, committed,
// working), the analysis objects the tools use for it, up to 20 gauges, and
// a canvas with a stack of layers over the picture: the picture itself, the
// region-of-interest editor and one layer per tool.
//
// The main window creates it for a registry slot, stores the three pictures
// in it and shows it; FormShow gives it its number. Closing hides it and
// releases its pixels; the main window deletes it when the slot is reused.

#include "ImageCanvas.h"
#include "RoiEditor.h"
#include "qCBlob.h"
#include "qCCalib3D.h"
#include "qCImage.h"
#include "qCOCR.h"
#include "qCTM.h"

#include <QMainWindow>
#include <QString>

class QLabel;
class QMenu;
class QAction;
class QPainter;
class QScrollArea;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeWidgetItem;
class THelpClickFrame;
class qDeviceContext;
class qShape;

class TImageForm : public QMainWindow {
    Q_OBJECT
public:
    // `slot` is the registry slot FormShow will give the window (-1 for a
    // window that is never registered).
    explicit TImageForm(int slot, QWidget* parent = nullptr);
    // Deletes the three pictures and the gauges that are left.
    ~TImageForm() override;

    // ---- fields
    RoiEditor Roi;
    int FormNumber = -1;       // the registry slot while open, -1 while closed
    QString FileName;          // the loaded file; empty before Open and after closing
    bool PaintingPixels = false;
    qCImage* LoadedImage = nullptr;
    qCImage* CommittedImage = nullptr;
    qCImage* WorkingImage = nullptr;
    qCCalib3D Calib3D;  // calibration points and transform while this is the calibration source
    qCTM TM;            // template and matches while this is the matching source
    qCBlob OcrBlob;     // blobs of the OCR tool while this is the OCR source
    qCOCR OCR;          // character database and recognitions of the OCR tool
    qCBlob Blob;
    // Five slots per kind: rectangle gauges 0-4, line 5-9, point 10-14,
    // circle 15-19; null when empty. The gauge window makes and deletes
    // them; the window deletes what is left when it goes.
    qShape* Gauges[20] = {};
    int GaugeLiveCount[4] = {};  // occupied slots per block of five, in the order above
    bool GaugeBusy = false;
    // The gauge layer: a left press on the gauge last hovered drags it; the
    // gauge is named by its index within the kind and the kind's shape-type
    // code (512 point, 1024 line, 2048 circle, 4096 rectangle; 1 none).
    bool GaugeDragging = false;
    bool GaugeHit = false;
    int SelectedGaugeIndex = 0;
    int SelectedGaugeKind = 1;

    // ---- controls
    QToolBar* ToolBar1;
    QToolButton* ToolButton2;  // open
    QToolButton* ToolButton1;  // save
    QToolButton* Button_ImageFormUpdate;
    QToolButton* Button_ImageFormUndo;
    QToolButton* Button_ImageFormReset;
    QToolButton* Button_ImagFormCopy;
    QScrollArea* Image_ScrollBox;
    ImageCanvas* Canvas;
    // Bottom to top at creation.
    ImageLayer* Gauge_Paint;
    ImageLayer* Blob_Paint;
    ImageLayer* Calib3D_Paint;
    ImageLayer* TM_Paint;
    ImageLayer* Image_Paint;
    ImageLayer* OCR_Paint;
    ImageLayer* ROI_Paint;
    QStatusBar* ImageForm_StatusBar;   // panels 0-3: number, size, position, value
    QStatusBar* ImageForm_StatusBar2;  // panel 0: ROI messages
    QMenu* Image_PMenu;
    QAction* GetROI;
    QAction* ClickHelp1;
    THelpClickFrame* HelpClickFrame;

    QLabel* StatusPanel(int index) const;  // 0..3 of ImageForm_StatusBar
    QLabel* RoiPanel() const;              // panel 0 of ImageForm_StatusBar2

    // ---- handlers
    void FormShow();
    void FormClose();
    void FormDeactivate();
    void ToolButton2Click();  // open
    void ToolButton1Click();  // save
    void Button_ImageFormUpdateClick();
    void Button_ImageFormUndoClick();
    void Button_ImageFormResetClick();
    void Button_ImagFormCopyClick();
    void Image_PaintPaint(QPainter& painter);
    void Image_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Image_PaintMouseMove(Qt::KeyboardModifiers mods, int x, int y);
    void Image_PaintMouseUp(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void ROI_PaintPaint(QPainter& painter);
    void ROI_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void ROI_PaintMouseMove(Qt::KeyboardModifiers mods, int x, int y);
    void ROI_PaintMouseUp(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void GetROIClick();
    void ClickHelp1Click();
    // Tool layers.
    void Calib3D_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Calib3D_PaintMouseMove(Qt::KeyboardModifiers mods, int x, int y);
    void Calib3D_PaintPaint(QPainter& painter);
    void TM_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Blob_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Blob_PaintPaint(QPainter& painter);
    void OCR_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void OCR_PaintPaint(QPainter& painter);
    void Gauge_PaintMouseDown(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Gauge_PaintMouseMove(Qt::KeyboardModifiers mods, int x, int y);
    void Gauge_PaintMouseUp(Btn button, Qt::KeyboardModifiers mods, int x, int y);
    void Gauge_PaintClick();
    void Gauge_PaintPaint(QPainter& painter);
    // Without a drag: the gauge under (x, y), the last one in the order
    // point, line, circle, rectangle, becomes the hit one. While dragging:
    // the dragged gauge follows (x, y), is measured again, and the gauge
    // and settings windows show it.
    void HoverOrDragGauge(int x, int y);
    // The gauge window's tree node of gauge `index` of `kind` (0 point,
    // 1 line, 2 circle, 3 rectangle), or null.
    QTreeWidgetItem* FindGaugeNode(int kind, int index);

    // ---- operations used by other windows
    // Refills the twelve image-window choosers of the tool windows and the
    // main window's quick-select list.
    void ComboBoxHandle(QObject* sender);
    // Panels 2 and 3: the position and the working picture's value there.
    void ShowPixelInfo(int x, int y);
    // The magnifier at (x, y); nothing while its frame is hidden.
    void ClickHelp(QObject* sender, int x, int y);
    // The four sides of the rectangle with corners (x1, y1) and (x2, y2).
    void DrawRoiOutline(qDeviceContext* dc, int x2, int y2, int x1, int y1);
    // After any change of the working picture: sizes the layers and the
    // scroll box to it, shows its size and depth, and repaints.
    void ShowWorkingImage();
    // Puts the region layer back on top, enabled and shown, and says so in
    // the region panel ("ROI mode"); a tool window gives the window back.
    void RestoreRoiLayer();
    // Enables the buttons besides Open (which is always enabled).
    void EnableToolBar();
    // A tool has written its result into the working picture of this window,
    // its destination: shows it and, when it holds a picture, enables the
    // tool bar as a copy does, so that a window without a file can save,
    // commit, undo, reset and copy the result.
    void ShowToolResult();

    // The caption of a window in `slot`: "Image Form No. 9", "Image Form No.10".
    static QString CaptionFor(int slot);
    // The file types the open dialog offers.
    static const QString& OpenFilter();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int CommittedWidth();
    int CommittedHeight();
    void SizeLayersToCommitted();
    void AfterImageCommand();
    void PaintPixel(int x, int y);
    void ApplyRoiToCommitted();
    void ShowRoiCursor();
    // The gauge of `kind` (0..3) and `index`, or null for an empty slot.
    qShape* GaugeAt(int kind, int index) const;
    // Blob-layer rule: the blob of `records` whose circle about its box
    // centre holds (x, y), nearest first; -1 for none.
    static int BlobAt(const _BLOBANALYSIS_TAG* record, const _BLOBBASICFEATURE_TAG* basic, int x, int y);

    const int slot_;
    bool roiMoved_ = false;  // a move has happened since the last press
    QLabel* panels_[4];
    QLabel* roiPanel_;
};
