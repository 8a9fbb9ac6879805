#include <IL/il.h>
#include <IL/ilu.h>
#include <gtest/gtest.h>

#include "log/LogXML.h"

// Entries reach the tests through the log's sink; no file is written.
LogXML app_log{LogXML::Deferred{}};

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ilInit();
    iluInit();
    int status = RUN_ALL_TESTS();
    ilShutDown();
    return status;
}
