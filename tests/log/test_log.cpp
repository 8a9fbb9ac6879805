// The event log: whole files compared byte for byte with injected clocks,
// the escaping that keeps every log well-formed (checked with xmllint), the
// entry reaching the file at once, long texts written whole, and the perror
// reports of a log that has no file.

#include "log/LogXML.h"
#include "fake_clock.h"
#include "../core/core_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Drives LogXML through whole runs and compares the files it leaves with strings built by header,
// item and termination. Those helpers mirror the file's layout: a declaration line and a
// stylesheet line, then a LogFile element with the program name, date and time. Each entry follows
// as one LogItem, and a termination item closes the file. The LogFile fixture scripts the fake
// local time and counter statics before every log is built, because fake_log_clock reads them.
// Each test then opens its log in a scratch folder. The global app_log uses the Deferred tag,
// which is also used in FinishedLogCanBeOpenedAgainElsewhere before its own open call.
LogXML app_log{LogXML::Deferred{}};

namespace {

using core_test::ScratchDir;
using log_test::FakeCounter;
using log_test::FakeLocalTime;

// The first two lines of every log; the Latin-1 encoding named here is why bytes above 0x7f pass
// through unescaped in the escaping test.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>";
const std::string kStylesheet = "<?xml-stylesheet href=\"log.xsl\" type=\"text/xsl\" ?>";

// Texts are pasted in as given, so callers pass names already escaped, as the escaping test does
// with &amp;.
std::string header(const std::string& program, const std::string& date, const std::string& time)
{
    return kDeclaration + "\n" + kStylesheet + "\n<LogFile>\n  <ProgramName>" + program +
           "</ProgramName>\n  <TodayDate>" + date + "</TodayDate>\n  <Time>" + time + "</Time>";
}

// One LogItem: its Time line, then the lines that carry the entry.
std::string item(const std::string& time, const std::vector<std::string>& children)
{
    // Each piece starts with its own line feed and none ends with one, so header, items and
    // termination concatenate into the exact file, which has no final line feed.
    std::string text = "\n  <LogItem>\n    <Time>" + time + "</Time>";
    for (const std::string& child : children)
        text += "\n    " + child;
    return text + "\n  </LogItem>";
}

std::string termination(const std::string& time, const std::string& duration)
{
    // The termination is itself a LogItem carrying the run's duration, followed by the closing
    // LogFile tag; a log that stops abruptly lacks exactly this part.
    return item(time, {"<HighlightedEvent>Program termination. Execution time: " + duration + "</HighlightedEvent>"}) +
           "\n</LogFile>";
}

std::string read_file(const std::string& path)
{
    // Binary mode keeps the bytes as written, with no line-end translation; a missing file reads
    // as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// xmllint's verdict on a file: 0 when well-formed.
int xmllint_status(const std::string& path)
{
    const std::string command = std::string(SKARVEL_XMLLINT) + " --noout '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // A shell that did not exit normally yields -1, which no test accepts as well-formed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every time of day read is 10:00:00 on 2026/12/12 unless a test scripts
// more; the run lasts 5 s on a millisecond counter.
class LogFile : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string path;

    void SetUp() override
    {
        // Every test writes the same file name, each inside its own scratch folder.
        path = scratch.path() + "/Skarv.xml";
        // A single scripted time: the fake repeats its last value, so every header, entry and
        // termination reads 10:00:00.
        FakeLocalTime::script({FakeLocalTime::at(2026, 12, 12, 10, 0, 0)});
        // Ticks 0 at the timer's start and 5000 at its stop, at 1000 per second, give the 00:00:05
        // of plain_end.
        FakeCounter::script(1000, {0, 5000});
    }

    std::string plain_header() const { return header("Skarvel (Skarv)", "2026/12/12", "10:00:00"); }
    std::string plain_end() const { return termination("10:00:00", "00:00:05"); }

    void require_xmllint() const
    {
        // An empty SKARVEL_XMLLINT stands for a build without xmllint.
        if (std::strlen(SKARVEL_XMLLINT) == 0)
            GTEST_SKIP() << "xmllint is not installed";
    }
};

TEST_F(LogFile, SmallLogIsByteForByteTheKnownOne)
{
    // Local times for the reads the run makes, ending at 09:12:41, 36 s after 09:12:05, the same
    // span the counter below measures.
    FakeLocalTime::script({FakeLocalTime::at(2004, 3, 15, 9, 12, 5), FakeLocalTime::at(2004, 3, 15, 9, 12, 5),
                           FakeLocalTime::at(2004, 3, 15, 9, 12, 5), FakeLocalTime::at(2004, 3, 15, 9, 12, 6),
                           FakeLocalTime::at(2004, 3, 15, 9, 12, 41)});
    // 36 000 ticks at 1000 per second is a 36 s run.
    FakeCounter::script(1000, {0, 36'000});
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        EXPECT_TRUE(log.log_event("DevIL image library initialized"));
        EXPECT_TRUE(log.log_source_event(1, "CImageRes", 156, "(CImageRes::load_resource) FindResource() failed"));
    }
    // The golden file fixes the whole layout, so any change in spacing, element order or text
    // shows up here.
    EXPECT_EQ(read_file(path), read_file(std::string(SKARVEL_LOG_GOLDEN_DIR) + "/small_log.xml"));
}

TEST_F(LogFile, LogWithoutEntriesHoldsHeaderAndTermination)
{
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
    }
    // Even with no entries the file gets its termination, written when the log is destroyed at the
    // end of the block above.
    EXPECT_EQ(read_file(path), plain_header() + plain_end());
}

TEST_F(LogFile, KindChoosesTheElement)
{
    struct Case {
        int kind;
        const char* element;
    };
    // Kinds 0 to 4 pick the five special elements; 5, a negative and a large value all fall back
    // to plain Event, the element log_event also uses.
    const Case cases[] = {{0, "WarningEvent"},
                          {1, "CriticalEvent"},
                          {2, "HighlightedEvent"},
                          {3, "HighlightedWarningEvent"},
                          {4, "HighlightedCriticalEvent"},
                          {5, "Event"},
                          {-1, "Event"},
                          {1000, "Event"}};
    std::string expected = plain_header();
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        for (const Case& c : cases) {
            EXPECT_TRUE(log.log_kind_event(c.kind, "kind %d", c.kind));
            const std::string text = "kind " + std::to_string(c.kind);
            // Every entry is timed 10:00:00 because the fixture's single scripted time repeats.
            expected += item("10:00:00", {std::string("<") + c.element + ">" + text + "</" + c.element + ">"});
        }
        EXPECT_TRUE(log.log_event("plain %s", "event"));
        expected += item("10:00:00", {"<Event>plain event</Event>"});
    }
    EXPECT_EQ(read_file(path), expected + plain_end());
}

TEST_F(LogFile, SourcePositionLinesStandOnlyWhereGiven)
{
    struct Case {
        const char* source;
        int line;
        std::vector<std::string> lines;
    };
    // A null source drops the SourceFile line, a zero line drops the SourceLine line and empties
    // the SourceFile text, and a negative line is printed as given.
    const std::vector<Case> cases = {
        {nullptr, 12, {"<SourceLine>line 12</SourceLine>"}},
        {"Skarv", 358, {"<SourceFile>Skarv,</SourceFile>", "<SourceLine>line 358</SourceLine>"}},
        {"Skarv", 0, {"<SourceFile></SourceFile>"}},
        {nullptr, 0, {}},
        {"CImageRes", -3, {"<SourceFile>CImageRes,</SourceFile>", "<SourceLine>line -3</SourceLine>"}},
    };
    std::string expected = plain_header();
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        for (const Case& c : cases) {
            EXPECT_TRUE(log.log_source_event(0, c.source, c.line, "at %d", c.line));
            std::vector<std::string> lines = c.lines;
            // The entry's own text always comes last in its LogItem, after any position lines;
            // kind 0 is WarningEvent.
            lines.push_back("<WarningEvent>at " + std::to_string(c.line) + "</WarningEvent>");
            expected += item("10:00:00", lines);
        }
    }
    EXPECT_EQ(read_file(path), expected + plain_end());
}

