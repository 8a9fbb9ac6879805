#pragma once
// Inside the GTK backend: the window tree behind the opaque handles, the
// device contexts and fonts, and the state the backend keeps between calls.

#include <gtk/gtk.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace gtk_backend {

enum class NodeKind {
    Hidden,     // the program's own window, never shown
    FileDialog, // an Open or Save As dialog
    Area,       // the hook's child dialog (the Open dialog's extra area)
    Drawing,    // a static control painted through a device context
    Button,
};

struct FileDialogSession;

struct WindowNode {
    NodeKind kind = NodeKind::Hidden;
    int id = 0;
    WindowNode* parent = nullptr;
    std::vector<WindowNode*> children;
    platform::WindowProc proc = nullptr; // class procedure or dialog hook
    GtkWidget* widget = nullptr;         // not owned: GTK owns its widgets
    int width = 0;
    int height = 0;
    cairo_surface_t* surface = nullptr; // what was painted; kept between draws
    std::string text;
    FileDialogSession* session = nullptr; // FileDialog nodes only

    ~WindowNode()
    {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

inline platform::Window* handle(WindowNode* node)
{
    return reinterpret_cast<platform::Window*>(node);
}

struct FontNode {
    PangoFontDescription* description = nullptr;
    int cell_height = 0;
    int ascent = 0;

    ~FontNode()
    {
        if (description != nullptr) {
            pango_font_description_free(description);
        }
    }
};

struct DcNode {
    WindowNode* window = nullptr;
    cairo_surface_t* surface = nullptr; // one reference held
    FontNode* font = nullptr;
    uint32_t text_colour = 0x000000;       // 0x00BBGGRR
    uint32_t background_colour = 0xFFFFFF; // 0x00BBGGRR

    ~DcNode()
    {
        if (surface != nullptr) {
            cairo_surface_destroy(surface);
        }
    }
};

inline DcNode* dc_node(platform::DeviceContext* dc)
{
    return reinterpret_cast<DcNode*>(dc);
}

inline FontNode* font_node(platform::Font* font)
{
    return reinterpret_cast<FontNode*>(font);
}

struct WindowClass {
    platform::WindowProc proc = nullptr;
    int icon_id = 0;
};

struct BackendState {
    std::vector<std::string> words;
    bool display_open = false;
    uint32_t last_error = 0;
    uint32_t dialog_error = 0;
    std::map<std::string, WindowClass> classes;
    std::deque<platform::Message> queue;
    // Every live window; a handle not in here is refused.
    std::set<WindowNode*> windows;
    std::vector<std::unique_ptr<WindowNode>> owned;

    bool alive(platform::Window* window) const
    {
        return window != nullptr && windows.count(reinterpret_cast<WindowNode*>(window)) > 0;
    }
    WindowNode* node(platform::Window* window) const
    {
        return alive(window) ? reinterpret_cast<WindowNode*>(window) : nullptr;
    }
    WindowNode* add_window(NodeKind kind, WindowNode* parent, int id);
    void remove_tree(WindowNode* root);
};

// The drawing-area sizes of the Open dialog's extra area, in pixels.
constexpr int kPaneSide = 256;
constexpr int kPanelWidth = 300;
constexpr int kPanelHeight = 132;

// Control identifiers of the extra area.
constexpr int kPaneId = 1002;
constexpr int kPanelId = 1003;
constexpr int kToggleId = 1004;
constexpr int kBrowseId = 1008;

// Error code given by create_window when there is no display.
constexpr uint32_t kErrorNoDisplay = 0x10DF; // "the device is not ready"
constexpr uint32_t kErrorClassExists = 0x0582;
constexpr uint32_t kErrorNoClass = 0x057F;

// Runs the file dialogs (gtk_file_dialogs.cpp).
bool run_file_dialog(BackendState& state, platform::OpenFileName& record, bool save);

// Places a file dialog where its hook asked (window position, whole size).
void place_file_dialog(WindowNode* dialog, int x, int y, int width, int height);

// Window icon of the program from icon resource `id`; null when missing.
GdkPixbuf* icon_pixbuf(int id);

} // namespace gtk_backend
