// A place's nearest point on the AROME grid and its value there.
#include "relay/core/arome_run.h"
#include "relay/core/grid_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(GridPoint, ThePlaceTakesTheNearestPointInTheOrderTheValuesAreStored)
{
    const relay::Grib2Grid& grid = relay::aromeGrid();
    struct Case {
        const char* what;
        double latitude, longitude;
        size_t row, column; // from the north-west corner
    };
    const Case cases[] = {
        {"Paris, Hôtel de Ville", 48.8566, 2.3522, 262, 574},
        {"the north-west corner", 55.4, -12.0, 0, 0},
        {"the south-east corner", 37.5, 16.0, 716, 1120},
        {"just past half a step east of a point", 45.0, 5.0 + 0.0126, 416, 681},
        {"just short of half a step", 45.0, 5.0 + 0.0124, 416, 680},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(relay::insideGrid(grid, c.latitude, c.longitude)) << c.what;
        EXPECT_EQ(relay::nearestGridIndex(grid, c.latitude, c.longitude), c.row * 1121 + c.column) << c.what;
    }
}

TEST(GridPoint, PlacesBeyondTheGridHaveNoPoint)
{
    const relay::Grib2Grid& grid = relay::aromeGrid();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double outside[][2] = {{14.6, -61.0},  // Fort-de-France
                                 {-21.1, 55.5},  // Saint-Denis de La Réunion
                                 {55.41, 0.0},   {37.49, 0.0}, {45.0, -12.01}, {45.0, 16.01}, {nan, 0.0}};
    for (const auto& p : outside) {
        EXPECT_FALSE(relay::insideGrid(grid, p[0], p[1])) << p[0] << " " << p[1];
        EXPECT_FALSE(relay::nearestGridIndex(grid, p[0], p[1])) << p[0] << " " << p[1];
    }
}

TEST(GridPoint, AGridStoredFromTheSouthCountsRowsFromTheSouth)
{
    relay::Grib2Grid grid = relay::aromeGrid();
    std::swap(grid.firstLatitude, grid.lastLatitude);
    grid.scanningMode = 0x40;
    EXPECT_EQ(relay::nearestGridIndex(grid, 48.8566, 2.3522), (716 - 262) * 1121 + 574);
    grid.scanningMode = 0x20; // columns first: not read
    EXPECT_FALSE(relay::nearestGridIndex(grid, 48.8566, 2.3522));
}

TEST(GridPoint, AMissingValueIsNoValue)
{
    const std::vector<double> values = {1.5, 9999, std::nan(""), -3};
    EXPECT_EQ(relay::gridValue(values, 0, 9999), 1.5);
    EXPECT_EQ(relay::gridValue(values, 3, 9999), -3);
    EXPECT_FALSE(relay::gridValue(values, 1, 9999));
    EXPECT_FALSE(relay::gridValue(values, 2, 9999));
    EXPECT_FALSE(relay::gridValue(values, 4, 9999));
}

} // namespace
