#pragma once
// The basic-processing window: runs the image operations from the source
// window's committed picture (S) into the destination window's working
// picture (D) and shows D. It also carries the pixel pen and picker that the
// image windows use, with the grey and colour bars they paint and pick.

#include "ToolWindow.h"

#include "qDeviceContext.h"

class ImageChooser;
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QToolButton;
class TImageForm;
class ThumbnailBox;
class qCImage;

// The preview of the morphology element: a white rectangle or ellipse.
class ElementShape : public QWidget {
    Q_OBJECT
public:
    explicit ElementShape(QWidget* parent = nullptr);
    bool Ellipse() const { return ellipse_; }
    void SetEllipse(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool ellipse_ = false;
};

// The current colour: a filled 50 x 50 square.
class ColourSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColourSwatch(QWidget* parent = nullptr);
    COLORREF Colour() const { return colour_; }
    void SetColour(COLORREF colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    COLORREF colour_ = RGB(100, 100, 100);
};

class TFunctionForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TFunctionForm(QWidget* parent = nullptr);

    // ---- fields
    int SourceIndex = -2;
    int DestIndex = -2;

    // Module-wide values of the window: the threshold method (0 absolute,
    // 1 relative, 2 double, 3 moment, 4 ISOData, 5 maximum entropy), the
    // filter kind (0 to 16), the rotation in whole degrees and the swatch
    // colour.
    static int ThresholdMethod;
    static int FilterKind;
    static float RotationAngle;
    static COLORREF SwatchColour;

