/*
 * Writes a run's log as an XML file that names a stylesheet. open writes the header, program name,
 * date and time. Each event becomes a LogItem holding its time, optional source place and text,
 * under an element named for its kind. finish closes open items, logs the run time and closes the
 * root. nDepth tracks both indentation and open-element depth, and items never take it below 1, so
 * only finish closes the root; when an entry sink is set, events go to it instead of the file.
 */
#include "log/LogXML.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n";
constexpr const char* kStylesheet = "<?xml-stylesheet href=\"log.xsl\" type=\"text/xsl\" ?>";

std::string strftime_text(const char* format, const std::tm& when)
{
    // Output that does not fit makes strftime return 0, giving an empty string.
    char buffer[256];
    const size_t n = std::strftime(buffer, sizeof buffer, format, &when);
    return std::string(buffer, n);
}

// printf-style formatting with no length limit: a long path is never cut.
std::string format_text(const char* format, va_list args)
{
    va_list probe;
    // vsnprintf consumes the argument list, so the probe works on a copy and the original stays
    // usable for the second pass.
    va_copy(probe, args);
    char small[512];
    // The return value is the full length without the terminator, even when small was too short.
    const int needed = std::vsnprintf(small, sizeof small, format, probe);
    va_end(probe);
    if (needed < 0)
        return std::string();
    if (static_cast<size_t>(needed) < sizeof small)
        return std::string(small, static_cast<size_t>(needed));
    // One more byte holds the terminator vsnprintf writes; it is dropped from the returned string.
    std::vector<char> big(static_cast<size_t>(needed) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(needed));
}

} // namespace

std::tm LogClock::system_local_time()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX reentrant form, writing into local rather than a shared buffer.
    localtime_r(&now, &local);
    return local;
}

const char* LogXML::kind_element(int kind)
{
    switch (kind) {
    case kWarningEvent: return "WarningEvent";
    case kCriticalEvent: return "CriticalEvent";
    case kHighlightedEvent: return "HighlightedEvent";
    case kHighlightedWarningEvent: return "HighlightedWarningEvent";
    case kHighlightedCriticalEvent: return "HighlightedCriticalEvent";
    // Kinds not listed above are written as plain Event elements.
    default: return "Event";
    }
}

std::string LogXML::escape_text(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (byte < 0x20 && c != '\t')
            out += '?';
        else
            out += c;
    }
    return out;
}

// Delegates to the deferred constructor, which starts the timer, then opens the file.
LogXML::LogXML(const char* path, const char* program_name, LogClock clock) : LogXML(Deferred{}, clock)
{
    open(path, program_name);
}

LogXML::LogXML(Deferred, LogClock clock) : timer(clock.counter), local_time_(clock.local_time)
{
    timer.start();
}

LogXML::~LogXML()
{
    // finish clears opened_once_, so the closing lines are written at most once from here.
    if (opened_once_)
        finish();
}

void LogXML::report_failure(const char* what) const
{
    const std::string message = std::string("LogXML: ") + what + " \"" + szFileName + "\".\n";
    // perror appends the text for the current errno after the message.
    std::perror(message.c_str());
}

void LogXML::open(const char* path, const char* program_name)
{
    // The file in use is finished first: never a stream left open, nor a
    // log without its closing lines.
    if (pFile != nullptr)
        finish();
    szFileName = path;
    nDepth = 0;
    // A log opened again after finish() times its own run, not the last one's.
    if (finished_)
        timer.start();
    finished_ = false;
    // Set before fopen, so even a failed open leads the destructor to call finish.
    opened_once_ = true;
    pFile = std::fopen(path, "w");
    if (pFile == nullptr) {
        report_failure("Error opening file");
        return;
    }
    // The stylesheet line has no newline of its own; write_line starts each line with one.
    write_raw(kDeclaration);
    write_raw(kStylesheet);
    write_line("<LogFile>");
    // From depth 1 on, the root's children are indented by two spaces.
    nDepth = 1;
    write_element("ProgramName", program_name);
    write_element("TodayDate", strftime_text("%Y/%m/%d", local_time_()));
    write_time();
    std::fflush(pFile);
}

