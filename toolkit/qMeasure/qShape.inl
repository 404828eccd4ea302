// qShape's accessors: inline in libTesselKit (included by qShape.h),
// exported functions in libTesselLib (included by qShape.cpp).

TESSEL_INLINE qShape* qShape::GetMother() const { return m_mother; }
TESSEL_INLINE int qShape::IsWorld() const { return GetType() == INS_WORLD_SHAPE ? 1 : 0; }

TESSEL_INLINE int qShape::GetVisible() const { return TestFlag(FLAG_VISIBLE); }
TESSEL_INLINE int qShape::GetSelected() const { return TestFlag(FLAG_SELECTED); }
TESSEL_INLINE int qShape::GetSelectable() const { return TestFlag(FLAG_SELECTABLE); }
TESSEL_INLINE int qShape::GetDragable() const { return TestFlag(FLAG_DRAGABLE); }
TESSEL_INLINE int qShape::GetRotatable() const { return TestFlag(FLAG_ROTATABLE); }
TESSEL_INLINE int qShape::GetResizable() const { return TestFlag(FLAG_RESIZABLE); }
TESSEL_INLINE int qShape::GetAutoArrange() const { return TestFlag(FLAG_AUTO_ARRANGE); }
TESSEL_INLINE int qShape::GetLabeled() const { return TestFlag(FLAG_LABELED); }
TESSEL_INLINE int qShape::GetActive() const { return TestFlag(FLAG_ACTIVE); }
TESSEL_INLINE int qShape::GetFound() const { return TestFlag(FLAG_FOUND); }
TESSEL_INLINE int qShape::GetInspected() const { return TestFlag(FLAG_INSPECTED); }
TESSEL_INLINE int qShape::GetPassed() const { return TestFlag(FLAG_PASSED); }
TESSEL_INLINE int qShape::GetQuickDraw() const { return TestFlag(FLAG_QUICK_DRAW); }
TESSEL_INLINE int qShape::GetOptionalDraw() const { return TestFlag(FLAG_OPTIONAL_DRAW); }
TESSEL_INLINE int qShape::GetActualShape() const { return TestFlag(FLAG_ACTUAL_SHAPE); }
TESSEL_INLINE int qShape::GetUserFlag() const { return TestFlag(FLAG_USER); }
