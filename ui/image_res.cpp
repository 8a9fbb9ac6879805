#include "ui/image_res.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <sys/stat.h>

#include <unistd.h>

#include "log/LogXML.h"
#include "core/paths.h"
#include "lib/base/path_parts.h"
#include "core/program_path.h"
#include "lib/image/jpeg.h"
#include "ui/preview_decode.h"
#include "ui/preview_picture.h"
#include "ui/preview_logic.h"

// Constructed after app_log (priority 200) so that it is destroyed before
// the log writes its termination entry.
CImageRes img_res __attribute__((init_priority(201)));

namespace {

constexpr const char* kSource = "CImageRes";

std::string lower_case(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

} // namespace

std::string own_module_file()
{
    return running_program_path();
}

std::string temp_preview_name(const std::string& module_file, int number)
{
    std::string name(folder_part(module_file));
    char digits[128];
    std::snprintf(digits, sizeof digits, "%.8d.jpg", number);
    name += digits;
    return name;
}

std::string private_preview_folder(const char* runtime_dir, const char* home)
{
    if (runtime_dir != nullptr && runtime_dir[0] == '/')
        return std::string(runtime_dir) + "/skarvel";
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.cache/skarvel";
    return {};
}

std::string choose_preview_file(const std::string& module_file, bool module_folder_writable, const char* runtime_dir,
                                const char* home, int number)
{
    if (!module_folder_writable) {
        const std::string folder = private_preview_folder(runtime_dir, home);
        if (!folder.empty())
            return temp_preview_name(folder + "/skarvel", number);
    }
    return temp_preview_name(module_file, number);
}

namespace {

bool folder_of_is_writable(const std::string& file)
{
    const std::string_view directory = directory_part(file);
    const std::string folder = directory.empty() ? std::string(".") : std::string(directory);
    return ::access(folder.c_str(), W_OK) == 0;
}

// The private folder, when the program's own cannot take the preview file.
// It is made on first use, readable by its owner only: other users must not
// be able to plant or read the preview.
std::string private_folder_in_use;

void make_private_folder()
{
    if (private_folder_in_use.empty())
        return;
    const std::string parent(directory_part(private_folder_in_use));
    if (parent.size() > 1)
        ::mkdir(parent.c_str(), 0700);
    ::mkdir(private_folder_in_use.c_str(), 0700);
}

} // namespace

CImageRes::CImageRes()
{
    // The paths helpers keep shared buffers of their own that may not exist
    // yet during static initialisation, so the folder is cut here.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    const std::string module_file = own_module_file();
    const bool writable = folder_of_is_writable(module_file);
    szTempFile = choose_preview_file(module_file, writable, std::getenv("XDG_RUNTIME_DIR"), std::getenv("HOME"),
                                     std::rand() % 0xFFFF);
    if (!writable)
        private_folder_in_use = private_preview_folder(std::getenv("XDG_RUNTIME_DIR"), std::getenv("HOME"));
}

CImageRes::~CImageRes()
{
    if (pPicture) {
        release_picture();
    }
    if (bTempFileWritten) {
        ::unlink(szTempFile.c_str());
    }
}

bool CImageRes::get_window_dc(platform::Window* window)
{
    if (window == nullptr) {
        return false;
    }
    hDC = platform::current().get_dc(window);
    if (hDC == nullptr) {
        app_log.log_source_event(kCriticalEvent, kSource, 98, "(CImageRes::get_window_dc) GetDC() failed");
        return false;
    }
    hWnd = window;
    return true;
}

bool CImageRes::release_window_dc()
{
    if (hDC != nullptr && hWnd != nullptr) {
        if (!platform::current().release_dc(hWnd, hDC)) {
            app_log.log_source_event(kCriticalEvent, kSource, 115, "(CImageRes::~CImageRes) ReleaseDC() failed");
            return false;
        }
        hDC = nullptr;
    }
    return true;
}

bool CImageRes::load_resource(uint16_t id, const char* type)
{
    if (pPicture) {
        release_picture();
    }
    std::vector<uint8_t> bytes;
    if (!platform::current().find_resource(id, type, bytes)) {
        app_log.log_source_event(kCriticalEvent, kSource, 156, "(CImageRes::load_resource) FindResource() failed");
        return false;
    }
    if (bytes.empty()) {
        app_log.log_source_event(kCriticalEvent, kSource, 187, "(CImageRes::load_resource) SizeofResource() failed");
        return false;
    }
    const bool loaded = load_image_data(bytes.data(), static_cast<int32_t>(bytes.size()));
    nDataSize = static_cast<int32_t>(bytes.size());
    return finish_load(loaded);
}

void CImageRes::take_facts(const char* path, const PreviewDecode& decoded)
{
    if (!decoded.ok) {
        nWidth = 0;
        nHeight = 0;
        nBitsPerPixel = 0;
        nColoursUsed = 0;
        nMipmaps = 0;
        bAlpha = false;
        return;
    }
    nWidth = static_cast<int32_t>(decoded.picture.width);
    nHeight = static_cast<int32_t>(decoded.picture.height);
    nBitsPerPixel = shown_bits_per_pixel(decoded.picture, decoded.facts);
    nColoursUsed = colours_used(decoded.picture);
    nMipmaps = static_cast<int32_t>(decoded.facts.mipmaps);
    // A 32-bit BMP's fourth byte is padding, not alpha; the test looks at
    // the whole path, as the panel always has.
    bAlpha = nBitsPerPixel == 32 && lower_case(path).find("bmp") == std::string::npos;
}

bool CImageRes::read_whole_file(const char* path, std::unique_ptr<uint8_t[]>& pBuffer, bool log_open_failure,
                                int read_line)
{
    const uint32_t size = get_file_size(path);
    if (size > static_cast<uint32_t>(INT32_MAX)) {
        app_log.log_source_event(kCriticalEvent, kSource, read_line,
                                 "(CImageRes::load_file) fread() failed. Cannot read \"%s\" data (pBuffer)", path);
        return false;
    }
    nBufferSize = static_cast<int32_t>(size);
    pBuffer.reset(new (std::nothrow) uint8_t[size + 1]);
    FILE* file = pBuffer ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        if (log_open_failure) {
            app_log.log_source_event(kCriticalEvent, kSource, 329,
                                     "(CImageRes::load_file) fopen() failed. Cannot open \"%s\" (szTempFile)", path);
        }
        return false;
    }
    std::fseek(file, 0, SEEK_SET);
    const bool read = std::fread(pBuffer.get(), size, 1, file) == 1;
    std::fclose(file);
    if (!read) {
        app_log.log_source_event(kCriticalEvent, kSource, read_line,
                                 "(CImageRes::load_file) fread() failed. Cannot read \"%s\" data (pBuffer)", path);
        return false;
    }
    return true;
}

