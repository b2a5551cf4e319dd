// Start-up in-process: the -s message and the tables.
#include "gui_fixture.h"

class StartupTest : public GuiTest {};

TEST_F(StartupTest, UnderscoresOfTheStatusOptionBecomeBlanks)
{
    start({"-s", "_Hello_world_"});
    EXPECT_EQ(labelOf(statusW), " Hello world ");
    EXPECT_EQ(foregroundOf(statusW), kolor[kBlack].pixel);
}
