#include "platform/gtk/gtk_platform.h"

#include <canberra.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/program_path.h"
#include "platform/gtk/dialog_logic.h"
#include "platform/gtk/gtk_state.h"
#include "res/resources.h"

namespace gtk_backend {

WindowNode* BackendState::add_window(NodeKind kind, WindowNode* parent, int id)
{
    auto node = std::make_unique<WindowNode>();
    node->kind = kind;
    node->parent = parent;
    node->id = id;
    if (parent != nullptr) {
        parent->children.push_back(node.get());
    }
    WindowNode* raw = node.get();
    windows.insert(raw);
    owned.push_back(std::move(node));
    return raw;
}

void BackendState::remove_tree(WindowNode* root)
{
    for (WindowNode* child : std::vector<WindowNode*>(root->children)) {
        remove_tree(child);
    }
    if (root->parent != nullptr) {
        auto& siblings = root->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root), siblings.end());
    }
    windows.erase(root);
    // Messages still queued for the window would reach a dead handle.
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [root](const platform::Message& m) { return m.hwnd == handle(root); }),
                queue.end());
    owned.erase(std::remove_if(owned.begin(), owned.end(), [root](const auto& p) { return p.get() == root; }),
                owned.end());
}

GdkPixbuf* icon_pixbuf(int id)
{
    const res::Resource* icon = res::find_resource(id, "ICON");
    if (icon == nullptr) {
        return nullptr;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("ico", nullptr);
    if (loader == nullptr) {
        return nullptr;
    }
    GdkPixbuf* pixbuf = nullptr;
    if (gdk_pixbuf_loader_write(loader, icon->data, icon->size, nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        if (pixbuf != nullptr) {
            g_object_ref(pixbuf);
        }
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return pixbuf;
}

std::string no_display_message(const char* program)
{
    const char* display = std::getenv("DISPLAY");
    std::string line = std::string(program) + ": cannot open the display";
    if (display != nullptr && *display != '\0') {
        line += " \"" + std::string(display) + "\"";
    } else {
        line += " (DISPLAY is not set)";
    }
    return line + "; no window can be shown";
}

GtkPlatform::GtkPlatform(std::vector<std::string> words, bool display_open) : state_(std::make_unique<BackendState>())
{
    state_->words = std::move(words);
    state_->display_open = display_open;
}

GtkPlatform::~GtkPlatform() = default;

// ---------------------------------------------------------------- process

std::string GtkPlatform::command_line()
{
    return join_command_line(state_->words);
}

std::string GtkPlatform::module_file_name()
{
    std::string path = running_program_path();
    if (path.empty() && !state_->words.empty())
        path = state_->words.front();
    return path;
}

bool GtkPlatform::path_file_exists(const char* path)
{
    return path != nullptr && *path != '\0' && ::access(path, F_OK) == 0;
}

// ------------------------------------------------ window class, window, queue

bool GtkPlatform::register_class(const char* class_name, platform::WindowProc proc, int icon_id)
{
    if (class_name == nullptr || proc == nullptr) {
        state_->last_error = 87; // invalid parameter
        return false;
    }
    if (state_->classes.count(class_name) > 0) {
        state_->last_error = kErrorClassExists;
        return false;
    }
    state_->classes[class_name] = WindowClass{proc, icon_id};
    if (state_->display_open && icon_id != 0) {
        // Every window of the program, dialogs included, shows this icon.
        if (GdkPixbuf* icon = icon_pixbuf(icon_id)) {
            gtk_window_set_default_icon(icon);
            g_object_unref(icon);
        }
    }
    return true;
}

void GtkPlatform::unregister_class(const char* class_name)
{
    if (class_name != nullptr) {
        state_->classes.erase(class_name);
    }
}

platform::Window* GtkPlatform::create_window(const char* class_name, const char* title, int width, int height)
{
    const auto found = class_name != nullptr ? state_->classes.find(class_name) : state_->classes.end();
    if (found == state_->classes.end()) {
        state_->last_error = kErrorNoClass;
        return nullptr;
    }
    if (!state_->display_open) {
        state_->last_error = kErrorNoDisplay;
        return nullptr;
    }
    WindowNode* node = state_->add_window(NodeKind::Hidden, nullptr, 0);
    node->proc = found->second.proc;
    node->text = title != nullptr ? title : "";
    node->width = width;
    node->height = height;
    return handle(node);
}

uint32_t GtkPlatform::last_error()
{
    return state_->last_error;
}

intptr_t GtkPlatform::def_window_proc(platform::Window* window, uint32_t message, uintptr_t, intptr_t)
{
    WindowNode* node = state_->node(window);
    if (node != nullptr && message == platform::WM_CLOSE && node->proc != nullptr) {
        // Closing a window destroys it; its procedure hears of it once.
        node->proc(window, platform::WM_DESTROY, 0, 0);
    }
    return 0;
}

bool GtkPlatform::peek_message(platform::Message& out)
{
    if (state_->display_open) {
        while (gtk_events_pending()) {
            gtk_main_iteration_do(FALSE);
        }
    }
    if (state_->queue.empty()) {
        return false;
    }
    out = state_->queue.front();
    state_->queue.pop_front();
    return true;
}

void GtkPlatform::post_message(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    state_->queue.push_back(platform::Message{window, message, wParam, lParam});
}

void GtkPlatform::post_quit_message(int exit_code)
{
    state_->queue.push_back(platform::Message{nullptr, platform::WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}

void GtkPlatform::dispatch_message(const platform::Message& message)
{
    WindowNode* node = state_->node(message.hwnd);
    if (node != nullptr && node->proc != nullptr) {
        node->proc(message.hwnd, message.message, message.wParam, message.lParam);
    }
}

// ---------------------------------------------------------- common dialogs

bool GtkPlatform::get_open_file_name(platform::OpenFileName& record)
{
    return run_file_dialog(*state_, record, false);
}

bool GtkPlatform::get_save_file_name(platform::OpenFileName& record)
{
    return run_file_dialog(*state_, record, true);
}

uint32_t GtkPlatform::comm_dlg_extended_error()
{
    return state_->dialog_error;
}

// ----------------------------------------------------------------- feedback

namespace {

struct SoundWait {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    int error = CA_SUCCESS;
};

void sound_finished(ca_context*, uint32_t, int error_code, void* userdata)
{
    auto* wait = static_cast<SoundWait*>(userdata);
    std::lock_guard<std::mutex> lock(wait->mutex);
    wait->error = error_code;
    wait->done = true;
    wait->done_signal.notify_all();
}

ca_context* sound_context()
{
    static ca_context* context = [] {
        ca_context* made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) {
            return static_cast<ca_context*>(nullptr);
        }
        ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "Skarvel", CA_PROP_APPLICATION_ID, "skarvel", nullptr);
        return made;
    }();
    return context;
}

} // namespace

bool GtkPlatform::play_sound(const char* alias)
{
    const std::string event = sound_event_for_alias(alias != nullptr ? alias : "");
    ca_context* context = sound_context();
    if (event.empty() || context == nullptr) {
        return false;
    }
    ca_proplist* properties = nullptr;
    if (ca_proplist_create(&properties) != CA_SUCCESS) {
        return false;
    }
    ca_proplist_sets(properties, CA_PROP_EVENT_ID, event.c_str());
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
    ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    SoundWait wait;
    const uint32_t sound_id = 1;
    const int started = ca_context_play_full(context, sound_id, properties, sound_finished, &wait);
    ca_proplist_destroy(properties);
    if (started != CA_SUCCESS) {
        return false;
    }
    // The call returns when the sound has played to its end. A sound system
    // that never reports back is cut short; the cancel still calls back,
    // so `wait` outlives every use.
    std::unique_lock<std::mutex> lock(wait.mutex);
    if (!wait.done_signal.wait_for(lock, std::chrono::seconds(30), [&] { return wait.done; })) {
        lock.unlock();
        ca_context_cancel(context, sound_id);
        lock.lock();
        wait.done_signal.wait(lock, [&] { return wait.done; });
    }
    return wait.error == CA_SUCCESS;
}

int GtkPlatform::message_box(platform::Window*, const char* text, const char* title, uint32_t)
{
    if (!state_->display_open) {
        return 0;
    }
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                            text != nullptr ? text : "");
    const char* shown_title = title != nullptr ? title : "Error";
    gtk_window_set_title(GTK_WINDOW(box), shown_title);
    int title_width = 0;
    int text_width = 0;
    PangoLayout* layout = gtk_widget_create_pango_layout(box, shown_title);
    pango_layout_get_pixel_size(layout, &title_width, nullptr);
    pango_layout_set_text(layout, text != nullptr ? text : "", -1);
    pango_layout_get_pixel_size(layout, &text_width, nullptr);
    g_object_unref(layout);
    gtk_window_set_default_size(GTK_WINDOW(box), message_box_width(title_width, text_width), -1);
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
    return 1; // IDOK: the only button
}

// ------------------------------------------------------ what the hooks use

platform::Window* GtkPlatform::get_parent(platform::Window* window)
{
    WindowNode* node = state_->node(window);
    return node != nullptr && node->parent != nullptr ? handle(node->parent) : nullptr;
}

platform::Window* GtkPlatform::get_dlg_item(platform::Window* dialog, int id)
{
    WindowNode* node = state_->node(dialog);
    if (node == nullptr) {
        return nullptr;
    }
    for (WindowNode* child : node->children) {
        if (child->id == id) {
            return handle(child);
        }
    }
    return nullptr;
}

namespace {

int area_height(const WindowNode* dialog)
{
    for (const WindowNode* child : dialog->children) {
        if (child->kind == NodeKind::Area) {
            return child->height;
        }
    }
    return 0;
}

} // namespace

bool GtkPlatform::get_client_rect(platform::Window* window, platform::Rect& out)
{
    WindowNode* node = state_->node(window);
    if (node == nullptr) {
        return false;
    }
    int width = node->width;
    int height = node->height;
    if (node->kind == NodeKind::FileDialog && node->widget != nullptr) {
        // The standard controls only: the extra area is counted apart, as it
        // lies below them.
        if (gtk_widget_get_mapped(node->widget)) {
            gtk_window_get_size(GTK_WINDOW(node->widget), &width, &height);
        } else {
            gtk_window_get_default_size(GTK_WINDOW(node->widget), &width, &height);
        }
        height -= area_height(node);
    } else if (node->kind == NodeKind::Button && node->widget != nullptr) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(node->widget, &allocation);
        width = allocation.width;
        height = allocation.height;
    }
    out = platform::Rect{0, 0, std::max(width, 0), std::max(height, 0)};
    return true;
}

int GtkPlatform::get_system_metrics(int index)
{
    if (!state_->display_open || (index != platform::SM_CXSCREEN && index != platform::SM_CYSCREEN)) {
        return 0;
    }
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    if (monitor == nullptr && display != nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    if (monitor == nullptr) {
        return 0;
    }
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return index == platform::SM_CXSCREEN ? area.width : area.height;
}

bool GtkPlatform::move_window(platform::Window* window, int x, int y, int width, int height, bool)
{
    WindowNode* node = state_->node(window);
    if (node == nullptr) {
        return false;
    }
    if (node->kind == NodeKind::FileDialog && node->widget != nullptr) {
        place_file_dialog(node, x, y, width, height > 0 ? height + area_height(node) : height);
        return true;
    }
    if (node->kind == NodeKind::Hidden) {
        node->width = width;
        node->height = height;
    }
    return true;
}

bool GtkPlatform::set_dlg_item_text(platform::Window* dialog, int id, const char* text)
{
    WindowNode* item = state_->node(get_dlg_item(dialog, id));
    if (item == nullptr) {
        return false;
    }
    item->text = text != nullptr ? text : "";
    if (item->kind == NodeKind::Button && item->widget != nullptr) {
        gtk_button_set_label(GTK_BUTTON(item->widget), mnemonic_label(item->text).c_str());
        gtk_button_set_use_underline(GTK_BUTTON(item->widget), TRUE);
    }
    return true;
}

// send_message of the file dialogs lives with them (gtk_file_dialogs.cpp).
intptr_t file_dialog_message(WindowNode* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

intptr_t GtkPlatform::send_message(platform::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    WindowNode* node = state_->node(window);
    if (node == nullptr) {
        return 0;
    }
    if (node->kind == NodeKind::FileDialog) {
        return file_dialog_message(node, message, wParam, lParam);
    }
    return node->proc != nullptr ? node->proc(window, message, wParam, lParam) : 0;
}

// ----------------------------------------------------------------- painting

namespace {

DcNode* new_dc(WindowNode* window, cairo_surface_t* surface)
{
    auto* dc = new DcNode;
    dc->window = window;
    dc->surface = surface != nullptr ? cairo_surface_reference(surface) : nullptr;
    return dc;
}

void set_source_colour(cairo_t* cr, uint32_t colour)
{
    cairo_set_source_rgb(cr, (colour & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0);
}

} // namespace

platform::DeviceContext* GtkPlatform::get_dc(platform::Window* window)
{
    WindowNode* node = state_->node(window);
    if (node == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<platform::DeviceContext*>(new_dc(node, node->surface));
}

bool GtkPlatform::release_dc(platform::Window*, platform::DeviceContext* dc)
{
    if (dc == nullptr) {
        return false;
    }
    delete dc_node(dc);
    return true;
}

platform::DeviceContext* GtkPlatform::begin_paint(platform::Window* window)
{
    return get_dc(window);
}

void GtkPlatform::end_paint(platform::Window* window, platform::DeviceContext* dc)
{
    release_dc(window, dc);
    // What was painted reaches the screen on GTK's next frame.
    WindowNode* node = state_->node(window);
    if (node != nullptr && node->widget != nullptr) {
        gtk_widget_queue_draw(node->widget);
    }
}

bool GtkPlatform::fill_rect_black(platform::DeviceContext* dc, const platform::Rect& rect)
{
    DcNode* node = dc_node(dc);
    if (node == nullptr || node->surface == nullptr) {
        return false;
    }
    cairo_t* cr = cairo_create(node->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(node->surface);
    return true;
}

bool GtkPlatform::invalidate_and_update(platform::Window* window)
{
    WindowNode* node = state_->node(window);
    if (node == nullptr) {
        return false;
    }
    // The contexts keep what is drawn, so painting now into them is what
    // the screen shows on its next frame.
    if (node->proc != nullptr) {
        node->proc(window, platform::WM_PAINT, 0, 0);
    }
    if (node->widget != nullptr) {
        gtk_widget_queue_draw(node->widget);
    }
    for (WindowNode* child : node->children) {
        if (child->widget != nullptr) {
            gtk_widget_queue_draw(child->widget);
        }
    }
    return true;
}

platform::Font* GtkPlatform::create_font(const char* face, int height)
{
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    auto font = std::make_unique<FontNode>();
    font->description = pango_font_description_new();
    pango_font_description_set_family(font->description, font_family_list(face != nullptr ? face : "").c_str());
    const int pixels = height == 0 ? 13 : std::abs(height);
    pango_font_description_set_absolute_size(font->description, pixels * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font->description, nullptr);
    int cell = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    if (height > 0 && cell > 0) {
        // A positive height is the cell height (ascent plus descent), not
        // the em size the font machinery takes.
        const double em = static_cast<double>(pixels) * PANGO_SCALE * pixels * PANGO_SCALE / cell;
        pango_font_description_set_absolute_size(font->description, em);
    }
    metrics = pango_context_get_metrics(context, font->description, nullptr);
    const int ascent = pango_font_metrics_get_ascent(metrics);
    cell = ascent + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    g_object_unref(context);
    font->ascent = PANGO_PIXELS(ascent);
    font->cell_height = PANGO_PIXELS(cell);
    return reinterpret_cast<platform::Font*>(font.release());
}

bool GtkPlatform::select_font(platform::DeviceContext* dc, platform::Font* font)
{
    if (dc == nullptr || font == nullptr) {
        return false;
    }
    dc_node(dc)->font = font_node(font);
    return true;
}

void GtkPlatform::delete_font(platform::Font* font)
{
    delete font_node(font);
}

void GtkPlatform::set_text_colors(platform::DeviceContext* dc, uint32_t text_rgb, uint32_t background_rgb)
{
    if (dc != nullptr) {
        dc_node(dc)->text_colour = text_rgb;
        dc_node(dc)->background_colour = background_rgb;
    }
}

bool GtkPlatform::text_out(platform::DeviceContext* dc, int x, int y, const char* text, int length)
{
    DcNode* node = dc_node(dc);
    if (node == nullptr || node->surface == nullptr || length < 0 || (text == nullptr && length > 0)) {
        return false;
    }
    if (length == 0) {
        return true;
    }
    // File names need not be UTF-8; the font machinery wants it.
    gchar* valid = g_utf8_make_valid(text, length);
    cairo_t* cr = cairo_create(node->surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* fallback = nullptr;
    if (node->font != nullptr) {
        pango_layout_set_font_description(layout, node->font->description);
    } else {
        fallback = pango_font_description_from_string("Sans 10");
        pango_layout_set_font_description(layout, fallback);
    }
    pango_layout_set_text(layout, valid, -1);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    const int cell = node->font != nullptr ? node->font->cell_height : logical.height;
    const int ascent = node->font != nullptr ? node->font->ascent : PANGO_PIXELS(pango_layout_get_baseline(layout));
    // Opaque background: the whole text cell is painted first.
    set_source_colour(cr, node->background_colour);
    cairo_rectangle(cr, x, y, logical.width, cell);
    cairo_fill(cr);
    set_source_colour(cr, node->text_colour);
    cairo_move_to(cr, x, y + ascent - PANGO_PIXELS(pango_layout_get_baseline(layout)));
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_flush(node->surface);
    if (fallback != nullptr) {
        pango_font_description_free(fallback);
    }
    g_free(valid);
    return true;
}

platform::DeviceContext* GtkPlatform::create_memory_dc(int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    DcNode* dc = new_dc(nullptr, surface);
    cairo_surface_destroy(surface);
    return reinterpret_cast<platform::DeviceContext*>(dc);
}

cairo_surface_t* GtkPlatform::dc_surface(platform::DeviceContext* dc)
{
    return dc != nullptr ? dc_node(dc)->surface : nullptr;
}

int GtkPlatform::font_cell_height(platform::Font* font)
{
    return font != nullptr ? font_node(font)->cell_height : 0;
}

// ---------------------------------------------------------------- resources

bool GtkPlatform::find_resource(int id, const char* type, std::vector<uint8_t>& bytes)
{
    const res::Resource* found = res::find_resource(id, type != nullptr ? type : "");
    if (found == nullptr) {
        return false;
    }
    bytes.assign(found->data, found->data + found->size);
    return true;
}

std::string GtkPlatform::load_string(int id)
{
    std::string_view text;
    return res::find_string(id, text) ? std::string(text) : std::string();
}

} // namespace gtk_backend