    // ---- controls
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    ImageChooser* ComboBox_Dest;
    ThumbnailBox* Image_Dest;
    QLabel* Label_SelectFirst;  // "Select Image Forms first." while the pages are hidden
    QPlainTextEdit* Memo_FForm;
    QToolButton* BitBtn1;
    QTabWidget* FunctionPage;
    // Image Info
    ColourSwatch* Image_ColorShow;
    QToolButton* Button_ImageInfoPen;
    QToolButton* Button_ImageInfoAbsorb;
    QLineEdit* Edit_ImageInfo;
    QGroupBox* Group_Gray;
    QScrollBar* ScrollBar_ImageInfoGrayColor;
    QLabel* Label_Gray;
    QGroupBox* Group_RGB;
    QScrollBar* ScrollBar_ImageInfoRedColor;
    QScrollBar* ScrollBar_ImageInfoGreenColor;
    QScrollBar* ScrollBar_ImageInfoBlueColor;
    QLabel* Label18;
    QLabel* Label19;
    QLabel* Label20;
    QRadioButton* Red_RB;
    QRadioButton* Green_RB;
    QRadioButton* Blue_RB;
    QRadioButton* Gray;
    QPushButton* Button_ColorHistoEq;
    // Morphology
    QSpinBox* Edit_MorphoWidth;
    QSpinBox* Edit_MorphoHeight;
    QLabel* Label_MorphoHeight;
    QSpinBox* Edit_MorphoIteration;
    QComboBox* ComboBox_Morpho;
    QGroupBox* Group_RectUnit;
    QGroupBox* Group_DiskUnit;
    QPushButton* Button_MophoRectErode;
    QPushButton* Button_MophoRectDilate;
    QPushButton* Button_MophoRectOpen;
    QPushButton* Button_MophoRectClose;
    QPushButton* Button_MophoDiskErode;
    QPushButton* Button_MophoDiskDilate;
    QPushButton* Button_MophoDiskOpen;
    QPushButton* Button_MophoDiskClose;
    QWidget* Panel_Mask;
    ElementShape* Shape1;
    QLabel* Mopho_Size;
    // Threshold
    QButtonGroup* ThresholdRadios;
    QRadioButton* Radio_ThresholdAbsolute;
    QRadioButton* Radio_ThresholdRelative;
    QRadioButton* Radio_ThresholdDouble;
    QRadioButton* Radio_ThresholdMoment;
    QRadioButton* Radio_ThresholdIso;
    QRadioButton* Radio_ThresholdMax;
    QScrollBar* ScrollBar_ThresholdValue1;
    QScrollBar* ScrollBar_ThresholdValue2;
    QLabel* Label4;
    QLabel* Label5;
    QPushButton* Button_ThresholdExecute;
    // Filter
    QButtonGroup* FilterRadios;
    QRadioButton* Radio_FilterGaussian;
    QRadioButton* Radio_FilterUniform;
    QRadioButton* Radio_FilterMedian;
    QRadioButton* Radio_FilterLP1;
    QRadioButton* Radio_FilterLP2;
    QRadioButton* Radio_FilterLP3;
    QRadioButton* Radio_FilterHP1;
    QRadioButton* Radio_FilterHP2;
    QRadioButton* Radio_FilterEdgeSobelX;
    QRadioButton* Radio_FilterEdgeSobelY;
    QRadioButton* Radio_FilterEdgeSobel;
    QRadioButton* Radio_FilterEdgePrewittX;
    QRadioButton* Radio_FilterEdgePrewittY;
    QRadioButton* Radio_FilterEdgePrewitt;
    QRadioButton* Radio_FilterEdgeGradientX;
    QRadioButton* Radio_FilterEdgeGradientY;
    QRadioButton* Radio_FilterEdgeGradient;
    QSpinBox* Edit_FilterWidth;
    QSpinBox* Edit_FilterHeight;
    QLabel* Label_FilterWidth;
    QLabel* Label_FilterHeight;
    QPushButton* Button_FilterExecute;
    // Rotation / ReSize
    QComboBox* Combo_Rotation;
    QScrollBar* ScrollBar_Rotation;
    QLabel* Label15;
    QGroupBox* Group_Size;
    QComboBox* Combo_Size;
    QGroupBox* Group_ByNumber;
    QGroupBox* Group_ByRatio;
    QLineEdit* Edit_SizeWidth;
    QLineEdit* Edit_SizeHeight;
    QLineEdit* Edit_RatioWidth;
    QLineEdit* Edit_RatioHeight;
    QPushButton* Button_Size;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);
    void BitBtn1Click();
    void Tab_ImageShow();
    void Button_ImageInfoPenClick();
    void Button_ImageInfoAbsorbClick();
    void ScrollBar_ImageInfoGrayColorChange();
    void ScrollBar_ImageInfoRedColorChange();
    void ScrollBar_ImageInfoGreenColorChange();
    void ScrollBar_ImageInfoBlueColorChange();
    void Red_RBClick();
    void Green_RBClick();
    void Blue_RBClick();
    void GrayClick();
    void Button_ColorHistoEqClick();
    void ComboBox_MorphoChange();
    void Edit_MorphoWidthChange();
    void Edit_MorphoHeightChange();
    void Button_MophoRectErodeClick();
    void Button_MophoRectDilateClick();
    void Button_MophoRectOpenClick();
    void Button_MophoRectCloseClick();
    void Button_MophoDiskErodeClick();
    void Button_MophoDiskDilateClick();
    void Button_MophoDiskOpenClick();
    void Button_MophoDiskCloseClick();
    void Radio_ThresholdAbsoluteClick();
    void Radio_ThresholdRelativeClick();
    void Radio_ThresholdDoubleClick();
    void Radio_ThresholdMomentClick();
    void Radio_ThresholdIsoClick();
    void Radio_ThresholdMaxClick();
    void ScrollBar_ThresholdValue1Scroll();
    void ScrollBar_ThresholdValue2Scroll();
    void Button_ThresholdExecuteClick();
    void Radio_FilterGaussianClick();
    void Radio_FilterUniformClick();
    void Radio_FilterMedianClick();
    void Radio_FilterLP1Click();
    void Radio_FilterLP2Click();
    void Radio_FilterLP3Click();
    void Radio_FilterHP1Click();
    void Radio_FilterHP2Click();
    void Radio_FilterEdgeSobelXClick();
    void Radio_FilterEdgeSobelYClick();
    void Radio_FilterEdgeSobelClick();
    void Radio_FilterEdgePrewittXClick();
    void Radio_FilterEdgePrewittYClick();
    void Radio_FilterEdgePrewittClick();
    void Radio_FilterEdgeGradientXClick();
    void Radio_FilterEdgeGradientYClick();
    void Radio_FilterEdgeGradientClick();
    void Button_FilterExecuteClick();
    void ScrollBar_RotationScroll();
    void Tab_RotationShow();
    void Combo_SizeChange();
    void Button_SizeClick();

    // Pixel pen and picker of the source window, as the image windows read
    // them. The setters only change the state.
    bool PenOn() const;
    bool PickerOn() const;
    void SetPenOn(bool on);
    void SetPickerOn(bool on);
    // The grey bar and the red, green and blue bars, 0 to 255 (100 at start).
    int GreyValue() const;
    int RedValue() const;
    int GreenValue() const;
    int BlueValue() const;
    void SetGreyValue(int v);
    void SetRedValue(int v);
    void SetGreenValue(int v);
    void SetBlueValue(int v);

private:
    // S and the destination window, both present; else nulls.
    bool Operands(qCImage*& source, TImageForm*& dest) const;
    // Shows D after an operation wrote it.
    void ShowResult(TImageForm* dest);
    // The page control is shown only while both windows are chosen; when it
    // appears, the show handler of its current page runs.
    void PageRule();
    void RunPageShow(int page);
    void SetThresholdMethod(int method);
    void SetFilterKind(int kind);
    void ColourBarChanged();
    // Runs one operation of the form op(S, D) and shows D.
    void RunOperation(int (*operation)(qCImage*, qCImage*&) noexcept);
    void RunRotation();
};
