#pragma once
// The GTK 3 backend of the platform layer: a real desktop. The GTK main
// loop stands in for the hidden window's queue; the common dialogs are
// GtkFileChooserDialogs, sounds come from libcanberra and the freedesktop
// sound theme, pictures are decoded by gdk-pixbuf.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gtk_backend {

struct BackendState;

class GtkPlatform final : public platform::Platform {
public:
    // `words` is the program path followed by its arguments; `display_open`
    // tells whether gtk_init_check succeeded (without it every window and
    // dialog call fails, as on a machine without a desktop).
    GtkPlatform(std::vector<std::string> words, bool display_open);
    ~GtkPlatform() override;

    GtkPlatform(const GtkPlatform&) = delete;
    GtkPlatform& operator=(const GtkPlatform&) = delete;

    std::string command_line() override;
    std::string module_file_name() override;
    bool path_file_exists(const char* path) override;

    bool register_class(const char* class_name, platform::WindowProc proc, int icon_id) override;
    void unregister_class(const char* class_name) override;
    platform::Window* create_window(const char* class_name, const char* title, int width, int height) override;
    uint32_t last_error() override;
    intptr_t def_window_proc(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool peek_message(platform::Message& out) override;
    void post_message(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void post_quit_message(int exit_code) override;
    void dispatch_message(const platform::Message& message) override;

    bool get_open_file_name(platform::OpenFileName& record) override;
    bool get_save_file_name(platform::OpenFileName& record) override;
    uint32_t comm_dlg_extended_error() override;

    bool play_sound(const char* alias) override;
    int message_box(platform::Window* owner, const char* text, const char* title, uint32_t flags) override;

    platform::Window* get_parent(platform::Window* window) override;
    platform::Window* get_dlg_item(platform::Window* dialog, int id) override;
    bool get_client_rect(platform::Window* window, platform::Rect& out) override;
    int get_system_metrics(int index) override;
    bool move_window(platform::Window* window, int x, int y, int width, int height, bool repaint) override;
    bool set_dlg_item_text(platform::Window* dialog, int id, const char* text) override;
    intptr_t send_message(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    platform::DeviceContext* get_dc(platform::Window* window) override;
    bool release_dc(platform::Window* window, platform::DeviceContext* dc) override;
    platform::DeviceContext* begin_paint(platform::Window* window) override;
    void end_paint(platform::Window* window, platform::DeviceContext* dc) override;
    bool fill_rect_black(platform::DeviceContext* dc, const platform::Rect& rect) override;
    bool invalidate_and_update(platform::Window* window) override;
    platform::Font* create_font(const char* face, int height) override;
    bool select_font(platform::DeviceContext* dc, platform::Font* font) override;
    void delete_font(platform::Font* font) override;
    void set_text_colors(platform::DeviceContext* dc, uint32_t text_rgb, uint32_t background_rgb) override;
    bool text_out(platform::DeviceContext* dc, int x, int y, const char* text, int length) override;

    bool find_resource(int id, const char* type, std::vector<uint8_t>& bytes) override;
    std::string load_string(int id) override;

    int32_t load_picture(const uint8_t* data, size_t size, std::unique_ptr<platform::Picture>& out) override;

    // A device context over a fresh offscreen surface of the given size, for
    // drawing without a window (tests read the pixels back). Released with
    // release_dc(nullptr, dc).
    platform::DeviceContext* create_memory_dc(int width, int height);
    // The surface a device context draws into (null for none); owned by it.
    static cairo_surface_t* dc_surface(platform::DeviceContext* dc);
    // The cell height (ascent plus descent) a font really has, in pixels.
    static int font_cell_height(platform::Font* font);

private:
    std::unique_ptr<BackendState> state_;
};

// The one plain line a program prints when there is no display.
std::string no_display_message(const char* program);

} // namespace gtk_backend