TEST_F(LogFile, TextsAreEscapedSoThatXmllintAcceptsTheFile)
{
    require_xmllint();
    {
        // The program name holds markup characters too, so the header's escaping is checked along
        // with the entries'.
        LogXML log(path.c_str(), "Skarvel & <Skarv>", log_test::fake_log_clock());
        log.log_event("Cannot open \"a<b>&c.png\"");
        // Control bytes other than tab become '?', while DEL passes unchanged; the source name is
        // escaped like the text.
        log.log_source_event(1, "<Skarv&>", 7, "bell\a tab\t cr\r lf\n esc\x1b unit\x1f del\x7f");
        log.log_event("%s", "caf\xe9 \xff"); // Latin-1 bytes as the declaration says
        log.log_event("%s", "&amp; stays escaped once more");
    }
    // On failure the whole file is printed so the offending byte can be found.
    EXPECT_EQ(xmllint_status(path), 0) << read_file(path);
    // Double quotes stay as they are; only &, < and > become entities, and text that already holds
    // an entity is escaped once more.
    EXPECT_EQ(read_file(path),
              header("Skarvel &amp; &lt;Skarv&gt;", "2026/12/12", "10:00:00") +
                  item("10:00:00", {"<Event>Cannot open \"a&lt;b&gt;&amp;c.png\"</Event>"}) +
                  item("10:00:00", {"<SourceFile>&lt;Skarv&amp;&gt;,</SourceFile>", "<SourceLine>line 7</SourceLine>",
                                    "<CriticalEvent>bell? tab\t cr? lf? esc? unit? "
                                    "del\x7f</CriticalEvent>"}) +
                  item("10:00:00", {"<Event>caf\xe9 \xff</Event>"}) +
                  item("10:00:00", {"<Event>&amp;amp; stays escaped once more</Event>"}) + plain_end());
}

