// The index check of qVectorTemplate in a build that defines NDEBUG, as
// release builds do: it must still stop the program.
#ifndef NDEBUG
#define NDEBUG
#endif

#include <cassert>

#include "qCVectorTemplate.h"
#include "qGeometry.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

qVectorTemplate<qPoint> ThreePoints()
{
    qVectorTemplate<qPoint> v;
    for (int i = 0; i < 3; ++i)
        v.AddElement(qPoint(static_cast<float>(i), 0));
    return v;
}

TEST(VectorIndexCheckDeathTest, AssertIsCompiledOutInThisFile)
{
    // Proves the build flavour: with NDEBUG in effect a plain assert does not
    // even evaluate its argument, so it cannot be what stops the program below.
    int evaluated = 0;
    assert(++evaluated > 0);
    EXPECT_EQ(evaluated, 0);
}

TEST(VectorIndexCheckDeathTest, IndexAtTheCountAborts)
{
    qVectorTemplate<qPoint> v = ThreePoints();
    EXPECT_EXIT((void)v[3], ::testing::KilledBySignal(SIGABRT),
                "\\(unsigned\\)index < \\(unsigned\\)m_un32NumElements.*qCVectorTemplate");
    const qVectorTemplate<qPoint>& constView = v;
    EXPECT_EXIT((void)constView[0xFFFFFFFFu], ::testing::KilledBySignal(SIGABRT),
                "\\(unsigned\\)index < \\(unsigned\\)m_un32NumElements.*qCVectorTemplate");
    EXPECT_EXIT(v.SetElement(3, qPoint(1, 1)), ::testing::KilledBySignal(SIGABRT),
                "index < m_un32NumElements.*qCVectorTemplate");
    // An emptied list checks against its count, not its capacity.
    v.RemoveAll();
    EXPECT_EXIT((void)v[0], ::testing::KilledBySignal(SIGABRT), "qCVectorTemplate");
}

TEST(VectorIndexCheckDeathTest, IndicesBelowTheCountPass)
{
    qVectorTemplate<qPoint> v = ThreePoints();
    v.SetElement(2, qPoint(9, 9));
    EXPECT_EQ(v[2].x, 9.0f);
    EXPECT_EQ(v[0].x, 0.0f);
}

}  // namespace
