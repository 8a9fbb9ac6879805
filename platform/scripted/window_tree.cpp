/*
 * Keeps every window record alive for the tree's whole life. create appends an owned record and
 * hands back a pointer that stays valid. destroy only clears alive flags down the subtree, and
 * lookups scan the list in creation order. find and child pass over dead records, but children
 * does not, so destroying a window still reaches the descendants of a child that was already dead.
 */
#include "platform/scripted/window_tree.h"

namespace platform::scripted {

WindowRecord* WindowTree::create(const std::string& class_name, const std::string& title, WindowRecord* parent, int id,
                                 const Rect& placement, WindowProc proc)
{
    auto window = std::make_unique<WindowRecord>();
    window->class_name = class_name;
    window->title = title;
    window->parent = parent;
    window->id = id;
    window->placement = placement;
    window->proc = proc;
    windows_.push_back(std::move(window));
    return windows_.back().get();
}

void WindowTree::destroy(WindowRecord* window)
{
    // A null window is ignored, which lets callers pass the result of a failed find straight in.
    if (window == nullptr)
        return;
    window->alive = false;
    for (WindowRecord* c : children(window))
        destroy(c);
}

WindowRecord* WindowTree::find_any(const Window* handle) const
{
    for (const auto& w : windows_) {
        // A handle is the record's own address cast back, as handle() makes it, so matching
        // compares pointers and never dereferences a handle that is foreign.
        if (reinterpret_cast<const Window*>(w.get()) == handle)
            return w.get();
    }
    return nullptr;
}

WindowRecord* WindowTree::find(const Window* handle) const
{
    WindowRecord* w = find_any(handle);
    return (w != nullptr && w->alive) ? w : nullptr;
}

WindowRecord* WindowTree::child(const WindowRecord* parent, int id) const
{
    for (const auto& w : windows_) {
        // When two live children share an id, the one created first wins.
        if (w->parent == parent && w->id == id && w->alive)
            return w.get();
    }
    return nullptr;
}

std::vector<WindowRecord*> WindowTree::children(const WindowRecord* parent) const
{
    std::vector<WindowRecord*> out;
    for (const auto& w : windows_) {
        if (w->parent == parent)
            out.push_back(w.get());
    }
    return out;
}

} // namespace platform::scripted
