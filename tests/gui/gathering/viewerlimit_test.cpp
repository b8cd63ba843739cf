// The viewer's download held to the limit of Gathering.dat.
#include <QFile>

#include "ftp/readlimits.h"
#include "tests/gui/gathering/viewerfixture.h"
#include "tests/support/testhelpers.h"

namespace quorvel::gathering::test {
namespace {

// Refused as the server announces its size: the message names the file and the limit, and the
// last good local copy stays.
TEST_F(ViewerTest, AGatheringFileAboveTheLimitIsRefusedAndTheLastGoodCopyKept) {
    QFile served(dir_.filePath("xps/Admin/Public/Gathering.dat"));
    ASSERT_TRUE(served.open(QIODevice::WriteOnly));
    ASSERT_TRUE(served.resize(ftp::kGatheringFileMaxBytes + 1));  // sparse: no disk taken
    served.close();
    ASSERT_TRUE(quorvel::test::WriteFileBytes(TempFile("Gathering.dat"), kThreeColumns));
    Click("Button1");
    EXPECT_EQ(dialogs_->Messages(),
              QStringList({"RETR Gathering.dat stopped: Gathering.dat is larger than 512 MiB, the "
                           "most the program reads of it; the last good local copy is kept"}));
    EXPECT_EQ(quorvel::test::ReadFileBytes(TempFile("Gathering.dat")), kThreeColumns);
}

}  // namespace
}  // namespace quorvel::gathering::test
