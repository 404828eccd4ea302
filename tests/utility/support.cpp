/*
 * Drives the real program from tests without a user: message boxes are recorded, file dialogs are
 * answered from queues, and clicks and mouse events are sent to the widgets. ProgramTest::SetUp
 * installs the recorder and the fake chooser before the program starts, and TearDown takes them
 * down after it. A test queues its answers first and then triggers the dialog, as Open() does. The
 * remaining helpers build repeatable pictures and turn grids, memos and images into values that
 * are easy to compare.
 */
#include "support.h"

#include "ImageChooser.h"
#include "Image_form.h"
#include "Main.h"
#include "qCImage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace uitest {

MessageRecorder::MessageRecorder()
{
    // The handler captures `this`, so it must not outlive the recorder. The destructor puts the
    // previous handler back for that reason, which also lets recorders be nested if they end in
    // reverse order.
    previous_ = vy::SetMessageHandler([this](const std::string& caption, const std::string& text,
                                             vy::MessageIcon icon) { messages_.push_back({caption, text, icon}); });
}

MessageRecorder::~MessageRecorder() { vy::SetMessageHandler(previous_); }

// Answers are used up in the order they were queued. An empty queue returns an empty name, as a
// cancelled dialog does, so a forgotten answer does not block the test.
QString FakeFileChooser::OpenFileName(QWidget*, const QString& filter)
{
    filtersSeen << filter;
    if (openAnswers.empty()) return {};
    QString answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

QString FakeFileChooser::SaveFileName(QWidget*, const QString& filter, const QString& defaultName)
{
    filtersSeen << filter;
    defaultNamesSeen << defaultName;
    if (saveAnswers.empty()) return {};
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

// Both an empty queue and a queued empty string count as a cancel. The title is noted in either
// case, so a test can check that the dialog was asked for.
std::pair<bool, QString> FakeFileChooser::FolderName(QWidget*, const QString& title)
{
    folderTitlesSeen << title;
    if (folderAnswers.empty()) return {false, QString()};
    QString answer = folderAnswers.front();
    folderAnswers.pop_front();
    if (answer.isEmpty()) return {false, QString()};
    return {true, answer};
}

cv::Mat View(const qCImage& image)
{
    const IplImage* p = image.Image;
    if (p == nullptr) return {};
    // Wraps the image's own pixels without copying. The result is valid only as long as the image
    // keeps its buffer, and widthStep is passed because rows may be padded.
    return cv::Mat(p->height, p->width, CV_8UC(p->nChannels), p->imageData, static_cast<size_t>(p->widthStep));
}

cv::Mat Bgr(const QImage& image)
{
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    return cv::Mat(bgr.height(), bgr.width(), CV_8UC3, const_cast<uchar*>(bgr.constBits()),
                   static_cast<size_t>(bgr.bytesPerLine()))
        .clone();
}

int CountColour(const QImage& image, const QColor& colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

// Three separate black squares of 100, 400 and 900 pixels, so a blob can be recognised by its area
// alone.
cv::Mat P1()
{
    cv::Mat m(100, 200, CV_8UC1, cv::Scalar(255));
    m(cv::Rect(10, 10, 10, 10)).setTo(0);
    m(cv::Rect(50, 30, 20, 20)).setTo(0);
    m(cv::Rect(120, 40, 30, 30)).setTo(0);
    return m;
}

cv::Mat TemplateT()
{
    cv::Mat t(21, 21, CV_8UC1);
    // The fixed seed gives the same pattern on each call. P2 relies on this to embed the template
    // that a test gets from its own call.
    cv::RNG rng(777);
    rng.fill(t, cv::RNG::UNIFORM, 0, 256);
    return t;
}

cv::Mat P2()
{
    cv::Mat m(120, 160, CV_8UC1);
    cv::RNG rng(12345);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat t = TemplateT();
    // Three exact copies at known top-left corners, none overlapping another, in noise from a
    // different seed.
    for (const cv::Point at : {cv::Point(30, 20), cv::Point(90, 50), cv::Point(120, 90)})
        t.copyTo(m(cv::Rect(at, t.size())));
    return m;
}

cv::Mat P3()
{
    cv::Mat m(100, 100, CV_8UC1, cv::Scalar(255));
    const std::vector<cv::Point> quad = {{10, 10}, {90, 12}, {92, 93}, {8, 95}};
    cv::fillConvexPoly(m, quad, cv::Scalar(0));
    return m;
}

cv::Mat P4() { return cv::Mat(200, 1, CV_8UC1, cv::Scalar(90)); }

cv::Mat P6() { return cv::Mat(48, 64, CV_8UC1, cv::Scalar(255)); }

cv::Mat P7()
{
    cv::Mat m(100, 100, CV_8UC1, cv::Scalar(255));
    // Covers rows and columns 40 to 60, and the odd side puts the centre exactly on pixel (50,
    // 50).
    m(cv::Rect(40, 40, 21, 21)).setTo(0);
    return m;
}

std::vector<MemoLine> Lines(const QTextEdit* memo)
{
    std::vector<MemoLine> lines;
    // An empty document still has one block. Without this check an empty memo would be reported as
    // one blank line.
    if (memo->document()->isEmpty()) return lines;
    for (QTextBlock block = memo->document()->begin(); block.isValid(); block = block.next()) {
        bool red = false;
        // One red fragment is enough to mark the whole line as red.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color() == QColor(255, 0, 0)) red = true;
        lines.push_back({block.text().toStdString(), red});
    }
    return lines;
}

QString CaptionOf(const QWidget* w)
{
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentIndex() >= 0 ? c->currentText() : c->placeholderText();
    return QStringLiteral("<no caption>");
}

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

std::vector<std::string> Column(const QTableWidget* grid, int column)
{
    std::vector<std::string> texts;
    for (int r = 0; r < grid->rowCount(); ++r) {
        const QTableWidgetItem* item = grid->item(r, column);
        texts.push_back(item != nullptr ? item->text().toStdString() : std::string());
    }
    return texts;
}

void ClickCell(QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    ASSERT_NE(item, nullptr);
    // The cell may lie outside the visible part. Scrolling has to come first, because
    // visualItemRect is in viewport coordinates and changes with it.
    grid->scrollToItem(item);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualItemRect(item).center());
}

void ClickHeader(QTableWidget* grid, int column)
{
    QHeaderView* header = grid->horizontalHeader();
    // The viewport position allows for horizontal scrolling, and the middle of the section keeps
    // clear of the resize handles at its edges.
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

bool SameMat(const cv::Mat& a, const cv::Mat& b)
{
    // absdiff throws on pictures of different size or type, so these are settled first. Two empty
    // pictures of one type count as equal.
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    // countNonZero accepts one channel only, so the channels are laid side by side before
    // counting.
    return cv::countNonZero(diff.reshape(1)) == 0;
}

void ProgramTest::SetUp()
{
    ASSERT_TRUE(files_.isValid());
    // Installed ahead of the program, so messages raised while it starts are recorded too.
    recorder_ = std::make_unique<MessageRecorder>();
    app_ = std::make_unique<UtilityApp>();
    auto chooser = std::make_unique<FakeFileChooser>();
    // The program takes ownership in the next step. This raw pointer stays usable for queuing
    // answers until TearDown destroys the program.
    chooser_ = chooser.get();
    app_->SetFileChooser(std::move(chooser));
    app_->Start();
}

void ProgramTest::TearDown()
{
    // The program goes first, so that a message during its shutdown still reaches the recorder.
    app_.reset();
    recorder_.reset();
}

TImageForm* ProgramTest::Form(int slot) { return app_->MainForm->ImageForms[slot]; }

TImageForm* ProgramTest::NewWindow(const QString& path)
{
    app_->MainForm->ToolButton_AddImageFormClick();
    // NextSlot is read after the click, when it names the slot of the window just added.
    TImageForm* form = Form(app_->MainForm->NextSlot);
    Open(form, path);
    return form;
}

void ProgramTest::PickSlot(ImageChooser* chooser, int slot)
{
    QComboBox* box = chooser->Box();
    const int index = box->findData(slot);
    // findData returns -1 for a slot that is not listed. Passing that on would silently clear the
    // choice.
    ASSERT_GE(index, 0) << chooser->objectName().toStdString() << " does not list slot " << slot;
    PickIndex(chooser, index);
}

void ProgramTest::PickIndex(ImageChooser* chooser, int index)
{
    chooser->Box()->setCurrentIndex(index);
    // Qt emits activated for a user's choice but not for setCurrentIndex, so it is emitted by hand
    // to make the program react.
    emit chooser->Box()->activated(index);
}

void ProgramTest::Open(TImageForm* form, const QString& path)
{
    chooser_->openAnswers.push_back(path);
    form->ToolButton2Click();
}

QString ProgramTest::TempPath(const std::string& name) const
{
    return files_.filePath(QString::fromStdString(name));
}

QString ProgramTest::Write(const std::string& name, const cv::Mat& picture)
{
    const QString path = TempPath(name);
    EXPECT_TRUE(cv::imwrite(path.toStdString(), picture)) << name;
    return path;
}

cv::Mat ProgramTest::Colour640()
{
    cv::Mat m(480, 640, CV_8UC3);
    cv::RNG rng(0x5eed);
    // The upper bound is exclusive, so values run from 1 to 255.
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);  // no black pixel
    // at() takes the row first: this is the pixel at x = 12, y = 34, in the order blue 10, green
    // 20, red 31.
    m.at<cv::Vec3b>(34, 12) = cv::Vec3b(10, 20, 31);
    return m;
}

cv::Mat ProgramTest::Grey640()
{
    cv::Mat m(480, 640, CV_8UC1);
    cv::RNG rng(0xfeed);
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);
    m.at<unsigned char>(34, 12) = 200;
    return m;
}

static QWidget* CanvasOf(TImageForm* form) { return form->Canvas; }

void ProgramTest::Press(TImageForm* form, QPoint at, Qt::MouseButton button)
{
    QTest::mousePress(CanvasOf(form), button, Qt::NoModifier, at);
}

void ProgramTest::MoveHeld(TImageForm* form, QPoint at) { QTest::mouseMove(CanvasOf(form), at); }

void ProgramTest::Release(TImageForm* form, QPoint at, Qt::MouseButton button)
{
    QTest::mouseRelease(CanvasOf(form), button, Qt::NoModifier, at);
}

void ProgramTest::Drag(TImageForm* form, QPoint from, QPoint to)
{
    Press(form, from);
    MoveHeld(form, to);
    Release(form, to);
}

void ProgramTest::Click(TImageForm* form, QPoint at)
{
    Press(form, at);
    Release(form, at);
}

void ProgramTest::Hover(TImageForm* form, QPoint at)
{
    // A move without a button, delivered as the window system would.
    QWidget* canvas = CanvasOf(form);
    // Both button arguments are NoButton, which is what tells a hover from a drag in the handler.
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
}

}  // namespace uitest
