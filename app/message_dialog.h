// Batching, gathering and waiting on the shared message dialog.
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

// While one is alive, each postError adds its text below the texts posted before it under
// the same gathering, after a blank line, instead of replacing them: one press of Eject
// tells the outcome of every entry that did not eject, in the order they were handled.
class MessageGathering {
public:
    MessageGathering();
    ~MessageGathering();
    MessageGathering(const MessageGathering &) = delete;
    MessageGathering &operator=(const MessageGathering &) = delete;
};

// Shows text in the message dialog and handles events until the user presses OK.
void postErrorAndWait(const char *text);
