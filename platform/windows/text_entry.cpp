// A single-line edit control cuts a paste at its first line feed, but lets a
// carriage return alone through (Wine's does, and Windows versions differ),
// and a break inside the field would end the password there, dropping the
// rest of the field. So the field's pastes are made here: the clipboard's
// text up to its first CR or LF replaces the selection, as the control's own
// paste does (one change, which Undo takes back).

#include "platform/text_entry.h"

#include "platform/secure_bytes.h"

#include <wx/debug.h>
#include <wx/textctrl.h>

#include <vector>

#include <windows.h>

// Never sent here: the field's limit is raised to hold any paste.
wxDEFINE_EVENT(EVT_INSERTION_REFUSED, wxCommandEvent);

namespace {

void PasteFirstLine(wxTextCtrl* field) {
    HWND edit = static_cast<HWND>(field->GetHandle());
    // A clipboard that cannot be opened or holds no text pastes nothing, as
    // with the control's own paste.
    if (!OpenClipboard(edit)) {
        return;
    }
    std::vector<wchar_t> line;
    bool text = false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t* pasted = static_cast<const wchar_t*>(GlobalLock(data))) {
            const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
            size_t end = 0;
            while (end < capacity && pasted[end] != 0 && pasted[end] != L'\r' &&
                   pasted[end] != L'\n') {
                ++end;
            }
            // Room for all of it at once: no copy is left behind unwiped.
            line.reserve(end + 1);
            line.assign(pasted, pasted + end);
            line.push_back(0);
            text = true;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    if (text) {
        // The control would cut what goes beyond its limit of characters
        // without a word: the limit grows to take the whole line, as the
        // toolkit lets it grow for the control's own paste (the field sets no
        // maximum of its own).
        const size_t needed = static_cast<size_t>(GetWindowTextLengthW(edit)) + line.size();
        if (needed > static_cast<size_t>(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0))) {
            SendMessageW(edit, EM_SETLIMITTEXT, needed, 0);
        }
        // Replaces the selection (with nothing, when the text begins with a
        // break) and raises the field's change.
        SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(line.data()));
        WipeMemory(line.data(), line.size() * sizeof(wchar_t));
    }
}

// Ctrl+V and the control's menu ask for a paste with WM_PASTE, which the
// toolkit turns into this event.
void OnPaste(wxClipboardTextEvent& event) {
    wxTextCtrl* field = wxDynamicCast(event.GetEventObject(), wxTextCtrl);
    if (field == nullptr) {
        event.Skip();
        return;
    }
    PasteFirstLine(field);
}

// Shift+Insert pastes inside the control, with no WM_PASTE to see.
void OnKeyDown(wxKeyEvent& event) {
    wxTextCtrl* field = wxDynamicCast(event.GetEventObject(), wxTextCtrl);
    const int key = event.GetKeyCode();
    if (field == nullptr || event.GetModifiers() != wxMOD_SHIFT ||
        (key != WXK_INSERT && key != WXK_NUMPAD_INSERT)) {
        event.Skip();
        return;
    }
    PasteFirstLine(field);
}

} // namespace

void KeepFirstLineOfInsertions(wxTextCtrl* field) {
    wxCHECK_RET(field != nullptr, wxT("no field"));
    wxCHECK_RET(!field->IsMultiLine(), wxT("not a single-line field"));
    // Once, however often it is called.
    field->Unbind(wxEVT_TEXT_PASTE, &OnPaste);
    field->Bind(wxEVT_TEXT_PASTE, &OnPaste);
    field->Unbind(wxEVT_KEY_DOWN, &OnKeyDown);
    field->Bind(wxEVT_KEY_DOWN, &OnKeyDown);
}
