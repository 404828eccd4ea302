#pragma once
// The gauge window: lays point, line, circle and rectangle gauges (up to
// five of each) over one source image window, measures them on its committed
// picture and shows the results. The gauges live in the source window's
// slots and are drawn by its gauge layer; this window makes and deletes
// them, lists them in a tree ("Image Form n" with one node per gauge, its
// text the class name and the index: "qLineGauge2") and, with the settings
// window, writes their settings.
//
// Kinds are numbered 0 point, 1 line, 2 circle, 3 rectangle (GaugeKinds.h).

#include "ToolWindow.h"

#include <QIcon>
#include <QString>
#include <QTreeWidget>

#include <functional>
#include <vector>

class ImageChooser;
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;
class TImageForm;
class ThumbnailBox;
class qShape;

// The gauge tree: reports presses and double clicks to the window. A press
// first makes the node under the mouse the current one, whatever the button.
class GaugeTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit GaugeTree(QWidget* parent = nullptr);

    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint at)> OnMouseDown;
    std::function<void()> OnDblClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

class TGaugeForm : public ToolWindow {
    Q_OBJECT
public:
    explicit TGaugeForm(QWidget* parent = nullptr);

    // ---- fields
    int SourceIndex = -2;

    // Module-wide state of the window: the kind letter and the index digit
    // of the node last pressed in the tree, and whether a new gauge is being
    // made (its page then receives the defaults).
    static QString TreeKindLetter;
    static QString TreeGaugeIndex;
    static bool LoadDefaults;

    // ---- controls
    ImageChooser* ComboBox_Source;
    ThumbnailBox* Image_Source;
    QGroupBox* Group_qPoint;
    QTableWidget* StringGrid;  // "Result No.", "CenterX", "CenterY"
    QGroupBox* Group_qLine;
    QLabel* LineResult_CX;
    QLabel* LineResult_CY;
    QLabel* LineResult_Angle;
    QGroupBox* Group_qCircle;
    QLabel* CircleResult_CX;
    QLabel* CircleResult_CY;
    QLabel* CircleResult_Diameter;
    QGroupBox* Group_qRectangle;
    QLabel* RectangleResult_CX;
    QLabel* RectangleResult_CY;
    QLabel* RectangleResult_SizeX;
    QLabel* RectangleResult_SizeY;
    QLabel* RectangleResult_Angle;
    GaugeTree* TreeView1;
    QComboBox* ComboBox_GaugeType;
    QPushButton* Button_NewGauge;
    QPushButton* Button_DelGauge;
    QMenu* Gauge_PMenu;
    QAction* Menu_Delete;
    QAction* Menu_Setting;
    // The tree's pictures: 0 the image window, 1 to 4 the kinds.
    std::vector<QIcon> ImageList1;

    // ---- handlers
    void FormShow() override;
    void FormClose() override;
    void ComboBox_SourceChange(QObject* sender);
    void TreeView1MouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers mods, int x, int y);
    void TreeView1DblClick(QObject* sender);
    void Menu_DeleteClick();
    void Menu_SettingClick();
    void Button_DelGaugeClick();
    void NewGaugeClick();

    // ---- routines
    void FillGaugeTree();
    // Writes the kind's settings page into the source window's gauge of
    // that kind and index. False, with nothing written, when there is no
    // such gauge or a field of the page is not a usable number (integers
    // must be whole and not negative, decimals finite).
    bool ApplyGaugeSettings(int kind, int index);
    // Writes every setting of the gauge into the kind's page, without
    // running the fields' handlers.
    void ReadGaugeSettings(int kind, int index);
    // Makes the gauge the only selected one, shows its settings and its
    // results; applies nothing.
    void SelectGauge(int kind, int index);
    // Empties the tree.
    void ClearGaugeTree();

    // The measured values of `gauge` (of `kind`) in the result fields: the
    // point grid, the line and circle texts, and the rectangle texts when it
    // found its rectangle.
    void WriteGaugeResults(int kind, qShape* gauge);
    // The position of a dragged gauge in its settings page (centre,
    // tolerance, angle in degrees and size), written without running the
    // fields' handlers: a press on the gauge layer holds them anyway.
    void WriteGaugePosition(int kind, qShape* gauge);
    // The result group of a kind and its caption at rest.
    QGroupBox* ResultGroup(int kind) const;
    static QString ResultCaption(int kind);
    // The source window, or null.
    TImageForm* Source() const;

private:
    void ResetGroupCaptions();
    // A node of the gauge, with the picture of its kind.
    QTreeWidgetItem* AddGaugeNode(QTreeWidgetItem* root, int kind, int index);
};
