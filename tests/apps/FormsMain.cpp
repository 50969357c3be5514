// The forms need an application object for their whole run.
#include <gtest/gtest.h>

#include "ArcApplication.h"

using namespace arckit;
using namespace arckit::apps;

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TArcApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
