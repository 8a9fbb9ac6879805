// The Open and Save As dialogs: GtkFileChooserDialogs (never the native
// chooser, which drops extra widgets) driven by the caller's record, with
// the hook told of what happens in the platform's terms.

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

#include "platform/dialog_result.h"
#include "platform/gtk/dialog_logic.h"
#include "platform/gtk/gtk_state.h"

namespace gtk_backend {

// Default sizes that fit a 1280 x 1024 screen with the window frame.
constexpr int kOpenDialogWidth = 980;
constexpr int kOpenDialogHeight = 780;
constexpr int kSaveDialogWidth = 860;
constexpr int kSaveDialogHeight = 580;

struct FileDialogSession {
    BackendState* state = nullptr;
    platform::OpenFileName* record = nullptr;
    bool save = false;
    WindowNode* dialog = nullptr;
    WindowNode* area = nullptr; // the hook's window; null without a hook
    GtkFileChooser* chooser = nullptr;
    std::vector<GtkFileFilter*> filters;
    // What the user has selected, and the one file that is "the selection"
    // for the preview: the one added last.
    std::vector<std::string> selected;
    std::string current;
    std::string last_notified;
    // When a folder has loaded, GTK selects its first row by itself; that is
    // not the user's choice and must not be previewed.
    bool expect_auto_select = true;
    // GTK reports a selection change before the filter change that caused
    // it; changes are therefore looked at once GTK is idle.
    guint pending_idle = 0;
    bool pending_from_user = false;
    bool swallow_pending = false;
    // Where the hook placed the dialog. GTK sizes a file chooser again when
    // it maps it, so the place is applied once more then.
    bool placed = false;
    GdkRectangle place{0, 0, 0, 0};
};

namespace {

void call_hook(FileDialogSession& session, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (session.area == nullptr || session.area->proc == nullptr) {
        return;
    }
    // The hook is the program's code running inside a GTK callback: nothing
    // may unwind through GTK.
    try {
        session.area->proc(handle(session.area), message, wParam, lParam);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "skarvel: dialog hook failed: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "skarvel: dialog hook failed\n");
    }
}

void notify(FileDialogSession& session, int code)
{
    platform::NotifyHeader header;
    header.hwndFrom = handle(session.dialog);
    header.idFrom = 0;
    header.code = code;
    call_hook(session, platform::WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&header));
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser)
{
    std::vector<std::string> paths;
    GSList* list = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = list; item != nullptr; item = item->next) {
        paths.emplace_back(static_cast<const char*>(item->data));
    }
    g_slist_free_full(list, g_free);
    return paths;
}

bool during_user_input()
{
    GdkEvent* event = gtk_get_current_event();
    if (event == nullptr) {
        return false;
    }
    const GdkEventType type = gdk_event_get_event_type(event);
    gdk_event_free(event);
    return type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE || type == GDK_2BUTTON_PRESS ||
           type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_MOTION_NOTIFY;
}

// GTK reports many selection changes: while a folder loads, when a filter
// hides rows, when a click re-selects what was selected, and when it selects
// a new folder's first row by itself. The hook hears of one only when the
// file the user selected last is a new one.
void look_at_selection(FileDialogSession& session)
{
    const std::vector<std::string> now = chosen_paths(session.chooser);
    const bool from_user = session.pending_from_user;
    session.pending_from_user = false;
    std::string added;
    for (const std::string& path : now) {
        if (std::find(session.selected.begin(), session.selected.end(), path) == session.selected.end()) {
            added = path;
        }
    }
    session.selected = now;
    if (now.empty()) {
        session.current.clear();
        return; // nothing selected: the pane keeps what it shows
    }
    if (!added.empty()) {
        session.current = added;
    } else if (std::find(now.begin(), now.end(), session.current) == now.end()) {
        session.current = now.front();
    }
    // What GTK did by itself around a folder or type change is taken in
    // silently: the hook has already been told of that change.
    const bool automatic = !from_user && session.expect_auto_select && now.size() == 1;
    if (session.swallow_pending || automatic) {
        session.swallow_pending = false;
        session.expect_auto_select = session.expect_auto_select && !automatic;
        session.last_notified = session.current;
        return;
    }
    if (from_user) {
        session.expect_auto_select = false;
    }
    if (session.current != session.last_notified) {
        session.last_notified = session.current;
        notify(session, platform::CDN_SELCHANGE);
    }
}

gboolean selection_settled(gpointer userdata)
{
    auto& session = *static_cast<FileDialogSession*>(userdata);
    session.pending_idle = 0;
    // Called from GTK's main loop: nothing may unwind through it.
    try {
        look_at_selection(session);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "skarvel: selection change lost: %s\n", error.what());
    }
    return G_SOURCE_REMOVE;
}

