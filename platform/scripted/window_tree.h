#pragma once
// Windows of the scripted desktop: a tree of plain records that tests can
// inspect. Nothing is ever freed before the tree itself goes, so a handle
// stays readable after its window was destroyed (a test looks at the
// dialog's controls once the dialog has closed).

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform::scripted {

struct WindowRecord {
    std::string class_name;
    std::string title; // window text: a control's caption
    WindowRecord* parent = nullptr;
    int id = 0;     // control identifier inside its parent
    Rect placement; // position in the parent (or on the screen) and size
    WindowProc proc = nullptr;
    bool enabled = true;
    bool alive = true;
    std::vector<std::string> text_history; // every text set, in order
    int paint_requests = 0;                // invalidate_and_update calls
};

class WindowTree {
public:
    WindowRecord* create(const std::string& class_name, const std::string& title, WindowRecord* parent, int id,
                         const Rect& placement, WindowProc proc = nullptr);
    void destroy(WindowRecord* window); // marks the window and its children dead
    // nullptr for a handle that is not one of ours or whose window is gone.
    WindowRecord* find(const Window* handle) const;
    WindowRecord* find_any(const Window* handle) const; // dead windows too
    WindowRecord* child(const WindowRecord* parent, int id) const;
    std::vector<WindowRecord*> children(const WindowRecord* parent) const;
    const std::vector<std::unique_ptr<WindowRecord>>& all() const { return windows_; }

    static Window* handle(WindowRecord* window) { return reinterpret_cast<Window*>(window); }

private:
    std::vector<std::unique_ptr<WindowRecord>> windows_;
};

} // namespace platform::scripted
