#pragma once
// The gauge-settings window: the position and edge-detection settings of
// each gauge kind on one of four pages (0 point, 1 line, 2 circle, 3
// rectangle). Every change of a field is applied at once to the gauge chosen
// in the gauge window's tree, which is then measured again, unless the
// gauge layer of an image window holds the settings (HoldApply): a press on
// the layer sets it, activating this window clears it.

#include "ToolWindow.h"

#include <QString>

class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

// The up-down control beside a "Gauge parameter" edit: two arrow buttons
// that step the edit's number by one within 0..200, without wrapping. The
// edit stays free for typing; a text that is not a number steps from the
// last position the buttons gave.
class UpDownButtons : public QWidget {
    Q_OBJECT
public:
    UpDownButtons(QLineEdit* buddy, QWidget* parent);

    static constexpr int Minimum = 0;
    static constexpr int Maximum = 200;

    QLineEdit* Buddy() const { return buddy_; }
    QToolButton* Up;
    QToolButton* Down;

    void Step(int delta);

private:
    QLineEdit* buddy_;
    int position_ = 0;
};

// The fields of one page; null where the kind has no such field.
struct GaugeTab {
    QLineEdit* CX = nullptr;
    QLineEdit* CY = nullptr;
    QLineEdit* Tolerance = nullptr;
    QLineEdit* SizeX = nullptr;  // "Length", "Diameter" or "SizeX"
    QLineEdit* SizeY = nullptr;  // rectangle only
    QLineEdit* Angle = nullptr;  // degrees
    QLineEdit* Thickness = nullptr;
    QLineEdit* Threshold = nullptr;
    QLineEdit* MinAmp = nullptr;
    QLineEdit* MinArea = nullptr;
    QLineEdit* Indx = nullptr;
    QLineEdit* Samplestep = nullptr;  // not on the point page
    QComboBox* Type = nullptr;
    QComboBox* Choice = nullptr;
    QGroupBox* Sampling = nullptr;             // not on the rectangle page
    QButtonGroup* SamplingButtons = nullptr;   // ids 0 "FALSE", 1 "TRUE"
};

class TGSettingForm : public PlainWindow {
    Q_OBJECT
public:
    explicit TGSettingForm(QWidget* parent = nullptr);

    // ---- fields
    bool HoldApply = false;
    int SourceIndex = -2;  // the gauge window's source, copied by every application

    // ---- controls
    QTabWidget* PageControl1;
    QPushButton* OkButton;  // hidden
    QLineEdit *pointCX, *pointCY, *pointTolerance, *pointAngle;
    QLineEdit *pointThickness, *pointThreshold, *pointMinAmp, *pointMinArea, *pointIndx;
    QComboBox *Combo_Point_Type, *Combo_Point_Choice;
    QGroupBox* RadioGroup1;
    QLineEdit *LineCX, *LineCY, *LineTolerance, *LineLength, *LineAngle;
    QLineEdit *LineThickness, *LineThreshold, *LineMinAmp, *LineMinArea, *LineIndx, *LineSamplestep;
    QComboBox *Combo_Line_Type, *Combo_Line_Choice;
    QGroupBox* RadioGroup2;
    QLineEdit *CircleCX, *CircleCY, *CircleTolerance, *CircleDiameter, *CircleAngle;
    QLineEdit *CircleThickness, *CircleThreshold, *CircleMinAmp, *CircleMinArea, *CircleIndx, *CircleSamplestep;
    QComboBox *Combo_Circle_Type, *Combo_Circle_Choice;
    QGroupBox* RadioGroup3;
    QLineEdit *RectangleCX, *RectangleCY, *RectangleTolerance, *RectangleSizeX, *RectangleSizeY, *RectangleAngle;
    QLineEdit *RectangleThickness, *RectangleThreshold, *RectangleMinAmp, *RectangleMinArea, *RectangleIndx,
        *RectangleSamplestep;
    QComboBox *Combo_Rectangle_Type, *Combo_Rectangle_Choice;

    // The page of `kind` (0 point .. 3 rectangle).
    const GaugeTab& Tab(int kind) const;

    // ---- handlers
    // Applies the page of the gauge chosen in the gauge window's tree to
    // that gauge, measures it and shows its results.
    void OkButtonClick(QObject* sender);
    // Next to the gauge window without covering it (below it when it fits
    // there, else right of it, else left of it), inside the screen; brought
    // to the front.
    void FormShow();
    void FormActivate();

    // Writes the defaults of `kind` into its page as an operator would (the
    // fields' events run); the sampling choice stays.
    void WriteDefaults(int kind);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    GaugeTab tabs_[4];
};

// Sets an edit's text without running its change handler.
void SetTextQuietly(QLineEdit* edit, const QString& text);
