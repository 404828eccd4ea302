#pragma once
// The region-of-interest editor's state and geometry, kept apart from the
// window so that the rules can be checked one by one.
//
// RoiPoints are the handles clockwise from the first corner (x1, y1):
// 0 (x1, y1), 1 the middle of edge y1, 2 (x2, y1), 3 the middle of edge x2,
// 4 (x2, y2), 5 the middle of edge y2, 6 (x1, y2), 7 the middle of edge x1;
// the ninth point is unused. Points 0 and 4 define the rectangle.

struct RoiPoint {
    int x = 0;
    int y = 0;
};

struct RoiEditor {
    // 0 no rectangle, 1 drawing, 2 settled and shown, 3 dragging a handle,
    // 4 moving the whole rectangle.
    int RoiState = 0;
    // Second corner minus first while dragging, absolute once settled.
    int RoiWidth = 0;
    int RoiHeight = 0;
    int HandleSize = 3;     // half side of a handle square
    int DragHandle = -1;    // 0..7, -1 while moving the whole rectangle
    int HoverHandle = -1;   // 0..7, 8 inside the rectangle, -1 none
    int GrabOffsetX = 0;
    int GrabOffsetY = 0;
    RoiPoint RoiPoints[9];

    int X1() const { return RoiPoints[0].x; }
    int Y1() const { return RoiPoints[0].y; }
    int X2() const { return RoiPoints[4].x; }
    int Y2() const { return RoiPoints[4].y; }

    // A coordinate limited to a picture side: below 1 gives 0, at or beyond
    // the side gives the side.
    static int Limit(int value, int side);

    // Points 2 and 6 from the corners, and 1, 3, 5, 7 as the truncated
    // midpoints of 0-2, 2-4, 4-6 and 6-0.
    void DeriveHandles();
    // State 2 with the absolute size.
    void Settle();
    // The first handle 0..7 within `tolerance` of (x, y) on both axes, or -1.
    int HandleNear(int x, int y, int tolerance) const;
    // Whether (x, y) lies inside the rectangle for the press rule (strictly
    // on the side of the size's sign, at most the size away).
    bool PressInside(int offsetX, int offsetY) const;
    // The same test for the hover rule (which allows the far edge).
    bool HoverInside(int x, int y) const;
    // Moves the rectangle as a block back inside 0..width x 0..height.
    void KeepInside(int width, int height);
    // Moves the dragged handle to (x, y) and lets the corners follow.
    void DragHandleTo(int x, int y);
};
