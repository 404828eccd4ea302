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
    if (kind < 0 || kind >= kGaugeKinds || index < 0 || index >= kGaugesPerKind) return -1;
    return kGaugeKindInfo[kind].slotBase + index;
}

QString GaugeNodeText(int kind, int index)
{
    if (kind < 0 || kind >= kGaugeKinds) return QString();
    return QString::fromLatin1(kGaugeKindInfo[kind].className) + QString::number(index);
}

bool MeasureGauge(int kind, qShape* gauge, qCImage* picture)
{
    switch (kind) {
    case 0:
        if (auto* g = dynamic_cast<qPointGauge*>(gauge)) {
            g->Measure(picture);
            return true;
        }
        return false;
    case 1:
        if (auto* g = dynamic_cast<qLineGauge*>(gauge)) {
            g->Measure(picture);
            return true;
        }
        return false;
    case 2:
        if (auto* g = dynamic_cast<qCircleGauge*>(gauge)) {
            g->Measure(picture);
            return true;
        }
        return false;
    case 3:
        if (auto* g = dynamic_cast<qRectangleGauge*>(gauge)) {
            g->Measure(picture);
            return true;
        }
        return false;
    default: return false;
    }
}
