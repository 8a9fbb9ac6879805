/*
 * Looks entries up in the built-in resource and string tables by a linear scan and returns the
 * first match, so a duplicate identifier later in a table is never reached. A string lookup leaves
 * text untouched when it fails.
 */
#include "res/resources.h"

#include <cctype>

namespace res {

namespace {

bool same_type(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Each byte is cast to unsigned char before toupper, since a negative char is outside what
        // toupper accepts. Letters are compared byte by byte, so "bitmap" matches "BITMAP".
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

const Resource* find_resource(int id, std::string_view type)
{
    for (const Resource& entry : table()) {
        if (entry.id == id && same_type(entry.type, type)) {
            return &entry;
        }
    }
    return nullptr;
}

bool find_string(int id, std::string_view& text)
{
    for (const StringResource& entry : string_table()) {
        if (entry.id == id) {
            text = entry.text;
            return true;
        }
    }
    return false;
}

} // namespace res