void on_selection_changed(GtkFileChooser*, gpointer userdata)
{
    auto& session = *static_cast<FileDialogSession*>(userdata);
    session.pending_from_user = session.pending_from_user || during_user_input();
    if (session.pending_idle == 0) {
        session.pending_idle = g_idle_add(selection_settled, &session);
    }
}

// A folder change and a type change are each followed by one selection
// change, as the hook expects; it swallows that one.
void on_folder_changed(GtkFileChooser*, gpointer userdata)
{
    auto& session = *static_cast<FileDialogSession*>(userdata);
    session.selected.clear();
    session.current.clear();
    session.last_notified.clear();
    session.expect_auto_select = true;
    session.swallow_pending = session.pending_idle != 0;
    notify(session, platform::CDN_FOLDERCHANGE);
    notify(session, platform::CDN_SELCHANGE);
}

void on_filter_changed(GObject*, GParamSpec*, gpointer userdata)
{
    auto& session = *static_cast<FileDialogSession*>(userdata);
    session.swallow_pending = session.pending_idle != 0;
    notify(session, platform::CDN_TYPECHANGE);
    notify(session, platform::CDN_SELCHANGE);
}

void on_button_clicked(GtkButton*, gpointer userdata)
{
    auto* button = static_cast<WindowNode*>(userdata);
    FileDialogSession* session = button->parent->parent->session;
    const uintptr_t wParam = static_cast<uintptr_t>(button->id) | (uintptr_t{platform::BN_CLICKED} << 16);
    call_hook(*session, platform::WM_COMMAND, wParam, reinterpret_cast<intptr_t>(handle(button)));
}

gboolean on_draw_control(GtkWidget*, cairo_t* cr, gpointer userdata)
{
    auto* node = static_cast<WindowNode*>(userdata);
    if (node->surface != nullptr) {
        cairo_set_source_surface(cr, node->surface, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

void on_area_mapped(GtkWidget*, gpointer userdata)
{
    call_hook(*static_cast<FileDialogSession*>(userdata), platform::WM_PAINT, 0, 0);
}

WindowNode* add_drawing(FileDialogSession& session, int id, int width, int height, GtkWidget* box)
{
    WindowNode* node = session.state->add_window(NodeKind::Drawing, session.area, id);
    node->width = width;
    node->height = height;
    node->surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(node->surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    node->widget = gtk_drawing_area_new();
    gtk_widget_set_size_request(node->widget, width, height);
    g_signal_connect(node->widget, "draw", G_CALLBACK(on_draw_control), node);
    GtkWidget* frame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_IN);
    gtk_widget_set_halign(frame, GTK_ALIGN_START);
    gtk_widget_set_valign(frame, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(frame), node->widget);
    gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);
    return node;
}

WindowNode* add_button(FileDialogSession& session, int id, const char* caption, bool enabled, GtkWidget* box)
{
    WindowNode* node = session.state->add_window(NodeKind::Button, session.area, id);
    node->text = caption;
    node->widget = gtk_button_new_with_mnemonic(mnemonic_label(caption).c_str());
    gtk_widget_set_sensitive(node->widget, enabled);
    g_signal_connect(node->widget, "clicked", G_CALLBACK(on_button_clicked), node);
    gtk_box_pack_start(GTK_BOX(box), node->widget, FALSE, FALSE, 0);
    return node;
}

// The area of template 103: the preview pane, the information panel beside
// it, the preview toggle and the button that stays disabled.
void build_preview_area(FileDialogSession& session)
{
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_top(row, 6);
    gtk_widget_set_margin_start(row, 6);
    add_drawing(session, kPaneId, kPaneSide, kPaneSide, row);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    add_drawing(session, kPanelId, kPanelWidth, kPanelHeight, column);
    add_button(session, kToggleId, "Disable &Preview", true, column);
    add_button(session, kBrowseId, "&Browse PK3", false, column);
    gtk_box_pack_start(GTK_BOX(row), column, FALSE, FALSE, 0);
    gtk_widget_show_all(row);
    gtk_file_chooser_set_extra_widget(session.chooser, row);
    session.area->widget = row;
    GtkRequisition natural;
    gtk_widget_get_preferred_size(row, nullptr, &natural);
    session.area->width = natural.width;
    session.area->height = natural.height + gtk_widget_get_margin_top(row);
    g_signal_connect(row, "map", G_CALLBACK(on_area_mapped), &session);
}

void add_filters(FileDialogSession& session)
{
    for (const FilterEntry& entry : parse_filter_list(session.record->lpstrFilter)) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.description.c_str());
        for (const std::string& pattern : entry.patterns) {
            gtk_file_filter_add_pattern(filter, caseless_pattern(pattern).c_str());
        }
        gtk_file_chooser_add_filter(session.chooser, filter);
        session.filters.push_back(filter);
    }
    if (!session.filters.empty()) {
        const uint32_t index = session.record->nFilterIndex;
        const size_t chosen = index >= 1 && index <= session.filters.size() ? index - 1 : 0;
        gtk_file_chooser_set_filter(session.chooser, session.filters[chosen]);
    }
}

