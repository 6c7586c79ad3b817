#include "password_encoder.h"

#include "ansi.h"
#include "dpapi.h"
#include "hex.h"
#include "secure_bytes.h"

wxString& EncryptPassword(const wxString& password, wxString& encrypted) {
    // The input blob covers the code-page bytes and their terminating zero.
    SecureBytes plain = ToAnsiCodePage(password);
    DATA_BLOB in{static_cast<DWORD>(plain.size() + 1), plain.data()};
    DATA_BLOB out{0, nullptr};
    if (CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                         &out) != TRUE) {
        return encrypted;
    }

    // Sized once, then every character written in place.
    encrypted.resize(2 * static_cast<std::size_t>(out.cbData));
    wxString::iterator digit = encrypted.begin();
    for (DWORD i = 0; i < out.cbData; ++i) {
        const BYTE byte = out.pbData[i];
        *digit++ = hex::kDigits[byte >> 4];
        *digit++ = hex::kDigits[byte & 15];
    }

    WipeMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return encrypted;
}
