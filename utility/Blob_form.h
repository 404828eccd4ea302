#pragma once
// The blob-analysis window. The source window's committed picture is
// analysed with its Blob; the labelled result picture travels through a file
// into the show window's working picture, whose blob layer draws the boxes.
// The blobs are listed in the blob-list window, whose grid this window
// handles: a row click picks a blob, a header click sorts by that feature.

#include "ToolWindow.h"

#include <QString>
#include <QStringList>

class ImageChooser;
class QComboBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRect;
class QTabWidget;
class QTextEdit;
class QToolButton;
class TImageForm;
class ThumbnailBox;
struct _BLOBANALYSIS_TAG;
struct _BLOBBASICFEATURE_TAG;

class TBlobForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TBlobForm(QWidget* parent = nullptr);

    // ---- fields
    int SelectFeatureCode = 1;  // feature code of the selection, 1 (Area) to 22
    int SortOrder = 1;          // next header sort: 1 ascending, 2 descending, 3 default order
    int SelectMode = 1;         // 1 >= low, 2 <= high, 3 inside, 4 outside
    int AnalysisClass = 1;      // char type of the analysis, 1 black to 6 high
    int SelectedRow = -1;       // highlighted blob as list row (blob index + 1), -1 none
    QString BlobImageFile;      // the saved picture of all blobs; empty when not written
    QString SelectImageFile;    // the saved picture of the selected blobs; empty when not written
    int SourceIndex = -2;
    int ShowIndex = -2;

    // The blob set that the list, the boxes and the blob layer read: the
    // selection set or the analysis set (all blobs).
    enum BlobSet { Select, UnSelect };
    BlobSet ListSet = UnSelect;

    // Module-wide state of the window: an analysis of the current source
    // succeeded; the picture to show is that of the selected blobs.
    static bool AnalysisDone;
    static bool ShowSelectedImage;

    // ---- controls
    QTabWidget* PageControl1;
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    ImageChooser* ComboBox_Show;
    ThumbnailBox* Image_Show;
    QComboBox* SelectFeature;
    QComboBox* SelectOption;
    QLineEdit* SelectHighTH;
    QLineEdit* SelectLowTH;
    QPushButton* SelectBlobs;
    QPushButton* CleanSelectBlob;
    QComboBox* Analysis;
    QPushButton* Button_BlobA;
    QTextEdit* Memo_Blob;
    QToolButton* BitBtn1;
    QToolButton* Button_ShowList;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_ShowChange(QObject* sender);
    void AnalysisChange();
    void SelectOptionChange();
    void SelectFeatureChange();
    void Button_BlobAClick();
    void SelectBlobsClick();
    void CleanSelectBlobClick();
    void Button_ShowListClick();
    void BitBtn1Click();

    // Handlers of the blob-list window's grid (rows and columns as Qt counts
    // them: row 0 is the first blob, the header is not a row).
    bool BlobListDrawCell(QPainter& painter, const QRect& rect, int row, int column);
    void BlobListSelectCell(int row, int column);
    void BlobListMouseDown(int column);  // a header section pressed
    void BlobListMouseUp(int column);    // a header section clicked: sort by that feature

    // ---- routines
    void ShowResultImage();
    void FillBlobList();
    // The boxes of the listed blobs on the show window's blob layer, called
    // while that layer paints.
    void DrawBlobBoxes(QPainter& painter);

    // The line colours of Memo_Blob: red for failures.
    void AddMemoLine(const QString& text, bool red = false);

private:
    // The record and the basic records of the listed set; null when none.
    void ListedRecords(const _BLOBANALYSIS_TAG*& record, const _BLOBBASICFEATURE_TAG*& basic) const;
    void ShowListWindow();
    void ButtonRule();
};

// Draws the box of every blob of `record` about its box centre: dotted
// yellow, solid red for the blob whose number (counted from 1, as the list
// rows are) is `selectedRow`.
void PaintBlobBoxes(QPainter& painter, const _BLOBANALYSIS_TAG& record, const _BLOBBASICFEATURE_TAG* basic,
                    int selectedRow);

// The blob features by feature code (code 1 first): the blob window's
// feature chooser, and the headers of a blob list after "No.".
inline constexpr int kBlobFeatureCount = 22;
extern const char* const kBlobFeatureNames[kBlobFeatureCount];
// The columns of a blob list of basic features: "No.", then codes 1 to 9.
inline constexpr int kBlobBasicColumns = 10;
// The first `columns` headers of a blob list (at most "No." and every
// feature): "No.", then the features by code.
QStringList BlobListHeaders(int columns);
// The text of a blob list's cell in one of the basic columns: 0 the blob's
// number `row`, 1 to 9 the feature of that code; empty for other columns.
QString BlobBasicCell(const _BLOBBASICFEATURE_TAG& blob, int row, int column);
