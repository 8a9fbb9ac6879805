#pragma once
// The run's XML event log. Every subsystem records its steps, warnings and
// failures here through the one instance `app_log`.

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

#include "log/RunTimer.h"

// Event kinds; any other value is written as a plain Event.
enum LogKind : int {
    kWarningEvent = 0,
    kCriticalEvent = 1,
    kHighlightedEvent = 2,
    kHighlightedWarningEvent = 3,
    kHighlightedCriticalEvent = 4,
    kPlainEvent = -1,
};

// One entry as it stands in the file, already formatted. Worker processes
// hand these to the process that owns the file.
struct LogEntry {
    std::string time; // "HH:MM:SS"
    int kind = kPlainEvent;
    bool has_source_file = false;
    std::string source_file;
    int line = 0;
    std::string text;
};

// Where the log takes its times from; tests inject a fixed clock.
struct LogClock {
    using LocalTimeSource = std::tm (*)();
    static std::tm system_local_time();

    LocalTimeSource local_time = system_local_time;
    RunTimer::CounterSource counter = RunTimer::monotonic_clock();
};

class LogXML {
public:
    using LocalTimeSource = LogClock::LocalTimeSource;
    using Clock = LogClock;
    static std::tm system_local_time() { return LogClock::system_local_time(); }

    struct Deferred {};

    LogXML(const char* path, const char* program_name, LogClock clock = LogClock());
    // A log whose file is named later with open(); the run timer starts now.
    explicit LogXML(Deferred, LogClock clock = LogClock());
    ~LogXML();

    LogXML(const LogXML&) = delete;
    LogXML& operator=(const LogXML&) = delete;

    // Opens the file and writes the header. Only for a log built Deferred,
    // or after finish().
    void open(const char* path, const char* program_name);
    // Writes the termination entry and the closing tag and closes the file,
    // as destruction does; the log can then be opened again.
    void finish();

    bool log_event(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool log_kind_event(int kind, const char* format, ...) __attribute__((format(printf, 3, 4)));
    bool log_source_event(int kind, const char* source_file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    bool vlog_source_event(int kind, const char* source_file, int line, const char* format, va_list args);

    // Writes an entry made elsewhere (its own time kept), in the order given.
    bool write_entry(const LogEntry& entry);

    // While a sink is set, entries go to it instead of the file.
    using EntrySink = std::function<void(const LogEntry&)>;
    void set_entry_sink(EntrySink sink) { entry_sink_ = std::move(sink); }

    const std::string& file_name() const { return szFileName; }
    bool is_open() const { return pFile != nullptr; }

    // The element name that holds the text of an entry of this kind.
    static const char* kind_element(int kind);
    // Element text as XML 1.0 can hold it: & < > escaped, control bytes
    // other than tab turned into '?'.
    static std::string escape_text(const std::string& text);

private:
    bool write_raw(const std::string& text);
    bool write_line(const std::string& text);
    bool write_element(const char* name, const std::string& text);
    bool write_time();
    bool write_time_text(const std::string& time_text);
    void open_item();
    void close_item();
    std::string time_of_day() const;
    bool write_entry_body(const LogEntry& entry);
    void report_failure(const char* what) const;

    std::string szFileName;
    FILE* pFile = nullptr;
    int nDepth = 0;
    RunTimer timer;
    LocalTimeSource local_time_;
    bool opened_once_ = false;
    bool finished_ = false;
    EntrySink entry_sink_;
};

extern LogXML app_log;
