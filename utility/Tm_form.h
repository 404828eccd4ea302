#pragma once
// The template-matching window. The source window's TM searches the
// source's committed picture for the template window's committed picture;
// the picture of the matches goes into the destination's working picture.
// The list shows the source's selected matches; a row click marks that match
// through the destination's template-matching layer.

#include "ToolWindow.h"

class ImageChooser;
class QComboBox;
class QFrame;
class QLineEdit;
class QPainter;
class QPushButton;
class QRect;
class ResultGrid;
class TImageForm;
class ThumbnailBox;

class TTMForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TTMForm(QWidget* parent = nullptr);

    // ---- fields
    int SourceIndex = -2;
    int TemplateIndex = -2;
    int DestIndex = -2;
    int SelectedRow = 0;     // highlighted list row (match index + 1), -1 none
    int SortAscending = 0;   // order of the next header sort: 0 descending, 1 ascending

    // ---- controls
    QLineEdit* Edit3;  // lowest score (%)
    QLineEdit* Edit4;  // highest score (%)
    QLineEdit* Edit5;  // most matches, 0 for no limit
    QPushButton* Button_Matching;
    QLineEdit* Edit2;  // lower bound of the selection
    QComboBox* ComboBox1;
    QLineEdit* Edit1;  // upper bound of the selection
    QPushButton* Button_Select;
    QPushButton* Button_CleanSelect;
    QFrame* TMList_ScrollBox;
    ResultGrid* StringGrid1;
    QPushButton* Button_SaveSelectList;
    QPushButton* Button_SaveAllList;
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    ImageChooser* ComboBox_Template;
    ThumbnailBox* Image_Template;
    ImageChooser* ComboBox_Dest;
    ThumbnailBox* Image_Dest;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_TemplateChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);
    void Button_MatchingClick();
    void Button_SelectClick();
    void Button_CleanSelectClick();
    void Button_SaveSelectListClick();
    void Button_SaveAllListClick();
    // Fills the list from the source's selected matches.
    void Button_ShowListClick();

    // Grid handlers (rows and columns as Qt counts them: row 0 is the first
    // match, the header is not a row).
    bool StringGrid1DrawCell(QPainter& painter, const QRect& rect, int row, int column);
    void StringGrid1SelectCell(int row, int column);
    void StringGrid1MouseDown(int column);  // a header section pressed
    void StringGrid1MouseUp(int column);    // a header section clicked: sort by that column

private:
    void ButtonRule();
    // The list of the source's selected matches, none without a source, and
    // no row highlighted.
    void ShowSourceList();
    // Shows the destination's working picture after a result was drawn into it.
    void ShowDestination();
    void SaveList(bool selected);
};
