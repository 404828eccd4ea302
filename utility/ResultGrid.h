#pragma once
// A result grid of a tool window: a QTableWidget whose horizontal header
// names the columns, with rows of 24 pixels, a sky-blue header, whole-row
// selection, no editing and no sorting of its own. The tool window fills it
// and may paint chosen cells itself (DrawCell); the header's sections can be
// pressed and clicked.

#include <QStringList>
#include <QTableWidget>

#include <functional>
#include <optional>

class QPainter;

class ResultGrid : public QTableWidget {
    Q_OBJECT
public:
    // Paints the cell at (row, column) into `rect` and returns true, or
    // returns false to let the grid paint it.
    using CellPainter = std::function<bool(QPainter& painter, const QRect& rect, int row, int column)>;

    // `columnWidth` 0 leaves the widths to the header.
    ResultGrid(const QString& name, const QStringList& headers, int columnWidth, QWidget* parent = nullptr);

    // The colour of the header, RGB(166, 202, 240).
    static QColor HeaderColour();

    CellPainter DrawCell;

    // Text of a cell; empty when the cell holds nothing.
    QString Text(int row, int column) const;

    // Sets the row count and gives every cell the text `texts(row, column)`,
    // reusing the cells that exist, while the grid does not repaint.
    void Fill(int rows, const std::function<QString(int row, int column)>& texts);

    // Selects `row` and scrolls to it; no cell-click handler runs.
    void SelectRowQuietly(int row);

    // Makes every column at least `minimum` wide and wide enough for its
    // header text; returns the sum of the widths.
    int FitColumnsToHeaders(int minimum);

    // Connects, for the lifetime of `context`, a cell click and the press and
    // release of the header of a feature column (every column but the first).
    void ConnectHandlers(QObject* context, std::function<void(int row, int column)> cellClicked,
                         std::function<void(int column)> headerPressed,
                         std::function<void(int column)> headerReleased);
};

// Writes the text of a highlighted result row: the cell yellow, its text
// black at the cell's left and top.
void PaintHighlightedCell(QPainter& painter, const QRect& rect, const QString& text);

// A pixel coordinate read from a list cell: the number truncated, or
// nothing when it is not a finite number within the int range.
std::optional<int> CellPixel(const QString& text);
