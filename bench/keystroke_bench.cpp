// The keystroke path: the password field's change handler, beside writing the
// output field alone, on the real window (needs a display).

#include "platform/resources.h"
#include "src/image_panel.h"
#include "src/main_frame.h"
#include "tests/support/temp_store.h"

#include <benchmark/benchmark.h>

#include <wx/app.h>
#include <wx/textctrl.h>

namespace {

MyFrame* g_window = nullptr;

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

wxTextCtrl* Field(int id) {
    return static_cast<wxTextCtrl*>(g_window->FindWindow(id));
}

// One change of the password: what the control's change event runs.
void BM_OnPasswordText(benchmark::State& state) {
    Field(ID_PASSWORD)->ChangeValue(wxString(static_cast<size_t>(state.range(0)), 'p'));
    for (auto _ : state) {
        wxCommandEvent event(wxEVT_TEXT, ID_PASSWORD);
        g_window->GetEventHandler()->ProcessEvent(event);
    }
}

// Writing a string of the same length into the output field, nothing else.
void BM_SetValueAlone(benchmark::State& state) {
    const size_t length = 2 * (static_cast<size_t>(state.range(0)) + 1 + 84);
    const wxString texts[2] = {wxString(length, 'a'), wxString(length, 'b')};
    wxTextCtrl* output = Field(ID_ENCRYPTED);
    int which = 0;
    for (auto _ : state) {
        output->SetValue(texts[which ^= 1]);
    }
}

BENCHMARK(BM_OnPasswordText)->Arg(1)->Arg(8)->Arg(64);
BENCHMARK(BM_SetValueAlone)->Arg(1)->Arg(8)->Arg(64);

} // namespace

int main(int argc, char** argv) {
    TempDataHome home;
    wxApp::SetInstance(new BenchApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        return 1;
    }
    g_logo = new wxBitmap(LoadBitmapResource("BMP_LOGO"));
    g_window = new MyFrame;
    g_window->Show();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_window->Destroy();
    wxEntryCleanup();
    return 0;
}
