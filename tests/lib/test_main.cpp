#include <gtest/gtest.h>

#include "log/LogXML.h"

// The DDS export the library is compared with logs through this; nothing is written.
LogXML app_log{LogXML::Deferred{}};

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
