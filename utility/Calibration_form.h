#pragma once
// The calibration window. Four reference points are marked on the source
// window (clicked on its calibration layer or typed) and, for the manual
// type, four target points on a ground-truth window; the source window's
// Calib3D then unwarps the source's committed picture into the
// destination's working picture, which is committed.

#include "ToolWindow.h"

class ImageChooser;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TImageForm;
class ThumbnailBox;

class TCalibrationForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TCalibrationForm(QWidget* parent = nullptr);

    // ---- fields
    int SourceIndex = -2;
    int GroundIndex = -2;
    int DestIndex = -2;

    // ---- controls
    QLineEdit* Xaddress;
    QLineEdit* Yaddress;
    QPushButton* Button_SetSourcePoint;
    QPushButton* Button_SetGroundPoint;
    QPushButton* Button_CleanPoint;
    QLineEdit* Edit1;  // image width
    QLineEdit* Edit2;  // image height
    QListWidget* PointList;
    QComboBox* SelectAuto;
    QGroupBox* Group_Auto;
    QLineEdit* Edit3;  // sample width
    QLineEdit* Edit4;  // sample height
    QGroupBox* Group_Manual;
    QListWidget* GPointList;
    QPushButton* Button_Calibration;
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    QLabel* Label8;  // "Ground truth Image Form", hidden
    ImageChooser* ComboBox_Ground;
    ThumbnailBox* Image_Ground;
    ImageChooser* ComboBox_Dest;
    ThumbnailBox* Image_Dest;
    QPlainTextEdit* Memo1;
    QToolButton* BitBtn1;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_GroundChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);
    void Button_SetSourcePointClick();
    void Button_SetGroundPointClick();
    void Button_CleanPointClick();
    void Button_CalibrationClick();
    void SelectAutoChange();
    void BitBtn1Click();

    // Lists the source window's source and target points.
    void ShowPointInfo();

private:
    void ButtonRule();
    // Every window that is neither the source nor the ground window has its
    // calibration layer sent back and disabled.
    void OtherLayersBack();
    // Reads the typed point and checks it against the source picture.
    bool TypedPoint(int& x, int& y);
};