TEST_F(LogFile, EveryControlByteIsReplacedAndTheFileStaysWellFormed)
{
    require_xmllint();
    std::string all_bytes;
    // Bytes 1 to 255; 0 is left out because the text goes in as a C string and would end there.
    for (int byte = 1; byte < 256; ++byte)
        all_bytes += static_cast<char>(byte);
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        log.log_event("%s", all_bytes.c_str());
    }
    EXPECT_EQ(xmllint_status(path), 0) << read_file(path);
    const std::string text = read_file(path);
    // Only the Event element is searched, from its opening tag up to its closing one, so the line
    // feeds of the surrounding layout don't count.
    const std::string element = text.substr(text.find("<Event>"), text.find("</Event>") - text.find("<Event>"));
    for (int byte = 1; byte < 0x20; ++byte) {
        // Tab is the one control byte the log keeps, as the escaping test shows.
        if (byte != '\t') {
            EXPECT_EQ(element.find(static_cast<char>(byte)), std::string::npos) << "byte " << byte;
        }
    }
}

TEST_F(LogFile, LongTextsAreWrittenWhole)
{
    std::string long_path = "/home/user";
    // Grows the path past 5000 characters, so the formatted message, with %s and %d expanded, must
    // come out whole at that length.
    while (long_path.size() < 5000)
        long_path += "/a-rather-long-folder-name";
    long_path += "/picture.png";
    // A 300-character source name checks that the SourceFile line is not cut short either.
    const std::string long_source(300, 's');
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        EXPECT_TRUE(
            log.log_source_event(0, long_source.c_str(), 1, "(load) Cannot open \"%s\" (%d)", long_path.c_str(), 42));
    }
    EXPECT_EQ(read_file(path),
              plain_header() +
                  item("10:00:00", {"<SourceFile>" + long_source + ",</SourceFile>", "<SourceLine>line 1</SourceLine>",
                                    "<WarningEvent>(load) Cannot open \"" + long_path + "\" (42)</WarningEvent>"}) +
                  plain_end());
}

TEST_F(LogFile, EachEntryIsInTheFileAsSoonAsItIsLogged)
{
    LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
    // Right after opening, the file holds the full header and nothing more: the closing lines wait
    // for the end of the run.
    EXPECT_EQ(read_file(path), plain_header());
    log.log_event("first");
    // Read while the log is still open, so each entry must already be flushed to the file when its
    // call returns.
    EXPECT_EQ(read_file(path), plain_header() + item("10:00:00", {"<Event>first</Event>"}));
    log.log_kind_event(4, "second");
    EXPECT_EQ(read_file(path), plain_header() + item("10:00:00", {"<Event>first</Event>"}) +
                                   item("10:00:00", {"<HighlightedCriticalEvent>second</HighlightedCriticalEvent>"}));
}

