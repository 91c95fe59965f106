/*
 * Checks the fixture itself: the snapshot loads with its four failures, names resolved from their
 * keys, and parameter rows limited to the current failure.
 */
#include "fixture.h"

#include <platform/db/dataset.h>

namespace {

using Fixture = RegisterFixture;

TEST_F(Fixture, LoadsTheRegisterWithNamesAndParameterRows)
{
    EXPECT_EQ(visibleFailures(), (std::vector<int> {1, 2, 3, 4}));
    ASSERT_TRUE(gotoFailure(2));
    EXPECT_EQ(m_dm->cliFaultek.fieldByName("Naimen").asString(), "Насос 'Б'");
    EXPECT_EQ(m_dm->cliFaultek.fieldByName("Reactor").asString(), "РБМК-2");
    EXPECT_EQ(visibleParamRows(), (std::vector<int> {3, 4}));
}

} // namespace
