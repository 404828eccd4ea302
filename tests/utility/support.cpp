#include "support.h"

#include "Image_form.h"
#include "Main.h"
#include "qCImage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <opencv2/imgcodecs.hpp>

namespace uitest {

MessageRecorder::MessageRecorder()
{
    previous_ = vy::SetMessageHandler([this](const std::string& caption, const std::string& text,
                                             vy::MessageIcon icon) { messages_.push_back({caption, text, icon}); });
}

MessageRecorder::~MessageRecorder() { vy::SetMessageHandler(previous_); }

QString FakeFileChooser::OpenFileName(QWidget*, const QString& filter)
{
    filtersSeen << filter;
    if (openAnswers.empty()) return {};
    QString answer = openAnswers.front();
    openAnswers.pop_front();
    return answer;
}

QString FakeFileChooser::SaveFileName(QWidget*, const QString& filter)
{
    filtersSeen << filter;
    if (saveAnswers.empty()) return {};
    QString answer = saveAnswers.front();
    saveAnswers.pop_front();
    return answer;
}

cv::Mat View(const qCImage& image)
{
    const IplImage* p = image.Image;
    if (p == nullptr) return {};
    return cv::Mat(p->height, p->width, CV_8UC(p->nChannels), p->imageData, static_cast<size_t>(p->widthStep));
}

bool SameMat(const cv::Mat& a, const cv::Mat& b)
{
    if (a.size() != b.size() || a.type() != b.type()) return false;
    if (a.empty()) return true;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::countNonZero(diff.reshape(1)) == 0;
}

void ProgramTest::SetUp()
{
    ASSERT_TRUE(files_.isValid());
    recorder_ = std::make_unique<MessageRecorder>();
    app_ = std::make_unique<UtilityApp>();
    auto chooser = std::make_unique<FakeFileChooser>();
    chooser_ = chooser.get();
    app_->SetFileChooser(std::move(chooser));
    app_->Start();
}

void ProgramTest::TearDown()
{
    app_.reset();
    recorder_.reset();
}

TImageForm* ProgramTest::Form(int slot) { return app_->MainForm->ImageForms[slot]; }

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
    rng.fill(m, cv::RNG::UNIFORM, 1, 256);  // no black pixel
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

void ProgramTest::Hover(TImageForm* form, QPoint at)
{
    // A move without a button, delivered as the window system would.
    QWidget* canvas = CanvasOf(form);
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
}

}  // namespace uitest
