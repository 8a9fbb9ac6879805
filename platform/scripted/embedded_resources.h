#pragma once
// Lets a scripted desktop answer resource and string look-ups with the
// program's own embedded resources, as the real desktop does.

namespace platform::scripted {

class ScriptedPlatform;

void use_embedded_resources(ScriptedPlatform& desk);

} // namespace platform::scripted
