/*
 * Keeps the geometry of a rectangle edited through eight handles. Points 0 and 4 are opposite
 * corners and define it; DeriveHandles computes the other six from them and has to run again after
 * a corner moves. DragHandleTo leaves RoiWidth and RoiHeight signed, so a corner may cross its
 * opposite, while Settle makes them absolute.
 */
#include "RoiEditor.h"

#include <algorithm>
#include <cstdlib>

int RoiEditor::Limit(int value, int side)
{
    if (value < 1) return 0;
    // The result is an edge position, so side itself is allowed: for 640, both 640 and 700 give
    // 640.
    if (value >= side) return side;
    return value;
}

void RoiEditor::DeriveHandles()
{
    // Corners 2 and 6 come first because the midpoints use them: (10,20) and (110,80) give corner
    // 2 at (110,20) and handle 1 at (60,20).
    RoiPoints[2] = {RoiPoints[4].x, RoiPoints[0].y};
    RoiPoints[6] = {RoiPoints[0].x, RoiPoints[4].y};
    auto mid = [](const RoiPoint& a, const RoiPoint& b) { return RoiPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    RoiPoints[1] = mid(RoiPoints[0], RoiPoints[2]);
    RoiPoints[3] = mid(RoiPoints[2], RoiPoints[4]);
    RoiPoints[5] = mid(RoiPoints[4], RoiPoints[6]);
    RoiPoints[7] = mid(RoiPoints[6], RoiPoints[0]);
}

void RoiEditor::Settle()
{
    RoiState = 2;
    RoiWidth = std::abs(X2() - X1());
    RoiHeight = std::abs(Y2() - Y1());
}

int RoiEditor::HandleNear(int x, int y, int tolerance) const
{
    // Where handles overlap in a small rectangle, the lowest index wins.
    for (int i = 0; i < 8; ++i)
        if (std::abs(x - RoiPoints[i].x) <= tolerance && std::abs(y - RoiPoints[i].y) <= tolerance) return i;
    return -1;
}

bool RoiEditor::PressInside(int offsetX, int offsetY) const
{
    // A positive product means the offset points the same way as the signed size; long long
    // prevents overflow.
    return static_cast<long long>(offsetX) * RoiWidth > 0 && static_cast<long long>(offsetY) * RoiHeight > 0 &&
           std::abs(offsetX) <= std::abs(RoiWidth) && std::abs(offsetY) <= std::abs(RoiHeight);
}

bool RoiEditor::HoverInside(int x, int y) const
{
    const int dx = x - X1();
    const int dy = y - Y1();
    return static_cast<long long>(dx) * RoiWidth > 0 && static_cast<long long>(dy) * RoiHeight > 0 &&
           std::abs(RoiWidth) >= std::abs(dx) && std::abs(RoiHeight) >= std::abs(dy);
}

void RoiEditor::KeepInside(int width, int height)
{
    int& x1 = RoiPoints[0].x;
    int& y1 = RoiPoints[0].y;
    int& x2 = RoiPoints[4].x;
    int& y2 = RoiPoints[4].y;
    if (std::min(x1, x2) <= 0) {
        x1 = 0;
        x2 = std::abs(RoiWidth);
    } else if (std::max(x1, x2) > width) {
        // The box shifts without resizing: 100 wide at 580 in a width of 640 moves to 540.
        x1 = width - std::abs(RoiWidth);
        x2 = width;
    }
    if (std::min(y1, y2) <= 0) {
        y1 = 0;
        y2 = std::abs(RoiHeight);
    } else if (std::max(y1, y2) > height) {
        y1 = height - std::abs(RoiHeight);
        y2 = height;
    }
}

void RoiEditor::DragHandleTo(int x, int y)
{
    if (DragHandle < 0 || DragHandle > 7) return;
    RoiPoints[DragHandle] = {x, y};
    int& x1 = RoiPoints[0].x;
    int& y1 = RoiPoints[0].y;
    int& x2 = RoiPoints[4].x;
    int& y2 = RoiPoints[4].y;
    switch (DragHandle) {
    case 1: y1 = y; break;
    case 2: x2 = x; y1 = y; break;
    case 3: x2 = x; break;
    case 5: y2 = y; break;
    case 6: x1 = x; y2 = y; break;
    case 7: x1 = x; break;
    default: break;  // 0 and 4 are the corners themselves
    }
    RoiWidth = x2 - x1;
    RoiHeight = y2 - y1;
}
