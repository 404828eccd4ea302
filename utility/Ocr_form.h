#pragma once
// The OCR window. It reads characters in one source image window: it learns
// a character database from a folder into the source's OCR, splits the
// source's committed picture into blobs with its OcrBlob, keeps the blobs
// above an area or merges neighbours into characters, lists them in its own
// grid and recognises them into a one-row grid of texts.
//
// The label picture travels through a file into the source's working
// picture; the source's OCR layer draws the blob boxes and picks blobs.

#include "ToolWindow.h"

#include <QString>

#include <utility>

class ImageChooser;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class QRadioButton;
class QRect;
class QTableWidget;
class QToolButton;
class ResultGrid;
class TImageForm;
class ThumbnailBox;
struct _BLOBANALYSIS_TAG;
struct _BLOBBASICFEATURE_TAG;
struct _BLOBADVANCEDFEATURE_TAG;

class TOCRForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TOCRForm(QWidget* parent = nullptr);

    // ---- fields
    int SortOrder = 1;        // next header sort: 1 ascending, 2 descending, 3 default order
    int CharType = 1;         // char type of the last analysis: 1 black characters, 2 white
    QString BlobImageFile;    // the saved label picture of all blobs; empty when not written
    QString SelectImageFile;  // the saved picture of the selection or merge; empty when not written
    int SourceIndex = -2;
    int SelectedRow = -1;     // highlighted blob as list row (blob index + 1); -1 or 0 none

    // The blob set that the list, the boxes, the picture and the recognition
    // use: the selection set or the analysis set (all blobs).
    enum BlobSet { Select, UnSelect };
    BlobSet ListSet = UnSelect;

    // Module-wide: the last blob analysis succeeded.
    static bool OcrAnalysisDone;

    // ---- controls
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    QGroupBox* GroupBox_Database;
    QPushButton* Button_LearnDB;
    QLineEdit* DBpath;
    QToolButton* SpeedButton1;
    QLabel* Label4;
    QPushButton* Button_CleanDB;
    QPushButton* Button_CleanOCR;
    QGroupBox* GroupBox_BlobAnalysis;
    QPushButton* Button_BlobA;
    QGroupBox* GroupBox_CharType;
    QRadioButton* BlackChar;
    QRadioButton* WhiteChar;
    QGroupBox* GroupBox_Select;
    QLineEdit* Edit_Select;
    QPushButton* Button_Select;
    QGroupBox* GroupBox_MergeA;
    QLineEdit* MergeWidth;
    QLineEdit* MergeHeight;
    QPushButton* Button_MergeA;
    QLabel* Label_BlobResult;
    QFrame* BlobList_ScrollBox;
    ResultGrid* BlobList;
    QGroupBox* GroupBox_OCR;
    QPushButton* Button_qOCR;
    QLabel* Label_RunTime;
    QLabel* Label_OCRResult;
    QTableWidget* OCRList;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void SpeedButton1Click();
    void Button_LearnDBClick();
    void Button_CleanDBClick();
    void Button_CleanOCRClick();
    void Button_BlobAClick();
    void Button_SelectClick();
    void Button_MergeAClick();
    void Button_qOCRClick();

    // Grid handlers (rows and columns as Qt counts them: row 0 is the first
    // blob, the header is not a row).
    bool BlobListDrawCell(QPainter& painter, const QRect& rect, int row, int column);
    void BlobListSelectCell(int row, int column);
    void BlobListMouseDown(int column);  // a header section pressed
    void BlobListMouseUp(int column);    // a header section clicked: sort by that feature

    // ---- routines
    // Fills the list from the listed set; no record leaves it without rows.
    void GetSelectedListClick();
    // Loads the label picture (and, for the selection set, the selection
    // picture over it) into the source's working picture and shows it.
    void ShowBlobClick();
    // Asks the source's OCR layer to repaint; the layer then draws the boxes
    // through the painter form below.
    void Button_ShowBlobClick();
    // The boxes of the listed blobs, drawn while the source's OCR layer paints.
    void Button_ShowBlobClick(QPainter& painter);

    // The records of the listed set of the source's OcrBlob; all null when
    // there is no source or no record.
    void ListedRecords(const _BLOBANALYSIS_TAG*& record, const _BLOBBASICFEATURE_TAG*& basic,
                       const _BLOBADVANCEDFEATURE_TAG*& advanced) const;

private:
    // After a change of source: the list shows the blobs of the source now
    // chosen (none without one), with no row highlighted, and the recognised
    // texts of the previous source are gone.
    void ShowSourceResults();
    // Selection and merge end alike: the selection picture written when `ok`,
    // then the selection set listed and shown.
    void AfterSelection(TImageForm* source, bool ok);
};

// The folder browser of the database: whether a folder was chosen, and its
// path (empty when cancelled).
std::pair<bool, QString> SelectDatabaseFolder(QWidget* parent);
