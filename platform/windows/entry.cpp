#include "platform/entry.h"

void CloseOnTerminationSignals(wxWindow*) {
    // Windows ends a program with window messages, which the frame handles.
}
