#pragma once
// Shared pieces of the GUI tests: a recorder for the message sink, a file
// chooser double, the running program as a fixture, picture fixtures written
// with OpenCV, and mouse helpers for the image canvas.

#include "FileChooser.h"
#include "UtilityApp.h"
#include "vyMessage.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

class ImageChooser;
class QComboBox;
class QTableWidget;
class QTextEdit;
class QWidget;
class TImageForm;
class qCImage;

namespace uitest {

struct Message {
    std::string caption;
    std::string text;
    vy::MessageIcon icon;
};

// Records every box sent to the message sink while it lives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    const std::vector<Message>& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

private:
    std::vector<Message> messages_;
    vy::MessageHandler previous_;
};

// Answers the open, save and folder dialogs from queues; an empty queue
// cancels.
class FakeFileChooser : public IFileChooser {
public:
    QString OpenFileName(QWidget* parent, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& filter, const QString& defaultName) override;
    std::pair<bool, QString> FolderName(QWidget* parent, const QString& title) override;

    std::deque<QString> openAnswers;
    std::deque<QString> saveAnswers;
    std::deque<QString> folderAnswers;  // an empty path cancels too
    QStringList filtersSeen;
    QStringList defaultNamesSeen;  // of the save dialogs
    QStringList folderTitlesSeen;
};

// The picture as a cv::Mat view (whole picture, whatever region is set).
cv::Mat View(const qCImage& image);
// The pixels of a QImage as BGR (alpha dropped), a copy.
cv::Mat Bgr(const QImage& image);
// How many pixels of `image` are exactly `colour`.
int CountColour(const QImage& image, const QColor& colour);

// Pictures of the tool-window tests.
// P1: 200 x 100 white, black squares 10 at (10, 10), 20 at (50, 30), 30 at (120, 40).
cv::Mat P1();
// P2: 160 x 120 noise (RNG 12345) with the template T pasted at (30, 20),
// (90, 50) and (120, 90); T: 21 x 21 noise (RNG 777).
cv::Mat P2();
cv::Mat TemplateT();
// P3: 100 x 100 white with the black quadrilateral (10, 10), (90, 12), (92, 93), (8, 95).
cv::Mat P3();
// P4: 1 x 200 (one column); P6: 64 x 48 white; P7: 100 x 100 white with a
// black 21 x 21 square at (40, 40).
cv::Mat P4();
cv::Mat P6();
cv::Mat P7();

// The lines of a rich-text memo, each with whether it is red.
struct MemoLine {
    std::string text;
    bool red;
};
std::vector<MemoLine> Lines(const QTextEdit* memo);

// The caption a widget shows: a button's, label's or line edit's text, a
// group's title, a combo box's current text (its placeholder when none is
// current); "<no caption>" for anything else.
QString CaptionOf(const QWidget* widget);
// The items of a combo box, in order.
QStringList Items(const QComboBox* box);

// The texts of a grid's column, top to bottom.
std::vector<std::string> Column(const QTableWidget* grid, int column);
// A click on a grid's cell and on a header section, as the mouse gives them.
void ClickCell(QTableWidget* grid, int row, int column);
void ClickHeader(QTableWidget* grid, int column);
// Equal size, type and pixels.
bool SameMat(const cv::Mat& a, const cv::Mat& b);

// The running program: the windows created and "Image Form No. 0" open, the
// message sink recorded and the file dialogs answered by a double.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    UtilityApp& app() { return *app_; }
    TImageForm* Form(int slot);
    // Opens a new image window with `path` loaded and returns it.
    TImageForm* NewWindow(const QString& path);
    // The operator chooses the entry of the window in `slot` (none when the
    // chooser does not list it: the test fails).
    static void PickSlot(ImageChooser* chooser, int slot);
    // The operator chooses entry `index` (-1 for none).
    static void PickIndex(ImageChooser* chooser, int index);
    // Runs the open command of `form` with `path` as the operator's choice.
    void Open(TImageForm* form, const QString& path);
    // A picture file in the test's folder.
    QString Write(const std::string& name, const cv::Mat& picture);
    QString TempPath(const std::string& name) const;

    // Fixtures: 640 x 480; (12, 34) holds B 10 G 20 R 31 (colour), 200 (grey).
    static cv::Mat Colour640();
    static cv::Mat Grey640();

    // Mouse on the canvas of `form`: a press-move-release drag, a left click
    // (press and release at one point), a hover (move without a button) and
    // single events.
    static void Drag(TImageForm* form, QPoint from, QPoint to);
    static void Click(TImageForm* form, QPoint at);
    static void Hover(TImageForm* form, QPoint at);
    static void Press(TImageForm* form, QPoint at, Qt::MouseButton button = Qt::LeftButton);
    static void MoveHeld(TImageForm* form, QPoint at);
    static void Release(TImageForm* form, QPoint at, Qt::MouseButton button = Qt::LeftButton);

    std::unique_ptr<UtilityApp> app_;
    std::unique_ptr<MessageRecorder> recorder_;
    FakeFileChooser* chooser_ = nullptr;  // owned by the app
    QTemporaryDir files_;
};

}  // namespace uitest

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
