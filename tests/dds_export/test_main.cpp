#include <gtest/gtest.h>

#include "log/LogXML.h"

// Entries reach the tests through the log's sink; no file is written.
LogXML app_log{LogXML::Deferred{}};

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
