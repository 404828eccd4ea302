/*
 * Looks gauge kinds up in kGaugeKindInfo by code or letter, turns a kind and an index into a slot
 * or a node text, and measures a gauge through its concrete class.
 */
#include "GaugeKinds.h"

#include "qCircleGauge.h"
#include "qLineGauge.h"
#include "qPointGauge.h"
#include "qRectangleGauge.h"

int GaugeKindOfCode(int code)
{
    for (const GaugeKindInfo& info : kGaugeKindInfo)
        if (info.code == code) return info.kind;
    return -1;
}

int GaugeKindOfLetter(QChar letter)
{
    for (const GaugeKindInfo& info : kGaugeKindInfo)
        if (letter == QLatin1Char(info.letter)) return info.kind;
    return -1;
}

int GaugeSlot(int kind, int index)
{
    // Both ranges are tested before the table is indexed; circle 3, for example, gives 15 + 3 =
    // 18.
    if (kind < 0 || kind >= kGaugeKinds || index < 0 || index >= kGaugesPerKind) return -1;
    return kGaugeKindInfo[kind].slotBase + index;
}

QString GaugeNodeText(int kind, int index)
{
    // An unknown kind gives an empty text, so the table is not read outside its four rows.
    if (kind < 0 || kind >= kGaugeKinds) return QString();
    return QString::fromLatin1(kGaugeKindInfo[kind].className) + QString::number(index);
}

namespace {

// Measures `gauge` when it is a `Gauge`; false otherwise.
template <class Gauge>
bool MeasureAs(qShape* gauge, qCImage* picture)
{
    // The cast checks the object itself, so a kind that does not match the gauge measures nothing.
    auto* g = dynamic_cast<Gauge*>(gauge);
    if (g == nullptr) return false;
    g->Measure(picture);
    return true;
}

}  // namespace

bool MeasureGauge(int kind, qShape* gauge, qCImage* picture)
{
    switch (kind) {
    case 0: return MeasureAs<qPointGauge>(gauge, picture);
    case 1: return MeasureAs<qLineGauge>(gauge, picture);
    case 2: return MeasureAs<qCircleGauge>(gauge, picture);
    case 3: return MeasureAs<qRectangleGauge>(gauge, picture);
    default: return false;
    }
}