TEST_F(LogFile, AbnormalEndLosesOnlyTheClosingLines)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No destructor, no exit-time flush: the process just stops.
        auto* log = new LogXML(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        log->log_event("converted %d of %d", 1, 2);
        log->log_source_event(1, "Skarv", 512, "about to fail");
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 3 shows the child reached _exit rather than failing earlier.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    // Header and entries survive; only the termination item and the closing tag are missing.
    EXPECT_EQ(read_file(path),
              plain_header() + item("10:00:00", {"<Event>converted 1 of 2</Event>"}) +
                  item("10:00:00", {"<SourceFile>Skarv,</SourceFile>", "<SourceLine>line 512</SourceLine>",
                                    "<CriticalEvent>about to fail</CriticalEvent>"}));
}

TEST_F(LogFile, NoCounterGivesNotAvailableInTheTermination)
{
    // present=false makes the fake report no counter, and the termination then reads n/a in place
    // of a duration.
    FakeCounter::script(1000, {0, 5000}, /*present=*/false);
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
    }
    EXPECT_EQ(read_file(path), plain_header() + termination("10:00:00", "n/a"));
}

TEST_F(LogFile, EarlierLogIsEmptied)
{
    // The old file is far longer than the new log, so leftover bytes would show if opening did not
    // empty it.
    scratch.write_file("Skarv.xml", std::string(10000, 'x') + "<LogFile>old run</LogFile>");
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
    }
    EXPECT_EQ(read_file(path), plain_header() + plain_end());
}

