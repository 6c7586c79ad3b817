// Explanations of the system's protection errors.

#include "platform/data_protection.h"

#include "platform/messages.h"

std::string ProtectionErrorText(DWORD code) {
    return SystemErrorText(code);
}