bool is_folder(const std::string& path)
{
    struct stat info;
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Always a folder to start in: without one GTK opens its Recent view.
std::string starting_folder(const platform::OpenFileName& record)
{
    if (record.lpstrInitialDir != nullptr && is_folder(record.lpstrInitialDir)) {
        return record.lpstrInitialDir;
    }
    gchar* here = g_get_current_dir();
    std::string folder = here;
    g_free(here);
    return folder;
}

// Recent-file recording is a desktop-wide setting in GTK: it is switched
// off while the dialog runs and given back its value afterwards.
class RecentFilesOff {
public:
    explicit RecentFilesOff(bool wanted)
    {
        settings_ = wanted ? gtk_settings_get_default() : nullptr;
        if (settings_ != nullptr &&
            g_object_class_find_property(G_OBJECT_GET_CLASS(settings_), "gtk-recent-files-enabled") != nullptr) {
            g_object_get(settings_, "gtk-recent-files-enabled", &previous_, nullptr);
            g_object_set(settings_, "gtk-recent-files-enabled", FALSE, nullptr);
        } else {
            settings_ = nullptr;
        }
    }
    ~RecentFilesOff()
    {
        if (settings_ != nullptr) {
            g_object_set(settings_, "gtk-recent-files-enabled", previous_, nullptr);
        }
    }
    RecentFilesOff(const RecentFilesOff&) = delete;
    RecentFilesOff& operator=(const RecentFilesOff&) = delete;

private:
    GtkSettings* settings_ = nullptr;
    gboolean previous_ = TRUE;
};

GtkWidget* make_dialog(const platform::OpenFileName& record, bool save)
{
    const char* title = record.lpstrTitle != nullptr ? record.lpstrTitle : (save ? "Save As" : "Open");
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, !save && (record.Flags & platform::OFN_ALLOWMULTISELECT) != 0);
    gtk_file_chooser_set_show_hidden(chooser, (record.Flags & platform::OFN_FORCESHOWHIDDEN) != 0);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save && (record.Flags & platform::OFN_OVERWRITEPROMPT));
    gtk_window_set_default_size(GTK_WINDOW(dialog), save ? kSaveDialogWidth : kOpenDialogWidth,
                                save ? kSaveDialogHeight : kOpenDialogHeight);
    return dialog;
}

void show_refusal(GtkWidget* parent, const std::string& text)
{
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(parent), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

std::string folder_of(const std::string& path)
{
    const std::string folder = platform::selection_folder(path);
    return folder.empty() ? std::string(".") : folder;
}

// The checks the record's flags ask for; the dialog stays open and tells
// the user when one fails.
bool acceptable(FileDialogSession& session, const std::vector<std::string>& paths)
{
    const uint32_t flags = session.record->Flags;
    for (const std::string& path : paths) {
        if ((flags & platform::OFN_PATHMUSTEXIST) != 0 && !is_folder(folder_of(path))) {
            show_refusal(session.dialog->widget, "The folder \"" + folder_of(path) + "\" does not exist.");
            return false;
        }
        struct stat info;
        if (!session.save && (flags & platform::OFN_FILEMUSTEXIST) != 0 &&
            (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode))) {
            show_refusal(session.dialog->widget, "The file \"" + path + "\" does not exist.");
            return false;
        }
    }
    return !paths.empty();
}

void drain_events()
{
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
    }
}

bool run_session(FileDialogSession& session, std::vector<std::string>& paths)
{
    for (;;) {
        const int response = gtk_dialog_run(GTK_DIALOG(session.dialog->widget));
        if (response != GTK_RESPONSE_ACCEPT) {
            return false;
        }
        if (session.save) {
            gchar* chosen = gtk_file_chooser_get_filename(session.chooser);
            paths.clear();
            if (chosen != nullptr) {
                paths.emplace_back(chosen);
                g_free(chosen);
            }
        } else {
            paths = chosen_paths(session.chooser);
        }
        if (acceptable(session, paths)) {
            return true;
        }
    }
}

uint32_t chosen_filter_index(const FileDialogSession& session)
{
    GtkFileFilter* filter = gtk_file_chooser_get_filter(session.chooser);
    const auto found = std::find(session.filters.begin(), session.filters.end(), filter);
    return found == session.filters.end() ? session.record->nFilterIndex
                                          : static_cast<uint32_t>(found - session.filters.begin() + 1);
}

