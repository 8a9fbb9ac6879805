/*
 * Points a scripted desktop's resource and string look-ups at the embedded resource tables, so its
 * answers come from the program's own resources.
 */
#include "platform/scripted/embedded_resources.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scripted/scripted_platform.h"
#include "res/resources.h"

namespace platform::scripted {

void use_embedded_resources(ScriptedPlatform& desk)
{
    desk.set_resource_provider([](int id, const std::string& type, std::vector<uint8_t>& bytes) {
        const res::Resource* found = res::find_resource(id, type);
        if (found == nullptr)
            return false;
        // A missing id or type reports false and leaves the caller's vector untouched.
        bytes.assign(found->data, found->data + found->size);
        return true;
    });
    desk.set_string_provider([](int id) -> std::optional<std::string> {
        std::string_view text;
        if (!res::find_string(id, text))
            return std::nullopt;
        return std::string(text);
    });
}

} // namespace platform::scripted
