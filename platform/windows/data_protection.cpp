// Explanations of the system's protection errors.

#include "platform/data_protection.h"

#include "platform/messages.h"

Problem ProtectionProblem(DWORD code) {
    return Problem::System(static_cast<int>(code), SystemErrorText(code));
}
