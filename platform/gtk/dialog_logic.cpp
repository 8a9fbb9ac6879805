#include "platform/gtk/dialog_logic.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "lib/base/path_parts.h"
#include "platform/dialog_result.h"

namespace gtk_backend {

std::vector<FilterEntry> parse_filter_list(const char* list)
{
    std::vector<FilterEntry> entries;
    if (list == nullptr) {
        return entries;
    }
    const char* p = list;
    while (*p != '\0') {
        FilterEntry entry;
        entry.description = p;
        p += entry.description.size() + 1;
        const std::string patterns = p;
        p += patterns.size() + 1;
        size_t start = 0;
        while (start <= patterns.size()) {
            size_t end = patterns.find(';', start);
            if (end == std::string::npos) {
                end = patterns.size();
            }
            if (end > start) {
                entry.patterns.push_back(patterns.substr(start, end - start));
            }
            start = end + 1;
        }
        entries.push_back(std::move(entry));
        if (patterns.empty()) {
            break; // a description without patterns closes the list
        }
    }
    return entries;
}

std::string caseless_pattern(std::string_view pattern)
{
    std::string out;
    for (char c : pattern) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u)) {
            out += '[';
            out += static_cast<char>(std::tolower(u));
            out += static_cast<char>(std::toupper(u));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

size_t name_start(const std::string& path)
{
    return path.size() - file_name_part(path).size();
}

uint16_t clamp16(size_t value)
{
    return static_cast<uint16_t>(std::min<size_t>(value, std::numeric_limits<uint16_t>::max()));
}

} // namespace

DialogAnswer compose_dialog_answer(const std::vector<std::string>& paths)
{
    DialogAnswer answer;
    if (paths.empty()) {
        return answer;
    }
    if (paths.size() == 1) {
        const std::string& path = paths.front();
        const size_t start = name_start(path);
        answer.buffer = path;
        answer.file_offset = clamp16(start);
        const size_t dot = path.rfind('.');
        answer.file_extension = dot != std::string::npos && dot >= start ? clamp16(dot + 1) : 0;
        answer.file_title = path.substr(start);
        return answer;
    }
    const std::string& first = paths.front();
    answer.buffer = platform::compose_selection(paths);
    answer.file_offset = clamp16(platform::selection_folder(first).size() + 1);
    answer.file_title = first.substr(name_start(first));
    return answer;
}

bool store_dialog_answer(const DialogAnswer& answer, platform::OpenFileName& record, uint32_t& error)
{
    // The closing zero: one after a single path, the empty text after a list.
    const size_t needed = answer.buffer.size() + 1;
    if (record.lpstrFile == nullptr || needed > record.nMaxFile) {
        if (record.lpstrFile != nullptr && record.nMaxFile >= 2) {
            const size_t shown = std::min<size_t>(needed, 0xFFFF);
            record.lpstrFile[0] = static_cast<char>(shown & 0xFF);
            record.lpstrFile[1] = static_cast<char>((shown >> 8) & 0xFF);
        }
        error = platform::FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(record.lpstrFile, answer.buffer.data(), answer.buffer.size());
    record.lpstrFile[answer.buffer.size()] = '\0';
    record.nFileOffset = answer.file_offset;
    record.nFileExtension = answer.file_extension;
    if (record.lpstrFileTitle != nullptr && record.nMaxFileTitle > 0) {
        if (answer.file_title.size() < record.nMaxFileTitle) {
            std::memcpy(record.lpstrFileTitle, answer.file_title.c_str(), answer.file_title.size() + 1);
        } else {
            record.lpstrFileTitle[0] = '\0'; // never a cut name
        }
    }
    error = 0;
    return true;
}

uint32_t check_dialog_record(const platform::OpenFileName& record, bool with_template)
{
    constexpr uint32_t kCompactSize = 76;
    if (record.lStructSize != kCompactSize && record.lStructSize != sizeof(platform::OpenFileName)) {
        return platform::CDERR_STRUCTSIZE;
    }
    if ((record.Flags & platform::OFN_ENABLEHOOK) != 0 && record.lpfnHook == nullptr) {
        return platform::CDERR_NOHOOK;
    }
    if (with_template && (record.Flags & platform::OFN_ENABLETEMPLATE) != 0) {
        if (record.hInstance == nullptr) {
            return platform::CDERR_NOHINSTANCE;
        }
        if (record.lpTemplateName != 103) {
            return platform::CDERR_FINDRESFAILURE;
        }
    }
    if (record.lpstrFile == nullptr || record.nMaxFile == 0) {
        return platform::CDERR_INITIALIZATION;
    }
    return 0;
}

std::string mnemonic_label(std::string_view caption)
{
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string title_case(std::string_view text)
{
    std::string out(text);
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
        start = c == ' ';
    }
    return out;
}

} // namespace

std::string font_family_list(std::string_view face)
{
    const std::string name = lower(face);
    if (name.empty()) {
        return "sans";
    }
    const bool fixed = name.find("console") != std::string::npos || name.find("mono") != std::string::npos ||
                       name.find("courier") != std::string::npos || name.find("fixed") != std::string::npos;
    return title_case(face) + (fixed ? ", monospace" : ", sans");
}

std::string sound_event_for_alias(std::string_view alias)
{
    struct Pair {
        const char* alias;
        const char* event;
    };
    static const Pair pairs[] = {
        {"systemexclamation", "dialog-warning"},
        {"systemhand", "dialog-error"},
        {"systemasterisk", "dialog-information"},
        {"systemquestion", "dialog-question"},
        {"systemdefault", "bell"},
    };
    const std::string key = lower(alias);
    for (const Pair& pair : pairs) {
        if (key == pair.alias) {
            return pair.event;
        }
    }
    return {};
}

int32_t mul_div(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) {
        return -1;
    }
    int64_t product = static_cast<int64_t>(a) * b;
    const bool negative = (product < 0) != (c < 0);
    const int64_t num = product < 0 ? -product : product;
    const int64_t den = c < 0 ? -static_cast<int64_t>(c) : c;
    int64_t q = (num + den / 2) / den;
    if (q > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    return static_cast<int32_t>(negative ? -q : q);
}

std::string join_command_line(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) {
            line += ' ';
        }
        const bool quote = word.empty() || word.find_first_of(" \t") != std::string::npos;
        line += quote ? "\"" + word + "\"" : word;
    }
    return line;
}

int message_box_width(int title_pixels, int text_pixels)
{
    // Room for the icon and margins beside the text, and for the window
    // manager's buttons beside the title.
    constexpr int kTextMargin = 120;
    constexpr int kTitleMargin = 160;
    constexpr int kSmallest = 300;
    return std::max({kSmallest, title_pixels + kTitleMargin, text_pixels + kTextMargin});
}

} // namespace gtk_backend
