// Batching and waiting on the shared message dialog.
#pragma once

#include <string>

// While one is alive, postError only remembers its text; the last one is shown when the
// batch ends. Loading the list uses it: the dialog shows only the last message anyway.
class MessageBatch {
public:
    MessageBatch();
    ~MessageBatch();
    MessageBatch(const MessageBatch &) = delete;
    MessageBatch &operator=(const MessageBatch &) = delete;
};

// Shows text in the message dialog and handles events until the user presses OK.
void postErrorAndWait(const char *text);
