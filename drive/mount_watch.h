// The mount table as an input source of the toolkit's event loop.
#pragma once

#include <string>

// Calls changed with the table's new text each time a file system is mounted or unmounted
// in the program's mount namespace; initial gets the text as it is now. False when the
// table cannot be watched (then nothing is called).
bool watchMountTable(void (*changed)(const std::string &text), std::string &initial);
// The table as it is now, read once ("" when it cannot be read).
std::string currentMountTable();
