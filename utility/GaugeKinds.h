#pragma once
// The four gauge kinds as the gauge windows and the gauge layer number them:
// kind 0 point, 1 line, 2 circle, 3 rectangle (also the settings page), each
// with its block of five slots in an image window, its shape-type code, its
// class name and the letter that names it in the gauge tree ("qPointGauge2":
// the second character).

#include <QChar>
#include <QString>

class qCImage;
class qShape;

struct GaugeKindInfo {
    int kind;
    int slotBase;           // first of the kind's five slots
    int code;               // INS_SHAPE_TYPES of the gauge
    const char* className;  // also the tree text without the index
    char letter;
};

inline constexpr int kGaugeKinds = 4;
inline constexpr int kGaugesPerKind = 5;

// In kind order: point, line, circle, rectangle.
inline constexpr GaugeKindInfo kGaugeKindInfo[kGaugeKinds] = {
    {0, 10, 512, "qPointGauge", 'P'},
    {1, 5, 1024, "qLineGauge", 'L'},
    {2, 15, 2048, "qCircleGauge", 'C'},
    {3, 0, 4096, "qRectangleGauge", 'R'},
};

// The kind of a shape-type code, a tree letter; -1 for none.
int GaugeKindOfCode(int code);
int GaugeKindOfLetter(QChar letter);

// Slot of `index` (0..4) of `kind`; -1 when either is out of range.
int GaugeSlot(int kind, int index);
// Index of the kind's live count in an image window (the slot block).
inline int GaugeCountIndex(int kind) { return kGaugeKindInfo[kind].slotBase / kGaugesPerKind; }

// The tree text of a gauge: class name followed by the index digit.
QString GaugeNodeText(int kind, int index);

// Measures `gauge` of `kind` on `picture`; false when the gauge is not of
// that kind.
bool MeasureGauge(int kind, qShape* gauge, qCImage* picture);