void LogXML::finish()
{
    // Closes any LogItem left open, so the termination event lands directly under the root.
    while (nDepth > 1)
        close_item();
    timer.stop();
    // Goes through vlog_source_event, so with an entry sink set this event reaches the sink rather
    // than the file.
    log_kind_event(kHighlightedEvent, "Program termination. Execution time: %s", timer.duration_text());
    // Dropping to 0 writes the closing root tag without indentation.
    nDepth = nDepth > 0 ? nDepth - 1 : 0;
    write_line("</LogFile>");
    if (pFile != nullptr) {
        std::fclose(pFile);
        pFile = nullptr;
    } else {
        report_failure("Error closing file");
    }
    opened_once_ = false;
    finished_ = true;
}

bool LogXML::write_raw(const std::string& text)
{
    if (pFile == nullptr) {
        report_failure("Could not write to file");
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), pFile);
    return true;
}

bool LogXML::write_line(const std::string& text)
{
    // One write per piece, so that a log without a file reports each.
    bool ok = write_raw("\n");
    for (int level = 0; level < nDepth; ++level)
        ok = write_raw("  ") && ok;
    ok = write_raw(text) && ok;
    return ok;
}

bool LogXML::write_element(const char* name, const std::string& text)
{
    return write_line(std::string("<") + name + ">" + escape_text(text) + "</" + name + ">");
}

std::string LogXML::time_of_day() const
{
    return strftime_text("%H:%M:%S", local_time_());
}

bool LogXML::write_time()
{
    return write_time_text(time_of_day());
}

bool LogXML::write_time_text(const std::string& time_text)
{
    return write_element("Time", time_text);
}

void LogXML::open_item()
{
    write_line("<LogItem>");
    ++nDepth;
}

void LogXML::close_item()
{
    // Depth 1 is the root; stopping there keeps an extra close_item from ending the LogFile
    // element.
    if (nDepth > 1) {
        --nDepth;
        write_line("</LogItem>");
    }
}

bool LogXML::log_event(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = vlog_source_event(kPlainEvent, nullptr, 0, format, args);
    va_end(args);
    return ok;
}

bool LogXML::log_kind_event(int kind, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = vlog_source_event(kind, nullptr, 0, format, args);
    va_end(args);
    return ok;
}

bool LogXML::log_source_event(int kind, const char* source_file, int line, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const bool ok = vlog_source_event(kind, source_file, line, format, args);
    va_end(args);
    return ok;
}

bool LogXML::vlog_source_event(int kind, const char* source_file, int line, const char* format, va_list args)
{
    LogEntry entry;
    // The time is taken when the event is logged and stored in the entry, so a sink receives it
    // too.
    entry.time = time_of_day();
    entry.kind = kind;
    entry.has_source_file = source_file != nullptr;
    entry.source_file = source_file != nullptr ? source_file : "";
    entry.line = line;
    entry.text = format_text(format, args);
    if (entry_sink_) {
        entry_sink_(entry);
        // A sink takes the whole entry; nothing reaches the file, and the call counts as success.
        return true;
    }
    return write_entry(entry);
}

bool LogXML::write_entry(const LogEntry& entry)
{
    // Each entry is written as <LogItem>, <Time>, the body and </LogItem>, each on its own
    // indented line.
    open_item();
    write_time_text(entry.time);
    const bool ok = write_entry_body(entry);
    close_item();
    // Each entry reaches the file at once: a run that dies keeps its record.
    if (pFile != nullptr)
        std::fflush(pFile);
    return ok;
}

bool LogXML::write_entry_body(const LogEntry& entry)
{
    bool ok = true;
    if (entry.has_source_file) {
        // The name and its comma stand only beside a line number.
        const std::string text = entry.line != 0 ? entry.source_file + "," : std::string();
        ok = write_element("SourceFile", text) && ok;
    }
    // A line number is written even without a source file.
    if (entry.line != 0)
        ok = write_element("SourceLine", "line " + std::to_string(entry.line)) && ok;
    ok = write_element(kind_element(entry.kind), entry.text) && ok;
    return ok;
}
