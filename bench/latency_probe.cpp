// Linked into the latency measurement build only: records, for every key the
// password field receives, the time from the key's arrival in the program to
// the end of the change handler's work (the output field's write), and writes
// the figures (microseconds, one a line) to $VELMOR_LATENCY_LOG at exit.

#include "src/main_frame.h"

#include <wx/app.h>
#include <wx/event.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

class KeyToOutput : public wxEventFilter {
public:
    ~KeyToOutput() override {
        const char* path = std::getenv("VELMOR_LATENCY_LOG");
        if (path == nullptr) {
            return;
        }
        if (FILE* out = std::fopen(path, "w")) {
            for (long micros : m_latencies) {
                std::fprintf(out, "%ld\n", micros);
            }
            std::fclose(out);
        }
    }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type == wxEVT_CHAR && event.GetId() == ID_PASSWORD) {
            m_pending.push_back(Clock::now());
        } else if (type == wxEVT_TEXT && event.GetId() == ID_ENCRYPTED && !m_pending.empty()) {
            m_latencies.push_back(
                static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                      Clock::now() - m_pending.front())
                                      .count()));
            m_pending.pop_front();
        }
        return Event_Skip;
    }

private:
    std::deque<Clock::time_point> m_pending;
    std::vector<long> m_latencies;
};

KeyToOutput g_filter;

struct Installer {
    Installer() { wxEvtHandler::AddFilter(&g_filter); }
    ~Installer() { wxEvtHandler::RemoveFilter(&g_filter); }
} g_installer;

} // namespace