void apply_place(FileDialogSession& session)
{
    GtkWindow* window = GTK_WINDOW(session.dialog->widget);
    gtk_window_move(window, std::max(session.place.x, 0), std::max(session.place.y, 0));
    if (session.place.width > 0 && session.place.height > 0) {
        gtk_window_resize(window, session.place.width, session.place.height);
    }
}

gboolean on_dialog_mapped(GtkWidget*, GdkEvent*, gpointer userdata)
{
    auto& session = *static_cast<FileDialogSession*>(userdata);
    if (session.placed) {
        apply_place(session);
    }
    // A hook without an area of its own still hears that its dialog paints.
    if (session.area != nullptr && session.area->widget == nullptr) {
        call_hook(session, platform::WM_PAINT, 0, 0);
    }
    return FALSE;
}

} // namespace

void place_file_dialog(WindowNode* dialog, int x, int y, int width, int height)
{
    if (dialog->session == nullptr) {
        return;
    }
    FileDialogSession& session = *dialog->session;
    session.placed = true;
    session.place = GdkRectangle{x, y, width, height};
    apply_place(session);
}

intptr_t file_dialog_message(WindowNode* dialog, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    FileDialogSession* session = dialog->session;
    if (session == nullptr || message != platform::CDM_GETFILEPATH) {
        return 0;
    }
    std::string path = session->current;
    if (path.empty()) {
        gchar* chosen = gtk_file_chooser_get_filename(session->chooser);
        if (chosen == nullptr) {
            return -1;
        }
        path = chosen;
        g_free(chosen);
    }
    auto* buffer = reinterpret_cast<char*>(lParam);
    // A path that does not fit is refused whole, never cut.
    if (buffer == nullptr || path.size() + 1 > wParam) {
        return -1;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<intptr_t>(path.size() + 1);
}

bool run_file_dialog(BackendState& state, platform::OpenFileName& record, bool save)
{
    state.dialog_error = check_dialog_record(record, !save);
    if (state.dialog_error != 0) {
        return false;
    }
    if (!state.display_open) {
        state.dialog_error = platform::CDERR_DIALOGFAILURE;
        return false;
    }
    FileDialogSession session;
    session.state = &state;
    session.record = &record;
    session.save = save;
    session.dialog = state.add_window(NodeKind::FileDialog, state.node(record.hwndOwner), 0);
    session.dialog->session = &session;
    session.dialog->widget = make_dialog(record, save);
    session.chooser = GTK_FILE_CHOOSER(session.dialog->widget);
    const bool hooked = (record.Flags & platform::OFN_ENABLEHOOK) != 0;
    if (hooked) {
        session.area = state.add_window(NodeKind::Area, session.dialog, 0);
        session.area->proc = record.lpfnHook;
        if (!save && (record.Flags & platform::OFN_ENABLETEMPLATE) != 0) {
            build_preview_area(session);
        }
    }
    add_filters(session);
    gtk_file_chooser_set_current_folder(session.chooser, starting_folder(record).c_str());
    if (save) {
        const char* name = record.lpstrFile[0] != '\0' ? record.lpstrFile : "";
        gtk_file_chooser_set_current_name(session.chooser, name);
    }
    const RecentFilesOff recent_files_off((record.Flags & platform::OFN_DONTADDTORECENT) != 0);

    if (hooked) {
        call_hook(session, platform::WM_INITDIALOG, 0, reinterpret_cast<intptr_t>(&record));
    } else {
        gtk_window_set_position(GTK_WINDOW(session.dialog->widget), GTK_WIN_POS_CENTER);
    }
    g_signal_connect(session.chooser, "selection-changed", G_CALLBACK(on_selection_changed), &session);
    g_signal_connect(session.chooser, "current-folder-changed", G_CALLBACK(on_folder_changed), &session);
    g_signal_connect(session.chooser, "notify::filter", G_CALLBACK(on_filter_changed), &session);
    g_signal_connect(session.dialog->widget, "map-event", G_CALLBACK(on_dialog_mapped), &session);

    std::vector<std::string> paths;
    const bool confirmed = run_session(session, paths);
    if (confirmed) {
        record.nFilterIndex = chosen_filter_index(session);
    }
    call_hook(session, platform::WM_DESTROY, 0, 0);
    g_signal_handlers_disconnect_by_data(session.chooser, &session);
    if (session.pending_idle != 0) {
        g_source_remove(session.pending_idle);
    }
    gtk_widget_destroy(session.dialog->widget);
    drain_events();
    state.remove_tree(session.dialog);

    if (!confirmed) {
        state.dialog_error = 0; // a cancel
        return false;
    }
    return store_dialog_answer(compose_dialog_answer(paths), record, state.dialog_error);
}

} // namespace gtk_backend
