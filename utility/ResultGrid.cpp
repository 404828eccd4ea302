/*
 * Builds a read-only result table whose cells pass through a delegate before Qt paints them. The
 * constructor sets the look and installs the delegate, which asks the DrawCell callback first and
 * falls back to the standard painting. Fill creates the rows and their texts, so it has to run
 * before SelectRowQuietly can reach a row. Clicks on cells and header sections leave through the
 * callbacks given to ConnectHandlers; the grid does not reorder its rows itself.
 */
#include "ResultGrid.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr int kRowHeight = 24;

// Hands every cell to the grid's DrawCell first.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(ResultGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (grid_->DrawCell) {
            // The save and restore pair keeps a pen or font set by the callback from leaking into
            // the standard painting below or into the next cell.
            painter->save();
            const bool done = grid_->DrawCell(*painter, option.rect, index.row(), index.column());
            painter->restore();
            if (done) return;
        }
        QStyledItemDelegate::paint(painter, option, index);
    }

private:
    ResultGrid* grid_;
};

}  // namespace

ResultGrid::ResultGrid(const QString& name, const QStringList& headers, int columnWidth, QWidget* parent)
    : QTableWidget(0, static_cast<int>(headers.size()), parent)
{
    setObjectName(name);
    setHorizontalHeaderLabels(headers);
    setSortingEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    // A view does not take ownership of its delegate; the grid, passed as parent, deletes it.
    setItemDelegate(new CellDelegate(this));

    QHeaderView* rows = verticalHeader();
    rows->hide();
    // The style's own minimum section size may exceed the row height, so it is lowered before the
    // height is set.
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(kRowHeight);
    rows->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* columns = horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setHighlightSections(false);
    columns->setFixedHeight(kRowHeight);
    columns->setMinimumSectionSize(1);
    if (columnWidth > 0) {
        columns->setDefaultSectionSize(columnWidth);
        // Fixed stops only dragging by the user; setColumnWidth still works, here and in
        // FitColumnsToHeaders.
        columns->setSectionResizeMode(QHeaderView::Fixed);
        for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, columnWidth);
    }
    // A pressed section takes the colour of an active title bar.
    columns->setStyleSheet(QStringLiteral(
        "QHeaderView::section { background-color: rgb(166, 202, 240); color: black;"
        " border: 0px; border-right: 1px solid gray; border-bottom: 1px solid gray; padding-left: 2px; }"
        "QHeaderView::section:pressed { background-color: rgb(153, 180, 209); color: black; }"));

    QPalette text = palette();
    text.setColor(QPalette::Text, Qt::black);
    setPalette(text);
}

QColor ResultGrid::HeaderColour() { return QColor(166, 202, 240); }

QString ResultGrid::Text(int row, int column) const
{
    const QTableWidgetItem* cell = item(row, column);
    return cell != nullptr ? cell->text() : QString();
}

void ResultGrid::Fill(int rows, const std::function<QString(int row, int column)>& texts)
{
    setUpdatesEnabled(false);
    // This stays outside the signal blocker below, because the view must hear of inserted and
    // removed rows. A negative count empties the grid.
    setRowCount(rows > 0 ? rows : 0);
    const int columns = columnCount();
    {
        // The rows are in place; the cells change without telling the view
        // one by one, and the view repaints them once below.
        const QSignalBlocker quiet(model());
        // Cells that are there already take their new text: a refill of a
        // list of the same length (after a sort) makes no new items.
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < columns; ++c) {
                QString text = texts(r, c);
                // Growing from 5 to 8 rows reuses the items of the first 5 and creates them only
                // for the last 3.
                if (QTableWidgetItem* cell = item(r, c)) {
                    if (cell->text() != text) cell->setText(text);
                } else {
                    setItem(r, c, new QTableWidgetItem(std::move(text)));
                }
            }
        }
    }
    setUpdatesEnabled(true);
    viewport()->update();
}

void ResultGrid::SelectRowQuietly(int row)
{
    // A row out of range, such as -1, leaves the present selection as it is.
    if (row < 0 || row >= rowCount()) return;
    // Only the operator's clicks are handled (cellClicked), so selecting
    // here never runs a handler.
    selectRow(row);
    if (QTableWidgetItem* cell = item(row, 0)) scrollToItem(cell);
}

int ResultGrid::FitColumnsToHeaders(int minimum)
{
    const QFontMetrics metrics(horizontalHeader()->font());
    int total = 0;
    for (int c = 0; c < columnCount(); ++c) {
        const QString header = model()->headerData(c, Qt::Horizontal).toString();
        // The 16 extra pixels leave room around the text: with a minimum of 60, a 50-pixel header
        // gives 66 and a 30-pixel one gives 60.
        const int width = std::max(minimum, metrics.horizontalAdvance(header) + 16);
        setColumnWidth(c, width);
        total += width;
    }
    return total;
}

void PaintHighlightedCell(QPainter& painter, const QRect& rect, const QString& text)
{
    painter.fillRect(rect, QColor(255, 255, 0));
    painter.setPen(Qt::black);
    painter.drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
}

void ResultGrid::ConnectHandlers(QObject* context, std::function<void(int row, int column)> cellClicked,
                                 std::function<void(int column)> headerPressed,
                                 std::function<void(int column)> headerReleased)
{
    connect(this, &QTableWidget::cellClicked, context, std::move(cellClicked));
    // Column 0 is filtered out here, so neither header callback has to expect it.
    connect(horizontalHeader(), &QHeaderView::sectionPressed, context, [pressed = std::move(headerPressed)](int column) {
        if (column >= 1) pressed(column);
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, context, [released = std::move(headerReleased)](int column) {
        if (column >= 1) released(column);
    });
}

std::optional<int> CellPixel(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // Casting a double outside the int range is undefined, so the range is tested first, on the
    // truncated value: "12.9" gives 12 and "-3.7" gives -3.
    if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(whole);
}