TEST_F(LogFile, LogStaysWhereItWasCreatedWhenTheCurrentDirectoryChanges)
{
    core_test::KeepCurrentDirectory keep;
    const std::string start = scratch.path() + "/start";
    const std::string other = scratch.path() + "/other";
    ASSERT_EQ(::mkdir(start.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(::chdir(start.c_str()), 0);
    {
        // Opened by a relative name while in start; the entry made after the move must still land
        // in that file.
        LogXML log("Skarv.xml", "Skarvel (Skarv)", log_test::fake_log_clock());
        ASSERT_EQ(::chdir(other.c_str()), 0);
        log.log_event("after the move");
    }
    // No second file appears in the folder moved to.
    EXPECT_FALSE(file_exists(other + "/Skarv.xml"));
    EXPECT_EQ(read_file(start + "/Skarv.xml"),
              plain_header() + item("10:00:00", {"<Event>after the move</Event>"}) + plain_end());
}

TEST_F(LogFile, FinishedLogCanBeOpenedAgainElsewhere)
{
    const std::string second = scratch.path() + "/second.xml";
    // Built without a file; open and finish bracket each run, and the same object can open again
    // after finish.
    LogXML log(LogXML::Deferred{}, log_test::fake_log_clock());
    log.open(path.c_str(), "first");
    log.log_event("one");
    log.finish();
    // The second file times its own run: 7 s from its opening.
    FakeCounter::script(1000, {0, 7000});
    // The counter script was reset just above, so this open reads tick 0 and the next finish reads
    // 7000.
    log.open(second.c_str(), "second");
    log.log_event("two");
    log.finish();
    // After finish the log reports closed, though the object still exists.
    EXPECT_FALSE(log.is_open());
    EXPECT_EQ(read_file(path),
              header("first", "2026/12/12", "10:00:00") + item("10:00:00", {"<Event>one</Event>"}) + plain_end());
    EXPECT_EQ(read_file(second), header("second", "2026/12/12", "10:00:00") + item("10:00:00", {"<Event>two</Event>"}) +
                                     termination("10:00:00", "00:00:07"));
}

TEST_F(LogFile, OpeningAgainFinishesTheFileInUse)
{
    const std::string second = scratch.path() + "/second.xml";
    {
        LogXML log(path.c_str(), "first", log_test::fake_log_clock());
        log.log_event("one");
        // Opening a second file while the first is in use finishes the first, termination
        // included, before the second starts.
        log.open(second.c_str(), "second");
    }
    EXPECT_EQ(read_file(path),
              header("first", "2026/12/12", "10:00:00") + item("10:00:00", {"<Event>one</Event>"}) + plain_end());
    // rfind at position 0 only checks that the second file starts with its header; its end is
    // written by the destructor.
    EXPECT_EQ(read_file(second).rfind(header("second", "2026/12/12", "10:00:00"), 0), 0u);
    // Well-formedness is checked only where xmllint exists; the byte comparison above runs either
    // way.
    if (std::strlen(SKARVEL_XMLLINT) > 0) {
        EXPECT_EQ(xmllint_status(second), 0);
    }
}

TEST_F(LogFile, EntriesMadeElsewhereKeepTheirTimeAndOrder)
{
    std::vector<LogEntry> diverted;
    {
        LogXML log(path.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        // While a sink is set, entries go to it instead of the file.
        log.set_entry_sink([&diverted](const LogEntry& entry) { diverted.push_back(entry); });
        log.log_source_event(3, "Skarv", 88, "made in a worker %s", "<1>");
        // Setting nullptr sends entries back to the file.
        log.set_entry_sink(nullptr);
        ASSERT_EQ(diverted.size(), 1u);
        EXPECT_EQ(read_file(path), plain_header()) << "a diverted entry is not written";
        // Changing the time shows that write_entry writes the time stored in the entry, not a new
        // clock reading.
        diverted[0].time = "23:59:59";
        EXPECT_TRUE(log.write_entry(diverted[0]));
    }
    // The written entry keeps its kind 3, source and line, and its text comes out escaped.
    EXPECT_EQ(read_file(path),
              plain_header() +
                  item("23:59:59", {"<SourceFile>Skarv,</SourceFile>", "<SourceLine>line 88</SourceLine>",
                                    "<HighlightedWarningEvent>made in a worker &lt;1&gt;"
                                    "</HighlightedWarningEvent>"}) +
                  plain_end());
}

// The log's own failures go to perror only; each report is the message,
// a line feed, then perror's ": " and the system's text.
TEST_F(LogFile, LogWithoutFileReportsEachFailureThroughPerror)
{
    // A file in a folder that does not exist cannot be opened, so every later write fails too.
    const std::string missing = scratch.path() + "/no-such-folder/Skarv.xml";
    ::testing::internal::CaptureStderr();
    {
        LogXML log(missing.c_str(), "Skarvel (Skarv)", log_test::fake_log_clock());
        EXPECT_FALSE(log.is_open());
        // Each call reports failure through its return value as well as through perror.
        EXPECT_FALSE(log.log_event("lost"));
        EXPECT_FALSE(log.log_kind_event(1, "lost too"));
        EXPECT_FALSE(log.log_source_event(1, "Skarv", 3, "and this"));
    }
    const std::string reported = ::testing::internal::GetCapturedStderr();
    // The log creates neither the missing folder nor the file.
    EXPECT_FALSE(file_exists(missing));

    std::vector<std::string> lines;
    std::istringstream in(reported);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Each line is a line feed, two spaces per level and its text, each
    // written apart. Without a header the depth starts at 0, so entries
    // stand one level lower and the first one is never closed:
    //   "lost":      LogItem 2, Time 3, Event 3                      =  8
    //   "lost too":  LogItem 3, Time 4, element 4, /LogItem 3         = 14
    //   "and this":  as above with SourceFile 4 and SourceLine 4       = 22
    //   termination: as "lost too"                                    = 14
    //   </LogFile>:  2
    const size_t failed_writes = 8 + 14 + 22 + 14 + 2;
    // Two lines per report: 60 failed writes plus the opening and closing errors give 2 × 62 = 124
    // lines.
    ASSERT_EQ(lines.size(), 2 * (failed_writes + 2)) << reported;
    const std::string quoted = " \"" + missing + "\".";
    EXPECT_EQ(lines.front(), "LogXML: Error opening file" + quoted);
    // The opening error comes from the missing folder, ENOENT.
    EXPECT_EQ(lines[1], std::string(": ") + std::strerror(ENOENT));
    EXPECT_EQ(lines[lines.size() - 2], "LogXML: Error closing file" + quoted);
    // Every report between the first and the last is a write failure; its system text can vary, so
    // only the leading ": " is checked.
    for (size_t i = 2; i + 2 < lines.size(); i += 2) {
        EXPECT_EQ(lines[i], "LogXML: Could not write to file" + quoted) << i;
        EXPECT_EQ(lines[i + 1].rfind(": ", 0), 0u) << lines[i + 1];
    }
}

} // namespace
