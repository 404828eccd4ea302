#pragma once
// The basic-processing window. For now it holds its choosers, the page
// control and the pixel pen / picker state that the image windows read.

#include "ToolWindow.h"

class ImageChooser;
class QTabWidget;

class TFunctionForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TFunctionForm(QWidget* parent = nullptr);

    int SourceIndex = -2;
    int DestIndex = -2;

    ImageChooser* ComboBox_Source;
    ImageChooser* ComboBox_Dest;
    QTabWidget* FunctionPage;

    void FormShow() override;
    void ComboBox_SourceChange(QObject* sender);
    void ComboBox_DestChange(QObject* sender);

    // Pixel pen and picker of the source window.
    bool PenOn() const { return penOn_; }
    bool PickerOn() const { return pickerOn_; }
    void SetPenOn(bool on) { penOn_ = on; }
    void SetPickerOn(bool on) { pickerOn_ = on; }
    // The grey bar and the red, green and blue bars, 0 to 255 (100 at start).
    int GreyValue() const { return grey_; }
    int RedValue() const { return red_; }
    int GreenValue() const { return green_; }
    int BlueValue() const { return blue_; }
    void SetGreyValue(int v);
    void SetRedValue(int v);
    void SetGreenValue(int v);
    void SetBlueValue(int v);

private:
    bool penOn_ = false;
    bool pickerOn_ = false;
    int grey_ = 100;
    int red_ = 100;
    int green_ = 100;
    int blue_ = 100;
};
