#pragma once
// The program's own resources (icon, preview pictures, filter strings),
// built into the executable from res/skarvel.rc.txt. Looking one up never
// touches the file system, so the program needs no data files beside it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace res {

constexpr int IDI_SKARVEL = 102;
constexpr int IDS_OPEN_FILTER = 101;
constexpr int IDS_SAVE_FILTER = 103;
constexpr int IDB_NO_PREVIEW = 110;
constexpr int IDB_TITLE = 112;

struct Resource {
    int id;
    const char* type;
    const uint8_t* data;
    size_t size;
};

struct StringResource {
    int id;
    const char* text;
};

// Resource types compare without regard to letter case, as resource
// compilers store them upper-cased. Null when there is no such resource.
const Resource* find_resource(int id, std::string_view type);

// The string with that identifier; false when the table has none.
bool find_string(int id, std::string_view& text);

// The whole tables, for listing and tests.
std::span<const Resource> table();
std::span<const StringResource> string_table();

} // namespace res