bool CImageRes::convert_to_temp_jpeg(const image::Picture& picture)
{
    image::jpeg::WriteOptions options;
    options.quality = 30;
    const image::WriteResult jpeg = image::jpeg::write(softened_for_preview(picture), options);
    make_private_folder();
    // A failed save may still leave a partial file behind.
    bTempFileWritten = true;
    FILE* file = jpeg.ok() ? std::fopen(szTempFile.c_str(), "wb") : nullptr;
    const bool saved =
        file != nullptr && std::fwrite(jpeg.bytes.data(), 1, jpeg.bytes.size(), file) == jpeg.bytes.size();
    if (file != nullptr && std::fclose(file) != 0)
        return false;
    if (!saved) {
        app_log.log_source_event(kCriticalEvent, kSource, 316,
                                 "(CImageRes::load_file) JPEG save failed. Cannot save \"%s\" (szTempFile)",
                                 szTempFile.c_str());
        return false;
    }
    return true;
}

bool CImageRes::load_file(const char* path)
{
    if (path == nullptr || enter_if_folder(path)) {
        return false;
    }
    fWeight = static_cast<float>(static_cast<double>(get_file_size(path)) / 1024.0);

    // The file is decoded once, for the facts and the rendering below alike:
    // a file that hangs the decoder is waited for only once.
    const PreviewDecode decoded = decode_for_preview(path);
    take_facts(path, decoded);

    if (pPicture) {
        release_picture();
    }
    const char* extension = get_extension(path);
    const std::string lower_extension = lower_case(extension != nullptr ? extension : "");

    std::unique_ptr<uint8_t[]> pBuffer;
    if (lower_extension == "bmp" || lower_extension == "jpg") {
        if (!read_whole_file(path, pBuffer, false, 369)) {
            return false;
        }
    } else {
        if (!decoded.ok || !convert_to_temp_jpeg(decoded.picture)) {
            return false;
        }
        if (!read_whole_file(szTempFile.c_str(), pBuffer, true, 342)) {
            return false;
        }
    }
    const bool loaded = load_image_data(pBuffer.get(), nBufferSize);
    pBuffer.reset();
    nDataSize = static_cast<int32_t>(get_file_size(path));
    return finish_load(loaded);
}

bool CImageRes::load_image_data(const uint8_t* data, int32_t count)
{
    if (count < 0) {
        app_log.log_source_event(kCriticalEvent, kSource, 605, "(CImageRes::load_image_data) GlobalAlloc() failed");
        return false;
    }
    std::unique_ptr<platform::Picture> decoded;
    const int32_t result = platform::current().load_picture(data, static_cast<size_t>(count), decoded);
    if (result == platform::E_NOINTERFACE) {
        app_log.log_source_event(kCriticalEvent, kSource, 629,
                                 "(CImageRes::load_image_data) OleLoadPicture() failed. This image is not supported "
                                 "by the IPicture interface");
        return false;
    }
    if (result >= 0) {
        pPicture = std::move(decoded);
    }
    return true;
}

bool CImageRes::finish_load(bool loaded)
{
    if (!pPicture) {
        nPictureWidth = 0;
        nPictureHeight = 0;
        return false;
    }
    nPictureHeight = himetric_to_pixels(pPicture->height_himetric());
    nPictureWidth = himetric_to_pixels(pPicture->width_himetric());
    repaint();
    return loaded;
}

void CImageRes::repaint()
{
    platform::Platform& desktop = platform::current();
    platform::Window* target = bRedrawParent && hWnd != nullptr ? desktop.get_parent(hWnd) : hWnd;
    if (target != nullptr) {
        desktop.invalidate_and_update(target);
    }
}

bool CImageRes::render(int side)
{
    if (hDC == nullptr || !pPicture) {
        return false;
    }
    const int32_t width = pPicture->width_himetric();
    const int32_t height = pPicture->height_himetric();
    const FitRect fit = fit_into_square(width, height, side);
    if (pPicture->render(hDC, fit.x, fit.y, fit.width, fit.height, 0, height, width, -height) < 0) {
        app_log.log_source_event(kCriticalEvent, kSource, 510, "(CImageRes::render) IPicture::Render() failed");
        return false;
    }
    return true;
}

void CImageRes::release_picture()
{
    if (pPicture) {
        pPicture.reset();
        nPictureHeight = 0;
        nPictureWidth = 0;
        nDataSize = 0;
    }
}
